#pragma once

namespace tessary::platform {

// The scheme that serves the embedded front end, and the origin of its pages.
inline constexpr const char* kAppScheme = "tessary";
inline constexpr const char* kAppOrigin = "tessary://localhost";
inline constexpr const char* kOwnEntryPage = "tessary://localhost/index.html";

}  // namespace tessary::platform
