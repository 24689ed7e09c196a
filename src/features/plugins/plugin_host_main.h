#pragma once

namespace tessary::plugins {

// The argument that starts our executable as a plug-in host instead of the
// application; the host talks to the application over descriptor 3.
inline constexpr const char* kPluginHostArgument = "--plugin-host";
inline constexpr int kPluginHostFd = 3;

// Runs plug-ins for the application until it closes the socket. Starts no
// window system; returns the process exit status.
int plugin_host_main();

}  // namespace tessary::plugins
