#pragma once

namespace tessary::platform {

// The scheme that serves the embedded front end, and the origin of its pages.
inline constexpr const char* kAppScheme = "tessary";
inline constexpr const char* kAppOrigin = "tessary://localhost";
inline constexpr const char* kOwnEntryPage = "tessary://localhost/index.html";

// The script world that alone holds the native message handler, in our
// top-level pages only, and the asset of its script (the front end's relay).
inline constexpr const char* kBridgeWorld = "tessary-bridge";
inline constexpr const char* kBridgeWorldScript = "/bridge-world.js";

}  // namespace tessary::platform
