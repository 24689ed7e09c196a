/*
 * Checks how parse_packager_description turns JSON text into an InstancePackager, and the exact
 * wording and position of its refusals. The accepting tests go through parsed(), which returns the
 * value, and the refusing ones mostly through refusal(), which returns the error message. Between
 * them they fix which keys are required, how null, missing and repeated keys differ, the array
 * form of records, and how an object is matched to one of several shapes. The parameterized table
 * pins full messages with line and column, so a change to how far the reader has advanced when it
 * gives up shows here even if the wording stays the same.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <variant>

#include "features/instance_packager/json_types.h"

namespace tessary::instance_packager {
namespace {

// Parses text that should be accepted. A refusal is recorded as a failure together with the
// parser's message, but the test goes on with a default InstancePackager, so a later at() or
// std::get may then throw as a follow-on error.
InstancePackager parsed(std::string_view text) {
  auto description = parse_packager_description(text);
  EXPECT_TRUE(description.has_value()) << text << ": " << (description ? "" : description.error().message);
  return description ? *description : InstancePackager{};
}

// Parses text that should be refused and returns the message. If the text is accepted after all,
// the failure is recorded and an empty string comes back, so comparisons in the caller fail too.
std::string refusal(std::string_view text) {
  auto description = parse_packager_description(text);
  EXPECT_FALSE(description.has_value()) << text;
  return description ? std::string() : description.error().message;
}

// The three keys given here are the required ones. An empty data_slots list is enough, while
// leaving the key out or setting it to null is not.
TEST(DescriptionReader, SmallestDescriptionHasNothingOptional) {
  const auto d = parsed(R"({"output":"Assets/gb/x","platform_id":"gb","data_slots":[]})");
  EXPECT_EQ(d.output, "Assets/gb/x");
  EXPECT_EQ(d.platform_id, "gb");
  EXPECT_TRUE(d.data_slots.empty());
  EXPECT_FALSE(d.overrides);
  EXPECT_FALSE(d.memory_writes);
  EXPECT_FALSE(d.core_select);
  EXPECT_FALSE(d.slot_limit);
}

// Keys stand in a different order from the array form, and unknown ones appear at several depths
// (comment, note, x, why) with nested values, so skipping has to consume whole values and not just
// single tokens.
TEST(DescriptionReader, ReadsEveryFieldInAnyOrderAndSkipsUnknownKeys) {
  const auto d = parsed(R"({
    "comment": {"any": [1, "thing", null]},
    "slot_limit": {"message": "Too many discs", "count": 4, "note": true},
    "platform_id": "psx",
    "data_slots": [
      {"required": true, "sort": "single", "filename": "*.cue", "id": 100, "as_filename": true, "x": []},
      {"id": 101, "filename": "*.bin", "sort": {"descending": null}, "required": false, "as_filename": null}
    ],
    "memory_writes": [{"address": 256, "data": 1, "why": "skipped"}, {"address": "0x100", "data": "0x1"}],
    "core_select": {"id": 0, "select": true},
    "overrides": {"Game": {"filename": "Custom", "data_slots": [], "memory_writes": [], "core_select": null}},
    "output": "Assets/psx/common"
  })");
  // ASSERT stops the test here on a wrong size, before the indexing below could run past the end.
  ASSERT_EQ(d.data_slots.size(), 2u);
  EXPECT_EQ(d.data_slots[0].id, 100u);
  EXPECT_EQ(d.data_slots[0].filename, "*.cue");
  EXPECT_EQ(d.data_slots[0].sort, SlotSort::Single);
  EXPECT_TRUE(d.data_slots[0].required);
  EXPECT_EQ(d.data_slots[0].as_filename, true);
  // A sort may also be written as an object with the variant name as key and null as value, so
  // {"descending": null} reads the same as "descending".
  EXPECT_EQ(d.data_slots[1].sort, SlotSort::Descending);
  // A null as_filename leaves the optional empty, which is distinct from an explicit false.
  EXPECT_FALSE(d.data_slots[1].as_filename.has_value());
  ASSERT_TRUE(d.slot_limit);
  EXPECT_EQ(d.slot_limit->count, 4u);
  EXPECT_EQ(d.slot_limit->message, "Too many discs");
  ASSERT_TRUE(d.memory_writes);
  ASSERT_EQ(d.memory_writes->size(), 2u);
  // The two writes differ in the JSON type of their values: 256 and 1 select the numeric shape,
  // "0x100" and "0x1" the string shape. The hex text is kept as written and not converted to a
  // number.
  EXPECT_TRUE(std::holds_alternative<MemoryWriteNum>((*d.memory_writes)[0]));
  EXPECT_EQ(std::get<MemoryWriteStr>((*d.memory_writes)[1]).address, "0x100");
  // std::get throws if another shape was chosen, so this line checks the shape as well as the
  // value.
  EXPECT_EQ(std::get<CoreSelect>(*d.core_select).select, true);
  ASSERT_TRUE(d.overrides);
  const auto& game = d.overrides->at("Game");
  EXPECT_EQ(game.filename, "Custom");
  ASSERT_TRUE(game.data_slots);
  EXPECT_TRUE(game.data_slots->empty());  // present and empty is not absent
  ASSERT_TRUE(game.memory_writes);
  // Inside an override, null means absent just as it does at the top level, unlike the empty lists
  // above, which count as present.
  EXPECT_FALSE(game.core_select);
}

TEST(DescriptionReader, NullOptionalsMeanAbsent) {
  const auto d = parsed(R"({"output":"Assets/o","platform_id":"p","data_slots":[
      {"id":1,"filename":"a","sort":"ascending","required":false,"as_filename":null}],
      "slot_limit":null,"overrides":null,"memory_writes":null,"core_select":null})");
  // A null must not reach the reader of the inner type, which would refuse it: data_slots, which
  // is not optional, does refuse null.
  EXPECT_FALSE(d.slot_limit);
  EXPECT_FALSE(d.overrides);
  EXPECT_FALSE(d.memory_writes);
  EXPECT_FALSE(d.core_select);
  EXPECT_FALSE(d.data_slots[0].as_filename.value_or(false));
}

TEST(DescriptionReader, RecordsMayBeArraysInDeclarationOrder) {
  // Here position replaces the key: output, data_slots and overrides come first, platform_id is
  // fourth and slot_limit last. A slot is id, filename, sort, required, as_filename. Absent
  // optionals still need a null to hold their place. Overrides stays an object because its keys
  // are folder names. Reordering the fields of a record would change what these arrays mean.
  const auto d = parsed(R"(["Assets/o", [[7, "*.gb", "ascending", true, null]], {"A": [null, "F", null, null]},
                           "gb", null, null, [3, "limit"]])");
  EXPECT_EQ(d.output, "Assets/o");
  ASSERT_EQ(d.data_slots.size(), 1u);
  EXPECT_EQ(d.data_slots[0].id, 7u);
  EXPECT_EQ(d.data_slots[0].sort, SlotSort::Ascending);
  EXPECT_EQ(d.overrides->at("A").filename, "F");
  EXPECT_EQ(d.platform_id, "gb");
  EXPECT_EQ(d.slot_limit->count, 3u);
}

TEST(DescriptionReader, LaterOverrideOfTheSameFolderCounts) {
  const auto d = parsed(R"({"output":"Assets/o","platform_id":"p","data_slots":[],
      "overrides":{"A":{"filename":"first"},"A":{"filename":"second"}}})");
  // A repeated key in this map replaces the earlier entry, whereas a repeated field of a record
  // such as output is an error.
  EXPECT_EQ(d.overrides->at("A").filename, "second");
}

TEST(DescriptionReader, UnsignedIdsUseTheWholeRange) {
  // The id is 2^64 - 1, the largest unsigned 64-bit value. A reader that went through a signed
  // integer or a double would lose it.
  const auto d = parsed(R"({"output":"Assets/o","platform_id":"p","data_slots":[
      {"id":18446744073709551615,"filename":"a","sort":"single","required":true}]})");
  EXPECT_EQ(d.data_slots[0].id, 18446744073709551615u);
}

TEST(DescriptionReader, RefusesNumbersThatAreNotPlainUnsigned) {
  // 1.0 and 1e3 are whole numbers in value but are refused for how they are written, and
  // 18446744073709551616 is one above the largest value that fits.
  for (const char* id : {"-1", "1.0", "1e3", "\"3\"", "18446744073709551616", "true"}) {
    const std::string text = std::string(R"({"output":"Assets/o","platform_id":"p","data_slots":[{"id":)") + id +
                             R"(,"filename":"a","sort":"single","required":true}]})";
    const std::string message = refusal(text);
    // Two openings are possible because a number outside the range, such as -1, is an invalid
    // value, while a JSON value of another kind, such as "3", is an invalid type.
    EXPECT_TRUE(message.starts_with("invalid type: ") || message.starts_with("invalid value: "))
        << id << ": " << message;
    // The column is left open because it moves with the length of the id: -1 ends at column 61 and
    // "3", with its quotes, at column 62.
    EXPECT_NE(message.find(", expected u64 at line 1 column "), std::string::npos) << id << ": " << message;
  }
}

// The shapes are tried in order on the whole object; keys a shape does not name are skipped.
TEST(DescriptionReader, ShapeIsTheFirstThatFits) {
  const auto d = parsed(R"({"output":"Assets/o","platform_id":"p","data_slots":[],
      "core_select":{"id":3,"select":false,"filename":"x"},
      "memory_writes":[{"id":3,"filename":"x"},{"id":3,"select":"no","filename":"y"},
                       {"address":"a","data":"b","id":"not a number"},{"id":1,"select":true,"address":1,"data":2}]})");
  // This object would fit DataSlot as well, since it has an id and a filename. CoreSelect is tried
  // earlier and takes it, and the filename is dropped.
  const auto& select = std::get<CoreSelect>(*d.core_select);
  EXPECT_EQ(select.id, 3u);
  EXPECT_FALSE(select.select);
  const auto& writes = *d.memory_writes;
  EXPECT_EQ(std::get<DataSlot>(writes[0]).filename, "x");
  // CoreSelect needs a boolean select, so "no" rules it out. DataSlot does not look at select and
  // accepts the same object.
  EXPECT_EQ(std::get<DataSlot>(writes[1]).filename, "y");
  // The text in id rules out the shapes that read an id, but the string write does not name that
  // key and skips it.
  EXPECT_EQ(std::get<MemoryWriteStr>(writes[2]).data, "b");
  // Both CoreSelect and the numeric write would fit here, and the order of trying decides for
  // CoreSelect.
  EXPECT_TRUE(std::holds_alternative<CoreSelect>(writes[3]));
}

TEST(DescriptionReader, ADuplicateKeyFailsOnlyThatShape) {
  // CoreSelect names select and fails on seeing it twice. DataSlot treats both occurrences as
  // unknown keys, so it still fits and the description as a whole is accepted.
  const auto d = parsed(R"({"output":"Assets/o","platform_id":"p","data_slots":[],
      "core_select":{"id":1,"select":true,"select":false,"filename":"f"}})");
  EXPECT_EQ(std::get<DataSlot>(*d.core_select).filename, "f");
}

// One refused text with the full message expected for it. The name becomes part of the test name,
// so it must stay distinct from the others after the replacement of punctuation further down.
struct Refusal {
  const char* name;
  const char* text;
  // Includes the position, counted from 1. In the case "output twice", the first 21 characters end
  // with the comma and the second key fills columns 22 to 29, so the error is placed at 29, on the
  // closing quote.
  const char* message;
};

class DescriptionRefusal : public ::testing::TestWithParam<Refusal> {};

// Compares the whole message, so even a blank added to a text in the table can move the expected
// column.
TEST_P(DescriptionRefusal, GivesTheMessageAndPosition) { EXPECT_EQ(refusal(GetParam().text), GetParam().message); }

// A missing field is placed at the closing brace, a wrong length at the closing bracket, and a
// wrong value at its last character. When no shape fits, the position lies beyond the value:
// {"id":1} ends at column 77 and the error is at 78. In a list where a comma follows, the comma is
// passed too: the write ends at 96, the comma is 97 and the error is at 98. A space between a
// repeated key and its colon is also consumed first, which gives 31 instead of 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionRefusal,
    ::testing::Values(
        Refusal{"empty object", R"({})", R"(missing field `output` at line 1 column 2)"},
        Refusal{"output and platform id missing", R"({"data_slots":[]})",
                R"(missing field `output` at line 1 column 17)"},
        Refusal{"output twice", R"({"output":"Assets/o","output":"Assets/p","data_slots":[],"platform_id":"p"})",
                R"(duplicate field `output` at line 1 column 29)"},
        Refusal{"duplicate stops after the space", R"({"output":"Assets/o" ,"output" :"x"})",
                R"(duplicate field `output` at line 1 column 31)"},
        Refusal{"array of six", R"(["Assets/o",[],null,"p",null,null])",
                R"(invalid length 6, expected struct InstancePackager with 7 elements at line 1 column 34)"},
        Refusal{"a string", R"("x")",
                R"(invalid type: string "x", expected struct InstancePackager at line 1 column 3)"},
        Refusal{"empty array", R"([])",
                R"(invalid length 0, expected struct InstancePackager with 7 elements at line 1 column 2)"},
        Refusal{
            "sort with capital",
            R"({"output":"Assets/o","platform_id":"p","data_slots":[{"id":0,"filename":"*.cue","sort":"Single","required":true}]})",
            R"(unknown variant `Single`, expected one of `single`, `ascending`, `descending` at line 1 column 95)"},
        Refusal{
            "sort object with value",
            R"({"output":"Assets/o","platform_id":"p","data_slots":[{"id":0,"filename":"*.cue","sort":{"descending":1},"required":true}]})",
            R"(invalid type: integer `1`, expected unit at line 1 column 102)"},
        Refusal{
            "sort object unknown name",
            R"({"output":"Assets/o","platform_id":"p","data_slots":[{"id":0,"filename":"*.cue","sort":{"Single":null},"required":true}]})",
            R"(unknown variant `Single`, expected one of `single`, `ascending`, `descending` at line 1 column 96)"},
        Refusal{"slot without required",
                R"({"output":"Assets/o","platform_id":"p","data_slots":[{"id":0,"filename":"*.cue","sort":"single"}]})",
                R"(missing field `required` at line 1 column 96)"},
        Refusal{
            "negative id",
            R"({"output":"Assets/o","platform_id":"p","data_slots":[{"id":-1,"filename":"a","sort":"single","required":true}]})",
            R"(invalid value: integer `-1`, expected u64 at line 1 column 61)"},
        Refusal{
            "id as string",
            R"({"output":"Assets/o","platform_id":"p","data_slots":[{"id":"3","filename":"a","sort":"single","required":true}]})",
            R"(invalid type: string "3", expected u64 at line 1 column 62)"},
        Refusal{"slot as number", R"({"output":"Assets/o","platform_id":"p","data_slots":[5]})",
                R"(invalid type: integer `5`, expected struct InstancePackagerDataSlot at line 1 column 54)"},
        Refusal{"slot array of three", R"({"output":"Assets/o","platform_id":"p","data_slots":[[0,"a","single"]]})",
                R"(invalid length 3, expected struct InstancePackagerDataSlot with 5 elements at line 1 column 69)"},
        Refusal{"null data slots", R"({"output":"Assets/o","platform_id":"p","data_slots":null})",
                R"(invalid type: null, expected a sequence at line 1 column 56)"},
        Refusal{"null override", R"({"output":"Assets/o","platform_id":"p","data_slots":[],"overrides":{"A":null}})",
                R"(invalid type: null, expected struct InstancePackagerOverrides at line 1 column 76)"},
        Refusal{"overrides as array", R"({"output":"Assets/o","platform_id":"p","data_slots":[],"overrides":[]})",
                R"(invalid type: sequence, expected a map at line 1 column 67)"},
        Refusal{"limit without message",
                R"({"output":"Assets/o","platform_id":"p","data_slots":[],"slot_limit":{"count":2}})",
                R"(missing field `message` at line 1 column 79)"},
        Refusal{"limit as string", R"({"output":"Assets/o","platform_id":"p","data_slots":[],"slot_limit":"x"})",
                R"(invalid type: string "x", expected struct InstancePackagerSlotLimit at line 1 column 71)"},
        Refusal{"number and string write",
                R"({"output":"Assets/o","platform_id":"p","data_slots":[],"memory_writes":[{"address":1,"data":"x"}]})",
                R"(data did not match any variant of untagged enum SlotsCoresAndWrites at line 1 column 97)"},
        Refusal{
            "no shape before a comma",
            R"({"output":"Assets/o","platform_id":"p","data_slots":[],"memory_writes":[{"address":1,"data":"x"}, {"address":1,"data":2}]})",
            R"(data did not match any variant of untagged enum SlotsCoresAndWrites at line 1 column 98)"},
        Refusal{"array as write", R"({"output":"Assets/o","platform_id":"p","data_slots":[],"memory_writes":[[1,2]]})",
                R"(data did not match any variant of untagged enum SlotsCoresAndWrites at line 1 column 78)"},
        Refusal{"core select last", R"({"output":"Assets/o","platform_id":"p","data_slots":[],"core_select":{"id":1}})",
                R"(data did not match any variant of untagged enum SlotsCoresAndWrites at line 1 column 78)"},
        Refusal{"core select before a comma",
                R"({"output":"Assets/o","platform_id":"p","data_slots":[],"core_select":{"id":1} ,"x":1})",
                R"(data did not match any variant of untagged enum SlotsCoresAndWrites at line 1 column 78)"},
        Refusal{
            "override core select",
            R"({"output":"Assets/o","platform_id":"p","data_slots":[],"overrides":{"A":{"core_select":{"id":1,"select":1}}}})",
            R"(data did not match any variant of untagged enum SlotsCoresAndWrites at line 1 column 107)"},
        Refusal{"byte-order mark",
                "\xEF\xBB\xBF"
                R"({"output":"Assets/o","data_slots":[],"platform_id":"p"})",
                R"(expected value at line 1 column 1)"},
        Refusal{"text after the value",
                R"({"output":"Assets/o","data_slots":[],"platform_id":"p"})"
                "\n"
                R"(  x)",
                R"(trailing characters at line 2 column 3)"}),
    [](const auto& info) {
      // GoogleTest does not accept spaces or hyphens in parameter names, so "byte-order mark"
      // becomes "byte_order_mark".
      std::string name = info.param.name;
      for (char& c : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Eight elements where the description has seven, and six where a slot has five. Extra elements
// are refused and not ignored, in contrast to unknown keys in an object. The message is left open
// here.
TEST(DescriptionReader, RefusesAnOverlongArray) {
  EXPECT_FALSE(parse_packager_description(R"(["Assets/o",[],null,"p",null,null,null,1])").has_value());
  EXPECT_FALSE(parse_packager_description(R"({"output":"Assets/o","platform_id":"p","data_slots":[
      [0,"a","single",true,null,false]]})")
                   .has_value());
}

}  // namespace
}  // namespace tessary::instance_packager
