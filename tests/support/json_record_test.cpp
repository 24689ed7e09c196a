/*
 * Pins down how JSON text and values become C++ records and back, including the exact error
 * messages and their positions. The types at the top are declared through the TESSARY macros, one
 * for each shape the reader supports: records, unit enums, and variants that are tagged, named by
 * key or untagged. Most tests go through outcome() or value_outcome(), which turn a read into one
 * string, either the record written again or the error message, so check() can compare tables of
 * input and expected text. The last tests cover writing, round trips and values that cannot be
 * written.
 */
#include "support/json_record.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace tessary::json {
namespace {

// Mixes the three kinds of member: `name` must be given, `md5` may be missing or null, and the
// others fall back to a default.
struct Slot {
  std::string name;
  std::optional<std::string> md5;
  std::uint32_t id = 0;
  bool required = false;
  std::vector<std::string> tags;
};
// The order of this list matters: it is the order of the keys when written and of the elements in
// the array form. Members named in the defaults list may be absent, and then keep the initialisers
// above.
TESSARY_RECORD(Slot, name, md5, id, required, tags)
TESSARY_DEFAULTS(Slot, id, required, tags)

struct InstallArgs {
  std::string job_id;
  bool turbo = false;
  std::optional<std::string> archive_url;
};
// The quoted keys replace the member names in both directions and in messages, so "job_id" in the
// input counts as an unknown key.
TESSARY_RECORD_KEYS(InstallArgs, (job_id, "jobId"), (turbo, "turbo"), (archive_url, "archiveUrl"))

enum class JobStatus { Running, Stopping };
TESSARY_ENUM(JobStatus, Running, Stopping)

enum class SlotSort { Single, Ascending, Descending };
// The enumerators get their own JSON names; the C++ name "Single" is refused when read.
TESSARY_ENUM_NAMES(SlotSort, (Single, "single"), (Ascending, "ascending"), (Descending, "descending"))

enum class Lonely { Only };
// A single enumerator, for the wording of the unknown variant message when there is just one name
// to offer.
TESSARY_ENUM(Lonely, Only)

// Internally tagged: a unit variant, a payload record written flat beside the
// tag, and a struct variant.
struct ArchiveInfo {
  std::string url;
  std::string crc32;
  std::optional<std::string> size;
};
TESSARY_RECORD(ArchiveInfo, url, crc32, size)

struct Exists {};
TESSARY_RECORD(Exists)
struct OnArchive {
  ArchiveInfo info;
};
// A newtype adds no level of its own: the members of `info` are written directly beside the tag,
// with no "info" key.
TESSARY_NEWTYPE(OnArchive, info)
struct AtRoot {
  std::string file;
};
TESSARY_RECORD(AtRoot, file)

struct Status : std::variant<Exists, OnArchive, AtRoot> {
  using variant::variant;
};
// The names pair with the alternatives by position, so OnArchive is "MissingButOnArchive" and
// AtRoot is "FoundAtRoot". Reordering the variant without this list would swap their meaning.
TESSARY_TAGGED_ENUM(Status, "type", "Exists", "MissingButOnArchive", "FoundAtRoot")

struct Holder {
  std::string name;
  Status status;
};
// Puts a tagged enum inside a record, to see which position an error in the inner object gets.
TESSARY_RECORD(Holder, name, status)

// Written under the variant's name; names come from the alternatives.
struct Ping {};
TESSARY_RECORD(Ping)
struct Progress {
  float value = 0;
};
TESSARY_RECORD(Progress, value)
struct Named {
  std::string text;
};
// As a newtype it is written as its bare text, {"Named":"x"}, where a record such as Progress
// keeps an object under its name.
TESSARY_NEWTYPE(Named, text)

struct Event : std::variant<Ping, Progress, Named> {
  using variant::variant;
};
TESSARY_EXTERNAL_ENUM(Event)

struct IntOrHex : std::variant<std::uint32_t, std::string> {
  using variant::variant;
};
// Nothing in the JSON names the alternative, so the reader tries them in the variant's order and
// takes the first that fits.
TESSARY_UNTAGGED_ENUM(IntOrHex)

struct SlotId {
  IntOrHex id;
};
TESSARY_RECORD(SlotId, id)

// Shapes told apart by their keys only, never given as arrays.
struct CoreSelect {
  std::uint64_t id = 0;
  bool select = false;
};
// Without the array form, a value such as [3,true] cannot match by position; the keys must be
// there.
TESSARY_RECORD(CoreSelect, id, select)
TESSARY_NO_ARRAY_FORM(CoreSelect)
struct FileSlot {
  std::uint64_t id = 0;
  std::string filename;
};
TESSARY_RECORD(FileSlot, id, filename)
TESSARY_NO_ARRAY_FORM(FileSlot)
struct WriteNum {
  std::uint64_t address = 0;
  std::uint64_t data = 0;
};
// Has the same keys as WriteStr and differs just in the type of the values, so the choice between
// them rests on whether both read as numbers or both as strings.
TESSARY_RECORD(WriteNum, address, data)
TESSARY_NO_ARRAY_FORM(WriteNum)
struct WriteStr {
  std::string address;
  std::string data;
};
TESSARY_RECORD(WriteStr, address, data)
TESSARY_NO_ARRAY_FORM(WriteStr)

struct Shape : std::variant<CoreSelect, FileSlot, WriteNum, WriteStr> {
  using variant::variant;
};
// The order of the variant decides between overlapping shapes: an object that has a valid `select`
// as well as a `filename` becomes a CoreSelect.
TESSARY_UNTAGGED_ENUM(Shape)

struct Carrier {
  std::filesystem::path path;
  // Takes any JSON value as it stands; the ordered type keeps the keys in the order they were
  // read.
  nlohmann::ordered_json extra;
  std::map<std::string, std::uint32_t> counts;
};
TESSARY_RECORD(Carrier, path, extra, counts)

struct Measures {
  // A float beside a double, since each is written with the digits its own precision needs.
  float progress = 0;
  double fraction = 0;
};
TESSARY_RECORD(Measures, progress, fraction)

// A number carried as a string of decimal digits, read by a codec of its own.
struct Decimal {
  std::uint64_t value = 0;
};

struct Sized {
  std::optional<Decimal> size;
};
TESSARY_RECORD(Sized, size)

}  // namespace

// A specialisation has to sit in the namespace of its template, so the unnamed namespace is closed
// before it and opened again after. It must also come before anything that instantiates the codec
// for Decimal.
template <>
struct Codec<Decimal> {
  static bool read(Reader& r, const Node& n, Decimal& out) {
    if (n.kind != Node::Kind::String) return r.invalid_type(n, "a string of decimal digits");
    const char* last = n.text.data() + n.text.size();
    const auto [end, error] = std::from_chars(n.text.data(), last, out.value);
    // Both checks are needed: "" and numbers above 64 bits set `error`, while "12a" parses as 12
    // and is caught because `end` stops before the last character. A sign is refused too, as
    // from_chars takes none for an unsigned type.
    if (error != std::errc() || end != last) return r.custom(n, "invalid digit found in string");
    return true;
  }
  static void write(const Decimal& v, Value& out) { out = std::to_string(v.value); }
};

namespace {

// The written record, or the reader's message.
template <class T>
std::string outcome(std::string_view text) {
  // Reads straight from text, so messages carry a line and column. Input in another accepted form
  // comes back in the written form, which shows what was understood.
  const auto read = from_text<T>(text);
  return read ? to_text(*read) : read.error().message;
}

template <class T>
std::string value_outcome(std::string_view json_text) {
  // Parses first and reads the finished value, so positions are lost. The text must be valid JSON,
  // as parse() throws otherwise.
  const auto read = from_value<T>(nlohmann::ordered_json::parse(json_text));
  return read ? to_text(*read) : read.error().message;
}

struct Case {
  std::string_view input;
  std::string_view expected;
};

using Reading = std::string (*)(std::string_view);

// Names its reader in each row, so one table can mix target types; check() uses one reader for a
// whole table.
struct TypedCase {
  Reading read;
  std::string_view input;
  std::string_view expected;
};

void check(Reading read, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // Adds the input to the failure output, since the assertion in this loop has the same line for
    // each row.
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(read(c.input), c.expected);
  }
}

// Unknown keys are skipped, however deep their value. An array that is too short is reported at
// its closing bracket, column 5 in ["a"], while one that is too long fails at the first extra
// element, the 0 in column 21.
TEST(JsonRecord, ReadsRecordsFromObjectsAndArrays) {
  check(&outcome<Slot>, {
      {R"({"name":"a"})", R"({"name":"a","md5":null,"id":0,"required":false,"tags":[]})"},
      {R"({"tags":["x"],"other":{"deep":[1,{"x":null}]},"required":true,"id":7,"md5":"m","name":"b"})",
       R"({"name":"b","md5":"m","id":7,"required":true,"tags":["x"]})"},
      {R"({"name":"a","md5":null})", R"({"name":"a","md5":null,"id":0,"required":false,"tags":[]})"},
      {"  {\"name\":\"a\"}\n ", R"({"name":"a","md5":null,"id":0,"required":false,"tags":[]})"},
      // Defaulted members may be left off the end of the array form; the optional one may not.
      {R"(["a",null])", R"({"name":"a","md5":null,"id":0,"required":false,"tags":[]})"},
      {R"(["a","m",7,true,["t"]])", R"({"name":"a","md5":"m","id":7,"required":true,"tags":["t"]})"},
      {R"(["a"])", "invalid length 1, expected struct Slot with 5 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Slot with 5 elements at line 1 column 2"},
      {R"(["a",null,7,true,[],0])", "trailing characters at line 1 column 21"},
  });
}

// A column is the last character the reader has consumed. A bad scalar is reported at its end, so
// null in columns 9 to 12 gives 12, but an array or object is refused before its bracket is taken,
// which gives 8 for the one opening in column 9. Missing fields show up at the closing brace and
// duplicates at the end of the second key, before its value is read.
TEST(JsonRecord, RefusesRecordsWithTheReadersMessages) {
  check(&outcome<Slot>, {
      {R"({})", "missing field `name` at line 1 column 2"},
      {R"({"md5":"m"})", "missing field `name` at line 1 column 11"},
      {"{\"name\":\"a\",\n \"name\":\"b\"}", "duplicate field `name` at line 2 column 7"},
      {R"({"name":"a","md5":null,"md5":null})", "duplicate field `md5` at line 1 column 28"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":["a"]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"name":"a","tags":{}})", "invalid type: map, expected a sequence at line 1 column 19"},
      {R"({"name":"a","tags":["x",3]})", "invalid type: integer `3`, expected a string at line 1 column 25"},
      {R"({"name":"a","id":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {R"({"name":"a","id":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {R"({"name":"a","id":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
      {R"({"name":"a","id":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 20"},
      {R"({"name":"a","required":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 28"},
      {R"("a")", "invalid type: string \"a\", expected struct Slot at line 1 column 3"},
      {R"(null)", "invalid type: null, expected struct Slot at line 1 column 4"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      // The first problem in reading order wins, as with a streaming reader.
      {R"({"name":5} x)", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":"a","name":)", "duplicate field `name` at line 1 column 18"},
      {R"({"md5":5,"name":)", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"({"name":"a","other":[1,)", "EOF while parsing a value at line 1 column 23"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
  });
}

// The same faults as in text, without the position. A long array differs in wording too: the whole
// length is known here, so 6 elements are counted instead of reporting trailing characters.
TEST(JsonRecord, ValuesCarryNoPositions) {
  check(&value_outcome<Slot>, {
      {R"({"name":"a","id":3})", R"({"name":"a","md5":null,"id":3,"required":false,"tags":[]})"},
      {R"({})", "missing field `name`"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"(["a"])", "invalid length 1, expected struct Slot with 5 elements"},
      {R"(["a",null,7,true,[],0])", "invalid length 6, expected fewer elements in array"},
  });
  // Values of the plain json type are accepted as well as ordered ones, and a signed integer such
  // as 5 fits an unsigned target as long as it is in range.
  EXPECT_EQ(from_value<std::uint32_t>(nlohmann::json(5)).value(), 5u);
  EXPECT_EQ(from_value<std::uint32_t>(nlohmann::json(-1)).error().message, "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(from_value<InstallArgs>(nlohmann::json{{"jobId", "j"}, {"turbo", true}}).value().job_id, "j");
}

// The unknown key "job_id" is skipped without complaint, so the error names the absent "jobId" at
// the closing brace, column 27.
TEST(JsonRecord, UsesDeclaredKeys) {
  check(&outcome<InstallArgs>, {
      {R"({"jobId":"j","turbo":true,"archiveUrl":"u"})", R"({"jobId":"j","turbo":true,"archiveUrl":"u"})"},
      {R"({"job_id":"j","turbo":true})", "missing field `jobId` at line 1 column 27"},
  });
}

TEST(JsonRecord, ReadsScalarsWithTheirRanges) {
  const TypedCase cases[] = {
      {&outcome<std::int8_t>, "-128", "-128"},
      {&outcome<std::int8_t>, "128", "invalid value: integer `128`, expected i8 at line 1 column 3"},
      {&outcome<std::int8_t>, "-129", "invalid value: integer `-129`, expected i8 at line 1 column 4"},
      {&outcome<std::uint16_t>, "65536", "invalid value: integer `65536`, expected u16 at line 1 column 5"},
      {&outcome<std::int32_t>, "true", "invalid type: boolean `true`, expected i32 at line 1 column 4"},
      {&outcome<std::uint64_t>, "18446744073709551615", "18446744073709551615"},
      {&outcome<std::uint64_t>, "18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
      {&outcome<std::uint64_t>, "\"3\"", "invalid type: string \"3\", expected u64 at line 1 column 3"},
      {&outcome<std::int64_t>, "-9223372036854775808", "-9223372036854775808"},
      {&outcome<std::int64_t>, "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {&outcome<std::uint32_t>, "-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
      {&outcome<double>, "5", "5.0"},
      {&outcome<double>, "\"5\"", "invalid type: string \"5\", expected f64 at line 1 column 3"},
      {&outcome<float>, "null", "invalid type: null, expected f32 at line 1 column 4"},
      {&outcome<bool>, "1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {&outcome<std::string>, "{\"a\":1}", "invalid type: map, expected a string at line 1 column 0"},
      {&outcome<std::string>, R"("a\"b\n\u0001é")", "\"a\\\"b\\n\\u0001é\""},
      {&outcome<bool>, R"("a\"b\n\u0001é")",
       "invalid type: string \"a\\\"b\\n\\u{1}é\", expected a boolean at line 1 column 16"},
      {&outcome<std::filesystem::path>, "5", "invalid type: integer `5`, expected path string at line 1 column 1"},
      {&outcome<std::optional<std::string>>, "null", "null"},
      {&outcome<std::vector<std::uint8_t>>, "[0,255,256]",
       "invalid value: integer `256`, expected u8 at line 1 column 10"},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(c.read(c.input), c.expected);
  }
}

// A tuple needs its exact number of elements and has no object form. In maps a repeated key is not
// an error, unlike in records: the later value wins, so "b" ends as 3. std::map writes its keys
// sorted, while ordered_map keeps the order of the input.
TEST(JsonRecord, ReadsTuplesAndMaps) {
  using Copies = std::vector<std::pair<std::string, std::string>>;
  check(&outcome<Copies>, {
      {R"([["a","b"],["c","d"]])", R"([["a","b"],["c","d"]])"},
      {R"([["a"]])", "invalid length 1, expected a tuple of size 2 at line 1 column 6"},
      {R"([["a","b","c"]])", "trailing characters at line 1 column 11"},
      {R"([{"a":"b"}])", "invalid type: map, expected a tuple of size 2 at line 1 column 1"},
      {R"([["a",1]])", "invalid type: integer `1`, expected a string at line 1 column 7"},
  });
  check(&value_outcome<Copies>, {
      {R"([["a"]])", "invalid length 1, expected a tuple of size 2"},
      {R"([["a","b","c"]])", "invalid length 3, expected fewer elements in array"},
  });
  check(&outcome<std::tuple<int, std::string, bool>>, {{R"([1,"x",true])", R"([1,"x",true])"}});
  check(&outcome<std::map<std::string, std::uint32_t>>, {
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      {R"({"a":"x"})", "invalid type: string \"x\", expected u32 at line 1 column 8"},
      {R"([1])", "invalid type: sequence, expected a map at line 1 column 0"},
  });
  check(&outcome<nlohmann::ordered_map<std::string, int>>, {{R"({"z":1,"a":2})", R"({"z":1,"a":2})"}});
}

// A name may stand alone or as the one key of an object whose value is null. Text and values fail
// differently on a second key: the text reader expects the closing brace after null and stops at
// column 14, while the value reader sees the whole map and asks for a single key.
TEST(JsonRecord, ReadsUnitEnumsByName) {
  check(&outcome<JobStatus>, {
      {R"("Stopping")", R"("Stopping")"},
      {R"({"Running":null})", R"("Running")"},
      {R"("stopping")", "unknown variant `stopping`, expected `Running` or `Stopping` at line 1 column 10"},
  });
  check(&outcome<SlotSort>, {
      {R"({"descending":null})", R"("descending")"},
      {R"("Single")",
       "unknown variant `Single`, expected one of `single`, `ascending`, `descending` at line 1 column 8"},
      {R"({"descending":1})", "invalid type: integer `1`, expected unit at line 1 column 15"},
      {R"({"single":null,"x":1})", "expected value at line 1 column 14"},
      {R"({})", "expected value at line 1 column 2"},
      {R"(5)", "expected value at line 1 column 1"},
  });
  check(&value_outcome<SlotSort>, {
      {R"(5)", "invalid type: integer `5`, expected string or map"},
      {R"({"single":null,"x":null})", "invalid value: map, expected map with a single key"},
  });
  check(&outcome<Lonely>, {{R"("x")", "unknown variant `x`, expected `Only` at line 1 column 3"}});
}

// The tag may come after the other keys, so the content has to be kept until the variant is known.
// Exists has no members and ignores extra keys, yet its array form refuses extra elements. In an
// array the tag is the first element and is left out of the counted length, so ["Exists",1] has
// length 1.
TEST(JsonRecord, ReadsTaggedEnums) {
  check(&outcome<Status>, {
      {R"({"type":"Exists","url":"x"})", R"({"type":"Exists"})"},
      {R"({"url":"u","crc32":"c","type":"MissingButOnArchive"})",
       R"({"type":"MissingButOnArchive","url":"u","crc32":"c","size":null})"},
      {R"(["FoundAtRoot","f"])", R"({"type":"FoundAtRoot","file":"f"})"},
      {R"({"type":"MissingButOnArchive","url":"u"})", "missing field `crc32` at line 1 column 40"},
      {R"({"type":"FoundAtRoot","file":5})", "invalid type: integer `5`, expected a string at line 1 column 31"},
      {R"({"type":"Nope"})",
       "unknown variant `Nope`, expected one of `Exists`, `MissingButOnArchive`, `FoundAtRoot` at line 1 column 14"},
      {R"({"url":"u"})", "missing field `type` at line 1 column 11"},
      {R"({"type":"Exists","type":"Exists"})", "duplicate field `type` at line 1 column 23"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"("Exists")", "invalid type: string \"Exists\", expected internally tagged enum Status at line 1 column 8"},
      {R"([])", "missing field `type` at line 1 column 2"},
      {R"(["Exists",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 12"},
      {R"(["FoundAtRoot","f","g"])", "invalid length 2, expected 1 element in sequence at line 1 column 23"},
  });
  // The variant's content has no places of its own: its enclosing object or array decides.
  check(&outcome<Holder>, {
      {R"({"status":{"type":"FoundAtRoot"},"name":"n"})", "missing field `file` at line 1 column 32"},
      {R"({"name":"n","status":{"type":"FoundAtRoot"}})", "missing field `file` at line 1 column 44"},
  });
  // The inner object closes in column 23, but the error is given at 24, the bracket that closes
  // the array. The same holds above, where 44 is the outer brace; when another key follows the
  // status, it stays at the inner brace, column 32.
  check(&outcome<std::vector<Status>>, {{R"([{"type":"FoundAtRoot"}])", "missing field `file` at line 1 column 24"}});
  check(&value_outcome<Status>, {{R"({"type":"FoundAtRoot"})", "missing field `file`"}});
}

// The bare name works for Ping alone, as the other two have content to supply. A payload record
// may be given as an object or an array and is written as an object. The integer 1 is accepted for
// the float member and comes back as 1.0.
TEST(JsonRecord, ReadsEnumsWrittenUnderTheVariantName) {
  check(&outcome<Event>, {
      {R"("Ping")", R"("Ping")"},
      {R"({"Ping":null})", R"("Ping")"},
      {R"({"Progress":{"value":1}})", R"({"Progress":{"value":1.0}})"},
      {R"({"Progress":[0.25]})", R"({"Progress":{"value":0.25}})"},
      {R"({"Named":"x"})", R"({"Named":"x"})"},
      {R"("Progress")", "invalid type: unit variant, expected struct variant at line 1 column 10"},
      {R"("Named")", "invalid type: unit variant, expected newtype variant at line 1 column 7"},
      {R"({"Progress":{}})", "missing field `value` at line 1 column 14"},
      {R"({"Progress":[]})",
       "invalid length 0, expected struct variant Event::Progress with 1 element at line 1 column 14"},
      {R"({"Nope":1})", "unknown variant `Nope`, expected one of `Ping`, `Progress`, `Named` at line 1 column 7"},
      {R"({"Ping":null,"Named":"x"})", "expected value at line 1 column 12"},
      {R"(5)", "expected value at line 1 column 1"},
  });
  // A value has no position, and its structure is complete, so a second key or a wrong type is
  // named instead of the text reader's "expected value".
  check(&value_outcome<Event>, {
      {R"({"Ping":null,"Named":"x"})", "invalid value: map, expected map with a single key"},
      {R"(5)", "invalid type: integer `5`, expected string or map"},
      {R"("Progress")", "invalid type: unit variant, expected struct variant"},
  });
}

// The reasons for which the single alternatives failed are not reported, just that none matched.
// Broken JSON is not treated as a mismatch: "[1," still gives the end-of-file message.
TEST(JsonRecord, TriesUntaggedAlternativesInOrder) {
  check(&outcome<IntOrHex>, {
      {"7", "7"},
      {"4294967295", "4294967295"},
      {R"("0x1f")", R"("0x1f")"},
  });
  for (const std::string_view refused : {"4294967296", "-1", "1.5", "true", "null", "[]", "{}"}) {
    SCOPED_TRACE(std::string(refused));
    // Each refused text is a complete value, so the error falls on its last character and the
    // column equals its length: 10 for 4294967296, 2 for [].
    EXPECT_EQ(outcome<IntOrHex>(refused), "data did not match any variant of untagged enum IntOrHex at line 1 column " +
                                              std::to_string(refused.size()));
  }
  // Looks at the alternative itself, to be sure that a number is held as an integer and not as
  // text.
  EXPECT_EQ(std::get<std::uint32_t>(from_text<IntOrHex>("16").value()), 16u);
  // The -1 ends in column 8, but the message gives 9, the closing brace of the record around it.
  check(&outcome<SlotId>,
        {{R"({"id":-1})", "data did not match any variant of untagged enum IntOrHex at line 1 column 9"}});
  // Here too the position is one past the element: -1 ends in column 5 and the comma after it is
  // column 6.
  check(&outcome<std::vector<IntOrHex>>, {
      {"[1,-1,2]", "data did not match any variant of untagged enum IntOrHex at line 1 column 6"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
  });
  // The first object fits two shapes and CoreSelect wins, dropping the file name. In the second,
  // "no" is not a boolean, so FileSlot takes it. A numeric address with a text `data` fits neither
  // write shape, and [256,1] would suit WriteNum by position if arrays were allowed.
  check(&outcome<Shape>, {
      {R"({"id":3,"select":false,"filename":"x"})", R"({"id":3,"select":false})"},
      {R"({"id":3,"filename":"x","select":"no"})", R"({"id":3,"filename":"x"})"},
      {R"({"address":256,"data":1})", R"({"address":256,"data":1})"},
      {R"({"address":"0x100","data":"0x1"})", R"({"address":"0x100","data":"0x1"})"},
      {R"({"address":256,"data":"x"})", "data did not match any variant of untagged enum Shape at line 1 column 26"},
      {R"([256,1])", "data did not match any variant of untagged enum Shape at line 1 column 7"},
  });
}

// The optional deals with null before the codec is asked, so Decimal sees other values only. Its
// own messages get the same positions as the built-in ones: 13 is the closing quote of "12a".
TEST(JsonRecord, TakesCodecsOfItsUsers) {
  check(&outcome<Sized>, {
      {R"({"size":"1024"})", R"({"size":"1024"})"},
      {R"({"size":null})", R"({"size":null})"},
      {R"({"size":1024})", "invalid type: integer `1024`, expected a string of decimal digits at line 1 column 12"},
      {R"({"size":"12a"})", "invalid digit found in string at line 1 column 13"},
  });
  // An empty string reaches from_chars with no characters, which reports an error instead of
  // yielding 0.
  check(&value_outcome<Sized>, {{R"({"size":""})", "invalid digit found in string"}});
}

// An empty optional is written as null and not left out, and an empty array stays on one line as
// [] in the pretty form.
TEST(JsonRecord, WritesKeysInDeclarationOrder) {
  const Slot slot{.name = "a", .md5 = std::nullopt, .id = 3, .required = true, .tags = {"x", "y"}};
  EXPECT_EQ(to_text(slot), R"({"name":"a","md5":null,"id":3,"required":true,"tags":["x","y"]})");
  EXPECT_EQ(to_text_pretty(slot),
            "{\n  \"name\": \"a\",\n  \"md5\": null,\n  \"id\": 3,\n  \"required\": true,\n  \"tags\": [\n"
            "    \"x\",\n    \"y\"\n  ]\n}");
  EXPECT_EQ(to_text_pretty(Slot{.name = "b", .md5 = {}, .id = 0, .required = false, .tags = {}}),
            "{\n  \"name\": \"b\",\n  \"md5\": null,\n  \"id\": 0,\n  \"required\": false,\n  \"tags\": []\n}");

  // The payload's members follow the tag on the same level, and the tag is the declared name, not
  // the name of the C++ type.
  const Value written = to_value(Status{OnArchive{{.url = "u", .crc32 = "c", .size = "1024"}}});
  EXPECT_EQ(dump(written), R"({"type":"MissingButOnArchive","url":"u","crc32":"c","size":"1024"})");
  EXPECT_EQ(to_text(Event{Ping{}}), R"("Ping")");
  EXPECT_EQ(to_text(Event{Progress{0.5f}}), R"({"Progress":{"value":0.5}})");
  EXPECT_EQ(to_text(Event{Named{"x"}}), R"({"Named":"x"})");
  EXPECT_EQ(to_text(JobStatus::Stopping), R"("Stopping")");
  EXPECT_EQ(to_text(SlotSort::Ascending), R"("ascending")");
}

TEST(JsonRecord, WritesFloatsInTheirShortestForm) {
  const struct {
    float progress;
    double fraction;
    std::string_view expected;
  } cases[] = {
      {0.1f, 0.1, R"({"progress":0.1,"fraction":0.1})"},
      {1.0f, 100.0, R"({"progress":1.0,"fraction":100.0})"},
      {1e-7f, 1e21, R"({"progress":1e-7,"fraction":1e21})"},
      {0.333333343f, 1.0 / 3, R"({"progress":0.33333334,"fraction":0.3333333333333333})"},
      {std::numeric_limits<float>::max(), -0.0, R"({"progress":3.4028235e38,"fraction":-0.0})"},
      {std::nanf(""), std::numeric_limits<double>::infinity(), R"({"progress":null,"fraction":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expected));
    EXPECT_EQ(to_text(Measures{c.progress, c.fraction}), c.expected);
  }
  // The short form must give back the identical float, so the comparison is exact. The integer 2
  // serves for the double.
  EXPECT_EQ(from_text<Measures>(R"({"progress":0.1,"fraction":2})").value().progress, 0.1f);
}

TEST(JsonRecord, WrittenRecordsReadBackEqual) {
  // Picks awkward content on purpose: the largest 32-bit id, a character outside ASCII, and a
  // quote, backslash and line break that need escaping.
  const Slot slot{.name = "n", .md5 = "m", .id = 4294967295u, .required = true, .tags = {"é", "a\"b\\c\n"}};
  const auto slot_back = from_text<Slot>(to_text(slot)).value();
  EXPECT_EQ(to_text(slot_back), to_text(slot));
  // Compared directly as well, because equal texts would not show a loss that the writer makes on
  // both sides.
  EXPECT_EQ(slot_back.tags, slot.tags);

  for (const Status& status : {Status{Exists{}}, Status{OnArchive{{"u", "", std::nullopt}}}, Status{AtRoot{"f"}}}) {
    const auto back = from_text<Status>(to_text(status)).value();
    // The index shows that the tag led back to the same alternative; the text comparison then
    // covers its content.
    EXPECT_EQ(back.index(), status.index());
    EXPECT_EQ(to_text(back), to_text(status));
  }
  // Goes through a JSON value instead of text, with the tagged enum nested in a record.
  const auto holder = from_value<Holder>(to_value(Holder{"h", Status{AtRoot{"r"}}})).value();
  EXPECT_EQ(std::get<AtRoot>(holder.status).file, "r");
}

// The free-form member must come back with its keys in the given order, "z" before "a", and its
// numbers unchanged, so that the text is identical.
TEST(JsonRecord, PassesJsonValuesAndPathsThrough) {
  const auto carrier =
      from_text<Carrier>(R"({"path":"Cores/a.b","extra":{"z":[1,2.5,"x"],"a":null},"counts":{"k":1}})").value();
  EXPECT_EQ(carrier.path, std::filesystem::path("Cores/a.b"));
  EXPECT_EQ(to_text(carrier), R"({"path":"Cores/a.b","extra":{"z":[1,2.5,"x"],"a":null},"counts":{"k":1}})");
  // Even in a member that accepts any JSON the syntax is checked: after the comma a value is due,
  // and the brace in column 24 is not one.
  EXPECT_EQ(outcome<Carrier>(R"({"path":"p","extra":[1,})"), "expected value at line 1 column 24");

  // The byte 0xFF cannot occur in UTF-8, so this path has no valid JSON string.
  const Carrier bad{.path = std::filesystem::path(std::string("bad\xff")), .extra = nullptr, .counts = {}};
  // to_value() throws for what cannot be written, while try_to_text() returns the failure as its
  // result, so callers of the first need a handler.
  EXPECT_THROW(to_value(bad), WriteError);
  const auto refused = try_to_text(bad);
  ASSERT_FALSE(refused);
  EXPECT_STREQ(refused.error().what(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace tessary::json
