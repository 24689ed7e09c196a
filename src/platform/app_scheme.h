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

// A reply's bytes reach the page's process as one memory file: the page's
// process asks with this message for the block under a token, and the top
// frame of our own pages calls this function to have it.
inline constexpr const char* kTakeBytesMessage = "tessary-take-bytes";
inline constexpr const char* kTakeBytesFunction = "__tessaryTakeBytes";
// And the other way: a message's bytes go into the drop, which answers their token.
inline constexpr const char* kPutBytesMessage = "tessary-put-bytes";
inline constexpr const char* kPutBytesFunction = "__tessaryPutBytes";
// The folder beside the executable that holds the page process's module.
inline constexpr const char* kWebProcessFolder = "web-process";

}  // namespace tessary::platform
