// The updater service: the release manifest at the update endpoint (a host
// setting), and the signed executable it names.
//
//   plugin:updater|check                {} -> {available, currentVersion, version, date, body, rawJson}, or null
//   plugin:updater|download_and_install {} -> null once the update checked last has replaced our executable;
//                                             the page then restarts the application
#include <mutex>

#include "platform/application.h"
#include "platform/self_update.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"

namespace tessary::platform {

namespace {

// What the last check found, for the install that follows it.
class PendingUpdate {
 public:
  void set(std::optional<AvailableUpdate> update) {
    std::lock_guard lock(mutex_);
    update_ = std::move(update);
  }
  std::optional<AvailableUpdate> get() const {
    std::lock_guard lock(mutex_);
    return update_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<AvailableUpdate> update_;
};

UpdaterSettings updater_settings(const AppConfig& config) {
  UpdaterSettings settings;
  settings.endpoints = {config.hosts.update_manifest};
  settings.public_key = config.update_public_key;
  settings.current_version = config.version;
  settings.target = updater_target();
  settings.executable = config.executable;
  return settings;
}

}  // namespace

void register_updater_service(Application& app) {
  auto settings = std::make_shared<UpdaterSettings>(updater_settings(app.config()));
  auto pending = std::make_shared<PendingUpdate>();
  app.register_service_command("plugin:updater|check",
                               on_task_pool([settings, pending](const ServiceArgs&) -> ServiceReply {
                                 auto update = TRY(check_for_update(*settings));
                                 pending->set(update);
                                 if (!update) return nullptr;
                                 return update->record();
                               }));
  app.register_service_command("plugin:updater|download_and_install",
                               on_task_pool([settings, pending](const ServiceArgs&) -> ServiceReply {
                                 auto update = pending->get();
                                 if (!update) return std::unexpected(std::string("no update is available to install"));
                                 TRY(install_update(*update, *settings));
                                 return nullptr;
                               }));
}

}  // namespace tessary::platform
