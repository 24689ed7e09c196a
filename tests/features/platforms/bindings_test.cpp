/*
 * Checks that bind_all_commands attaches a handler to the platform, palette, firmware and news
 * commands, and that bad arguments are turned down with exact messages. No command is run: the
 * second half calls check_arguments directly with a command's spec and a made-up invocation. An
 * empty CommandContext is therefore enough.
 */
#include <gtest/gtest.h>

#include "app/command_bindings.h"
#include "app/dispatcher.h"

namespace tessary {
namespace {

TEST(PlatformFirmwareAndNewsBindingsTest, TheCommandsAreBoundAndTheirArgumentsChecked) {
  Dispatcher dispatcher(CommandContext{});
  bind_all_commands(dispatcher);
  for (const char* name : {"all_platform_data", "all_platform_images", "archive_unarchive_platforms",
                           "downconvert_single_pal_file", "downconvert_all_pal_files", "get_firmware_versions_list",
                           "get_firmware_release_notes", "download_firmware", "get_news_feed"}) {
    EXPECT_TRUE(dispatcher.is_bound(name)) << name;
  }

  struct Case {
    const char* command;
    nlohmann::json args;
    std::string error;
  };
  // The rows cover a missing key, text where a list is due, a number where text is due, and null,
  // which does not count as a string.
  const std::vector<Case> cases = {
      {"archive_unarchive_platforms", {{"archive", {"a"}}},
       "invalid args `unarchive` for command `archive_unarchive_platforms`: command archive_unarchive_platforms "
       "missing required key unarchive"},
      {"archive_unarchive_platforms", {{"archive", "a"}, {"unarchive", nlohmann::json::array()}},
       "invalid args `archive` for command `archive_unarchive_platforms`: invalid type: string \"a\", expected a "
       "sequence"},
      {"downconvert_single_pal_file", {{"palFilePath", 1}},
       "invalid args `palFilePath` for command `downconvert_single_pal_file`: invalid type: integer `1`, expected a "
       "string"},
      {"download_firmware", {{"url", "u"}, {"fileName", "f"}, {"md5", nullptr}},
       "invalid args `md5` for command `download_firmware`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    platform::Invocation invocation;
    invocation.command = c.command;
    invocation.args = c.args;
    const auto error = Dispatcher::check_arguments(*find_command_spec(c.command), BoundCommand{}, invocation);
    // No error reads as an empty string, so arguments that wrongly pass fail the comparison.
    EXPECT_EQ(error.value_or(""), c.error);
  }
}

}  // namespace
}  // namespace tessary
