// Under a software GL renderer (llvmpipe on a virtual display or a machine
// without a GPU driver) WebKit's GPU painting is emulated on the CPU, and
// painting with Skia on the CPU directly takes about half as long a frame.
// What is left on that renderer is the page's WebGL, whose programs llvmpipe
// compiles to machine code at their first draw, on the page's thread: without
// LLVM's optimisation passes each compiles in about half the time (the 3D
// handheld's first frame comes about 0.7 s sooner) and draws 10-20 % slower,
// which its quality levels follow.
#include "platform/render_mode.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "support/log.h"

namespace tessary::platform {

namespace {

// Each is set to its value unless the user set it.
constexpr std::pair<const char*, const char*> kSoftwareSettings[] = {
    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
    {"GALLIVM_PERF", "nopt"},
};
constexpr std::string_view kSoftwareDevice = "EGL_MESA_device_software";

bool has_extension(std::string_view list, std::string_view name) {
  for (size_t start = 0; start < list.size();) {
    const size_t end = std::min(list.find(' ', start), list.size());
    if (list.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

GlDevices classify_gl_devices(const std::vector<std::string>& device_extensions) {
  if (device_extensions.empty()) return GlDevices::Unknown;
  for (const std::string& extensions : device_extensions) {
    if (!has_extension(extensions, kSoftwareDevice)) return GlDevices::Hardware;
  }
  return GlDevices::SoftwareOnly;
}

GlDevices probe_gl_devices() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !has_extension(client, "EGL_EXT_device_enumeration") || !has_extension(client, "EGL_EXT_device_query")) {
    return GlDevices::Unknown;
  }
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !query_string) return GlDevices::Unknown;
  EGLint count = 0;
  if (!query_devices(0, nullptr, &count) || count <= 0) return GlDevices::Unknown;
  std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
  if (!query_devices(count, devices.data(), &count)) return GlDevices::Unknown;
  std::vector<std::string> extensions;
  for (EGLint i = 0; i < count; ++i) {
    const char* list = query_string(devices[static_cast<size_t>(i)], EGL_EXTENSIONS);
    extensions.emplace_back(list ? list : "");
  }
  return classify_gl_devices(extensions);
}

void choose_render_mode() {
  // The user's own settings, either way, are kept.
  const bool all_set = std::ranges::all_of(kSoftwareSettings, [](const auto& setting) { return std::getenv(setting.first); });
  if (all_set || probe_gl_devices() != GlDevices::SoftwareOnly) return;
  for (const auto& [name, value] : kSoftwareSettings) setenv(name, value, 0);
  log::target("tessary")->info("Only software GL is available: WebKit paints on the CPU, WebGL compiles unoptimised");
}

}  // namespace tessary::platform
