/*
 * Checks the records that pass between the page, the inventory service and an update run. Incoming
 * JSON is read into typed records: the inventory, the options and the answer to a skip request.
 * Outgoing phase events are compared as exact text, so field order and number format count as part
 * of the contract. Two small text helpers, for archive metadata addresses and debug listings, are
 * covered at the end. One inventory test takes its rows from a JSON table beside this file, so it
 * depends on finding the source tree.
 */
#include "features/core_updates/update_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/command_table.h"
#include "app/dispatcher.h"
#include "commands/update.h"
#include "features/core_updates/update_run.h"

namespace tessary::core_updates {
namespace {

std::string written(const UpdatePhaseEvent& event) { return json::to_text(event); }

// Unknown fields at each level ("extra", "notes", "more") are ignored, and an item without
// "releases" gets an empty list and still counts as valid.
TEST(InventoryTest, ReadsItemsAndTheirReleases) {
  auto inventory = parse_inventory(
      R"({"data":[{"id":"a.b","extra":1},{"id":"c.d","releases":[{"download_url":"u1","notes":"x"},{"download_url":"u2"}]}],"more":true})");
  ASSERT_TRUE(inventory.has_value()) << inventory.error();
  ASSERT_EQ(inventory->data.size(), 2u);
  EXPECT_EQ(inventory->data[0].id, "a.b");
  EXPECT_TRUE(inventory->data[0].releases.empty());
  ASSERT_EQ(inventory->data[1].releases.size(), 2u);
  EXPECT_EQ(inventory->data[1].releases[0].download_url, "u1");
  EXPECT_TRUE(inventory->left_out.empty());

  auto empty = parse_inventory(R"({"data":[]})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->data.empty());
}

// The table the page's reader is tested against too.
TEST(InventoryTest, EachEntryIsJudgedOnItsOwnAsThePageJudgesIt) {
  // Beside this file; CTest names the source tree, a program run by hand finds it from here.
  const char* source = std::getenv("TESSARY_SOURCE_DIR");
  // The environment variable wins when set. The fallback uses the path the compiler was given for
  // this file, which may be relative and then works only from a matching working directory.
  const std::filesystem::path table_path = source ? std::filesystem::path(source) / "tests/features/core_updates/inventory_entries.json"
                                                  : std::filesystem::path(__FILE__).parent_path() / "inventory_entries.json";
  std::ifstream file(table_path);
  ASSERT_TRUE(file) << table_path.string();
  const nlohmann::json table = nlohmann::json::parse(file);
  nlohmann::json data = nlohmann::json::array();
  std::vector<std::string> kept;
  std::vector<std::string> left_out;
  // Builds one request body from all the rows, along with the two results expected from it. A null
  // "left_out" means that the entry is kept under its id; otherwise the value is the exact label
  // that the reader must report.
  for (const auto& row : table["entries"]) {
    data.push_back(row["entry"]);
    if (row["left_out"].is_null()) {
      kept.push_back(row["entry"]["id"].get<std::string>());
    } else {
      left_out.push_back(row["left_out"].get<std::string>());
    }
  }
  // All entries go through a single parse, so a bad one must not take its neighbours down with it.
  auto inventory = parse_inventory(nlohmann::json{{"data", data}}.dump());
  ASSERT_TRUE(inventory.has_value()) << inventory.error();
  std::vector<std::string> ids;
  for (const auto& item : inventory->data) ids.push_back(item.id);
  // Whole vectors are compared, which makes order matter: kept ids and left-out labels must both
  // follow the order of the table.
  EXPECT_EQ(ids, kept);
  EXPECT_EQ(inventory->left_out, left_out);
  // Ties the test to the table's content: the first kept entry must have a release with this
  // address. Using at() makes a missing release throw instead of reading past the end.
  EXPECT_EQ(inventory->data[0].releases.at(0).download_url, "https://x/one.zip");
}

// Faults in the body itself, unlike faults in a single entry, refuse the whole inventory. This
// covers text that is not JSON, a missing or repeated "data", an object where the list belongs,
// and a body cut off midway.
TEST(InventoryTest, RefusesBodiesThatDoNotFit) {
  const struct {
    const char* body;
    const char* message_part;
  } cases[] = {
      {"<html>", "expected value"},
      {R"({"items":[]})", "missing field `data`"},
      {R"({"data":{"id":"a.b"}})", "invalid type: map, expected a sequence"},
      {R"({"data":[],"data":[]})", "duplicate field `data`"},
      {R"({"data":[{"id":"a.b")", "EOF while parsing"},
  };
  for (const auto& c : cases) {
    auto inventory = parse_inventory(c.body);
    ASSERT_FALSE(inventory.has_value()) << c.body;
    EXPECT_NE(inventory.error().find(c.message_part), std::string::npos) << c.body << ": " << inventory.error();
  }
}

// Absent and null must both give an unset archive_url, and the unknown key "x" in the second text
// must not cause a refusal.
TEST(UpdateOptionsTest, ArchiveUrlMayBeAbsentOrNull) {
  auto absent = read_update_options(
      nlohmann::json::parse(R"({"retain_platform_files":true,"include_alternate_files":false,"fast_downloads":true})"));
  auto null = read_update_options(nlohmann::json::parse(
      R"({"retain_platform_files":true,"archive_url":null,"include_alternate_files":false,"fast_downloads":true,"x":1})"));
  ASSERT_TRUE(absent.has_value()) << absent.error();
  ASSERT_TRUE(null.has_value()) << null.error();
  EXPECT_FALSE(absent->archive_url.has_value());
  EXPECT_FALSE(null->archive_url.has_value());
  EXPECT_TRUE(absent->retain_platform_files);
  EXPECT_TRUE(absent->fast_downloads);
}

// Runs the dispatcher's argument check without calling the command, so no update starts. The
// message is compared in full, with the argument name, the command name and the reader's own
// reason.
TEST(UpdateOptionsTest, BadOptionsAreRefusedBeforeTheBodyRuns) {
  const CommandSpec* spec = find_command_spec("install_and_update_cores");
  ASSERT_NE(spec, nullptr);
  const BoundCommand command = install_and_update_cores_command();
  const struct {
    const char* options;
    const char* message;
  } cases[] = {
      {R"({"retain_platform_files":true,"archive_url":"x","include_alternate_files":false})",
       "invalid args `options` for command `install_and_update_cores`: missing field `fast_downloads`"},
      {R"({"retain_platform_files":"yes","include_alternate_files":false,"fast_downloads":true})",
       "invalid args `options` for command `install_and_update_cores`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    platform::Invocation invocation;
    invocation.command = "install_and_update_cores";
    // The two lists are valid and empty, which leaves "options" as the only argument that can be
    // refused.
    invocation.args = {{"updateList", nlohmann::json::array()},
                       {"installList", nlohmann::json::array()},
                       {"options", nlohmann::json::parse(c.options)}};
    // The result is an optional error text, so having a value means that the arguments were
    // refused.
    auto error = Dispatcher::check_arguments(*spec, command, invocation);
    ASSERT_TRUE(error.has_value()) << c.options;
    EXPECT_EQ(*error, c.message);
  }
}

// The "type" key picks the variant and may come after the other keys. A File answer carries no
// core name, so the one given here is ignored.
TEST(SkipPayloadTest, ReadsCoreAndFileAndDropsTheRest) {
  const auto read = [](const char* text) { return read_skip_payload(nlohmann::ordered_json::parse(text)); };
  auto core = read(R"({"core_name":"a.b","type":"Core"})");
  ASSERT_TRUE(core.has_value());
  ASSERT_TRUE(std::holds_alternative<skip::Core>(*core));
  EXPECT_EQ(std::get<skip::Core>(*core).core_name, "a.b");

  auto file = read(R"({"type":"File","core_name":"x"})");
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(std::holds_alternative<skip::File>(*file));

  // Unusable payloads give an empty result: a Core without its name, an unknown type, a bare
  // string and null.
  for (const char* dropped : {R"({"type":"Core"})", R"({"type":"Everything"})", R"("File")", "null"}) {
    EXPECT_FALSE(read(dropped).has_value()) << dropped;
  }
}

// Fractions are written in their shortest single-precision form, so 0.1f appears as 0.1 without
// the extra digits of a double, and whole values keep their decimal, as in 0.0 and 1.0. Infinity
// has no JSON form and becomes null. Empty lists and maps are written out and not omitted, as the
// default Finish shows.
TEST(UpdatePhaseEventTest, WritesTheTypeFirstAndTheFieldsInOrder) {
  const struct {
    UpdatePhaseEvent event;
    const char* json;
  } cases[] = {
      {phase::PhaseZeroStartedEvent{}, R"({"type":"PhaseZeroStartedEvent"})"},
      {phase::PhaseOneStartedEvent{}, R"({"type":"PhaseOneStartedEvent"})"},
      {phase::PhaseOneCoreDownloadProgressEvent{"a.b", 0.1f, 1, 3, DownloadType::Install},
       R"({"type":"PhaseOneCoreDownloadProgressEvent","core_name":"a.b","download_progress":0.1,"core_index":1,"total_core_count":3,"download_type":"Install"})"},
      {phase::PhaseOneCoreDownloadProgressEvent{"a.b", 0.0f, 0, 1, DownloadType::Update},
       R"({"type":"PhaseOneCoreDownloadProgressEvent","core_name":"a.b","download_progress":0.0,"core_index":0,"total_core_count":1,"download_type":"Update"})"},
      {phase::PhaseOneErrorEvent{"broken"}, R"({"type":"PhaseOneErrorEvent","error":"broken"})"},
      {phase::PhaseTwoStartedEvent{}, R"({"type":"PhaseTwoStartedEvent"})"},
      {phase::PhaseTwoProgressEvent{2, 5}, R"({"type":"PhaseTwoProgressEvent","processed_cores":2,"total_cores":5})"},
      {phase::PhaseThreeStartedEvent{}, R"({"type":"PhaseThreeStartedEvent"})"},
      {phase::PhaseThreeDownloadProgressEvent{"a.b", "bios.bin", 4096, 1.0f, 2, 1, 4, 2, 1500, 8192, 100},
       R"({"type":"PhaseThreeDownloadProgressEvent","core_name":"a.b","file_name":"bios.bin","file_bytes":4096,"download_progress":1.0,"file_index":2,"file_index_for_core":1,"total_file_count":4,"total_file_count_for_core":2,"elapsed_time":1500,"downloaded_bytes":8192,"remaining_bytes":100})"},
      {phase::PhaseThreeDownloadProgressEvent{"a.b", "x", 0, std::numeric_limits<float>::infinity(), 0, 0, 1, 1, 0, 5, 0},
       R"({"type":"PhaseThreeDownloadProgressEvent","core_name":"a.b","file_name":"x","file_bytes":0,"download_progress":null,"file_index":0,"file_index_for_core":0,"total_file_count":1,"total_file_count_for_core":1,"elapsed_time":0,"downloaded_bytes":5,"remaining_bytes":0})"},
      {phase::PhaseThreeErrorEvent{"gone"}, R"({"type":"PhaseThreeErrorEvent","error":"gone"})"},
      {phase::Finish{{"a.b"}, {}, {{"a.b", {"x", "y"}}}, 42},
       R"({"type":"Finish","updated_cores":["a.b"],"installed_cores":[],"downloaded_files_per_core":{"a.b":["x","y"]},"total_time":42})"},
      {phase::Finish{}, R"({"type":"Finish","updated_cores":[],"installed_cores":[],"downloaded_files_per_core":{},"total_time":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.event), c.json);

  // NaN must also become null. A search for the one field is enough here, since the full layout is
  // covered by the table above.
  const float nan = std::nanf("");
  EXPECT_NE(written(phase::PhaseOneCoreDownloadProgressEvent{"a", nan, 0, 0, DownloadType::Update})
                .find(R"("download_progress":null)"),
            std::string::npos);
}

// Every "download" in the address becomes "metadata", not just the first, so "/download/download"
// turns into "/metadata/metadata". The address on the "updater." host also gets "/updater.php" at
// its end, and an empty address stays empty.
TEST(MetadataUrlTest, NamesTheMetadataOfTheArchive) {
  const struct {
    const char* archive;
    const char* metadata;
  } cases[] = {
      {"https://archive.test/download/bios", "https://archive.test/metadata/bios"},
      {"https://archive.test/download/download", "https://archive.test/metadata/metadata"},
      {"https://updater.archive.test/download/x", "https://updater.archive.test/metadata/x/updater.php"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(metadata_url_for(c.archive), c.metadata) << c.archive;
}

// An empty list stays on one line as "[]". Otherwise each id has its own line, indented by four
// spaces, and even the last one is followed by a comma.
TEST(DebugListingTest, WritesOneQuotedIdPerLine) {
  EXPECT_EQ(debug_listing({}), "[]");
  // The second id contains quotes, a backslash and a line break. Each is escaped in the output, so
  // the line break appears as a backslash and an n and the id still takes up a single line.
  EXPECT_EQ(debug_listing({"a.b", "say \"hi\"\\\n"}), "[\n    \"a.b\",\n    \"say \\\"hi\\\"\\\\\\n\",\n]");
}

}  // namespace
}  // namespace tessary::core_updates
