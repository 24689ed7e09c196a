/*
 * Runs the instance packager commands by name, as the application would, against a temporary card.
 * The fixture binds the commands into a table, points the state at the card and collects the
 * payloads of the packager event, so a test can check the reply, the events and the written files.
 * A run replies null on success and reports its results through events, even for a folder that was
 * held back.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "commands/instance_packager_commands.h"
#include "fakes/fake_app.h"
#include "features/instance_packager/golden_files.h"
#include "features/instance_packager/packager_fixture.h"

namespace tessary::instance_packager {
namespace {

using ojson = nlohmann::ordered_json;
using tessary::testing::TempCard;

class PackagerCommands : public ::testing::Test {
 protected:
  PackagerCommands() {
    *state->pocket_path.write() = card.root();
    ctx.app = fake.context.get();
    ctx.state = state;
    ctx.window_label = "main";
    bind_instance_packager_commands(table);
    // Has to be registered before a command runs, otherwise its events would be missed.
    fake.app->listen("instance-packager-event-payload", [this](const platform::Event& event) {
      std::lock_guard lock(mutex);
      events.push_back(event.payload);
    });
  }

  CommandReply call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    const CommandArgs reader(args);
    return table.at(name)(ctx, reader);
  }
  // Calls a command that should fail and returns its error text. An unexpected reply is recorded
  // as a failure and gives an empty string.
  std::string error(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply.has_value()) << name << " answered " << (reply ? reply->dump() : "");
    return reply ? std::string() : reply.error().text();
  }

  TempCard card;
  platform::testing::FakeApp fake;
  std::shared_ptr<TessaryState> state = std::make_shared<TessaryState>();
  CommandContext ctx;
  std::map<std::string, CommandBody> table;
  std::mutex mutex;
  // The ordered JSON type keeps the keys as they were sent, so dumps can be compared as text.
  std::vector<ojson> events;
};

TEST_F(PackagerCommands, ListsOnlyCoresWithADescription) {
  // An empty object would be refused as a description, yet the core is listed: the presence of the
  // file is what counts.
  card.write("Cores/a.core1/instance-packager.json", "{}");
  card.write("Cores/b.core2/core.json", "{}");
  card.write("Cores/c.txt", "not a core");
  auto reply = call("list_instance_packageable_cores");
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->dump(), R"(["a.core1"])");
}

TEST_F(PackagerCommands, ListingNeedsACoresFolderAndACard) {
  // The card is still empty here, so the folder is missing although a card is open.
  EXPECT_EQ(error("list_instance_packageable_cores"), "Unable to find Cores/ folder");
  *state->pocket_path.write() = std::filesystem::path();
  EXPECT_EQ(error("list_instance_packageable_cores"), "No card folder is open");
  EXPECT_EQ(error("run_packager_for_core", {{"coreName", "Author.PSX"}}), "No card folder is open");
}

TEST_F(PackagerCommands, RunSendsOneEventPerFileInWalkOrder) {
  testing::make_psx_card(card);
  auto reply = call("run_packager_for_core", {{"coreName", "Author.PSX"}});
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_TRUE(reply->is_null());

  std::vector<std::string> expected;
  // The expected order comes from walking the same tree and not from a fixed list, because
  // directory order depends on the file system.
  for (const auto& report : testing::psx_reports_in_walk_order(card)) {
    // Keys must be inserted in the order of the real payload, since the dumps are compared as
    // strings. A written file carries a null message.
    ojson payload = {{"file_name", report.file_name},
                     {"success", report.success},
                     {"message", report.success ? ojson(nullptr) : ojson(report.message)}};
    expected.push_back(payload.dump());
  }
  std::vector<std::string> sent;
  for (const auto& event : events) sent.push_back(event.dump());
  EXPECT_EQ(sent, expected);
  // Big exceeds the slot limit. That gives an event with success false and the message from the
  // description, while the command itself still succeeds.
  EXPECT_NE(std::find(sent.begin(), sent.end(),
                      R"({"file_name":"Assets/psx/Author.PSX/Big.json","success":false,"message":"Too many tracks"})"),
            sent.end());
  // The parent folder Nested is kept in the output path, and the file is named after the .cue
  // inside Inner.
  EXPECT_EQ(card.read("Assets/psx/Author.PSX/Nested/Inner Game.json"), testing::golden("inner_game.json"));
}

TEST_F(PackagerCommands, CoreWithoutDescriptionFailsWithoutEvents) {
  card.folder("Cores/Author.None");
  const std::string path = (card.root() / "Cores/Author.None/instance-packager.json").string();
  EXPECT_EQ(error("run_packager_for_core", {{"coreName", "Author.None"}}), "Unable to read file \"" + path + "\"");
  EXPECT_TRUE(events.empty());
}

TEST_F(PackagerCommands, CoreNameMustNotLeaveTheCoresFolder) {
  testing::make_psx_card(card);
  // The path would lead back to a core that exists, so the refusal is due to the form of the name
  // and not to a missing folder.
  EXPECT_EQ(error("run_packager_for_core", {{"coreName", "../Cores/Author.PSX"}}),
            R"(Core name "../Cores/Author.PSX" is not a core folder name)");
  EXPECT_TRUE(events.empty());
}

TEST_F(PackagerCommands, RunWithNothingToPackageRepliesNull) {
  card.write("Cores/Author.PSX/instance-packager.json", testing::kPsxDescription);
  // Without a .cue file the required slot has no match, so the folder is passed over without an
  // event.
  card.write("Assets/psx/common/Empty/readme.txt");
  auto reply = call("run_packager_for_core", {{"coreName", "Author.PSX"}});
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_TRUE(reply->is_null());
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace tessary::instance_packager
