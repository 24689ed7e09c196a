/*
 * Calls the core commands through the table that bind_core_commands fills and checks the JSON
 * reply or the error text. The listing command maps folders below Cores to what their
 * updaters.json holds, and uninstall_core removes the folders that carry a core's name. Both work
 * on the card path in the shared state, so a test can clear that path to see the command refuse.
 * The last test adds a second thread to show that a removal waits for a reader.
 */
#include <gtest/gtest.h>

#include <thread>

#include "commands/command_context.h"
#include "commands/cores.h"
#include "features/install_zip/updaters_json.h"
#include "features/install_zip/zip_install_fixture.h"

namespace tessary::install_zip::testing {
namespace {

class CoresCommandsTest : public ZipInstallTest {
 protected:
  CoresCommandsTest() {
    // The commands share the fixture's state, so a change a test makes to pocket_path is seen by
    // the next call.
    ctx.state = state;
    bind_core_commands(table);
  }

  CommandReply call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    const CommandArgs reader(args);
    // at() throws for a name that was never bound, where operator[] would add an empty command.
    return table.at(name)(ctx, reader);
  }
  std::string error(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply) << name << " answered " << (reply ? reply->dump() : "");
    // An unexpected success gives an empty text, because error() may not be read from a reply that
    // holds a value. The test has already been marked as failed by then.
    return reply ? std::string() : reply.error().text();
  }

  CommandContext ctx;
  std::map<std::string, CommandBody> table;
};

TEST_F(CoresCommandsTest, GetAllUpdatersFilesMapsFoldersToTheirFiles) {
  // The unknown keys "x", in the entry and at the top, are dropped from the reply, and the missing
  // license comes back as null.
  write("card/Cores/A.B/updaters.json",
        R"({"previous":[{"author":"a","platform_id":"p","shortname":"s","x":1}],"plugins":["z"],"x":[1,{"y":2}]})");
  write("card/Cores/C.D/updaters.json", R"({"license":{"filename":"l.txt"}})");
  // The entry is an array here, read by position as author, platform_id and shortname, and comes
  // back as an object with those keys.
  write("card/Cores/E.F/updaters.json", R"({"previous":[["a","p","s"]]})");
  write("card/Cores/G.H/core.json", "{}");
  write("card/Cores/loose.json", "{}");

  auto reply = call("get_all_updaters_files");
  ASSERT_TRUE(reply) << reply.error().text();
  // G.H has no updaters.json and loose.json is not a folder, so only A.B, C.D and E.F are counted.
  ASSERT_EQ(reply->size(), 3u);
  EXPECT_EQ((*reply)["A.B"].dump(),
            R"({"previous":[{"author":"a","platform_id":"p","shortname":"s"}],"plugins":["z"],"license":null})");
  EXPECT_EQ((*reply)["C.D"].dump(), R"({"previous":null,"plugins":null,"license":{"filename":"l.txt"}})");
  EXPECT_EQ((*reply)["E.F"].dump(),
            R"({"previous":[{"author":"a","platform_id":"p","shortname":"s"}],"plugins":null,"license":null})");
}

TEST_F(CoresCommandsTest, GetAllUpdatersFilesWithoutFiles) {
  fs::create_directories(card / "Cores/A.B");
  write("card/Cores/x.txt", "x");
  auto reply = call("get_all_updaters_files");
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->dump(), "{}");

  // Cores without any updaters.json give an empty object, but a missing Cores folder is an error.
  fs::remove_all(card / "Cores");
  EXPECT_EQ(error("get_all_updaters_files"), "No such file or directory (os error 2)");
  *state->pocket_path.write() = fs::path();
  EXPECT_EQ(error("get_all_updaters_files"), "No card folder is open");
}

TEST_F(CoresCommandsTest, OneRefusedFileEndsTheWholeListing) {
  const std::string file = (card / "Cores/Bad.Core/updaters.json").string();
  struct Case {
    std::string content;
    std::string message;  // the reader's message, before its position
  };
  const std::vector<Case> cases = {
      {R"({"previous": [{"author": "a", "shortname": "b"}]})", "missing field `platform_id`"},
      {R"({"previous": [], "previous": []})", "duplicate field `previous`"},
      {R"({"previous": [["a", "p"]]})", "invalid length 2, expected struct CoreUpdateDetails with 3 elements"},
      {"null", "invalid type: null, expected struct UpdatersFile"},
      {R"({"license": 1})", "invalid type: integer `1`, expected struct LicenseInfo"},
  };
  // A readable file next to the bad one: the command still answers with an error and not with a
  // partial listing.
  write("card/Cores/Good.Core/updaters.json", "{}");
  for (const auto& c : cases) {
    write("card/Cores/Bad.Core/updaters.json", c.content);
    const std::string text = error("get_all_updaters_files");
    EXPECT_TRUE(text.starts_with("Failed to parse JSON file " + file + ": " + c.message + " at line 1 column ")) << text;

    // The direct reader must give the same text as the command, so the command passes the error on
    // unchanged.
    auto direct = read_updaters_json(card / "Cores/Bad.Core");
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().text(), text);
  }
  // The byte FF cannot occur in UTF-8. This fails before any JSON is parsed, so the message names
  // neither the file nor a position.
  write("card/Cores/Bad.Core/updaters.json", "\xFF\xFE");
  EXPECT_EQ(error("get_all_updaters_files"), "stream did not contain valid UTF-8");
}

TEST_F(CoresCommandsTest, ReadUpdatersJsonWithoutAFile) {
  fs::create_directories(card / "Cores/A.B");
  // A missing file is a success that holds an empty optional, which lets callers tell it apart
  // from a file that cannot be read.
  auto read = read_updaters_json(card / "Cores/A.B");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_FALSE(read->has_value());
}

TEST_F(CoresCommandsTest, UninstallRemovesTheCoresOwnFolders) {
  write("card/Cores/A.B/core.json", "{}");
  write("card/Presets/A.B/p.json", "{}");
  write("card/Settings/A.B/s.json", "{}");
  write("card/Assets/gb/A.B/a.bin", "a");
  write("card/Saves/gb/A.B/a.sav", "a");
  // A.C differs from A.B only in its last letter and must survive. The files in Assets and Saves
  // stay too, although their folders carry the core's name.
  write("card/Cores/A.C/core.json", "{}");

  auto reply = call("uninstall_core", {{"coreName", "A.B"}});
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->dump(), "true");
  for (const char* gone : {"card/Cores/A.B", "card/Presets/A.B", "card/Settings/A.B"}) EXPECT_FALSE(present(gone));
  for (const char* kept : {"card/Assets/gb/A.B/a.bin", "card/Saves/gb/A.B/a.sav", "card/Cores/A.C/core.json"}) {
    EXPECT_TRUE(present(kept)) << kept;
  }
  reply = call("uninstall_core", {{"coreName", "A.B"}});
  ASSERT_TRUE(reply) << "a second call finds nothing and still answers true";
}

TEST_F(CoresCommandsTest, UninstallLeavesFilesAndLinksOffTheCardAlone) {
  write("card/Cores/A.B/core.json", "{}");
  write("card/Settings/A.B", "a file, not a folder");
  write("outside/keep.txt", "keep");
  fs::create_directories(card / "Presets");
  // A link named like the core's folder that leads off the card: removing through it would delete
  // keep.txt.
  fs::create_directory_symlink(base / "outside", card / "Presets/A.B");

  EXPECT_TRUE(call("uninstall_core", {{"coreName", "A.B"}}));
  EXPECT_FALSE(present("card/Cores/A.B"));
  EXPECT_EQ(read("card/Settings/A.B"), "a file, not a folder");
  EXPECT_EQ(read("outside/keep.txt"), "keep");
}

TEST_F(CoresCommandsTest, UninstallRefusesWhatIsNotACoreFolderName) {
  write("card/Cores/A.B/core.json", "{}");
  const auto before = snapshot();
  // The names are empty, made of dots, or hold a separator. "A.B/.." would resolve to Cores
  // itself, so removing it would take all cores. The error quotes the name as JSON, so a backslash
  // in it appears doubled.
  for (const std::string name : {"", ".", "..", "A.B/..", "../card", "Cores\\A.B"}) {
    EXPECT_EQ(error("uninstall_core", {{"coreName", name}}), "Not a core folder name: " + ojson(name).dump());
  }
  EXPECT_EQ(snapshot(), before);
  *state->pocket_path.write() = fs::path();
  EXPECT_EQ(error("uninstall_core", {{"coreName", "A.B"}}), "No card folder is open");
}

TEST_F(CoresCommandsTest, UninstallWaitsForAReaderOfTheCoresFolder) {
  write("card/Cores/A.B/core.json", "{}");
  std::optional<CommandReply> reply;
  std::thread remover;
  {
    // The guard covers a single file, yet the removal of the whole folder above it has to wait.
    PathReadGuard reading(*state, card / "Cores/A.B/core.json");
    remover = std::thread([&] { reply = call("uninstall_core", {{"coreName", "A.B"}}); });
    while (!locked_for_writing(card / "Cores/A.B")) std::this_thread::sleep_for(1ms);
    // By now the remover has reached its lock on the folder but cannot go on, since the guard is
    // still held. This is an EXPECT because returning before join() would destroy a running thread
    // and end the program.
    EXPECT_TRUE(present("card/Cores/A.B/core.json"));
  }
  // Joined only after the block has released the guard, as the remover could not finish otherwise.
  // The reply is written on that thread and may be read only from here on.
  remover.join();
  ASSERT_TRUE(reply && reply->has_value());
  EXPECT_FALSE(present("card/Cores/A.B"));
}

}  // namespace
}  // namespace tessary::install_zip::testing
