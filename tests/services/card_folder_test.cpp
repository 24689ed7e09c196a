/*
 * Opens folders as the card root in three ways: by path, through the folder picker and through the
 * bound command table. A folder that is accepted comes back as the path text and is stored in the
 * shared state; a refused or cancelled one gives a null reply, not an error, and leaves the stored
 * root alone. Most tests check both the reply and root(). The watchers are shared by the process,
 * so each test stops them at its end.
 */
#include "services/card_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <future>

#include "commands/card.h"
#include "fakes/fake_app.h"
#include "fakes/temp_folder.h"
#include "services/card_watchers.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::testing::FakeApp;

void touch(const fs::path& path) { std::ofstream(path) << "{}"; }

// These three entries are what is_pocket_root looks for.
void make_card(const fs::path& root) {
  fs::create_directories(root / "Assets");
  fs::create_directories(root / "Cores");
  touch(root / "Analogue_Pocket.json");
}

class CardFolderTest : public ::testing::Test {
 protected:
  CardFolderTest() {
    make_card(card_);
    make_card(other_card_);
  }
  // The destructor body runs before the members go, so the watchers stop while the fake app, the
  // state and the folders still exist.
  ~CardFolderTest() override { CardWatchers::shared().stop_all(); }

  CommandReply open_folder(const std::string& folder) {
    const json args = {{"pocketPath", folder}};
    return open_pocket_folder(context_, CommandArgs(args));
  }

  // The picker answers on the main loop, which the test has to run.
  CommandReply open_with_picker(std::optional<std::string> answer) {
    // The answer must be in place before the command starts on its own thread.
    fake_.backend->picked_folder = std::move(answer);
    const json args = json::object();
    // open_pocket waits for the picker's answer, which arrives through the main loop. Called
    // directly here, it would block the very thread that has to drain that loop.
    auto reply = std::async(std::launch::async, [&] { return open_pocket(context_, CommandArgs(args)); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits up to 10 ms for the reply, then drains once, and repeats until the reply is ready or
    // five seconds are over.
    while (reply.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < give_up) {
      fake_.backend->drain();
    }
    return reply.get();
  }

  std::string root() const { return state_->pocket_path.read()->string(); }

  // Declared first because the paths below are derived from it; being destroyed last, the folder
  // outlives the other members.
  tessary::testing::TempFolder temp_folder_{"tessary-card"};
  fs::path temp_ = temp_folder_.path();
  fs::path card_ = temp_ / "card";
  fs::path other_card_ = temp_ / "other";
  FakeApp fake_;
  std::shared_ptr<TessaryState> state_ = std::make_shared<TessaryState>();
  CommandContext context_{fake_.context.get(), state_, nullptr, "main"};
};

TEST_F(CardFolderTest, AcceptsACardRootExactlyAsGiven) {
  // Trailing slashes must survive in both the reply and the stored root, so the path may not be
  // normalised on the way.
  for (const std::string& text : {card_.string(), card_.string() + "/", other_card_.string() + "//"}) {
    auto reply = open_folder(text);
    ASSERT_TRUE(reply.has_value()) << text;
    EXPECT_EQ(*reply, json(text));
    EXPECT_EQ(root(), text);
  }
}

TEST_F(CardFolderTest, RefusesAFolderWithoutCoresAndKeepsTheEarlierRoot) {
  // Sets a root first; without one, a refusal that cleared the root would go unnoticed.
  ASSERT_EQ(*open_folder(card_.string()), json(card_.string()));
  const fs::path no_cores = temp_ / "no-cores";
  fs::create_directories(no_cores / "Assets");
  touch(no_cores / "Analogue_Pocket.json");

  auto reply = open_folder(no_cores.string());
  ASSERT_TRUE(reply.has_value());
  // The command succeeds with null: an unsuitable folder is an answer, not a failure.
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(root(), card_.string());
}

TEST_F(CardFolderTest, CardRootTestLooksForThreeEntriesFollowingLinks) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    std::vector<const char*> folders;
    bool dangling_cores_link;
    bool expected;
  };
  // Only existence counts, not the kind of entry: Assets as a plain file passes. A Cores link that
  // leads nowhere fails, because the check follows the link and finds nothing.
  const std::vector<Case> cases = {
      {"complete", {"Analogue_Pocket.json"}, {"Assets", "Cores"}, false, true},
      {"assets-as-file", {"Analogue_Pocket.json", "Assets"}, {"Cores"}, false, true},
      {"no-json", {}, {"Assets", "Cores"}, false, false},
      {"no-assets", {"Analogue_Pocket.json"}, {"Cores"}, false, false},
      {"dangling-cores", {"Analogue_Pocket.json"}, {"Assets"}, true, false},
      {"empty", {}, {}, false, false},
  };
  for (const auto& c : cases) {
    const fs::path folder = temp_ / c.name;
    fs::create_directories(folder);
    for (const char* file : c.files) touch(folder / file);
    for (const char* sub : c.folders) fs::create_directories(folder / sub);
    if (c.dangling_cores_link) fs::create_symlink(temp_ / "nowhere", folder / "Cores");
    EXPECT_EQ(is_pocket_root(folder), c.expected) << c.name;
  }
  const fs::path linked = temp_ / "linked";
  fs::create_directories(linked / "Assets");
  touch(linked / "Analogue_Pocket.json");
  // The counterpart of the dangling link: Cores points to a real folder elsewhere and counts as
  // present.
  fs::create_directory_symlink(card_ / "Cores", linked / "Cores");
  EXPECT_TRUE(is_pocket_root(linked));
  EXPECT_FALSE(is_pocket_root(temp_ / "missing"));
}

TEST_F(CardFolderTest, PickerAnswers) {
  auto cancelled = open_with_picker(std::nullopt);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE(cancelled->is_null());
  // Cancelling before any card was opened leaves the root empty.
  EXPECT_EQ(root(), "");

  auto chosen = open_with_picker(card_.string());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, json(card_.string()));
  EXPECT_EQ(root(), card_.string());

  // With a root now set, three answers must leave it as it is: a cancel, a folder that is no card,
  // and a path whose bytes 0xFF and 0xFE cannot occur in UTF-8 and so cannot be returned as JSON
  // text.
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>(), std::optional<std::string>(temp_.string()),
        std::optional<std::string>(std::string("/tmp/\xff\xfe"))}) {
    auto reply = open_with_picker(answer);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->is_null());
    EXPECT_EQ(root(), card_.string());
  }
}

TEST_F(CardFolderTest, BindsTheFrameCardCommands) {
  std::map<std::string, CommandBody> table;
  bind_frame_card_commands(table);
  // Two names are checked here and the third is looked up below with at, which throws if it is
  // absent.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_TRUE(table.contains("open_pocket"));
  EXPECT_TRUE(table.contains("move_game"));

  const json args = {{"pocketPath", card_.string()}};
  auto reply = table.at("open_pocket_folder")(context_, CommandArgs(args));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, json(card_.string()));
}

}  // namespace
}  // namespace tessary
