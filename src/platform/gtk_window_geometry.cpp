/*
 * Copies a GTK window's state into a WindowGeometry and puts one back. Reading starts from the
 * previous record and overwrites what can be trusted at that moment. Applying sets decorations,
 * size and position first, then the maximized and fullscreen states, and visibility last, so a
 * hidden window is set up before it appears.
 */
#include "platform/gtk_window_geometry.h"

namespace tessary::platform::gtk {

namespace {

bool on_some_monitor(GtkWindow* window, int x, int y, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // An empty rectangle intersects nothing, so a width or height of 0 is tested as 1 pixel.
  const GdkRectangle wanted{x, y, std::max(width, 1), std::max(height, 1)};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    // One shared pixel is enough: on a single monitor spanning x 0 to 1919, a window at x 1919
    // passes and one at 1920 fails.
    if (gdk_rectangle_intersect(&wanted, &area, nullptr)) return true;
  }
  return false;
}

}  // namespace

WindowGeometry read_geometry(GtkWindow* window, bool fullscreen, const WindowGeometry& previous) {
  WindowGeometry geometry = previous;
  geometry.maximized = gtk_window_is_maximized(window);
  geometry.fullscreen = fullscreen;
  geometry.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  geometry.decorated = gtk_window_get_decorated(window);
  if (!geometry.maximized && !geometry.fullscreen) {
    gtk_window_get_size(window, &geometry.width, &geometry.height);
    gtk_window_get_position(window, &geometry.x, &geometry.y);
  }
  return geometry;
}

void apply_geometry(GtkWindow* window, const WindowGeometry& geometry, unsigned flags) {
  using namespace geometry_flags;
  if ((flags & kDecorations) != 0) gtk_window_set_decorated(window, geometry.decorated);
  // GTK accepts only positive sizes here; a record with a zero in either leaves the current size
  // alone.
  if ((flags & kSize) != 0 && geometry.width > 0 && geometry.height > 0) {
    gtk_window_resize(window, geometry.width, geometry.height);
  }
  if ((flags & kPosition) != 0 && on_some_monitor(window, geometry.x, geometry.y, geometry.width, geometry.height)) {
    gtk_window_move(window, geometry.x, geometry.y);
  }
  if ((flags & kMaximized) != 0) {
    if (geometry.maximized) {
      gtk_window_maximize(window);
    } else {
      gtk_window_unmaximize(window);
    }
  }
  if ((flags & kFullscreen) != 0) {
    if (geometry.fullscreen) {
      gtk_window_fullscreen(window);
    } else {
      gtk_window_unfullscreen(window);
    }
  }
  if ((flags & kVisible) != 0) {
    if (geometry.visible) {
      gtk_widget_show(GTK_WIDGET(window));
    } else {
      gtk_widget_hide(GTK_WIDGET(window));
    }
  }
}

}  // namespace tessary::platform::gtk
