/*
 * Checks how an optional JSON file replaces built-in host URLs. Each row of the table writes one
 * file, loads it and compares the hosts and the reported problems. A key that is absent or
 * unusable keeps its own default and leaves the others alone, and a problem is returned as text
 * beside settings that can still be used. The last test checks the host names drawn from the code
 * hosting URLs.
 */
#include "support/host_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/temp_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// Null text creates no file at all, which is not the same as an empty file.
void write(const fs::path& file, const char* text) {
  if (text) std::ofstream(file) << text;
}

struct Case {
  const char* name;
  const char* file;  // null: no file
  const char* inventory;
  const char* archive;
  const char* problem;  // a part of the one problem expected; null: none
};

TEST(HostSettings, ReadsTheOptionalFileKeyByKey) {
  // Must outlive `cases`, whose rows hold pointers into its strings.
  const HostSettings defaults;
  // An unknown key and a null value pass without a problem. A bad URL or a wrong type is reported
  // under its key while the other key's value still counts; broken JSON or a top level that is no
  // object leaves all the defaults.
  const Case cases[] = {
      {"absent", nullptr, defaults.inventory.c_str(), defaults.archive.c_str(), nullptr},
      {"empty object", "{}", defaults.inventory.c_str(), defaults.archive.c_str(), nullptr},
      {"one key, slash trimmed", R"({"inventory": "http://127.0.0.1:8080/", "unknown": 1})", "http://127.0.0.1:8080",
       defaults.archive.c_str(), nullptr},
      {"bad value keeps that default", R"({"inventory": "ftp://mirror", "archive": "https://mirror.example"})",
       defaults.inventory.c_str(), "https://mirror.example", "inventory: `ftp://mirror` is not an http or https URL"},
      {"not JSON", R"({"inventory": )", defaults.inventory.c_str(), defaults.archive.c_str(), "at line 1 column"},
      {"wrong type keeps that default only", R"({"archive": 5, "inventory": "https://inv.example"})",
       "https://inv.example", defaults.archive.c_str(), "archive: expected a string, found number"},
      {"null is not given", R"({"archive": null})", defaults.inventory.c_str(), defaults.archive.c_str(), nullptr},
      {"no object", R"(["https://mirror.example"])", defaults.inventory.c_str(), defaults.archive.c_str(),
       "using the default hosts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so none finds the file of the row before.
    testing::TempFolder dir("tessary-hosts");
    const fs::path file = dir.path() / kHostSettingsFile;
    write(file, c.file);
    const LoadedHostSettings loaded = load_host_settings(file);
    EXPECT_EQ(loaded.hosts.inventory, c.inventory);
    EXPECT_EQ(loaded.hosts.archive, c.archive);
    // No row sets this one, so it must keep its default throughout.
    EXPECT_EQ(loaded.hosts.update_manifest, defaults.update_manifest);
    if (c.problem) {
      // Ends the test on a wrong count, as the next line reads the first element.
      ASSERT_EQ(loaded.problems.size(), 1u);
      EXPECT_NE(loaded.problems[0].find(c.problem), std::string::npos) << loaded.problems[0];
    } else {
      EXPECT_TRUE(loaded.problems.empty());
    }
  }
}

TEST(HostSettings, AFolderInPlaceOfTheFileGivesTheDefaults) {
  testing::TempFolder dir("tessary-hosts");
  const fs::path file = dir.path() / kHostSettingsFile;
  // Unlike an absent file, something that is there but cannot be read is a problem to report.
  fs::create_directory(file);
  const LoadedHostSettings loaded = load_host_settings(file);
  EXPECT_EQ(loaded.hosts.inventory, HostSettings{}.inventory);
  ASSERT_EQ(loaded.problems.size(), 1u);
  EXPECT_NE(loaded.problems[0].find("Is a directory"), std::string::npos) << loaded.problems[0];
}

TEST(HostSettings, TokenHostsAreTheCodeHostingSiteAndItsApi) {
  EXPECT_EQ(HostSettings{}.token_hosts(), (std::vector<std::string>{"github.com", "api.github.com"}));
  HostSettings mirror;
  // Only the host name counts: the port and the path are dropped and capitals lowered. Both URLs
  // then give "git.mirror.example", which is listed once.
  mirror.code_hosting = "https://Git.Mirror.example:8443";
  mirror.code_hosting_api = "https://git.mirror.example/api";
  EXPECT_EQ(mirror.token_hosts(), (std::vector<std::string>{"git.mirror.example"}));
}

}  // namespace
}  // namespace tessary
