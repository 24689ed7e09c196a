/*
 * Lets code that knows only the AppContext interface reach the running platform application. Each
 * override hands its arguments straight on and returns what the application returns, so a failed
 * emit or emit_to reaches the caller unchanged. Event ids from listen and once are the
 * application's own, which is why unlisten can pass them back as they are.
 */
#pragma once

#include "platform/application.h"
#include "services/app_context.h"

namespace tessary {

// The application context that the platform's application serves. It must
// outlive whatever it is handed to: the commands, the zip install task and
// the card watchers.
class PlatformContext final : public AppContext {
 public:
  explicit PlatformContext(platform::Application& app) : app_(app) {}

  std::expected<void, std::string> emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    return app_.emit(event, payload);
  }
  std::expected<void, std::string> emit_to(const std::string& window_label, const std::string& event,
                                           const nlohmann::ordered_json& payload) override {
    return app_.emit_to(window_label, event, payload);
  }
  platform::EventId listen(std::string event, platform::EventHandler handler) override {
    return app_.listen(std::move(event), std::move(handler));
  }
  platform::EventId once(std::string event, platform::EventHandler handler) override {
    return app_.once(std::move(event), std::move(handler));
  }
  void unlisten(platform::EventId id) override { app_.unlisten(id); }

  const platform::PathService& paths() const override { return app_.paths(); }
  const HostSettings& hosts() const override { return app_.config().hosts; }
  std::optional<std::string> pick_folder_blocking() override { return app_.pick_folder_blocking(); }
  SharedValues& shared_values() override { return app_.shared_values(); }

 private:
  // Not owned: the application must outlive this object. In run_until_exit it does, because the
  // context is a local there and the application belongs to the caller.
  platform::Application& app_;
};

}  // namespace tessary
