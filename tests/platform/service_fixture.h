#pragma once

// An application with the framework services registered, on a backend
// without a display whose dialogs answer what the test scripted. The
// application's folders live in a temporary home.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "fakes/temp_folder.h"
#include "platform/application.h"
#include "platform/services.h"

namespace tessary::platform::testing {

// A reply that a test can wait for, settled from any thread.
class WaitingReply final : public InvokeReply {
 public:
  // The envelope, or "" when nothing came within the time.
  std::string wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, limit, [this] { return !envelope_.empty(); });
    return envelope_;
  }

 protected:
  void settle(std::string text) override {
    std::lock_guard lock(mutex_);
    envelope_ = std::move(text);
    done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::string envelope_;
};

class ScriptedBackend final : public Backend {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }
  std::unique_ptr<Webview> create_window(Application&, const WindowConfig& config) override;
  void run_loop() override {}
  void quit() override { quit_called = true; }
  void pick_folder(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }

  void show_file_dialog(Webview*, const FileDialogOptions& options,
                        std::function<void(std::vector<std::string>)> done) override {
    file_dialogs.push_back(options);
    auto picks = next_picks.empty() ? std::vector<std::string>{} : next_picks.front();
    if (!next_picks.empty()) next_picks.pop_front();
    done(picks);
  }
  void show_message_dialog(Webview*, const MessageDialogOptions& options,
                           std::function<void(std::string)> done) override {
    message_dialogs.push_back(options);
    done(next_button);
  }
  std::expected<void, std::string> write_clipboard_text(const std::string& text) override {
    clipboard = text;
    return {};
  }

  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }

  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool quit_called = false;
  std::deque<std::vector<std::string>> next_picks;
  std::vector<FileDialogOptions> file_dialogs;
  std::string next_button;
  std::vector<MessageDialogOptions> message_dialogs;
  std::string clipboard;
};

// A window that keeps its geometry and the scripts it was sent.
class QuietView final : public Webview {
 public:
  explicit QuietView(std::string label) : Webview(std::move(label)) {}

  WindowGeometry now;
  unsigned applied_flags = 0;
  std::vector<std::string> scripts;
  bool destroyed = false;

 protected:
  void do_evaluate_script(const std::string& script) override { scripts.push_back(script); }
  void do_navigate(const std::string&) override {}
  void do_set_title(const std::string&) override {}
  void do_set_size(int, int) override {}
  void do_clear_browsing_data() override {}
  void do_close() override {}
  void do_destroy() override { destroyed = true; }
  WindowGeometry do_geometry() const override { return now; }
  void do_apply_geometry(const WindowGeometry& geometry, unsigned flags) override {
    now = geometry;
    applied_flags = flags;
  }
};

inline std::unique_ptr<Webview> ScriptedBackend::create_window(Application&, const WindowConfig& config) {
  return std::make_unique<QuietView>(config.label);
}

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
    auto owned = std::make_unique<ScriptedBackend>();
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

  QuietView& view(const std::string& label = "main") { return dynamic_cast<QuietView&>(*app->window(label)); }

  std::filesystem::path data_dir() const { return home.path() / "data" / "dev.tessary.test"; }
  std::filesystem::path config_dir() const { return home.path() / "config" / "dev.tessary.test"; }
  std::filesystem::path cache_dir() const { return home.path() / "cache" / "dev.tessary.test"; }

  // Invokes a command from the window "main" and waits for its envelope,
  // running what the command hands to the main thread meanwhile.
  std::string invoke(const std::string& command, const nlohmann::json& args = nlohmann::json::object(),
                     const std::string& window = "main", const std::string& page = kOwnEntryPage) {
    auto reply = std::make_shared<WaitingReply>();
    app->handle_message(window, {{"kind", "invoke"}, {"cmd", command}, {"args", args}}, reply, page);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::string envelope = reply->wait(std::chrono::milliseconds(5));
      if (!envelope.empty() || std::chrono::steady_clock::now() > deadline) return envelope;
      backend->drain();
    }
  }

  tessary::testing::TempFolder home;
  tessary::testing::ScopedEnv env_home;
  tessary::testing::ScopedEnv env_cache;
  tessary::testing::ScopedEnv env_data;
  tessary::testing::ScopedEnv env_config;
  ScriptedBackend* backend;
  std::unique_ptr<Application> app;
};

// The same application held by a test of its own, for tests that start it
// more than once with different configurations.
struct ServiceApp final : ServiceFixture {
  using ServiceFixture::ServiceFixture;
  void TestBody() override {}
};

// A self-signed certificate for 127.0.0.1 and "localhost" in `dir`, as
// "cert.pem" and "key.pem", for loopback https servers.
inline void make_loopback_certificate(const std::filesystem::path& dir) {
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                              "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                              (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
                              "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace tessary::platform::testing
