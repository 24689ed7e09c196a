#pragma once

#include <string>

namespace tessary::platform {

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the embedded front end, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool always_on_top = false;
};

// One window with its webview. The public calls are the engine's interface;
// each backend implements the protected ones. Call on the main thread only.
class Webview {
 public:
  virtual ~Webview() = default;
  Webview(const Webview&) = delete;
  Webview& operator=(const Webview&) = delete;

  const std::string& label() const { return label_; }

  void evaluate_script(const std::string& script) { do_evaluate_script(script); }
  void navigate(const std::string& url) { do_navigate(url); }
  void set_title(const std::string& title) { do_set_title(title); }
  void set_size(int width, int height) { do_set_size(width, height); }
  void clear_browsing_data() { do_clear_browsing_data(); }
  void close() { do_close(); }

 protected:
  explicit Webview(std::string label) : label_(std::move(label)) {}

  virtual void do_evaluate_script(const std::string& script) = 0;
  virtual void do_navigate(const std::string& url) = 0;
  virtual void do_set_title(const std::string& title) = 0;
  virtual void do_set_size(int width, int height) = 0;
  virtual void do_clear_browsing_data() = 0;
  virtual void do_close() = 0;

 private:
  std::string label_;
};

}  // namespace tessary::platform
