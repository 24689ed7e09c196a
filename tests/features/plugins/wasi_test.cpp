/*
 * Checks that file access stays beneath the folders given to a plug-in, first through the path
 * functions and then through a C plug-in in a real host process. Both tests start from the same
 * temporary tree, where the card holds links to a neighbouring folder. The path tests compare
 * error codes for each spelling of a path. The plug-in test compares a log of attempts, then looks
 * at the disk to confirm what was and was not changed.
 */
#include "features/plugins/wasi_preview1.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/temp_folder.h"
#include "features/plugins/host_process.h"
#include "features/plugins/plugin_fixture.h"

namespace tessary::plugins {
namespace {

namespace fs = std::filesystem;
using tessary::testing::snapshot_of;
using tessary::testing::TempFolder;
using tessary::testing::write_file;

// A card with links that lead off it, beside a folder that must stay untouched.
class WasiFolders : public ::testing::Test {
 protected:
  // The three paths are derived from folder, so folder must stay declared before them: members are
  // initialised in declaration order.
  WasiFolders() : folder("wasi-test"), card(folder.path() / "card"), host(folder.path() / "host"),
                  outside(folder.path() / "outside") {
    write_file(card / "Assets/readme.txt", "hello card");
    fs::create_directories(card / "Saves");
    fs::create_directories(host);
    write_file(outside / "secret.txt", "secret");
    write_file(outside / "target.txt", "untouched");
    // A relative link target is resolved from the folder that holds the link, so ../outside leads
    // from the card to its neighbour.
    fs::create_directory_symlink("../outside", card / "link-out");
    fs::create_symlink("../outside/target.txt", card / "link-file");
  }

  TempFolder folder;
  fs::path card, host, outside;
};

TEST_F(WasiFolders, ResolvesEveryPathBeneathItsFolder) {
  // Both links point inside the card. The relative one may be followed, while the absolute one is
  // refused although its target lies beneath the root.
  fs::create_directory_symlink("Assets", card / "link-in");
  fs::create_symlink((card / "Assets/readme.txt").string(), card / "absolute-link");
  const UniqueFd root(::open(card.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A path may contain .. as long as it stays beneath the root, as Saves/../Assets does. The last
  // row gives its length, 17 characters plus the NUL and the x, because a plain literal would end
  // at the NUL.
  const std::vector<std::pair<std::string, wasi::Errno>> opens = {
      {"Assets/readme.txt", wasi::kSuccess},
      {"Saves/../Assets/readme.txt", wasi::kSuccess},
      {"link-in/readme.txt", wasi::kSuccess},
      {"../outside/secret.txt", wasi::kNotCapable},
      {"/etc/hostname", wasi::kNotCapable},
      {"link-out/secret.txt", wasi::kNotCapable},
      {"link-file", wasi::kNotCapable},
      {"absolute-link", wasi::kNotCapable},
      {"missing.txt", wasi::kNoEntry},
      {"", wasi::kNoEntry},
      {std::string("Assets/readme.txt\0x", 19), wasi::kInvalid},
  };
  for (const auto& [path, expected] : opens) {
    auto opened = wasi::open_beneath(root.get(), path, O_RDONLY);
    EXPECT_EQ(opened ? wasi::kSuccess : opened.error(), expected) << path;
  }

  // parent_beneath opens the folder that holds the last component and returns that component's
  // name, so Saves/new.txt succeeds although no such file exists. A trailing slash is dropped from
  // the name.
  const std::vector<std::tuple<std::string, wasi::Errno, std::string>> parents = {
      {"Saves/new.txt", wasi::kSuccess, "new.txt"},
      {"Saves/made/", wasi::kSuccess, "made"},
      {"link-file/", wasi::kNotDir, ""},  // the slash would have followed the link
      {"link-out/secret.txt", wasi::kNotCapable, ""},
      {"Saves/..", wasi::kSuccess, ".."},
      {"..", wasi::kNotCapable, ""},
      {"/Saves/x", wasi::kNotCapable, ""},
      // The system calls would stop at the NUL and make "a" of "a\0b".
      {std::string("Saves/a\0b", 9), wasi::kInvalid, ""},
      {std::string("Sa\0ves/a", 8), wasi::kInvalid, ""},
  };
  for (const auto& [path, expected, name] : parents) {
    auto place = wasi::parent_beneath(root.get(), path);
    EXPECT_EQ(place ? wasi::kSuccess : place.error(), expected) << path;
    // A refused path has no name to compare, so the empty text in those rows is never read.
    if (place) {
      EXPECT_EQ(place->name, name) << path;
    }
  }
}

// The C library's own file calls, through the host's system interface.
TEST_F(WasiFolders, ACPluginWorksInItsFoldersAndCannotLeaveThem) {
  // Taken before the plug-in runs, so that the comparison at the end shows any change to the
  // neighbouring folder.
  const auto outside_before = snapshot_of(outside);
  testing::HostRecord record;
  auto process = PluginProcess::spawn(testing::host_executable());
  ASSERT_TRUE(process.has_value());
  // The plug-in is given two folders under names of its own; outside is not among them.
  auto request = testing::load_request("files", {}, {{"pocket", card}, {"host", host}});
  auto loaded = (*process)->load(request, record.callbacks());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  auto output = (*process)->call("start", "", record.callbacks());
  ASSERT_TRUE(output.has_value()) << output.error().text();
  EXPECT_EQ(*output, "\"Exit\"");

  // The plug-in gathers its results and reports them in a single call, so one comparison checks
  // every attempt and its order.
  ASSERT_EQ(record.calls.size(), 1u);
  EXPECT_EQ(record.calls[0].second,
            "write pocket: ok\n"
            "read back: ok\n"
            "card file: hello card\n"
            "write host: ok\n"
            "mkdir: ok\n"
            "rename: ok\n"
            "stat: ok\n"
            "list: Assets Saves link-file link-out\n"
            "escape dotdot: Capabilities insufficient\n"
            "escape absolute: Capabilities insufficient\n"
            "escape link folder: Capabilities insufficient\n"
            "escape link file: Capabilities insufficient\n"
            "escape rename: Capabilities insufficient\n"
            "escape unlink: Capabilities insufficient\n"
            "escape mkdir: Capabilities insufficient\n"
            "plant symlink: Not supported\n"
            "plant hard link: Not supported\n");

  EXPECT_EQ(snapshot_of(outside), outside_before);
  // These names lie directly above the card, where a write, rename or mkdir that got out through
  // .. would leave them.
  EXPECT_FALSE(fs::exists(folder.path() / "outside.txt"));
  EXPECT_FALSE(fs::exists(folder.path() / "stolen.txt"));
  EXPECT_FALSE(fs::exists(folder.path() / "escaped"));
  EXPECT_EQ(tessary::testing::read_file(card / "Saves/made/note.txt"), "written by the plug-in");
  EXPECT_EQ(tessary::testing::read_file(host / "state.txt"), "kept between runs");
  // fs::exists follows links and answers false for one whose target is missing, so it could not
  // rule out a planted link.
  EXPECT_FALSE(tessary::testing::path_present(card / "planted"));
  EXPECT_FALSE(tessary::testing::path_present(card / "hard"));
}

}  // namespace
}  // namespace tessary::plugins
