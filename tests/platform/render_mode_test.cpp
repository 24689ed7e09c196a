#include "platform/render_mode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tessary::platform {
namespace {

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
TEST(RenderMode, SoftwareSettingsAreChosenOnlyForSoftwareGlAndNeverOverTheUsersOwn) {
  struct Setting {
    const char* name;
    const char* chosen;
    std::optional<std::string> before;
  };
  Setting settings[] = {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", {}}, {"GALLIVM_PERF", "nopt", {}}};
  for (Setting& setting : settings) {
    if (const char* value = std::getenv(setting.name)) setting.before = value;
    unsetenv(setting.name);
  }
  const GlDevices devices = probe_gl_devices();
  // Mesa's EGL, which WebKit depends on, always lists its devices.
  EXPECT_NE(devices, GlDevices::Unknown);
  choose_render_mode();
  for (const Setting& setting : settings) {
    const char* chosen = std::getenv(setting.name);
    if (devices == GlDevices::SoftwareOnly) {
      ASSERT_NE(chosen, nullptr) << setting.name;
      EXPECT_STREQ(chosen, setting.chosen);
    } else {
      EXPECT_EQ(chosen, nullptr) << setting.name;
    }
  }

  // One the user set stays as it is, and the other is still chosen.
  for (const Setting& user : settings) {
    for (const Setting& setting : settings) unsetenv(setting.name);
    setenv(user.name, "users", 1);
    choose_render_mode();
    for (const Setting& setting : settings) {
      const char* value = std::getenv(setting.name);
      if (&setting == &user) {
        EXPECT_STREQ(value, "users");
      } else if (devices == GlDevices::SoftwareOnly) {
        EXPECT_STREQ(value, setting.chosen) << setting.name;
      }
    }
  }

  for (const Setting& setting : settings) {
    if (setting.before) {
      setenv(setting.name, setting.before->c_str(), 1);
    } else {
      unsetenv(setting.name);
    }
  }
}

}  // namespace
}  // namespace tessary::platform
