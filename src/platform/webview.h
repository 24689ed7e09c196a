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

// Where a window is and how it shows, as the window-state keeper saves it.
struct WindowGeometry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// Which parts of a WindowGeometry a save or restore touches.
namespace geometry_flags {
inline constexpr unsigned kSize = 1;
inline constexpr unsigned kPosition = 2;
inline constexpr unsigned kMaximized = 4;
inline constexpr unsigned kVisible = 8;
inline constexpr unsigned kDecorations = 16;
inline constexpr unsigned kFullscreen = 32;
inline constexpr unsigned kAll = 63;
}  // namespace geometry_flags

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
  // Asks to close, as the title bar's button does (the page may intercept it).
  void close() { do_close(); }
  // Closes at once.
  void destroy() { do_destroy(); }
  // The last geometry, also after the window is gone.
  WindowGeometry geometry() const { return do_geometry(); }
  void apply_geometry(const WindowGeometry& geometry, unsigned flags) { do_apply_geometry(geometry, flags); }

 protected:
  explicit Webview(std::string label) : label_(std::move(label)) {}

  virtual void do_evaluate_script(const std::string& script) = 0;
  virtual void do_navigate(const std::string& url) = 0;
  virtual void do_set_title(const std::string& title) = 0;
  virtual void do_set_size(int width, int height) = 0;
  virtual void do_clear_browsing_data() = 0;
  virtual void do_close() = 0;
  virtual void do_destroy() { do_close(); }
  virtual WindowGeometry do_geometry() const { return {}; }
  virtual void do_apply_geometry(const WindowGeometry&, unsigned) {}

 private:
  std::string label_;
};

}  // namespace tessary::platform
