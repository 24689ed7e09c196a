/*
 * Checks the layout of a log line, the level given to each target, and where logged lines end up.
 * The tests that write use a fixture that gives each of them a fresh folder and resets the log
 * afterwards, because configure and set_page_sink change state that outlives a test. They
 * configure first, then log through a named target, then read the file back.
 */
#include "support/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "fakes/temp_folder.h"

namespace tessary::log {
namespace {

namespace fs = std::filesystem;
using tessary::testing::read_file;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ / "logs" / "Tessary.log";
  }
  // The sink set by a test may hold references to that test's local variables, so it has to go
  // before anything else logs.
  void TearDown() override {
    set_page_sink(nullptr);
    configure({});
  }

  // Must stay declared before dir_, whose initializer calls folder_.path(); members are built in
  // the order of declaration.
  tessary::testing::TempFolder folder_{"tessary-log"};
  // Not made yet: the log makes its folders.
  fs::path dir_ = folder_.path() / "data";
  fs::path file_;
};

TEST(LogLine, HasUtcDateTimeTargetAndUpperCaseLevel) {
  using namespace std::chrono;
  // The 900 milliseconds show that the time is cut, not rounded: 09:05:07.900 is printed as
  // 09:05:07.
  const auto when = sys_days{year{2024} / May / 1} + hours{9} + minutes{5} + seconds{7} + milliseconds{900};
  const std::vector<std::pair<spdlog::level::level_enum, const char*>> levels = {
      {spdlog::level::err, "ERROR"}, {spdlog::level::warn, "WARN"},   {spdlog::level::info, "INFO"},
      {spdlog::level::debug, "DEBUG"}, {spdlog::level::trace, "TRACE"}};
  for (const auto& [level, name] : levels) {
    EXPECT_EQ(format_line("tessary::commands::files", level, "Command: list_files - Saves", when),
              std::string("[2024-05-01][09:05:07][tessary::commands::files][") + name + "] Command: list_files - Saves");
  }
}

TEST(LogLevels, DebugForOurTargetsAndInfoForTheHttpMachinery) {
  EXPECT_EQ(level_for("tessary"), spdlog::level::debug);
  EXPECT_EQ(level_for("tessary::checks"), spdlog::level::debug);
  EXPECT_EQ(level_for("http_client"), spdlog::level::info);
  EXPECT_EQ(level_for("curl"), spdlog::level::info);
}

TEST_F(LogTest, WritesTheFileAndThePageButNotTrace) {
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> page;
  configure({.file = file_, .standard_output = false});
  set_page_sink([&](const std::string& line, int level) {
    std::lock_guard lock(mutex);
    page.emplace_back(line, level);
  });
  auto logger = target("tessary::log_test_a");
  logger->trace("hidden");
  logger->debug("Command: stop_job");
  logger->error("broken");

  // Read straight after logging with no flush in between, so each line must already have reached
  // the file.
  const std::string text = read_file(file_);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  // Lines in the file end with a newline; those handed to the page do not, as the ends_with check
  // below shows.
  EXPECT_NE(text.find("[tessary::log_test_a][DEBUG] Command: stop_job\n"), std::string::npos);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_TRUE(page[0].first.ends_with("[tessary::log_test_a][DEBUG] Command: stop_job"));
  // The page receives levels as numbers: 2 for debug and 5 for error.
  EXPECT_EQ(page[0].second, 2);
  EXPECT_EQ(page[1].second, 5);
}

TEST_F(LogTest, BeginsANewFileBeforePassingFortyThousandBytes) {
  configure({.file = file_, .standard_output = false});
  auto logger = target("tessary::log_test_b");
  // With the date, time, target and level in front and the newline behind, a line takes 150 bytes.
  // 600 lines make 90,000 bytes, so the limit is reached more than once; 266 lines (39,900 bytes)
  // fit in one file.
  const std::string message(99, 'x');
  for (int i = 0; i < 600; ++i) logger->info("{}", message);
  const auto size = fs::file_size(file_);
  EXPECT_LE(size, 40'000u);
  EXPECT_GT(size, 0u);
}

TEST_F(LogTest, AFullFileFoundAtStartIsBegunAnew) {
  fs::create_directories(file_.parent_path());
  // The unnamed stream closes at the end of this statement, so all 40,000 bytes are on disk before
  // configure looks at the file. It does not create folders, hence the line above.
  std::ofstream(file_) << std::string(40'000, '#');
  configure({.file = file_, .standard_output = false});
  target("tessary::log_test_c")->info("fresh");
  const std::string text = read_file(file_);
  EXPECT_EQ(text.find('#'), std::string::npos);
  EXPECT_NE(text.find("fresh"), std::string::npos);
}

}  // namespace
}  // namespace tessary::log
