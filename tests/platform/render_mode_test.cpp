#include "platform/render_mode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tessary::platform {
namespace {

constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

TEST(RenderMode, DevicesAreSoftwareOnlyWhenEveryOneCarriesMesasSoftwareMark) {
  struct Case {
    std::vector<std::string> devices;
    GlDevices expected;
  };
  const Case cases[] = {
      {{}, GlDevices::Unknown},
      // Mesa's software device also names a render node it does not have.
      {{"EGL_MESA_device_software EGL_EXT_device_drm_render_node"}, GlDevices::SoftwareOnly},
      {{"EGL_EXT_device_drm EGL_EXT_device_drm_render_node", "EGL_MESA_device_software"}, GlDevices::Hardware},
      {{"EGL_NV_device_cuda EGL_EXT_device_drm"}, GlDevices::Hardware},
      // A name that only starts like the mark is not the mark.
      {{"EGL_MESA_device_software_x"}, GlDevices::Hardware},
      {{""}, GlDevices::Hardware},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_gl_devices(c.devices), c.expected) << ::testing::PrintToString(c.devices);
  }
}

// The probe answers for this machine; the choice follows it, and a value the
// user set is never changed.
TEST(RenderMode, CpuPaintingIsChosenOnlyForSoftwareGlAndNeverOverTheUsersSetting) {
  const char* before = std::getenv(kVariable);
  const std::string saved = before ? before : "";

  unsetenv(kVariable);
  const GlDevices devices = probe_gl_devices();
  // Mesa's EGL, which WebKit depends on, always lists its devices.
  EXPECT_NE(devices, GlDevices::Unknown);
  choose_render_mode();
  const char* chosen = std::getenv(kVariable);
  if (devices == GlDevices::SoftwareOnly) {
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "1");
  } else {
    EXPECT_EQ(chosen, nullptr);
  }

  setenv(kVariable, "0", 1);
  choose_render_mode();
  EXPECT_STREQ(std::getenv(kVariable), "0");

  if (before) {
    setenv(kVariable, saved.c_str(), 1);
  } else {
    unsetenv(kVariable);
  }
}

}  // namespace
}  // namespace tessary::platform
