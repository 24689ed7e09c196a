/*
 * Checks whether something exists at a path, with or without following a final link, and whether
 * two paths lead to the same file. Both tests fill a temp folder with the same entries and run a
 * table of names over it. A path that leads nowhere gives false in both.
 */
#include "support/file_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fakes/temp_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

// A file, a folder, a link to each, a dangling link and a pipe, all in `root`.
void make_entries(const fs::path& root) {
  write_file(root / "file", "x");
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "file", root / "link-to-file");
  fs::create_directory_symlink(root / "folder", root / "link-to-folder");
  fs::create_symlink(root / "gone", root / "dangling");
  // A second name for the same file, not a link that has to be followed.
  fs::create_hard_link(root / "file", root / "hard-link");
  ::mkfifo((root / "pipe").c_str(), 0600);
  fs::create_symlink(root / "pipe", root / "link-to-pipe");
}

TEST(Exists, TellsWhetherLinksAreFollowed) {
  TempFolder root("file_status");
  make_entries(root.path());
  struct Case {
    std::string name;
    bool followed;
    bool not_followed;
  };
  // Only "dangling" gets two different answers: the link is there, its target is not. For the
  // "below" rows the lookup already fails partway, and that also counts as not existing.
  const Case cases[] = {
      {"file", true, true},
      {"folder", true, true},
      {"link-to-file", true, true},
      {"link-to-folder", true, true},
      {"dangling", false, true},
      {"pipe", true, true},
      {"missing", false, false},
      {"file/below", false, false},
      {"dangling/below", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exists(root / c.name, Links::Follow), c.followed) << c.name;
    EXPECT_EQ(exists(root / c.name, Links::DontFollow), c.not_followed) << c.name;
  }
}

TEST(SameFile, ComparesWhatThePathsLeadTo) {
  TempFolder root("file_status");
  make_entries(root.path());
  write_file(root / "other", "x");
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  // "other" holds the same text as "file", so equal content does not make two files the same. A
  // missing path does not even match itself. Opening a pipe to read can wait for a writer, so a
  // comparison that opened its files could hang on that row.
  const Case cases[] = {
      {"file", "file", true},
      {"file", "link-to-file", true},
      {"file", "hard-link", true},
      {"folder", "link-to-folder", true},
      {"folder", "folder/.", true},
      {"pipe", "link-to-pipe", true},
      {"file", "other", false},
      {"file", "folder", false},
      {"dangling", "dangling", false},
      {"missing", "missing", false},
      {"file", "missing", false},
  };
  for (const Case& c : cases) {
    // Asked in both orders, as the answer must not depend on which path comes first.
    EXPECT_EQ(same_file(root / c.a, root / c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(same_file(root / c.b, root / c.a), c.same) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace tessary
