/*
 * Checks the hash cache at three levels: its byte format, the equality of its keys, and the digest
 * functions that read and fill it. The format tests build HashCache values or raw bytes by hand
 * and pass them through encode_hash_cache and decode_hash_cache. The file tests write small files
 * into a temporary folder, steer their modification times, and ask md5_for_file and crc32_for_file
 * for digests through a SharedHashCache. Several plant a digest that does not belong to the file,
 * so the returned value tells a cache hit from a fresh read. Settled caches keep digests of files
 * just written, while a plain SharedHashCache does not.
 */
#include "services/hash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fakes/settled_hash_cache.h"
#include "fakes/temp_folder.h"
#include "support/digest.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The MD5 of no bytes and of "abc". Tests use one as the true digest and the other as a planted
// wrong one, so the two can be told apart.
const char kMd5Empty[] = "d41d8cd98f00b204e9800998ecf8427e";
const char kMd5Abc[] = "900150983cd24fb0d6963f7d28e17f72";

Bytes bytes_of(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

class HashCacheFiles : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    // The stream is a temporary, so it is flushed and closed by the end of the statement and
    // callers find the full content on disk. Writing to an existing name truncates that file and
    // moves its change time.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }

  // Sets the access and modification times together. The call also moves the file's change time to
  // the present, which a caller cannot set back; the rewrite tests depend on that. A failed
  // assertion leaves just this helper, so the test goes on with the failure recorded.
  static void set_mtime(const fs::path& path, time_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  static std::shared_ptr<SharedHashCache> settled_cache() { return testing::settled_hash_cache(); }

  // Must stay above dir_, whose initial value is taken from it; members are built in the order
  // they are declared.
  testing::TempFolder folder_{"hash_cache_test"};
  fs::path dir_ = folder_.path();
};

TEST(HashCacheFormat, EmptyCacheIsTwoZeroBytes) {
  // One zero byte is the CRC count and the other the MD5 count.
  EXPECT_EQ(encode_hash_cache(HashCache{}).bytes, bytes_of({0x00, 0x00}));
  const auto decoded = decode_hash_cache(bytes_of({0x00, 0x00})).value();
  EXPECT_TRUE(decoded.crc32_cache.empty());
  EXPECT_TRUE(decoded.md5_cache.empty());
}

TEST(HashCacheFormat, OneCrcEntryEncodesAsDocumented) {
  const std::string path = "/card/Saves/a.sav";
  ASSERT_EQ(path.size(), 17u);
  HashCache cache;
  cache.crc32_cache[{path, 200}] = 5;

  // 0x01 is the number of CRC entries and 0x11 the path length, 17.
  Bytes expected = bytes_of({0x01, 0x11});
  append(expected, path);
  // The mtime 200 takes two bytes, low seven bits first: 200 is 72 + 128, so 0x48 with the
  // continuation bit gives 0xC8, and 0x01 carries the rest. Then come the CRC 5 and an MD5 count
  // of 0.
  expected.insert(expected.end(), {0xC8, 0x01, 0x05, 0x00});
  EXPECT_EQ(encode_hash_cache(cache).bytes, expected);

  const auto decoded = decode_hash_cache(expected).value();
  EXPECT_EQ(decoded.crc32_cache, cache.crc32_cache);
  EXPECT_TRUE(decoded.md5_cache.empty());
}

TEST(HashCacheFormat, RoundTripKeepsBothMapsAndWideValues) {
  HashCache cache;
  // 0xFFFFFFFF needs five varint bytes and UINT64_MAX needs ten, so both widths are tried at their
  // limit, with a CRC of 0 and an mtime of 0 at the other end.
  cache.crc32_cache[{"/card/Saves/gb/zelda.sav", 1'700'000'000}] = 0xFFFFFFFF;
  cache.crc32_cache[{"/card/Assets/ü/ß.bin", UINT64_MAX}] = 0;
  cache.md5_cache[{"/card/Assets/gba/common/gba_bios.bin", 0}] = kMd5Abc;
  cache.md5_cache[{"/card/Saves/gb/zelda.sav", 1'700'000'000}] = kMd5Empty;

  const auto decoded = decode_hash_cache(encode_hash_cache(cache).bytes).value();
  EXPECT_EQ(decoded.crc32_cache, cache.crc32_cache);
  EXPECT_EQ(decoded.md5_cache, cache.md5_cache);
}

TEST(HashCacheFormat, EncodingLeavesOutOnlyEntriesWhosePathIsNotUtf8) {
  HashCache cache;
  // 0xFF cannot occur in UTF-8. Below, 0xC3 calls for a continuation byte and gets "(" instead, so
  // that path is bad too.
  cache.md5_cache[{"/card/\xff.bin", 1}] = kMd5Abc;
  cache.md5_cache[{"/card/ok.bin", 1}] = kMd5Empty;
  cache.crc32_cache[{"/card/\xc3(.sav", 2}] = 7;
  cache.crc32_cache[{"/card/ok.sav", 2}] = 8;
  const EncodedHashCache encoded = encode_hash_cache(cache);
  // One path from each map is dropped. The written counts must cover just the entries that were
  // kept, or the decoding below would fail.
  EXPECT_EQ(encoded.left_out, 2u);
  const auto decoded = decode_hash_cache(encoded.bytes).value();
  ASSERT_EQ(decoded.md5_cache.size(), 1u);
  EXPECT_EQ(decoded.md5_cache.at({"/card/ok.bin", 1}).value, kMd5Empty);
  ASSERT_EQ(decoded.crc32_cache.size(), 1u);
  EXPECT_EQ(decoded.crc32_cache.at({"/card/ok.sav", 2}).value, 8u);
}

TEST(HashCacheFormat, MalformedFilesAreRejectedWhole) {
  // Nine continuation bytes carry 63 zero bits, so the tenth byte lands on bit 63, the last one a
  // 64-bit value has. A tenth byte of 1 gives 2^63, a count no short input can fill; a 2 would
  // need bit 64.
  const Bytes nine_continuations(9, 0x80);
  auto with_prefix = [&](std::initializer_list<int> tail) {
    Bytes out = nine_continuations;
    for (int v : tail) out.push_back(static_cast<uint8_t>(v));
    return out;
  };
  // A CRC gets at most five varint bytes: four give 28 bits and the fifth may add four more, so
  // 0x10 overflows. Six bytes are refused even though the value is 0. With the count too high, the
  // second entry takes the closing 0x00 as an empty path and then finds no mtime. The path case
  // claims 5 bytes where 4 remain.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"no bytes", {}},
      {"no MD5 count", bytes_of({0x00})},
      {"CRC fifth byte 0x10", bytes_of({0x01, 0x01, 'a', 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x00})},
      {"CRC varint of six bytes", bytes_of({0x01, 0x01, 'a', 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00})},
      {"count above entries", bytes_of({0x02, 0x01, 'a', 0x00, 0x05, 0x00})},
      {"count of 2^63 in a few bytes", with_prefix({0x01, 0x00})},
      {"tenth varint byte 2", with_prefix({0x02, 0x00})},
      {"varint of eleven bytes", with_prefix({0x80, 0x00, 0x00})},
      {"path longer than the data", bytes_of({0x01, 0x05, 'a', 0x00, 0x05, 0x00})},
      {"key without mtime", bytes_of({0x01, 0x01, 'a'})},
      {"path not UTF-8", bytes_of({0x01, 0x01, 0xFF, 0x00, 0x05, 0x00})},
      {"path with overlong NUL", bytes_of({0x01, 0x02, 0xC0, 0x80, 0x00, 0x05, 0x00})},
      {"path with a surrogate", bytes_of({0x01, 0x03, 0xED, 0xA0, 0x80, 0x00, 0x05, 0x00})},
      {"MD5 text cut short", bytes_of({0x00, 0x01, 0x01, 'a', 0x00, 0x20, 'd', '4'})},
      {"MD5 text not UTF-8", bytes_of({0x00, 0x01, 0x01, 'a', 0x00, 0x01, 0xC3})},
  };
  // The overlong NUL and the surrogate have well-placed lead and continuation bytes, so a check of
  // those alone would let them in.
  for (const auto& c : cases) EXPECT_FALSE(decode_hash_cache(c.bytes)) << c.name;
}

TEST(HashCacheFormat, LenientInputsAreAccepted) {
  // Non-minimal varints, trailing bytes, and MD5 texts that are not hex.
  const auto padded = decode_hash_cache(bytes_of({0x80, 0x00, 0x00, 0xDE, 0xAD})).value();
  // 0x80 0x00 is a zero count spelled in two bytes, the next 0x00 is the MD5 count, and 0xDE 0xAD
  // lie past the end.
  EXPECT_TRUE(padded.crc32_cache.empty());
  EXPECT_TRUE(padded.md5_cache.empty());

  // Four 0xFF bytes give 28 set bits and 0x0F the top four, which makes the largest CRC. One more
  // in the fifth byte, 0x10, is rejected in the test above.
  const auto widest = decode_hash_cache(bytes_of({0x01, 0x01, 'a', 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00})).value();
  EXPECT_EQ(widest.crc32_cache.at({"a", 0}).value, 0xFFFFFFFFu);

  const auto odd_md5 = decode_hash_cache(bytes_of({0x00, 0x01, 0x01, 'a', 0x07, 0x03, 'X', 'y', '!'})).value();
  EXPECT_EQ(odd_md5.md5_cache.at({"a", 7}).value, "Xy!");
}

TEST(HashCacheFormat, LaterEntryForTheSameKeyWins) {
  // Two CRC entries, both with mtime 0: "a//b" with CRC 5, then "a/b" with CRC 7. The spellings
  // are one key, so decoding has to overwrite the first value, and the map ends up smaller than
  // the count in the data.
  Bytes bytes = bytes_of({0x02, 0x04});
  append(bytes, "a//b");
  bytes.insert(bytes.end(), {0x00, 0x05, 0x03});
  append(bytes, "a/b");
  bytes.insert(bytes.end(), {0x00, 0x07, 0x00});
  const auto decoded = decode_hash_cache(bytes).value();
  ASSERT_EQ(decoded.crc32_cache.size(), 1u);
  EXPECT_EQ(decoded.crc32_cache.at({"a/b", 0}).value, 7u);
}

TEST(HashKey, PathsCompareByComponents) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"/card/Saves/a.sav", "/card/Saves/a.sav", true},
      {"/card//Saves/a.sav", "/card/Saves/a.sav", true},
      {"//card/Saves///a.sav", "/card/Saves/a.sav", true},
      {"/card/Saves/", "/card/Saves", false},  // a trailing separator is an empty last component
      {"/card/saves/a.sav", "/card/Saves/a.sav", false},
      {"/card/./Saves/a.sav", "/card/Saves/a.sav", false},
      {"card/Saves/a.sav", "/card/Saves/a.sav", false},
      {"/card\\Saves/a.sav", "/card/Saves/a.sav", false},  // "\" is a name character here
  };
  for (const auto& c : cases) {
    const HashKey a{c.a, 10};
    const HashKey b{c.b, 10};
    EXPECT_EQ(a == b, c.equal) << c.a << " vs " << c.b;
    if (c.equal) {
      // Equal keys must hash alike, or a hash map could hold the same file twice under two
      // spellings.
      EXPECT_EQ(HashKeyHash{}(a), HashKeyHash{}(b)) << c.a << " vs " << c.b;
    }
  }
  // The path alone does not make the key: two modification times give two keys.
  EXPECT_FALSE((HashKey{"/a", 1} == HashKey{"/a", 2}));
}

TEST_F(HashCacheFiles, SaveThenLoadKeepsTheDigestsForASecondStart) {
  const fs::path file = write("save.sav", "abc");
  // Neither "cache" nor "tessary" exists yet, so saving has to create both folders.
  const fs::path cache_file = dir_ / "cache" / "tessary" / "hash_cache.bin";

  auto first_run = settled_cache();
  EXPECT_EQ(md5_for_file(file, first_run).value(), kMd5Abc);
  EXPECT_EQ(crc32_for_file(file, first_run).value(), 0x352441C2u);
  // The read guard is a temporary that lives to the end of the statement, so the maps cannot
  // change while they are being saved.
  ASSERT_TRUE(save_hash_cache(cache_file, *first_run->read()));
  EXPECT_EQ(std::distance(fs::directory_iterator(cache_file.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left beside the cache";

  const HashCache loaded = load_hash_cache(cache_file);
  ASSERT_EQ(loaded.md5_cache.size(), 1u);
  ASSERT_EQ(loaded.crc32_cache.size(), 1u);
  // The second start serves them for the file as it was, without reading it.
  const auto stamp = file_stamp(file).value();
  // The file was last changed before load_hash_cache ran, which is what lets a loaded entry be
  // served; a later test covers files changed during the run.
  EXPECT_EQ(loaded.find_md5(file.native(), stamp), kMd5Abc);
  EXPECT_EQ(loaded.find_crc32(file.native(), stamp), 0x352441C2u);
}

TEST_F(HashCacheFiles, SaveReplacesAnExistingFile) {
  const fs::path cache_file = dir_ / "hash_cache.bin";
  write("hash_cache.bin", "garbage that is longer than the new content");
  ASSERT_TRUE(save_hash_cache(cache_file, HashCache{}));
  std::ifstream in(cache_file, std::ios::binary);
  const Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Exactly two bytes show that no tail of the longer old content stays behind.
  EXPECT_EQ(saved, bytes_of({0x00, 0x00}));
}

TEST_F(HashCacheFiles, SaveFailsWhenTheFolderCannotBeMade) {
  write("blocker", "a file where the folder should be");
  // The parent of the cache file is a regular file, so making the folder fails and the system's
  // error text comes back.
  const auto saved = save_hash_cache(dir_ / "blocker" / "hash_cache.bin", HashCache{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "Not a directory (os error 20)");
}

TEST_F(HashCacheFiles, LoadGivesAnEmptyCacheForMissingOrBadFiles) {
  write("empty.bin", "");
  // Read as a cache, 0x05 is a CRC count of 5 and "g" (103) a path length far beyond the six bytes
  // left.
  write("garbage.bin", "\x05garbage");
  fs::create_directory(dir_ / "folder.bin");  // cannot be read: an I/O error, not an exception
  for (const char* name : {"missing.bin", "empty.bin", "garbage.bin", "folder.bin"}) {
    // load_hash_cache reports no error, so a bad cache costs nothing but hashing the files again.
    const HashCache cache = load_hash_cache(dir_ / name);
    EXPECT_TRUE(cache.crc32_cache.empty()) << name;
    EXPECT_TRUE(cache.md5_cache.empty()) << name;
  }
}

TEST_F(HashCacheFiles, AHitDoesNotReadTheFile) {
  const fs::path file = write("rom.bin", "abc");
  auto cache = settled_cache();
  EXPECT_EQ(md5_for_file(file, cache).value(), kMd5Abc);
  EXPECT_EQ(crc32_for_file(file, cache).value(), 0x352441C2u);
  // One entry proves that the digest was kept, so the store below replaces it instead of adding
  // the first one.
  ASSERT_EQ(cache->read()->md5_cache.size(), 1u);

  // A stored digest that is not the file's shows that the file was not read.
  const auto stamp = file_stamp(file).value();
  // A digest of a file changed moments ago is not kept, so the time passed lies an hour ahead,
  // well clear of the file's last change.
  cache->write()->store_md5(file.native(), stamp, kMd5Empty, std::chrono::system_clock::now() + std::chrono::hours(1));
  EXPECT_EQ(md5_for_file(file, cache).value(), kMd5Empty);
  EXPECT_EQ(md5_for_file(file, nullptr).value(), kMd5Abc) << "without a cache the file is read";
}

TEST_F(HashCacheFiles, ANewModificationTimeHashesAgainAndKeepsTheOldEntry) {
  const fs::path file = write("rom.bin", "abc");
  set_mtime(file, 1'000'000);
  auto cache = settled_cache();
  EXPECT_EQ(md5_for_file(file, cache).value(), kMd5Abc);

  write("rom.bin", "");
  // The mtime is part of the key, so one second more makes a second entry and leaves the first in
  // place.
  set_mtime(file, 1'000'001);
  EXPECT_EQ(md5_for_file(file, cache).value(), kMd5Empty);

  // The guard is held to the end of the test, so no call that needs to write to the cache may come
  // after it.
  const auto guard = cache->read();
  EXPECT_EQ(guard->md5_cache.size(), 2u);
  EXPECT_EQ(guard->md5_cache.at({file, 1'000'000}).value, kMd5Abc);
  EXPECT_EQ(guard->md5_cache.at({file, 1'000'001}).value, kMd5Empty);
}

// The fault this guards against: a file rewritten within the second it was
// hashed in kept its old digest.
TEST_F(HashCacheFiles, ARewriteThatKeepsTheWholeSecondIsHashedAgain) {
  // In all three cases the path and the whole second stay the same, so the key still finds the old
  // entry and something beyond the key has to reject it. The first case moves the nanoseconds and
  // the third the size; in the second just the change time differs, since set_mtime restores the
  // rest.
  const struct {
    const char* what;
    const char* new_content;
    long new_nanoseconds;
  } cases[] = {
      {"same size, later in the same second", "xyz", 500'000'000},
      {"same size and the very same time set back", "xyz", 0},
      {"another size", "longer content", 0},
  };
  for (const auto& c : cases) {
    const fs::path file = write("rom.bin", "abc");
    set_mtime(file, 1'000'000, 0);
    // A fresh cache for each case, so no entry from an earlier round can answer.
    auto cache = settled_cache();
    EXPECT_EQ(md5_for_file(file, cache).value(), kMd5Abc) << c.what;
    EXPECT_EQ(crc32_for_file(file, cache).value(), 0x352441C2u) << c.what;

    ::usleep(20'000);  // past the file system's clock step, so the change time moves
    write("rom.bin", c.new_content);
    set_mtime(file, 1'000'000, c.new_nanoseconds);
    // Guards the test itself: with another second there would be a new key, and hashing again
    // would prove nothing.
    ASSERT_EQ(get_mtime_secs(file).value(), 1'000'000u);
    EXPECT_EQ(md5_for_file(file, cache).value(), digest::md5_hex(c.new_content)) << c.what;
    EXPECT_EQ(crc32_for_file(file, cache).value(), digest::crc32(std::string_view(c.new_content))) << c.what;
  }
}

TEST_F(HashCacheFiles, ADigestOfAFileChangedMomentsAgoIsNotKept) {
  const fs::path file = write("new.sav", "abc");
  // A plain cache does not take digests of files changed too recently, because another write
  // within the same clock step could leave the file's times as they are. The digests are still
  // returned, just not stored.
  auto cache = std::make_shared<SharedHashCache>();
  EXPECT_EQ(md5_for_file(file, cache).value(), kMd5Abc);
  EXPECT_EQ(crc32_for_file(file, cache).value(), 0x352441C2u);
  EXPECT_TRUE(cache->read()->md5_cache.empty());
  EXPECT_TRUE(cache->read()->crc32_cache.empty());
  EXPECT_EQ(encode_hash_cache(*cache->read()).bytes, bytes_of({0x00, 0x00})) << "nothing racy reaches the file";
}

TEST_F(HashCacheFiles, AnEntryFromTheFileIsServedOnlyForAFileUnchangedSinceTheStart) {
  // Both rounds plant the MD5 of no bytes for a file holding "abc". The unchanged file gets the
  // planted digest; the one rewritten after the start gets its true digest, even though content
  // and mtime are the same as before.
  for (const bool changed_during_the_run : {false, true}) {
    const fs::path file = write("rom.bin", "abc");
    set_mtime(file, 1'000'000);
    ::usleep(20'000);  // the file's change time lies clearly before the start or after it
    // Must be built between the two writes. The planted entry carries just a digest, so a later
    // change is judged against the moment these objects were made, not against the later wrapping
    // in SharedHashCache.
    HashCache loaded;  // the run starts: entries come from "hash_cache.bin"
    loaded.md5_cache.insert_or_assign(HashKey(file, 1'000'000), CachedDigest<std::string>(kMd5Empty));
    if (changed_during_the_run) {
      ::usleep(20'000);
      write("rom.bin", "abc");
      set_mtime(file, 1'000'000);
    }
    auto cache = std::make_shared<SharedHashCache>(std::move(loaded));
    EXPECT_EQ(md5_for_file(file, cache).value(), changed_during_the_run ? kMd5Abc : kMd5Empty)
        << changed_during_the_run;
  }
}

TEST_F(HashCacheFiles, EmptyFilesAreHashedAndCached) {
  const fs::path file = write("empty.sav", "");
  auto cache = settled_cache();
  EXPECT_EQ(md5_for_file(file, cache).value(), kMd5Empty);
  // The CRC-32 of no bytes is 0, so a stored 0 is a real digest and must not be taken for a
  // missing entry.
  EXPECT_EQ(crc32_for_file(file, cache).value(), 0u);
  const auto mtime = get_mtime_secs(file).value();
  EXPECT_EQ(cache->read()->md5_cache.at({file, mtime}).value, kMd5Empty);
  EXPECT_EQ(cache->read()->crc32_cache.at({file, mtime}).value, 0u);
}

TEST_F(HashCacheFiles, ASeparatorSpellingHitsTheSameEntry) {
  const fs::path file = write("rom.bin", "abc");
  auto cache = settled_cache();
  EXPECT_EQ(md5_for_file(file, cache).value(), kMd5Abc);
  cache->write()->store_md5(file.native(), file_stamp(file).value(), kMd5Empty,
                            std::chrono::system_clock::now() + std::chrono::hours(1));
  // The double separator gives the same key, so the planted digest comes back and no second entry
  // appears.
  EXPECT_EQ(md5_for_file(dir_.string() + "//rom.bin", cache).value(), kMd5Empty);
  EXPECT_EQ(cache->read()->md5_cache.size(), 1u);
}

TEST_F(HashCacheFiles, NoCacheGivenLeavesTheCacheAlone) {
  const fs::path file = write("rom.bin", "abc");
  auto cache = std::make_shared<SharedHashCache>();
  EXPECT_EQ(md5_for_file(file, nullptr).value(), kMd5Abc);
  EXPECT_EQ(crc32_for_file(file, nullptr).value(), 0x352441C2u);
  EXPECT_TRUE(cache->read()->md5_cache.empty());
  EXPECT_TRUE(cache->read()->crc32_cache.empty());
}

TEST_F(HashCacheFiles, FailuresAreReportedAndNothingIsCached) {
  auto cache = std::make_shared<SharedHashCache>();
  const auto missing = md5_for_file(dir_ / "missing.bin", cache);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  // On Linux a folder can be opened for reading and fails at the read, so this error comes later
  // than that of the missing file.
  const auto folder = crc32_for_file(dir_, cache);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Is a directory (os error 21)");

  EXPECT_TRUE(cache->read()->md5_cache.empty());
  EXPECT_TRUE(cache->read()->crc32_cache.empty());
}

TEST_F(HashCacheFiles, ModificationTimeIsWholeSecondsFollowingLinks) {
  const fs::path file = write("rom.bin", "abc");
  // One nanosecond short of the next second: the result is cut down, not rounded.
  set_mtime(file, 1'234'567'890, 999'999'999);
  EXPECT_EQ(get_mtime_secs(file).value(), 1'234'567'890u);

  fs::create_symlink(file, dir_ / "link.bin");
  ::timespec link_times[2] = {{5, 0}, {5, 0}};
  // AT_SYMLINK_NOFOLLOW stamps the link itself with 5 seconds, so an answer of 5 would show that
  // the link was not followed.
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "link.bin").c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(get_mtime_secs(dir_ / "link.bin").value(), 1'234'567'890u);
}

TEST_F(HashCacheFiles, ModificationTimeBeforeTheEpochIsAnError) {
  const fs::path file = write("old.bin", "abc");
  // Nanoseconds count forward, so the two times are 1 s and 0.5 s before the epoch. Cut towards
  // zero, the second would pass as 0, so the sign has to be judged before the fraction is dropped.
  for (long nanoseconds : {0L, 500'000'000L}) {
    set_mtime(file, -1, nanoseconds);
    const auto mtime = get_mtime_secs(file);
    ASSERT_FALSE(mtime) << nanoseconds;
    EXPECT_EQ(mtime.error().text(), "second time provided was later than self");
    // Hashing fails as well, even without a cache, so a file dated before the epoch gets no
    // digest.
    const auto md5 = md5_for_file(file, nullptr);
    ASSERT_FALSE(md5);
    EXPECT_EQ(md5.error().text(), "second time provided was later than self");
  }
}

// A digest whose read is stuck must not keep other tasks from looking up or
// storing: if a lock were held while hashing, the second call would hang.
TEST_F(HashCacheFiles, NoLockIsHeldWhileAFileIsRead) {
  const fs::path fifo = dir_ / "slow";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path other = write("other.bin", "");
  auto cache = settled_cache();

  // launch::async forces a real thread; a deferred task would not start until get, and the open
  // below would wait forever.
  auto stuck = std::async(std::launch::async, [&] { return md5_for_file(fifo, cache); });
  const int writer = ::open(fifo.c_str(), O_WRONLY);  // returns once the digest has opened the fifo
  ASSERT_GE(writer, 0);

  // This needs both a lookup and a store while the other digest is still waiting for data.
  EXPECT_EQ(md5_for_file(other, cache).value(), kMd5Empty);

  // The reader finishes at end of file, which comes when the write end is closed, so the close has
  // to come before get.
  ASSERT_EQ(::write(writer, "abc", 3), 3);
  ::close(writer);
  EXPECT_EQ(stuck.get().value(), kMd5Abc);
  EXPECT_EQ(cache->read()->md5_cache.size(), 2u);
}

TEST_F(HashCacheFiles, ConcurrentDigestsAgreeWithDirectOnes) {
  std::vector<fs::path> files;
  // Sizes run from 0 to 15'000 bytes and each file has its own letter, so a digest mixed up
  // between files would show.
  for (int i = 0; i < 16; ++i) files.push_back(write("f" + std::to_string(i), std::string(i * 1000, char('a' + i))));
  auto cache = settled_cache();

  std::vector<std::thread> threads;
  // One slot per thread, so the counts need no lock; the vector is sized up front, so no slot
  // moves.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is copied, because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        for (const auto& file : files) {
          if (md5_for_file(file, cache).value() != digest::md5_file_hex(file).value()) ++mismatches[t];
          if (crc32_for_file(file, cache).value() != digest::crc32_file(file).value()) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
  // Several threads may hash one file at the same time, yet 16 entries remain, as equal keys share
  // one entry.
  EXPECT_EQ(cache->read()->md5_cache.size(), files.size());
  EXPECT_EQ(cache->read()->crc32_cache.size(), files.size());
}

}  // namespace
}  // namespace tessary
