/*
 * Checks that large card files are read through a copy kept in the app's cache folder, and that
 * clearing removes that folder whole. The fixture builds a card and an app cache folder inside a
 * temporary folder and points the cache's logger at a string stream. Reading tests compare the
 * returned bytes with the copies on disk and the log lines, which tell a fresh copy from a reused
 * one. The clearing tests share the fixture and go on to the command's reply. Tests that must
 * change the whole process run in a child, whose exit code tells which step failed.
 */
#include "services/file_cache.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "commands/cache.h"
#include "fakes/fake_app.h"
#include "fakes/temp_folder.h"
#include "support/card_path.h"
#include "support/log.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// Rewriting a file gives it a new modification time, so a test that wants the same version must
// set the old time again afterwards. The stream closes on return, so size and time are settled
// when the caller asks for them.
void write_bytes(const fs::path& path, size_t size, char fill) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << std::string(size, fill);
}

std::string read_all(std::ifstream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder that is missing gives an empty list instead of an exception. Directory order is
// unspecified, so a caller expecting more than one entry has to sort.
std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) found.push_back(entry.path());
  return found;
}

class FileCacheTest : public ::testing::Test {
 protected:
  // The old sinks and level are saved before they are replaced, as TearDown puts them back. The
  // "%v" pattern drops time and level, so tests can compare whole lines, and the trace level lets
  // every message through.
  void SetUp() override {
    root_ = folder_.path();
    card_ = root_ / "card";
    app_cache_ = root_ / "cache" / "dev.tessary.test";
    fs::create_directories(card_);
    fs::create_directories(app_cache_);
    logger_ = log::target("tessary::file_cache");
    saved_sinks_ = logger_->sinks();
    saved_level_ = logger_->level();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_lines_);
    sink->set_pattern("%v");
    logger_->sinks() = {sink};
    logger_->set_level(spdlog::level::trace);
  }

  // The sink put in by SetUp writes to a stream that belongs to this fixture, so it must leave the
  // logger before the fixture is destroyed.
  void TearDown() override {
    logger_->sinks() = saved_sinks_;
    logger_->set_level(saved_level_);
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  // A failed open is reported but does not end the test; the empty string returned then fails the
  // caller's comparison too.
  std::string read_through_cache(const fs::path& file) {
    auto opened = open_through_file_cache(file, app_cache_);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().text());
    return opened ? read_all(*opened) : std::string();
  }

  // Empties the stream after reading it, so each check sees only what was logged since the last
  // one.
  std::string take_log() {
    std::string lines = log_lines_.str();
    log_lines_.str("");
    return lines;
  }

  // SetUp does not make this folder, so its absence after a read shows that no copy was tried.
  fs::path caches() const { return app_cache_ / "file_caches"; }

  tessary::testing::TempFolder folder_{"tessary-file-cache"};
  fs::path root_, card_, app_cache_;
  std::shared_ptr<spdlog::logger> logger_;
  std::vector<spdlog::sink_ptr> saved_sinks_;
  spdlog::level::level_enum saved_level_ = spdlog::level::debug;
  std::ostringstream log_lines_;
};

TEST_F(FileCacheTest, SmallFileIsReadFromTheCardEveryTime) {
  const fs::path file = card_ / "Assets" / "small.json";
  // One byte below the 1000 bytes at which the next test sees a copy made.
  write_bytes(file, 999, 's');
  EXPECT_EQ(read_through_cache(file), std::string(999, 's'));
  EXPECT_EQ(read_through_cache(file), std::string(999, 's'));
  EXPECT_FALSE(fs::exists(caches()));
  EXPECT_EQ(take_log(), "");
}

TEST_F(FileCacheTest, LargeFileIsCopiedOnceAndThenServedFromTheCopy) {
  const fs::path file = card_ / "Platforms" / "_images" / "gb.bin";
  write_bytes(file, 1000, 'a');
  // The name depends on path, time and size, so it has to be worked out before the file is
  // rewritten below.
  const fs::path copy = caches() / file_cache_name(file, fs::last_write_time(file), fs::file_size(file));

  EXPECT_EQ(read_through_cache(file), std::string(1000, 'a'));
  ASSERT_EQ(entries_of(caches()), std::vector<fs::path>{copy});
  EXPECT_EQ(fs::file_size(copy), 1000u);
  // Both lines come from one read: even the read that makes the copy is answered from the copy,
  // not from the card.
  EXPECT_EQ(take_log(), "Writing to Cache\nReturning cached file " + quoted_path(copy) + "\n");

  // Same version (same time), other bytes: the copy answers.
  const auto modified = fs::last_write_time(file);
  // Same length on purpose: with the time put back as well, the name stays the same. Getting 'a'
  // while the card holds 'b' proves that the card was not read.
  write_bytes(file, 1000, 'b');
  fs::last_write_time(file, modified);
  EXPECT_EQ(read_through_cache(file), std::string(1000, 'a'));
  EXPECT_EQ(entries_of(caches()).size(), 1u);
  EXPECT_EQ(take_log(), "Returning cached file " + quoted_path(copy) + "\n");
}

TEST_F(FileCacheTest, NewModificationTimeMakesASecondCopy) {
  const fs::path file = card_ / "a.bin";
  write_bytes(file, 2000, 'a');
  EXPECT_EQ(read_through_cache(file), std::string(2000, 'a'));
  const auto first = fs::last_write_time(file);

  write_bytes(file, 2000, 'b');
  // Two quick writes can get the same time from a coarse clock, so the second version is set ten
  // seconds later by hand.
  fs::last_write_time(file, first + std::chrono::seconds(10));
  EXPECT_EQ(read_through_cache(file), std::string(2000, 'b'));

  auto copies = entries_of(caches());
  std::sort(copies.begin(), copies.end());
  std::vector<fs::path> expected = {caches() / file_cache_name(file, first, fs::file_size(file)),
                                    caches() / file_cache_name(file, first + std::chrono::seconds(10), fs::file_size(file))};
  std::sort(expected.begin(), expected.end());
  // The older copy is still there: a new version adds a file and does not replace the one before
  // it.
  EXPECT_EQ(copies, expected);
}

TEST_F(FileCacheTest, ARewriteWithTheSameTimeButAnotherLengthIsNotServedStale) {
  const fs::path file = card_ / "a.bin";
  write_bytes(file, 2000, 'a');
  const auto time = fs::last_write_time(file);
  EXPECT_EQ(read_through_cache(file), std::string(2000, 'a'));
  // Only the size part of the name differs here, 2000 against 3000. A name made of path and time
  // alone would match the first copy and return 2000 bytes of 'a'.
  write_bytes(file, 3000, 'b');
  fs::last_write_time(file, time);
  EXPECT_EQ(read_through_cache(file), std::string(3000, 'b'));
}

TEST_F(FileCacheTest, MissingAppCacheFolderIsNotCreatedAndTheCardAnswers) {
  const fs::path file = card_ / "big.bin";
  write_bytes(file, 4096, 'c');
  fs::remove_all(app_cache_);
  // The second round shows that a failed folder creation is tried and reported again on the next
  // read, while the content still comes from the card.
  for (int read = 0; read < 2; ++read) {
    ::testing::internal::CaptureStdout();
    const std::string content = read_through_cache(file);
    std::fflush(stdout);
    // This message goes to standard output, not to the logger, and carries the path without the
    // quoting used in the log lines.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error creating " + caches().string() +
                                                          " as file cache No such file or directory (os error 2)\n");
    EXPECT_EQ(content, std::string(4096, 'c'));
  }
  EXPECT_FALSE(fs::exists(app_cache_));
}

TEST_F(FileCacheTest, MissingSourceGivesTheIoError) {
  // With no source there is nothing to fall back on, so the caller gets the error itself and not
  // an empty stream.
  auto opened = open_through_file_cache(card_ / "gone.bin", app_cache_);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().text(), "No such file or directory (os error 2)");
}

// Reads a 64 KiB file while the file-size limit cuts every copy short, then
// again without the limit; 0 when both reads behaved.
int read_with_copies_cut_short(const fs::path& file, const fs::path& app_cache, const fs::path& caches) {
  const std::string content(64 * 1024, 'r');
  // By default this signal ends the process. Once it is ignored, a write past the limit fails with
  // an error that the copying code can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit is lowered, to 4096 of the 65536 bytes needed. With the hard limit left
  // alone, the process may raise the soft one again without privileges.
  const rlimit cut{4096, limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &cut);
  auto first = open_through_file_cache(file, app_cache);
  // The reader must get all the bytes although the copy failed.
  if (!first || read_all(*first) != content) return 1;
  // A partial file left under the final name could be served as the whole file by a later read.
  if (!entries_of(caches).empty()) return 2;
  setrlimit(RLIMIT_FSIZE, &limit);
  auto second = open_through_file_cache(file, app_cache);
  if (!second || read_all(*second) != content) return 3;
  const auto copies = entries_of(caches);
  // With the limit lifted the same file is cached normally, so the earlier failure has no lasting
  // effect.
  if (copies.size() != 1 || fs::file_size(copies.front()) != content.size()) return 4;
  return 0;
}

TEST_F(FileCacheTest, CopyCutShortLeavesNothingThatCountsAsComplete) {
  const fs::path file = card_ / "rom.bin";
  write_bytes(file, 64 * 1024, 'r');
  // In a child, as the file-size limit is process-wide.
  EXPECT_EXIT(std::_Exit(read_with_copies_cut_short(file, app_cache_, caches())), ::testing::ExitedWithCode(0), "");
}

TEST(FileCacheName, NamesOneVersionOfOnePath) {
  const fs::file_time_type time{std::chrono::seconds(1'700'000'000)};
  const std::string name = file_cache_name("/card/Assets/gb/a.gb", time, 1000);
  ASSERT_TRUE(name.ends_with(".bin"));
  // Four is the length of ".bin"; what remains must be a plain decimal number.
  const std::string digits = name.substr(0, name.size() - 4);
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  // The round trip holds only for a number that fits the unsigned type and has no leading zeros.
  EXPECT_EQ(std::to_string(std::stoull(digits)), digits);

  EXPECT_EQ(file_cache_name("/card/Assets/gb/a.gb", time, 1000), name);
  EXPECT_EQ(file_cache_name("/card//Assets/gb/a.gb", time, 1000), name);
  EXPECT_NE(file_cache_name("/card/Assets/gb/a.gb", time + std::chrono::nanoseconds(1), 1000), name);
  EXPECT_NE(file_cache_name("/card/Assets/gb/a.gb", time, 1001), name);
  EXPECT_NE(file_cache_name("/card/Assets/gb/A.gb", time, 1000), name);
  // Only the slash has moved. Joined without separators, "gb" + "a.gb" and "g" + "ba.gb" both give
  // "gba.gb", so the name must depend on where components end.
  EXPECT_NE(file_cache_name("/card/Assets/g/ba.gb", time, 1000), name);
}

class ClearFileCacheTest : public FileCacheTest {};

TEST_F(ClearFileCacheTest, CommandClearsTheFolderThePathServiceNamesAndLeavesTheWebviewsOwn) {
  // The cache home is the parent of app_cache_, so that adding the app's identifier leads the path
  // service to app_cache_ itself. Both variables are set before the fake app is built.
  const tessary::testing::ScopedEnv cache_home("XDG_CACHE_HOME", app_cache_.parent_path().string());
  const tessary::testing::ScopedEnv data_home("XDG_DATA_HOME", (app_cache_.parent_path() / "data").string());
  platform::testing::FakeApp fake;  // identifier "dev.tessary.test"
  write_bytes(app_cache_ / "file_caches" / "1.bin", 1000, 'x');
  // The webview folders are asked of the path service. As the whole app cache folder goes, the
  // webview's cache survives only if it lies outside it.
  const fs::path webview_cache = fake.app->paths().webview_cache_dir().value();
  const fs::path webview_data = fake.app->paths().webview_data_dir().value();
  write_bytes(webview_cache / "WebKitCache" / "entry", 10, 'c');
  write_bytes(webview_data / "localstorage" / "entry", 10, 'd');

  CommandContext ctx;
  ctx.app = fake.context.get();
  const nlohmann::json no_args = nlohmann::json::object();
  auto reply = clear_file_cache(ctx, CommandArgs(no_args));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->is_null());
  EXPECT_FALSE(fs::exists(app_cache_));
  EXPECT_TRUE(fs::exists(webview_cache / "WebKitCache" / "entry")) << "the live webview keeps its cache";
  EXPECT_TRUE(fs::exists(webview_data / "localstorage" / "entry"));
}

// 0 when the removal is refused with the system's text and the file stays.
int clear_as_unprivileged(const fs::path& app_cache, const fs::path& kept) {
  // Group first: with gid 0 left, root's group bits would apply instead of others'.
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) return 1;
  // A child started by an ordinary user skips the switch above and is refused too, as the folder's
  // owner has no write permission either.
  auto reply = clear_file_cache_in(app_cache);
  if (reply) return 2;
  if (reply.error().text() != "Permission denied (os error 13)") return 3;
  return fs::exists(kept) ? 0 : 4;
}

TEST_F(ClearFileCacheTest, RemovesTheWholeAppCacheFolder) {
  write_bytes(app_cache_ / "file_caches" / "1.bin", 1000, 'x');
  // A file beside file_caches shows that clearing is not limited to the copies.
  write_bytes(app_cache_ / "hash_cache.bin", 2, '\0');
  auto reply = clear_file_cache_in(app_cache_);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->is_null());
  EXPECT_FALSE(fs::exists(app_cache_));
  EXPECT_TRUE(fs::exists(app_cache_.parent_path()));
}

TEST_F(ClearFileCacheTest, MissingFolderAnswersNull) {
  // Nothing to remove counts as success, so clearing twice in a row gives the same reply.
  fs::remove_all(app_cache_);
  auto reply = clear_file_cache_in(app_cache_);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->is_null());
}

TEST_F(ClearFileCacheTest, RemovalFailureAnswersTheErrorText) {
  const fs::path locked = app_cache_ / "file_caches";
  write_bytes(locked / "1.bin", 1000, 'x');
  // Deleting a file needs write permission on its folder, not on the file, so write is taken from
  // everyone here.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Opens the way for the child's user from app_cache_ up to and including root_. Without it the
  // child could be stopped at a parent folder, with the same error text but not for the reason
  // under test.
  for (fs::path folder = app_cache_; folder != root_.parent_path(); folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  // In a child that is not root, as root may remove anything.
  EXPECT_EXIT(std::_Exit(clear_as_unprivileged(app_cache_, locked / "1.bin")), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessary
