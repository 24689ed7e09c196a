#pragma once

#include <string>
#include <vector>

namespace tessary::platform {

// What kind of GL devices the machine offers WebKit.
enum class GlDevices { Unknown, SoftwareOnly, Hardware };

// From the extension list of each EGL device: a device without Mesa's
// software mark is taken for hardware, and no list at all tells nothing.
GlDevices classify_gl_devices(const std::vector<std::string>& device_extensions);

// The EGL devices of this machine, asked without opening a display.
GlDevices probe_gl_devices();

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING to 1 and GALLIVM_PERF to "nopt" where
// software GL is all there is, each unless the user set it; called before
// WebKit starts its first process, which inherits them.
void choose_render_mode();

}  // namespace tessary::platform
