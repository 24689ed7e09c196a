#pragma once

namespace tessary::platform {

// Name of the native event that carries files dropped on a window: {"paths": [...]}.
inline constexpr const char* kDragDropEvent = "tessary://drag-drop";
// Native events a window sends when it is gone or its page starts loading anew: {"label": ...}.
// The pages of the other windows hear that a window is gone too.
inline constexpr const char* kWindowClosedEvent = "tessary://window-closed";
inline constexpr const char* kPageLoadEvent = "tessary://page-load";
// Events a window's page hears about its own window: a size change {"width", "height"},
// and a close request {"label"} while the page listens for it (the page then decides,
// and destroys the window itself).
inline constexpr const char* kWindowResizedEvent = "tessary://resize";
inline constexpr const char* kCloseRequestedEvent = "tessary://close-requested";

}  // namespace tessary::platform
