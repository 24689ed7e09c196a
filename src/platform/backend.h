#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/webview.h"

namespace tessary::platform {

class Application;

// What one platform provides: a main loop and windows with webviews.
class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the task on the main thread; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual std::unique_ptr<Webview> create_window(Application& app, const WindowConfig& config) = 0;
  // Returns when quit() is called (the last window closed).
  virtual void run_loop() = 0;
  virtual void quit() = 0;

  // Shows the system folder picker (main thread); `done` gets the chosen
  // folder, or nothing when the user cancels.
  virtual void pick_folder(std::function<void(std::optional<std::string>)> done) = 0;

  // The native dialogs of the dialog service (main thread), modal to
  // `parent` when given. A file dialog answers the chosen paths, none when
  // cancelled; a message dialog answers the pressed button's label, or the
  // last (cancelling) button's when the user closes it. A backend without
  // dialogs answers as if the user had cancelled.
  virtual void show_file_dialog(Webview* parent, const FileDialogOptions& options,
                                std::function<void(std::vector<std::string>)> done) {
    (void)parent, (void)options;
    done({});
  }
  virtual void show_message_dialog(Webview* parent, const MessageDialogOptions& options,
                                   std::function<void(std::string)> done) {
    (void)parent;
    done(options.buttons.empty() ? std::string() : options.buttons.back());
  }

  // The system clipboard (main thread).
  virtual std::expected<void, std::string> write_clipboard_text(const std::string& text) {
    (void)text;
    return std::unexpected(std::string("no clipboard"));
  }
};

std::unique_ptr<Backend> make_gtk_webkit_backend(bool automation);

}  // namespace tessary::platform
