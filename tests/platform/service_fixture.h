#pragma once

// An application with the framework services registered, on a backend
// without a display whose dialogs answer what the test scripted. The
// application's folders live in a temporary home.
#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_app.h"
#include "fakes/temp_folder.h"
#include "platform/application.h"
#include "platform/services.h"

namespace tessary::platform::testing {

// The envelopes of an answer and of a refusal.
inline std::string ok(const nlohmann::json& value) { return nlohmann::json{{"ok", value}}.dump(); }
inline std::string err(const std::string& text) { return nlohmann::json{{"err", text}}.dump(); }

struct ServiceFixture : ::testing::Test {
  // `configure` changes the application's configuration before it starts.
  explicit ServiceFixture(const std::function<void(AppConfig&)>& configure = {})
      : home("tessary-services"),
        env_home("HOME", home.path().string()),
        env_cache("XDG_CACHE_HOME", (home.path() / "cache").string()),
        env_data("XDG_DATA_HOME", (home.path() / "data").string()),
        env_config("XDG_CONFIG_HOME", (home.path() / "config").string()) {
    auto owned = std::make_unique<FakeBackend>();
    backend = owned.get();
    AppConfig config;
    config.product_name = "Tessary";
    config.version = "7.2.1";
    config.identifier = "dev.tessary.test";
    if (configure) configure(config);
    app = std::make_unique<Application>(config, std::move(owned));
    EXPECT_TRUE(app->create_window({.label = "main", .url = "index.html", .title = "Tessary"}).has_value());
    register_services(*app);
  }

  FakeView& view(const std::string& label = "main") { return dynamic_cast<FakeView&>(*app->window(label)); }

  std::filesystem::path data_dir() const { return home.path() / "data" / "dev.tessary.test"; }
  std::filesystem::path config_dir() const { return home.path() / "config" / "dev.tessary.test"; }
  std::filesystem::path cache_dir() const { return home.path() / "cache" / "dev.tessary.test"; }

  // Invokes a command from the window "main" and waits for its envelope,
  // running what the command hands to the main thread meanwhile.
  std::string invoke(const std::string& command, const nlohmann::json& args = nlohmann::json::object(),
                     const std::string& window = "main", const std::string& page = kOwnEntryPage) {
    auto reply = std::make_shared<WaitingReply>();
    app->handle_message(window, {{"kind", "invoke"}, {"cmd", command}, {"args", args}}, reply, page);
    // Only a hang ends the wait: a busy machine may take seconds for a large answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
      std::string envelope = reply->wait(std::chrono::milliseconds(5));
      if (!envelope.empty()) return envelope;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << command << " was not answered within two minutes";
        return envelope;
      }
      backend->drain();
    }
  }

  tessary::testing::TempFolder home;
  tessary::testing::ScopedEnv env_home;
  tessary::testing::ScopedEnv env_cache;
  tessary::testing::ScopedEnv env_data;
  tessary::testing::ScopedEnv env_config;
  FakeBackend* backend;
  std::unique_ptr<Application> app;
};

// The same application held by a test of its own, for tests that start it
// more than once with different configurations.
struct ServiceApp final : ServiceFixture {
  using ServiceFixture::ServiceFixture;
  void TestBody() override {}
};

}  // namespace tessary::platform::testing
