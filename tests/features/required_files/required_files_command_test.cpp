/*
 * Runs the find_required_files and check_root_files commands end to end against a temporary card,
 * a loopback metadata server and a fake app. The fixture lays out a core whose files stand in
 * different states, binds the commands into a table and records progress events. Tests call a
 * command by name with JSON arguments, then look at the reply, the events and the log. Many of
 * them add or overwrite card files first, so what a call sees depends on the writes before it.
 */
#include "commands/required_files.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "card_fixture.h"
#include "fakes/fake_app.h"
#include "services/hash_cache.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using testing::crc_of;
using testing::md5_of;

// The argument is pasted in as the inside of a JSON array, so each id needs its own quotes, and an
// empty string gives a core without platforms. Doubled braces are how fmt writes a literal brace.
std::string core_json(const std::string& platforms) {
  return fmt::format(
      R"({{"core":{{"magic":"APF_VER_1","metadata":{{"platform_ids":[{}],"shortname":"Gizmo","author":"Ann","version":"1.0","description":"d"}},"framework":{{"target_product":"Pocket","version_required":"1.1"}},"cores":[{{"name":"default","id":0,"filename":"b.rev"}}]}}}})",
      platforms);
}

// A core "Ann.Gizmo" for the platforms gb and gbc whose files stand in every
// state: on the card, at the root (loose and zipped), on the archive, nowhere.
class RequiredFilesCommandTest : public ::testing::Test {
 protected:
  RequiredFilesCommandTest() {
    // Order matters: data slots refer to platforms by position, so gb is 0 and gbc is 1.
    card.write("Cores/Ann.Gizmo/core.json", core_json(R"("gb","gbc")"));
    // The Key slot's 0x01000002 has 1 in its top byte, picking gbc, and its low 2 puts the file in
    // the core's own folder instead of common, giving Assets/gbc/Ann.Gizmo/key.rom. The .sav and
    // .cfg slots and the slot without a filename add nothing to the reply, not even never.bin.
    // alt_bios.bin becomes a record with the Bios slot's MD5 and required flag.
    card.write("Cores/Ann.Gizmo/data.json", fmt::format(R"({{"data":{{"data_slots":[
      {{"name":"Bios","id":1,"required":true,"parameters":0,"filename":"gb_bios.bin","md5":"{}","alternate_filenames":["alt_bios.bin"]}},
      {{"name":"Key","id":"0x10","required":true,"parameters":"0x01000002","filename":"key.rom"}},
      {{"name":"Save","id":2,"filename":"game.sav"}},
      {{"name":"Settings","id":3,"filename":"x.cfg"}},
      {{"name":"Cart","id":4,"filename":"cart.bin","md5":"{}"}},
      {{"name":"Missing","id":5,"filename":"missing.bin"}},
      {{"name":"Loose","id":6,"filename":"loose.rom"}},
      {{"name":"Boot","id":7,"filename":"boot.rom"}},
      {{"name":"Escape","id":8,"filename":"../../x.bin"}},
      {{"name":"Unnamed","id":9,"alternate_filenames":["never.bin"]}}
    ]}}}})",
                                                        md5_of("bios"), md5_of("cart-expected")));
    card.write("Assets/gb/common/gb_bios.bin", "bios");
    // This text differs both from the one behind the slot's MD5 and from the copy in pack.zip, so
    // cart.bin ends as RootNeedsUpdate.
    card.write("Assets/gb/common/cart.bin", "cart-on-card");
    card.write("Assets/gb/common/boot.rom", "boot");
    card.write("Assets/gbc/Ann.Gizmo/key.rom", "key-on-card");
    card.write("Assets/gbc/Ann.Gizmo/games/g1.bin", "g1");
    // Id 16 equals the Key slot's "0x10", so g1.bin takes over that slot's platform, folder and
    // required flag and lands in Assets/gbc/Ann.Gizmo/games. Id 99 matches no data slot and is
    // dropped.
    card.write("Assets/gb/Ann.Gizmo/one.json",
               R"({"instance":{"data_path":"games","data_slots":[{"id":16,"filename":"g1.bin","md5":"m1"},{"id":99,"filename":"unmatched.bin"}]}})");
    // The string id "5" matches the numeric 5. Both missing.bin and gb_bios.bin are already named
    // in data.json, and each still gives one record: the first gains the MD5 m5 it lacked, the
    // second keeps the slot's MD5 instead of "other". The .sav file is left out here too.
    card.write("Assets/gb/Ann.Gizmo/two.json",
               R"({"instance":{"data_slots":[{"id":"5","filename":"missing.bin","md5":"m5"},{"id":1,"filename":"gb_bios.bin","md5":"other"},{"id":1,"filename":"slot.sav"}]}})");
    card.write("Assets/gb/Ann.Gizmo/_alternatives/alt.json",
               R"({"instance":{"data_path":"alts","data_slots":[{"id":16,"filename":"a1.bin"}]}})");

    // The root copy differs from the card's, but the card already fits the slot's MD5, so
    // gb_bios.bin stays Exists.
    card.write("gb_bios.bin", "bios-at-root");
    card.write("loose.rom", "loose");
    card.write("notes.txt", "not a rom");
    // Of these three entries, check_root_files is expected to list only cart.bin.
    card.zip("pack.zip", {{".DS_Store", "mac"}, {"cart.bin", "cart-in-zip"}, {"other.bin", "other"}});

    // alt_bios.bin is listed twice so that the name with its folder has to win, and its size "+12"
    // must come back as "12". The CRC of boot.rom matches the card's file despite the plus sign
    // and capitals, while DEADBEEF does not fit key.rom.
    server->Get("/metadata/bios", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(fmt::format(R"({{"files":[
        {{"name":"alt_bios.bin","crc32":"11111111"}},
        {{"name":"common/alt_bios.bin","crc32":"0a0B0c0D","md5":"x","mtime":"1700000000","size":"+12"}},
        {{"name":"key.rom","crc32":"DEADBEEF"}},
        {{"name":"boot.rom","crc32":"+{:08X}"}}
      ]}})",
                                  crc_of("boot")),
                      "application/json");
    });
    server.start();

    *state->pocket_path.write() = card.root();
    ctx.app = fake.context.get();
    ctx.state = state;
    ctx.hash_cache = hash_cache;
    ctx.window_label = "main";
    // This fills the table with the command bodies under their names, so it has to come before the
    // first call().
    bind_required_files_commands(table);
    // Listening begins before any command runs, so the first progress event is caught as well.
    fake.app->listen("progress-event::required_files_for_core",
                     [this](const platform::Event& event) { events.push_back(event.payload); });
  }

  CommandReply call(const std::string& name, const nlohmann::json& args) {
    const CommandArgs reader(args);
    // at() throws for a name that was not bound, so a misspelt command cannot pass as an ordinary
    // error reply.
    return table.at(name)(ctx, reader);
  }
  nlohmann::json find(const std::string& core, bool alternates, const std::string& url) {
    auto reply = call("find_required_files", {{"coreId", core}, {"includeAlts", alternates}, {"archiveUrl", url}});
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error().text());
    // Parsing the dump into plain nlohmann::json sorts the keys, so tests that care about key
    // order use call() instead. After a failed command the result is a null value, which has no
    // records.
    return reply ? nlohmann::json::parse(reply->dump()) : nlohmann::json();
  }
  std::string failure(const std::string& name, const nlohmann::json& args) {
    auto reply = call(name, args);
    // The dump is evaluated only if the check fails, which is exactly when the reply holds a
    // value.
    EXPECT_FALSE(reply.has_value()) << reply->dump();
    return reply ? std::string() : reply.error().text();
  }

  // Each record's path and status type.
  static std::vector<std::string> statuses(const nlohmann::json& reply) {
    std::vector<std::string> out;
    for (const auto& file : reply) {
      out.push_back(file["path"].get<std::string>() + " " + file["status"]["type"].get<std::string>());
    }
    return out;
  }

  testing::TempCard card;
  testing::LoopbackServer server;
  platform::testing::FakeApp fake;
  std::shared_ptr<TessaryState> state = std::make_shared<TessaryState>();
  std::shared_ptr<SharedHashCache> hash_cache = std::make_shared<SharedHashCache>();
  // ctx holds a raw pointer to the app context. Members are destroyed in reverse order, so fake
  // must stay declared before ctx to outlive it.
  CommandContext ctx;
  std::map<std::string, CommandBody> table;
  std::vector<ojson> events;
};

TEST_F(RequiredFilesCommandTest, RepliesEveryFileWithItsStatus) {
  // The recorder has to exist before the call whose log lines are looked up below.
  testing::LogRecorder log;
  auto reply = call("find_required_files",
                    {{"coreId", "Ann.Gizmo"}, {"includeAlts", false}, {"archiveUrl", server.url("/metadata/bios")}});
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  // The records come ordered by path, not by slot: all of Assets/gb precedes Assets/gbc, and
  // alt_bios.bin stands first although its slot names it second. The whole text is compared, so
  // key order, nulls and number forms count too.
  const std::string expected = fmt::format(
      R"([)"
      R"({{"name":"alt_bios.bin","path":"Assets/gb/common/alt_bios.bin","required":true,"status":{{"type":"MissingButOnArchive","url":"common/alt_bios.bin","crc32":"0a0B0c0D","mtime":"1700000000","size":"12"}},"md5":"{bios}"}},)"
      R"({{"name":"boot.rom","path":"Assets/gb/common/boot.rom","required":false,"status":{{"type":"Exists"}},"md5":null}},)"
      R"({{"name":"cart.bin","path":"Assets/gb/common/cart.bin","required":false,"status":{{"type":"RootNeedsUpdate","root":{{"type":"Zipped","zip_file":"pack.zip","inner_file":"cart.bin","crc32":{cart_crc},"md5":"{cart_md5}"}}}},"md5":"{cart_expected}"}},)"
      R"({{"name":"gb_bios.bin","path":"Assets/gb/common/gb_bios.bin","required":true,"status":{{"type":"Exists"}},"md5":"{bios}"}},)"
      R"({{"name":"loose.rom","path":"Assets/gb/common/loose.rom","required":false,"status":{{"type":"FoundAtRoot","root":{{"type":"UnZipped","file_name":"loose.rom","crc32":{loose_crc},"md5":"{loose_md5}"}}}},"md5":null}},)"
      R"({{"name":"missing.bin","path":"Assets/gb/common/missing.bin","required":false,"status":{{"type":"NotFound"}},"md5":"m5"}},)"
      R"({{"name":"g1.bin","path":"Assets/gbc/Ann.Gizmo/games/g1.bin","required":true,"status":{{"type":"Exists"}},"md5":"m1"}},)"
      R"({{"name":"key.rom","path":"Assets/gbc/Ann.Gizmo/key.rom","required":true,"status":{{"type":"NeedsUpdateFromArchive","url":"key.rom","crc32":"DEADBEEF","mtime":null,"size":null}},"md5":null}})"
      R"(])",
      fmt::arg("bios", md5_of("bios")), fmt::arg("cart_crc", crc_of("cart-in-zip")),
      fmt::arg("cart_md5", md5_of("cart-in-zip")), fmt::arg("cart_expected", md5_of("cart-expected")),
      fmt::arg("loose_crc", crc_of("loose")), fmt::arg("loose_md5", md5_of("loose")));
  EXPECT_EQ(reply->dump(), expected);

  // A path that leaves the card costs only its own record: there is one warning, and the remaining
  // files are still decided.
  const auto skipped = log.matching("../../x.bin");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_TRUE(skipped[0].starts_with("[tessary::required_files][WARN] Skipping the required file")) << skipped[0];
  EXPECT_EQ(log.matching("Command: find_required_files")[0], "[tessary::commands::archive][DEBUG] Command: find_required_files");
}

TEST_F(RequiredFilesCommandTest, ReportsProgressThroughTheSteps) {
  find("Ann.Gizmo", false, "");
  // core_file, data.json, two instance files, then two events per record.
  ASSERT_EQ(events.size(), 1u + 1 + 2 * 2 + 2 * 8);
  const ojson first = ojson::parse(R"({"finished":false,"progress":0.0,"message":{"token":"core_file","param":null},"complete_units":0,"total_units":16,"context":"Ann.Gizmo"})");
  EXPECT_EQ(events[0], first);
  EXPECT_EQ(events[1]["complete_units"], 1);
  EXPECT_EQ(events[2]["message"]["token"], "instance_file");
  EXPECT_EQ(events[2]["message"]["param"], (card.root() / "Assets/gb/Ann.Gizmo/one.json").string());
  EXPECT_EQ(events[4]["message"]["param"], (card.root() / "Assets/gb/Ann.Gizmo/two.json").string());
  // One unit for data.json and one for each of the two instance files make 3. The eight records
  // then bring the last event to 3 + 8 = 11.
  EXPECT_EQ(events[5]["complete_units"], 3);
  EXPECT_EQ(events[6]["message"], ojson::parse(R"({"token":"data_slot","param":"alt_bios.bin"})"));
  EXPECT_EQ(events.back()["complete_units"], 11);
  // The decision's stage of 8 is held one short and a stage of 10 takes the last unit.
  EXPECT_EQ(events.back()["total_units"], 34);
  for (const auto& event : events) EXPECT_EQ(event["context"], "Ann.Gizmo");
}

TEST_F(RequiredFilesCommandTest, AlternatesAreWalkedOnlyWhenAsked) {
  const auto without = statuses(find("Ann.Gizmo", false, ""));
  const auto with = statuses(find("Ann.Gizmo", true, ""));
  // The one extra record comes from alt.json. Its id 16 matches the Key slot, so a1.bin goes to
  // that slot's gbc core folder, below the data path alts.
  EXPECT_EQ(with.size(), without.size() + 1);
  EXPECT_NE(std::find(with.begin(), with.end(), "Assets/gbc/Ann.Gizmo/alts/a1.bin NotFound"), with.end());
}

TEST_F(RequiredFilesCommandTest, FetchesTheMetadataOncePerTenMinutes) {
  const auto first = find("Ann.Gizmo", false, server.url("/metadata/bios"));
  const auto second = find("Ann.Gizmo", false, server.url("/metadata/bios"));
  EXPECT_EQ(first, second);
  // Both calls succeed and agree, yet the server saw a single request, so the second was answered
  // from what the first had fetched.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(RequiredFilesCommandTest, GoesOnWithoutTheArchiveWhenItIsDown) {
  // The address is taken while the server is up and used after it has stopped, which makes the
  // fetch fail.
  const std::string url = server.url("/metadata/bios");
  server.stop();
  testing::LogRecorder log;
  const auto reply = find("Ann.Gizmo", false, url);
  // Root copies still count without the metadata. alt_bios.bin drops from MissingButOnArchive to
  // NotFound, and key.rom rises to Exists because no CRC is left to contradict it.
  EXPECT_EQ(statuses(reply), (std::vector<std::string>{
                                 "Assets/gb/common/alt_bios.bin NotFound",
                                 "Assets/gb/common/boot.rom Exists",
                                 "Assets/gb/common/cart.bin RootNeedsUpdate",
                                 "Assets/gb/common/gb_bios.bin Exists",
                                 "Assets/gb/common/loose.rom FoundAtRoot",
                                 "Assets/gb/common/missing.bin NotFound",
                                 "Assets/gbc/Ann.Gizmo/games/g1.bin Exists",
                                 "Assets/gbc/Ann.Gizmo/key.rom Exists",
                             }));
  const auto lines = log.matching("archive metadata error");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[tessary::required_files][ERROR] archive metadata error Something went wrong: "))
      << lines[0];

  // With the root scan failing too, nothing is decided.
  card.zip("folders.zip", {{"roms/", ""}});
  // Events of the first run are dropped, since that run did send data_slot messages and would
  // spoil the check below.
  events.clear();
  const auto undecided = find("Ann.Gizmo", false, url);
  // Even files present on the card stay NotChecked, but the command still replies with the list
  // instead of failing.
  for (const auto& file : undecided) EXPECT_EQ(file["status"]["type"], "NotChecked");
  for (const auto& event : events) EXPECT_NE(event["message"]["token"], "data_slot");
  const auto both = log.matching("both archive & root files error: ");
  ASSERT_EQ(both.size(), 1u);
  // The single log line joins both causes, the archive's first and the root scan's after it.
  EXPECT_NE(both[0].find(", \n Failed to hash roms/ from zip"), std::string::npos) << both[0];
}

// Instance files name their files by the slot's file name, below the
// instance's data path, whether or not the matched data slot names a file.
TEST_F(RequiredFilesCommandTest, InstanceFilesArePlacedBelowTheirDataPath) {
  card.write("Cores/Ann.Inst/core.json", core_json(R"("gb")"));
  card.write("Cores/Ann.Inst/data.json", R"({"data":{"data_slots":[
    {"name":"Game","id":1,"parameters":0},
    {"name":"Base","id":2,"filename":"base.bin"}]}})");
  // Slot 1 has no filename and slot 2 has one, so both kinds of match are covered. A data path of
  // "/" adds no folder, so top.bin lands in common itself, and "//deep//" comes out as plain deep.
  const struct {
    const char* file;
    const char* data_path;
    int slot;
    const char* name;
  } instances[] = {
      {"a.json", "g1", 1, "inst.bin"},         // its data slot has no file name
      {"b.json", "/", 2, "top.bin"},           // the packager's form for games directly in common
      {"c.json", "//deep//", 1, "d.bin"},      // doubled separators stay below the folder
      {"d.json", "../up", 1, "escape.bin"},    // never off the card
  };
  for (const auto& instance : instances) {
    card.write(std::string("Assets/gb/Ann.Inst/") + instance.file,
               fmt::format(R"({{"instance":{{"data_path":"{}","data_slots":[{{"id":{},"filename":"{}"}}]}}}})",
                           instance.data_path, instance.slot, instance.name));
  }
  card.write("inst.bin", "loose at the root");
  std::vector<std::string> named;
  const auto reply = find("Ann.Inst", false, "");
  for (const auto& file : reply) named.push_back(file["name"].get<std::string>() + " " + file["path"].get<std::string>());
  // Four files are expected from one named data slot and four instances: d.json's file would leave
  // the card and is missing, and the Game slot adds nothing by itself.
  EXPECT_EQ(named, (std::vector<std::string>{"base.bin Assets/gb/common/base.bin", "d.bin Assets/gb/common/deep/d.bin",
                                              "inst.bin Assets/gb/common/g1/inst.bin", "top.bin Assets/gb/common/top.bin"}));
  // Named by its file name, it matches the loose copy at the root.
  EXPECT_EQ(statuses(reply)[2], "Assets/gb/common/g1/inst.bin FoundAtRoot");
}

TEST_F(RequiredFilesCommandTest, ExemptCoresReadNoInstanceFiles) {
  card.write("Cores/Tarnwell.Vectrex/core.json", core_json(R"("vectrex")"));
  card.write("Cores/Tarnwell.Vectrex/data.json",
             R"({"data":{"data_slots":[{"name":"Bios","id":1,"filename":"bios.bin"}]}})");
  card.write("Assets/vectrex/Tarnwell.Vectrex/game.json",
             R"({"instance":{"data_slots":[{"id":1,"filename":"game.bin"}]}})");
  // The instance slot would match id 1, yet game.bin is absent from the reply: for this core only
  // data.json contributes files.
  EXPECT_EQ(statuses(find("Tarnwell.Vectrex", false, "")),
            std::vector<std::string>{"Assets/vectrex/common/bios.bin NotFound"});
  EXPECT_EQ(events[0]["total_units"], 14);  // the walk still counts its file
  for (const auto& event : events) EXPECT_NE(event["message"]["token"], "instance_file");
}

TEST_F(RequiredFilesCommandTest, RefusesCoreIdsAndCardFilesThatLeaveTheCard) {
  // The id becomes a folder name below Cores, so both a path and a bare ".." are refused before
  // any file is read for them.
  EXPECT_EQ(failure("find_required_files", {{"coreId", "../x"}, {"includeAlts", false}, {"archiveUrl", ""}}),
            "Refusing the core id \"../x\": it must name one folder in Cores");
  EXPECT_EQ(failure("find_required_files", {{"coreId", ".."}, {"includeAlts", false}, {"archiveUrl", ""}}),
            "Refusing the core id \"..\": it must name one folder in Cores");

  // Slot a has no parameters and so uses platform 0, whose id leads off the card; that record is
  // skipped. Slot b's 16777216 is 1 << 24, picking platform 1, gb, and it survives. One unusable
  // platform id thus does not fail the core.
  card.write("Cores/Bad.Platform/core.json", core_json(R"("../../outside","gb")"));
  card.write("Cores/Bad.Platform/data.json",
             R"({"data":{"data_slots":[{"name":"a","filename":"a.bin"},{"name":"b","parameters":16777216,"filename":"b.bin"}]}})");
  EXPECT_EQ(statuses(find("Bad.Platform", false, "")), std::vector<std::string>{"Assets/gb/common/b.bin NotFound"});
}

TEST_F(RequiredFilesCommandTest, FailsOnBadCoreFiles) {
  const auto fails = [&](const std::string& core) {
    return failure("find_required_files", {{"coreId", core}, {"includeAlts", false}, {"archiveUrl", ""}});
  };
  EXPECT_EQ(fails("No.Such"), "No such file or directory (os error 2)");

  // An empty platform list is well-formed JSON, so it is refused by a check of its own and not by
  // the parser.
  card.write("Cores/Ann.Empty/core.json", core_json(""));
  EXPECT_EQ(fails("Ann.Empty"), "core.json lists no platform ids");

  card.write("Cores/Ann.Broken/core.json", R"({"core":{"magic":1}})");
  // The message names the file and the position, so the expected text has to be built from the
  // temporary card's path.
  EXPECT_EQ(fails("Ann.Broken"), "Failed to parse JSON file " + (card.root() / "Cores/Ann.Broken/core.json").string() +
                                     ": invalid type: integer `1`, expected a string at line 1 column 18");

  // 33554432 is 2 << 24, so the slot asks for platform 2 while only positions 0 and 1 exist.
  // Unlike a path that leaves the card, this fails the whole command.
  card.write("Cores/Ann.Gizmo/data.json", R"({"data":{"data_slots":[{"name":"a","parameters":33554432,"filename":"a"}]}})");
  EXPECT_EQ(fails("Ann.Gizmo"), "Data slot a names platform 2 but the core has 2 platform ids");

  card.write("Cores/Ann.Gizmo/data.json", R"({"data":"x"})");
  EXPECT_NE(fails("Ann.Gizmo").find("expected struct CoreData"), std::string::npos);

  // A data.json without data_slots is accepted as having none, which lets the run get as far as
  // the broken instance file. That one fails the command too, with a message that does not name
  // the file.
  card.write("Cores/Ann.Gizmo/data.json", R"({"data":{}})");
  card.write("Assets/gb/Ann.Gizmo/two.json", R"({"instance":{"data_slots":[{"id":1}]}})");
  EXPECT_EQ(fails("Ann.Gizmo"), "missing field `filename` at line 1 column 35");
}

TEST_F(RequiredFilesCommandTest, NeedsAnOpenCard) {
  // The folders still exist on disk; clearing the stored path alone is what makes both commands
  // report that no card is open.
  state->pocket_path.write()->clear();
  EXPECT_EQ(failure("find_required_files", {{"coreId", "Ann.Gizmo"}, {"includeAlts", false}, {"archiveUrl", ""}}),
            "No card folder is open");
  EXPECT_EQ(failure("check_root_files", nlohmann::json::object()), "No card folder is open");
}

TEST_F(RequiredFilesCommandTest, ChecksRootFiles) {
  // Without an extensions argument nothing is filtered by type, so even notes.txt is listed.
  auto all = call("check_root_files", nlohmann::json::object());
  ASSERT_TRUE(all.has_value()) << all.error().text();
  std::vector<std::string> names;
  // Loose files carry file_name and zipped ones inner_file, so the second name is the fallback for
  // the first. Sorting afterwards keeps the check independent of the reply's order.
  for (const auto& file : *all) names.push_back(file.value("file_name", file.value("inner_file", "")));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cart.bin", "gb_bios.bin", "loose.rom", "notes.txt"}));

  // The extension is given without a dot. It leaves loose.rom alone: the .bin and .txt files go,
  // and so does cart.bin inside the zip.
  auto roms = call("check_root_files", {{"extensions", {"rom"}}});
  ASSERT_TRUE(roms.has_value());
  EXPECT_EQ(roms->dump(),
            fmt::format(R"([{{"type":"UnZipped","file_name":"loose.rom","crc32":{},"md5":"{}"}}])", crc_of("loose"),
                        md5_of("loose")));
}

}  // namespace
}  // namespace tessary
