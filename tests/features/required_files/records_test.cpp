/*
 * Checks the JSON form of the required-file records, the reading of archive metadata, and the
 * joining of record paths to a card folder. Statuses are written to exact text and read back, then
 * the reader is given loose but acceptable input, followed by input it must refuse with a
 * particular message. The last tests cover the conversion of metadata items into ArchiveInfo and
 * the refusal of paths outside the card.
 */
#include "features/required_files/records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>


namespace tessary {
namespace {

namespace fs = std::filesystem;

// If the text is read after all, the test is marked failed and an empty string comes back, so
// error() is not called on a result that holds a value.
std::string read_error(std::string_view text) {
  auto read = json::from_text<DataSlotFile>(text);
  EXPECT_FALSE(read.has_value()) << text;
  return read ? std::string() : read.error().message;
}

TEST(RequiredFileRecords, WritesEveryStatusInItsWireForm) {
  // 4294967295 is the largest 32-bit unsigned value; a signed 32-bit field could not hold it.
  const RootFile loose = root_file::UnZipped{"bios.bin", 4294967295u, "0123456789abcdef0123456789abcdef"};
  const RootFile zipped = root_file::Zipped{"pack.zip", "sub/x.rom", 7, "ffffffffffffffffffffffffffffffff"};
  const ArchiveInfo info{"common/x.bin", "1A2b", std::nullopt, DecimalU64{1024}};
  // Archive fields stand beside "type", while a root copy is nested under "root" with a "type" of
  // its own. Sizes and times are written as decimal strings, because a reader using doubles could
  // not hold 18446744073709551615 exactly. Missing values are written as null, not left out.
  const struct {
    DataSlotFileStatus status;
    const char* json;
  } cases[] = {
      {file_status::Exists{}, R"({"type":"Exists"})"},
      {file_status::NeedsUpdateFromArchive{info},
       R"({"type":"NeedsUpdateFromArchive","url":"common/x.bin","crc32":"1A2b","mtime":null,"size":"1024"})"},
      {file_status::MissingButOnArchive{{"x", "", DecimalU64{18446744073709551615u}, std::nullopt}},
       R"({"type":"MissingButOnArchive","url":"x","crc32":"","mtime":"18446744073709551615","size":null})"},
      {file_status::FoundAtRoot{loose},
       R"({"type":"FoundAtRoot","root":{"type":"UnZipped","file_name":"bios.bin","crc32":4294967295,"md5":"0123456789abcdef0123456789abcdef"}})"},
      {file_status::RootNeedsUpdate{zipped},
       R"({"type":"RootNeedsUpdate","root":{"type":"Zipped","zip_file":"pack.zip","inner_file":"sub/x.rom","crc32":7,"md5":"ffffffffffffffffffffffffffffffff"}})"},
      {file_status::NotFound{}, R"({"type":"NotFound"})"},
      {file_status::NotChecked{}, R"({"type":"NotChecked"})"},
  };
  for (const auto& c : cases) {
    const DataSlotFile file{"x.bin", "Assets/gb/common/x.bin", true, c.status, std::nullopt};
    const std::string text = json::to_text(file);
    // Exact text is compared, so key order and the explicit null for md5 are fixed as well.
    EXPECT_EQ(text, std::string(R"({"name":"x.bin","path":"Assets/gb/common/x.bin","required":true,"status":)") +
                        c.json + R"(,"md5":null})");
    auto back = json::from_text<DataSlotFile>(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, file);
  }
}

TEST(RequiredFileRecords, ReadsLenientFormsAndDefaults) {
  // Keys may come in any order, even with "type" after the fields it governs, and unknown keys are
  // skipped. The size "+5" reads as 5, an absent mtime as no value, and an absent "required" as
  // false.
  auto file = json::from_text<DataSlotFile>(
      R"({"md5":null,"status":{"url":"a","x":1,"crc32":"","size":"+5","type":"MissingButOnArchive"},"path":"p","name":"n","extra":[1]})");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_FALSE(file->required);
  EXPECT_FALSE(file->md5.has_value());
  EXPECT_EQ(file->status, DataSlotFileStatus(file_status::MissingButOnArchive{{"a", "", std::nullopt, DecimalU64{5}}}));

  // A status without fields tolerates stray ones beside its type.
  auto unit = json::from_text<DataSlotFileStatus>(R"({"type":"NotFound","url":"ignored"})");
  ASSERT_TRUE(unit.has_value());
  EXPECT_TRUE(unit->is<file_status::NotFound>());

  // A record may also be an array whose values follow the field order: name, path, required,
  // status, md5.
  auto array = json::from_text<DataSlotFile>(R"(["n","p",true,{"type":"Exists"},"abc"])");
  ASSERT_TRUE(array.has_value()) << array.error().message;
  EXPECT_EQ(array->md5, "abc");
}

TEST(RequiredFileRecords, RefusesBadRecordsWithTheReadersMessages) {
  // Being lenient has limits: a repeated known key is refused although unknown keys are skipped, a
  // CRC given as "1" is not turned into a number, and "1k" fails as a size because of its last
  // character. An empty array as status is read as a record without fields, hence the missing
  // type, whereas 5 is rejected for its kind.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"name":"n","path":"p","status":{"type":"MissingButOnArchive","url":"a"}})", "missing field `crc32`"},
      {R"({"name":"n","path":"p","status":{"url":"a"}})", "missing field `type`"},
      {R"({"name":"n","path":"p","status":{"type":"Lost"}})",
       "unknown variant `Lost`, expected one of `Exists`, `NeedsUpdateFromArchive`, `MissingButOnArchive`, "
       "`FoundAtRoot`, `RootNeedsUpdate`, `NotFound`, `NotChecked`"},
      {R"({"name":"n","path":"p","status":{"type":"FoundAtRoot"}})", "missing field `root`"},
      {R"({"name":"n","path":"p","status":{"type":"FoundAtRoot","root":{"type":"UnZipped","file_name":"f","crc32":"1","md5":"m"}}})",
       "invalid type: string \"1\", expected u32"},
      {R"({"name":"n","path":"p","status":{"type":"FoundAtRoot","root":{"type":"UnZipped","file_name":"f","crc32":1}}})",
       "missing field `md5`"},
      {R"({"name":"n","path":"p","status":{"type":"NeedsUpdateFromArchive","url":"a","crc32":"","mtime":5}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"name":"n","path":"p","status":{"type":"NeedsUpdateFromArchive","url":"a","crc32":"","size":"1k"}})",
       "invalid digit found in string"},
      {R"({"name":"n","path":"p","status":{"type":"Exists"},"name":"again"})", "duplicate field `name`"},
      {R"({"path":"p","status":{"type":"Exists"}})", "missing field `name`"},
      {R"("x")", "invalid type: string \"x\", expected struct DataSlotFile"},
      {R"({"name":"n","path":"p","status":[]})", "missing field `type`"},
      {R"({"name":"n","path":"p","status":5})", "expected internally tagged enum DataSlotFileStatus"},
  };
  for (const auto& c : cases) {
    // Only part of the message is matched, leaving room for surrounding text such as a position.
    // The streamed calls run only when the check fails.
    EXPECT_NE(read_error(c.json).find(c.message), std::string::npos)
        << c.json << "\n gave: " << read_error(c.json) << "\n wanted: " << c.message;
  }
}

TEST(RequiredFileRecords, WritingRefusesPathsThatAreNotUtf8) {
  // The byte 0xff cannot occur in valid UTF-8. The dot after it ends the hex escape, since it is
  // not a hex digit.
  const DataSlotFile file{"x", fs::path("Assets/\xff.bin"), false, {}, std::nullopt};
  auto written = json::try_to_text(std::vector<DataSlotFile>{file});
  ASSERT_FALSE(written.has_value());
  EXPECT_STREQ(written.error().what(), "path contains invalid UTF-8 characters");
}

TEST(RequiredFileRecords, MetadataItemsBecomeArchiveInfo) {
  auto response = parse_metadata_response(
      R"({"created":1,"files":[{"name":"a/b.bin","crc32":"00ff","md5":"m","mtime":"12","size":"34","format":"x"},{"name":"c"}]})");
  ASSERT_TRUE(response.has_value()) << response.error();
  ASSERT_EQ(response->files.size(), 2u);
  // The item's name becomes the url, and its MD5 and format are dropped. The second item shows the
  // defaults: an empty CRC string, but no value for time and size.
  EXPECT_EQ(archive_info(response->files[0]), (ArchiveInfo{"a/b.bin", "00ff", DecimalU64{12}, DecimalU64{34}}));
  EXPECT_EQ(archive_info(response->files[1]), (ArchiveInfo{"c", "", std::nullopt, std::nullopt}));

  // The files key is mandatory, though an empty list is not what is refused here.
  EXPECT_NE(parse_metadata_response(R"({"items":[]})").error().find("missing field `files`"), std::string::npos);
  // Sizes must arrive as strings; the bare number 5 is rejected rather than converted.
  EXPECT_NE(parse_metadata_response(R"({"files":[{"name":"a","size":5}]})").error().find("expected a string"),
            std::string::npos);
  // The object itself is complete, so this error shows that the reader goes on to the end of the
  // text.
  EXPECT_NE(parse_metadata_response(R"({"files":[]} x)").error().find("trailing characters"), std::string::npos);
}

TEST(RequiredFileRecords, JoinsPathsOnlyInsideTheCard) {
  const fs::path root = fs::temp_directory_path();
  // Only the path varies; the joined result is built from it and not from the name "f".
  const auto file = [](const char* path) { return DataSlotFile{"f", path, false, {}, std::nullopt}; };
  auto joined = join_archive_file_paths(root, {file("Assets/gb/common/a.bin"), file("b.rom")});
  ASSERT_TRUE(joined.has_value()) << joined.error().text();
  // Results keep the order of the input records.
  EXPECT_EQ(*joined, (std::vector<fs::path>{root / "Assets/gb/common/a.bin", root / "b.rom"}));
  EXPECT_TRUE(join_archive_file_paths(root, {})->empty());

  // These are an absolute path, a path that climbs out, a bare parent and an empty path. In
  // Assets/../../x.bin the first ".." returns to the root and the second leaves it. One bad record
  // refuses the whole list, even after ok.bin.
  for (const char* bad : {"/etc/passwd", "Assets/../../x.bin", "..", ""}) {
    auto refused = join_archive_file_paths(root, {file("ok.bin"), file(bad)});
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_NE(refused.error().text().find("leaves the card"), std::string::npos) << refused.error().text();
  }
}

}  // namespace
}  // namespace tessary
