#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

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
};

std::unique_ptr<Backend> make_gtk_webkit_backend(bool automation);

}  // namespace tessary::platform
