/*
 * Checks the readers for a core's JSON files by giving them literal text and comparing the
 * records, or a piece of the error message, that come back. Data and instance files share one id
 * type, which holds either a number or a string and is turned into a 32-bit value in a separate
 * step. The core file is parsed strictly first and then reduced to a short summary, which can fail
 * even when the parse succeeded. Most cases work in memory; the last test uses a temporary folder,
 * because it is about telling an absent file from a malformed one.
 */
#include "features/core_json_files/core_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/temp_folder.h"
#include "features/core_json_files/data_json.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// The outer "data" object is required, but the slot list inside it may be left out and then reads
// as empty.
TEST(CoreDataRecords, ReadsSlotsWithDefaultsAndRefusesBadIds) {
  auto empty = read_core_data(R"({"data":{}})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->data.data_slots.empty());
  EXPECT_NE(read_core_data("{}").error().message.find("missing field `data`"), std::string::npos);

  // The second slot uses 4294967295, the largest unsigned 32-bit id, and gives null for optional
  // fields, which reads the same as leaving them out.
  auto slots = read_core_data(
      R"({"data":{"data_slots":[{"name":"only"},{"name":"b","id":4294967295,"parameters":"0x2","filename":"x.bin","alternate_filenames":null,"md5":null,"size_maximum":9}]}})");
  ASSERT_TRUE(slots.has_value()) << slots.error().message;
  // With just a name given, id and parameters both become the number 0 and the optional fields
  // stay unset.
  const DataSlot& only = slots->data.data_slots[0];
  EXPECT_EQ(only, (DataSlot{"only", IntOrHexString(0u), false, IntOrHexString(0u), std::nullopt, std::nullopt,
                            std::nullopt}));
  // Reading keeps the form found in the file: a JSON number stays a number and "0x2" stays a
  // string. Conversion is left to int_or_hex_to_u32, so text that is not valid hex does not fail
  // here.
  EXPECT_EQ(slots->data.data_slots[1].id, IntOrHexString(4294967295u));
  EXPECT_EQ(slots->data.data_slots[1].parameters, IntOrHexString(std::string("0x2")));

  // 4294967296 is one past the unsigned 32-bit range. An explicit null is refused too, although a
  // missing id is accepted and becomes 0.
  for (const char* id : {"4294967296", "-1", "1.5", "true", "null", "{}"}) {
    auto refused = read_core_data(std::string(R"({"data":{"data_slots":[{"name":"a","id":)") + id + "}]}}");
    ASSERT_FALSE(refused.has_value()) << id;
    EXPECT_NE(refused.error().message.find("data did not match any variant of untagged enum IntOrHexString"),
              std::string::npos)
        << refused.error().message;
  }
  // A repeated key is an error, not a case of the last value winning.
  EXPECT_NE(read_core_data(R"({"data":{"data_slots":[{"name":"a","id":1,"id":2}]}})").error().message.find(
                "duplicate field `id`"),
            std::string::npos);
}

// Instance slots are stricter than data slots: both id and filename must be present, and a missing
// id does not fall back to 0. The slot list and data_path may be absent.
TEST(CoreDataRecords, ReadsInstanceFiles) {
  auto file = read_instance_data(R"({"instance":{"data_slots":[{"id":"10","filename":"g.rom"}],"data_path":"roms"}})");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(file->instance.data_path, "roms");
  EXPECT_EQ(file->instance.data_slots[0], (InstanceDataSlot{IntOrHexString(std::string("10")), "g.rom", std::nullopt}));
  EXPECT_TRUE(read_instance_data(R"({"instance":{}})")->instance.data_path.empty());
  EXPECT_NE(read_instance_data(R"({"instance":{"data_slots":[{"id":1}]}})").error().message.find(
                "missing field `filename`"),
            std::string::npos);
  EXPECT_NE(read_instance_data(R"({"instance":{"data_slots":[{"filename":"a"}]}})").error().message.find(
                "missing field `id`"),
            std::string::npos);
}

TEST(CoreDataRecords, HexValuesAndParameterBits) {
  // Numbers are taken as they are, while strings are read as hex with or without a prefix, so 16
  // and "10" both give 16. A lowercase "0x" is stripped even when repeated ("0x0x1f" gives 31),
  // but "0X" is not. Length alone does not matter: "00000000ff" fits and gives 255, while
  // "100000000" is 2 to the power 32 and gives 0, as does other text that cannot be read.
  const struct {
    IntOrHexString value;
    uint32_t expected;
  } cases[] = {
      {IntOrHexString(16u), 16},
      {IntOrHexString(std::string("10")), 16},
      {IntOrHexString(std::string("0x10")), 16},
      {IntOrHexString(std::string("0x0x1f")), 31},
      {IntOrHexString(std::string("+1f")), 31},
      {IntOrHexString(std::string("00000000ff")), 255},
      {IntOrHexString(std::string("0X10")), 0},
      {IntOrHexString(std::string("")), 0},
      {IntOrHexString(std::string("0x")), 0},
      {IntOrHexString(std::string("+")), 0},
      {IntOrHexString(std::string("zz")), 0},
      {IntOrHexString(std::string("-1")), 0},
      {IntOrHexString(std::string(" 1")), 0},
      {IntOrHexString(std::string("100000000")), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(int_or_hex_to_u32(c.value), c.expected) << json::to_text(c.value);

  // The platform index sits in the bits from 24 up and the core-specific flag is bit 1. Bits 25
  // and 24 together give index 3, and adding 2 sets the flag; bit 24 alone gives index 1 with the
  // flag clear.
  const auto bits = [](uint32_t v) { return slot_parameter_bits(IntOrHexString(v)); };
  EXPECT_EQ(bits((1u << 25) | (1u << 24) | 2u).platform_index, 3u);
  EXPECT_TRUE(bits((1u << 25) | (1u << 24) | 2u).core_specific);
  EXPECT_EQ(bits(1u << 24).platform_index, 1u);
  EXPECT_FALSE(bits(1u << 24).core_specific);
  // Unreadable text converts to 0 first, so it ends up as platform index 0.
  EXPECT_EQ(slot_parameter_bits(IntOrHexString(std::string("x"))).platform_index, 0u);
}

TEST(CoreJson, ParsesTheCoreAndSummarisesIt) {
  // Carries unknown fields at two levels ("extra" and "x") and a negative id, all of which the
  // parser must accept.
  const std::string good =
      R"({"core":{"magic":"APF_VER_1","extra":1,"metadata":{"platform_ids":["gb","gbc"],"shortname":"GB","author":"Ann","version":"1","url":"u"},"framework":{"target_product":"P","version_required":"1.1","sleep_supported":true},"cores":[{"name":"c","id":-1,"filename":"b.rev","x":2}]}})";
  auto file = parse_core_json(good);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  auto summary = summarise_core_json(*file);
  ASSERT_TRUE(summary.has_value());
  // The summary takes the first platform id, "gb", as the main one and also keeps the full list in
  // file order.
  EXPECT_EQ(*summary, (CoreSummary{"Ann", "gb", "GB", {"gb", "gbc"}}));

  // Messages are matched by a fragment. One row cuts the final brace off the good text and adds a
  // second top-level key, since "core" must stand alone there; another puts a byte order mark in
  // front. The id 2147483648 is one past the signed 32-bit maximum.
  const struct {
    std::string text;
    const char* message;
  } bad[] = {
      {R"({"core":{"magic":"m","framework":{"target_product":"P","version_required":"1"},"cores":[],"metadata":{"platform_ids":[],"version":"1"}}})",
       "missing field `shortname`"},
      {R"({"core":{"metadata":{}}})", "missing field `"},
      {R"({"Core":{}})", "unknown variant `Core`, expected `core`"},
      {good.substr(0, good.size() - 1) + R"(,"more":1})", "at line 1"},
      {"\xEF\xBB\xBF" + good, "at line 1 column"},
      {R"({"core":{"magic":"m","metadata":{"platform_ids":[],"shortname":"s","author":"a","version":"1"},"framework":{"target_product":"P","version_required":"1"},"cores":[{"name":"c","id":2147483648,"filename":"f"}]}})",
       "expected i32"},
  };
  for (const auto& c : bad) {
    auto refused = parse_core_json(c.text);
    ASSERT_FALSE(refused.has_value()) << c.text;
    EXPECT_NE(refused.error().message.find(c.message), std::string::npos) << refused.error().message;
  }

  // An empty platform list is valid JSON for a core, but the summary has no first id to take and
  // so must report failure.
  auto empty_ids = parse_core_json(
      R"({"core":{"magic":"m","metadata":{"platform_ids":[],"shortname":"s","author":"a","version":"1"},"framework":{"target_product":"P","version_required":"1"},"cores":[]}})");
  ASSERT_TRUE(empty_ids.has_value());
  EXPECT_FALSE(summarise_core_json(*empty_ids).has_value());
}

TEST(CoreJson, ReadingTellsMissingFilesFromBadOnes) {
  const tessary::testing::TempFolder temp("core_json_test");
  const fs::path folder = temp.path();
  auto missing = read_core_json(folder);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  { std::ofstream(folder / "core.json") << R"({"core":{"magic":"m"}})"; }
  auto bad = read_core_json(folder);
  ASSERT_FALSE(bad.has_value());
  // The text up to the brace that closes the inner object is 21 characters long. That is where the
  // parser learns that "metadata" will not come, hence column 21.
  EXPECT_EQ(bad.error().text(),
            "Failed to parse JSON file " + (folder / "core.json").string() + ": missing field `metadata` at line 1 column 21");
}

}  // namespace
}  // namespace tessary
