#pragma once

// An application without a display for tests: posted tasks run when the test
// drains them, scripts sent to windows are recorded, the folder picker and the
// dialogs answer what the test sets.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/platform_context.h"
#include "platform/application.h"

namespace tessary::platform::testing {

// A backend without windows: posted tasks run when the test drains them;
// dialogs and the clipboard answer what the test scripted and keep what
// they were asked.
class FakeBackend final : public Backend {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }
  std::unique_ptr<Webview> create_window(Application&, const WindowConfig& config) override;
  void run_loop() override {}
  void quit() override { quit_called = true; }
  void pick_folder(std::function<void(std::optional<std::string>)> done) override { done(picked_folder); }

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
  // Every window's scripts in order, each prefixed with its label and ":".
  std::vector<std::string> scripts;
  std::vector<std::string> destroyed;  // labels of the windows destroy() was called on
  bool quit_called = false;
  std::optional<std::string> picked_folder;
  std::deque<std::vector<std::string>> next_picks;
  std::vector<FileDialogOptions> file_dialogs;
  std::string next_button;
  std::vector<MessageDialogOptions> message_dialogs;
  std::string clipboard;
};

// A window that keeps its geometry and the scripts it was sent.
class FakeView final : public Webview {
 public:
  FakeView(std::string label, FakeBackend& backend) : Webview(std::move(label)), backend_(backend) {}
  // Runs as the view goes, as a real window's "destroy" signal does.
  ~FakeView() override {
    if (on_gone) on_gone();
  }

  std::function<void()> on_gone;
  WindowGeometry now;
  unsigned applied_flags = 0;
  std::vector<std::string> scripts;
  bool destroyed = false;

 protected:
  void do_evaluate_script(const std::string& script) override {
    scripts.push_back(script);
    backend_.scripts.push_back(label() + ":" + script);
  }
  void do_navigate(const std::string&) override {}
  void do_set_title(const std::string&) override {}
  void do_set_size(int, int) override {}
  void do_clear_browsing_data() override {}
  void do_close() override {}
  void do_destroy() override {
    destroyed = true;
    backend_.destroyed.push_back(label());
  }
  WindowGeometry do_geometry() const override { return now; }
  void do_apply_geometry(const WindowGeometry& geometry, unsigned flags) override {
    now = geometry;
    applied_flags = flags;
  }

 private:
  FakeBackend& backend_;
};

inline std::unique_ptr<Webview> FakeBackend::create_window(Application&, const WindowConfig& config) {
  return std::make_unique<FakeView>(config.label, *this);
}

class RecordingReply final : public InvokeReply {
 public:
  std::string envelope;

 protected:
  void settle(std::string text) override { envelope = std::move(text); }
};

// A reply a test can wait for, settled from any thread.
class WaitingReply final : public InvokeReply {
 public:
  // The envelope, or "" when none came within the time.
  std::string wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, limit, [this] { return !envelope_.empty(); });
    return envelope_;
  }

 protected:
  void settle(std::string envelope) override {
    std::lock_guard lock(mutex_);
    envelope_ = std::move(envelope);
    done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::string envelope_;
};

// An application with one window "main" on a fake backend, and the context
// that commands and features see of it; events emitted natively are also
// recorded in order.
struct FakeApp {
  explicit FakeApp(HostSettings hosts = {}) {
    auto owned = std::make_unique<FakeBackend>();
    backend = owned.get();
    AppConfig config{"Tessary", "7.2.1", "dev.tessary.test", {}, nullptr, false, std::move(hosts)};
    app = std::make_unique<Application>(config, std::move(owned));
    context = std::make_unique<PlatformContext>(*app);
    (void)app->create_window({.label = "main", .url = "index.html", .title = "Tessary"});
  }

  FakeBackend* backend;
  std::unique_ptr<Application> app;
  std::unique_ptr<PlatformContext> context;
};

}  // namespace tessary::platform::testing
