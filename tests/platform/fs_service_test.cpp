#include <gtest/gtest.h>

#include "platform/path_scope.h"
#include "service_fixture.h"

namespace tessary::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessary::testing::read_file;
using tessary::testing::TempFolder;
using tessary::testing::write_file;

constexpr int kAppLocalData = 15;

TEST(ResolveLinks, FollowsLinksAlsoBeforeMissingEnds) {
  TempFolder root("tessary-links");
  const fs::path r = *resolve_links(root.path());
  fs::create_directories(r / "real" / "inner");
  fs::create_symlink(r / "real", r / "abs");
  fs::create_symlink("real/inner", r / "rel");
  fs::create_symlink(r / "nowhere" / "x", r / "dangling");
  fs::create_symlink("loop", r / "loop");
  const std::pair<fs::path, fs::path> cases[] = {
      {r / "abs" / "file", r / "real" / "file"},
      {r / "rel" / ".." / "file", r / "real" / "file"},  // ".." after the link, as the kernel does
      {r / "dangling", r / "nowhere" / "x"},
      {r / "missing" / ".." / "abs" / "a", r / "real" / "a"},
      {r / "real" / "./inner", r / "real" / "inner"},
  };
  for (const auto& [given, resolved] : cases) {
    EXPECT_EQ(resolve_links(given).value(), resolved) << given;
  }
  EXPECT_FALSE(resolve_links(r / "loop" / "x").has_value());
  EXPECT_FALSE(resolve_links("relative/path").has_value());
}

struct FsService : testing::ServiceFixture {
  std::string read_text(const std::string& path, std::optional<int> base = std::nullopt) {
    json args{{"path", path}};
    if (base) args["options"] = {{"baseDir", *base}};
    return invoke("plugin:fs|read_text_file", args);
  }
};

TEST_F(FsService, ScopeAdmitsTheAppFoldersAndWhatTheUserPicked) {
  TempFolder outside("tessary-outside");
  const fs::path desktop = outside.path() / "photo.png";
  write_file(desktop, "picture");
  write_file(data_dir() / "turbo-downloads.json", "{}");
  write_file(data_dir() / "webview" / "storage" / "x", "secret");
  write_file(cache_dir() / "z", "ok");
  write_file(config_dir() / "hosts.json", "{}");
  write_file(data_dir() / "logs" / "Tessary.log", "log");
  fs::create_directories(data_dir());
  fs::create_symlink(outside.path(), data_dir() / "link-out");
  fs::create_symlink(data_dir() / "turbo-downloads.json", cache_dir() / "link-in");

  const auto forbidden = [](const fs::path& path) {
    return testing::err("forbidden path: " + path.string());
  };
  const std::pair<fs::path, std::string> cases[] = {
      {data_dir() / "turbo-downloads.json", R"({"ok":"{}"})"},
      {data_dir() / "logs" / "Tessary.log", R"({"ok":"log"})"},
      {cache_dir() / "z", R"({"ok":"ok"})"},
      {cache_dir() / "link-in", R"({"ok":"{}"})"},
      {data_dir() / "webview" / "storage" / "x", forbidden(data_dir() / "webview" / "storage" / "x")},
      {data_dir() / "webview", forbidden(data_dir() / "webview")},
      {data_dir() / "webview" / "cache" / "y", forbidden(data_dir() / "webview" / "cache" / "y")},
      {config_dir() / "hosts.json", forbidden(config_dir() / "hosts.json")},
      {data_dir() / "link-out" / "photo.png", forbidden(data_dir() / "link-out" / "photo.png")},
      {data_dir() / ".." / ".." / "x", forbidden(home.path() / "x")},
      {desktop, forbidden(desktop)},
  };
  for (const auto& [path, answer] : cases) EXPECT_EQ(read_text(path.string()), answer) << path;

  // The pick adds that very file, nothing beside it.
  write_file(outside.path() / "other.png", "other");
  backend->next_picks.push_back({desktop.string()});
  const json import_options{{"options", {{"title", "Import"}}}};
  EXPECT_EQ(invoke("plugin:dialog|open", import_options), testing::ok(desktop.string()));
  EXPECT_EQ(read_text(desktop.string()), R"({"ok":"picture"})");
  EXPECT_EQ(read_text((outside.path() / "other.png").string()), forbidden(outside.path() / "other.png"));
}

TEST_F(FsService, PickedFoldersAddTheirEntriesOrEverythingBelow) {
  TempFolder outside("tessary-outside");
  write_file(outside.path() / "a" / "top.txt", "top");
  write_file(outside.path() / "a" / "deep" / "low.txt", "low");
  write_file(outside.path() / "b" / "deep" / "low.txt", "low b");
  backend->next_picks.push_back({(outside.path() / "a").string()});
  backend->next_picks.push_back({(outside.path() / "b").string()});
  ASSERT_NE(invoke("plugin:dialog|open", {{"options", {{"directory", true}}}}).find("ok"), std::string::npos);
  ASSERT_NE(invoke("plugin:dialog|open", {{"options", {{"directory", true}, {"recursive", true}}}}).find("ok"),
            std::string::npos);
  EXPECT_EQ(read_text((outside.path() / "a" / "top.txt").string()), R"({"ok":"top"})");
  EXPECT_NE(read_text((outside.path() / "a" / "deep" / "low.txt").string()).find("forbidden path"), std::string::npos);
  EXPECT_EQ(read_text((outside.path() / "b" / "deep" / "low.txt").string()), R"({"ok":"low b"})");
}

TEST_F(FsService, SettingsFilesRoundTripInTheLocalDataFolder) {
  EXPECT_EQ(invoke("plugin:fs|exists", {{"path", "perf_level.json"}, {"options", {{"baseDir", kAppLocalData}}}}),
            R"({"ok":false})");
  EXPECT_EQ(invoke("plugin:fs|write_text_file",
                   {{"path", "perf_level.json"}, {"data", "3"}, {"options", {{"baseDir", kAppLocalData}}}}),
            R"({"ok":null})");
  EXPECT_EQ(read_file(data_dir() / "perf_level.json"), "3");
  EXPECT_EQ(invoke("plugin:fs|write_text_file",
                   {{"path", "perf_level.json"}, {"data", "2"}, {"options", {{"baseDir", kAppLocalData}}}}),
            R"({"ok":null})");
  EXPECT_EQ(read_text("perf_level.json", kAppLocalData), R"({"ok":"2"})");
  EXPECT_EQ(invoke("plugin:fs|read_file", {{"path", "perf_level.json"}, {"options", {{"baseDir", kAppLocalData}}}}),
            R"({"ok":[50]})");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir()), fs::directory_iterator()), 1);
}

TEST_F(FsService, APathHoldingANulIsRefusedByEveryCommandBeforeTheScopeLooksAtIt) {
  write_file(config_dir() / "hosts.json", R"({"inventory": "https://inventory.test"})");
  write_file(data_dir() / "settings.json", "{}");
  const std::string refused = R"({"err":"Path \")";
  const std::pair<std::string, json> commands[] = {
      {"plugin:fs|exists", json::object()},
      {"plugin:fs|read_text_file", json::object()},
      {"plugin:fs|read_file", json::object()},
      {"plugin:fs|write_text_file", {{"data", "{}"}}},
      {"plugin:fs|write_text_file", {{"data", "{}"}, {"options", {{"append", true}}}}},
  };
  // The denied hosts file, by its base folder and absolute, and an allowed file that the NUL would cut short.
  constexpr int kAppConfig = 13;
  const std::pair<std::string, std::optional<int>> paths[] = {
      {std::string("hosts.json", 10) + std::string(1, '\0'), kAppConfig},
      {(config_dir() / "hosts.json").string() + std::string(1, '\0'), std::nullopt},
      {(config_dir() / "hosts.json").string() + std::string("\0/x", 3), std::nullopt},
      {(data_dir() / "settings.json").string() + std::string("\0.bak", 5), std::nullopt}};
  for (const auto& [command, extra] : commands) {
    for (const auto& [path, base] : paths) {
      json args = extra;
      args["path"] = path;
      if (base) args["options"]["baseDir"] = *base;
      const std::string answer = invoke(command, args);
      EXPECT_TRUE(answer.starts_with(refused) && answer.ends_with(R"(is not valid"})")) << command << ": " << answer;
    }
  }
  EXPECT_EQ(read_file(config_dir() / "hosts.json"), R"({"inventory": "https://inventory.test"})");
  EXPECT_EQ(read_file(data_dir() / "settings.json"), "{}");
}

TEST_F(FsService, BadArgumentsAndMissingFilesAreClearErrors) {
  const std::pair<json, std::string> cases[] = {
      {json{{"options", {{"baseDir", kAppLocalData}}}},
       R"({"err":"invalid args `path` for command `read_text_file`: command read_text_file missing required key path"})"},
      {json{{"path", 5}},
       R"({"err":"invalid args `path` for command `read_text_file`: invalid type: integer `5`, expected a string"})"},
      {json{{"path", "x.json"}, {"options", {{"baseDir", 99}}}}, R"({"err":"unknown base directory 99"})"},
      {json{{"path", "relative.json"}}, R"({"err":"forbidden path: relative.json"})"},
  };
  for (const auto& [args, answer] : cases) EXPECT_EQ(invoke("plugin:fs|read_text_file", args), answer) << args;
  const std::string missing = "failed to open file at path: " + (data_dir() / "missing.json").string() +
                              " with error: No such file or directory (os error 2)";
  EXPECT_EQ(read_text("missing.json", kAppLocalData), testing::err(missing));
  // A write the scope refuses leaves nothing behind.
  TempFolder outside("tessary-outside");
  EXPECT_NE(invoke("plugin:fs|write_text_file", {{"path", (outside.path() / "x").string()}, {"data", "x"}})
                .find("forbidden path"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
}  // namespace tessary::platform
