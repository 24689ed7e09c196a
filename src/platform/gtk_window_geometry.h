#pragma once

#include <gtk/gtk.h>

#include "platform/webview.h"

// Reading and restoring where a GTK window is and how it shows.
namespace tessary::platform::gtk {

// The window's geometry now; `fullscreen` from its last window-state event.
// While maximized or fullscreen, size and position stay those of `previous`
// (the normal ones), so that a restore brings the window back to them.
WindowGeometry read_geometry(GtkWindow* window, bool fullscreen, const WindowGeometry& previous);

// Applies the parts named by `flags`. A position that lies on no monitor is
// left to the system.
void apply_geometry(GtkWindow* window, const WindowGeometry& geometry, unsigned flags);

}  // namespace tessary::platform::gtk
