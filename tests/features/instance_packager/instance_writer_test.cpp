/*
 * Pins the JSON text that packaged_instance_to_json produces, down to indentation, key order and
 * escaping. Complete outputs are compared with golden files or a literal, and smaller rules are
 * checked by searching for fragments. One test feeds the writer from the parser, to show that the
 * shape chosen on reading decides which keys are written.
 */
#include <gtest/gtest.h>

#include "features/instance_packager/golden_files.h"
#include "features/instance_packager/json_types.h"

namespace tessary::instance_packager {
namespace {

using testing::golden;

// Holds both kinds of memory write, numeric and string. A change here must be matched in the
// golden files.
PackagedInstance example() {
  PackagedInstance instance;
  instance.core_select = CoreSelect{0, true};
  instance.data_path = "GB/";
  instance.data_slots = {DataSlot{1, "a.gb"}, DataSlot{2, "b.gb"}};
  instance.memory_writes = {MemoryWriteNum{256, 1}, MemoryWriteStr{"0x100", "0x1"}};
  return instance;
}

TEST(InstanceWriter, WritesTheExampleByteForByte) {
  const std::string text = packaged_instance_to_json(example());
  // A golden file that cannot be read comes back empty, and this line makes that visible before
  // the comparison.
  ASSERT_FALSE(golden("example.json").empty());
  EXPECT_EQ(text, golden("example.json"));
  // The text ends with the brace, with no line break after it.
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(InstanceWriter, LeavesOutAnAbsentCoreSelectAndWritesEmptyLists) {
  PackagedInstance instance = example();
  instance.core_select.reset();
  instance.memory_writes.clear();
  EXPECT_EQ(packaged_instance_to_json(instance), golden("example_without_select_or_writes.json"));

  instance.data_slots.clear();
  // An empty list is written as [] on the line of its key, not left out like an absent
  // core_select.
  EXPECT_NE(packaged_instance_to_json(instance).find("    \"data_slots\": [],\n    \"memory_writes\": []\n  }\n}"),
            std::string::npos);
}

// Whatever shape a value was read in, it is written in that shape and with its two keys only.
TEST(InstanceWriter, WritesEachShapeWithItsOwnKeys) {
  // core_select is read as a string write because its id has neither select nor filename beside
  // it, so id is gone from the output. The first memory write fits CoreSelect and loses its
  // filename in the same way.
  auto description = parse_packager_description(R"({"output":"Assets/o","platform_id":"p","data_slots":[],
      "core_select":{"address":"a","data":"b","id":9},"memory_writes":[{"id":3,"select":false,"filename":"x"},{"id":3,"filename":"x"}]})");
  ASSERT_TRUE(description) << description.error().message;
  PackagedInstance instance;
  instance.core_select = description->core_select;
  instance.data_path = "/";
  instance.memory_writes = *description->memory_writes;
  EXPECT_EQ(packaged_instance_to_json(instance), R"({
  "instance": {
    "magic": "APF_VER_1",
    "core_select": {
      "address": "a",
      "data": "b"
    },
    "data_path": "/",
    "data_slots": [],
    "memory_writes": [
      {
        "id": 3,
        "select": false
      },
      {
        "id": 3,
        "filename": "x"
      }
    ]
  }
})");
}

TEST(InstanceWriter, EscapesOnlyWhatJsonNeeds) {
  PackagedInstance instance;
  instance.data_path = "Disc/\xC3\xA9t\xC3\xA9/";
  instance.data_slots = {DataSlot{18446744073709551615u, "a\\b \"q\" \b\t\n\f\r \x1b \x7f /"}};
  const std::string text = packaged_instance_to_json(instance);
  EXPECT_NE(text.find(R"("data_path": "Disc/)"
                      "\xC3\xA9t\xC3\xA9"
                      R"(/")"),
            std::string::npos)
      << text;
  // The literal is split because \x escapes are not interpreted inside a raw string.
  EXPECT_NE(text.find(R"("filename": "a\\b \"q\" \b\t\n\f\r \u001b )"
                      "\x7f"
                      R"( /")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("id": 18446744073709551615,)"), std::string::npos) << text;
}

}  // namespace
}  // namespace tessary::instance_packager
