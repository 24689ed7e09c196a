// The save commands and the folder walk on a large fixture card, each beside
// a reference doing the same work in the same run: list_saves_on_pocket
// against reading and CRC-ing the bytes in a tight loop (and a second listing
// against the first), backup_saves against `zip -r -6`, walkdir_list_files in
// a process of its own against `find -type f -name`, the same way. Every
// figure is the median of several rounds that alternate the two sides.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/bench_util.h"
#include "bench/registry.h"
#include "commands/command_context.h"
#include "commands/files.h"
#include "commands/saves.h"
#include "services/hash_cache.h"
#include "support/digest.h"
#include "support/log.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;
using bench::TempFolder;

// Builds a card with saves and a large folder tree in a temporary folder, then runs three
// comparisons on it in turn: listing the saves, backing them up and walking the tree. The first
// two call the commands in this process through the table filled by the bind functions; the walk
// is timed as a separate program, like find. Rounds alternate our side with the reference, so a
// slow spell of the machine tends to hit both, and print_pair turns the medians into a ratio with
// a verdict. The return value depends on the calls succeeding and on the counts found, not on the
// verdicts.
constexpr int kSaves = 2000;
constexpr int kSaveFolders = 40;
constexpr size_t kSaveSize = size_t{128} << 10;
constexpr int kWalkFiles = 100000;
constexpr int kWalkFolders = 100;
constexpr int kRounds = 5;
constexpr int kWalkRounds = 9;

// Save-like bytes: long runs of zeros with patterned data between them.
std::string make_save(size_t size, uint64_t seed) {
  std::string data(size, '\0');
  // Seed 0 becomes state 1; a zero state would stay zero through the shifts and fill the save with
  // a single letter.
  uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (size_t i = 0; i < size; ++i) {
    // Leaves the fourth 4 KiB block of each 16 KiB at zero, so bytes 12288 to 16383 are the first
    // such run. A 128 KiB save has 32 blocks, 8 of them zero. The generator does not advance over
    // skipped bytes.
    if ((i / 4096) % 4 == 3) continue;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top four bits give 0 to 15, hence the letters A to P.
    data[i] = static_cast<char>('A' + (state >> 60));
  }
  return data;
}

// The two lists run in parallel: the same index means the same save, once as the relative name
// that backup_saves is given and once as the full path that the CRC loop opens. The backups lie
// beside the card, not in it, so they do not change what the commands find there.
struct Fixture {
  fs::path card;
  fs::path backups;
  std::vector<std::string> save_paths;  // relative to card/Saves
  std::vector<fs::path> save_files;
};

bool make_fixture(const fs::path& base, Fixture& fixture) {
  fixture.card = base / "card";
  fixture.backups = base / "backups";
  std::error_code error;
  fs::create_directories(fixture.backups, error);
  if (error) return false;
  std::ofstream(fixture.card / "Analogue_Pocket.json") << "{}";
  for (int i = 0; i < kSaves; ++i) {
    // The remainder spreads the saves evenly, 50 to a folder: save 1234 becomes
    // system_34/game_1234.sav.
    const std::string relative = fmt::format("system_{:02}/game_{:04}.sav", i % kSaveFolders, i);
    const fs::path file = fixture.card / "Saves" / relative;
    fs::create_directories(file.parent_path(), error);
    if (error) return false;
    std::ofstream out(file, std::ios::binary);
    out << make_save(kSaveSize, static_cast<uint64_t>(i));
    if (!out) return false;
    fixture.save_paths.push_back(relative);
    fixture.save_files.push_back(file);
  }
  for (int i = 0; i < kWalkFiles; ++i) {
    // The first 100 files fall into 100 different folders, so creating folders during those passes
    // is enough for all the later ones. As 100 is even, a file's number and its folder's number
    // are both even or both odd: the even folders hold just .ext files and the odd ones just
    // .other files, 1000 in each.
    const fs::path folder = fixture.card / "Assets/walk" / fmt::format("folder_{:03}", i % kWalkFolders);
    if (i < kWalkFolders) fs::create_directories(folder, error);
    if (error) return false;
    // Half the files have the extension looked for.
    const fs::path file = folder / fmt::format("file_{:05}.{}", i, i % 2 == 0 ? "ext" : "other");
    // An empty file will do, since the walk selects by name.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    ::close(fd);
  }
  return true;
}

// The reference for a cold listing: every save read and CRC-ed, one after another.
bool crc_every_save(const std::vector<fs::path>& files, uint64_t& total) {
  // As large as a save, so one read can take a whole file and the next one returns 0 for its end.
  // It is allocated once for all the files.
  std::vector<uint8_t> buffer(kSaveSize);
  total = 0;
  for (const auto& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint32_t crc = 0;
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got < 0) {
        ::close(fd);
        return false;
      }
      if (got == 0) break;
      // Feeding the previous value back in makes the result independent of how the reads split the
      // file.
      crc = digest::crc32(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)), crc);
    }
    ::close(fd);
    // Handing the sum to the caller keeps the checksums in use. 2000 values of 32 bits cannot
    // overflow 64 bits.
    total += crc;
  }
  return true;
}

// Keeps the folder itself. A folder that cannot be opened is treated as empty, and an entry that
// cannot be removed is passed over.
void remove_contents(const fs::path& folder) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove_all(entry.path(), ignored);
}

// Protects spaces and the like from the shell; the path itself must not contain a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The verdict is on the ratio, not on the seconds: 3 s beside a reference of 2 s gives 1.5x, which
// still meets a limit of 1.5 under the default AtMost.
void print_pair(const char* what, double ours, const char* reference_name, double reference, double limit,
                bench::Goal goal = bench::Goal::AtMost) {
  std::printf("  %-52s %9.3f s\n", what, ours);
  std::printf("  %-52s %9.3f s\n", reference_name, reference);
  bench::judge(std::string(what) + " / reference", ours / reference, goal, limit, "x");
}

// Seconds for a whole process with its output thrown away, or a negative value when it failed.
double timed_process(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes its listing to /dev/null, so neither side is slowed by a terminal and the
  // listings do not mix with the figures.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  // Looks the program up in PATH, which lets the reference be named simply find. Failure comes
  // back as the return value, not through errno.
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The actions are no longer needed once the spawn has returned, and releasing them before the
  // check covers the failure path too.
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  const double seconds = seconds_since(start);
  // Death by a signal and a non-zero exit status both give -1, so a run that broke off early is
  // not taken for a fast one.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

int run() {
  // Checked before 2000 saves and 100000 small files are created for nothing.
  if (std::system("command -v zip > /dev/null && command -v find > /dev/null") != 0) {
    std::printf("  zip or find is missing (Debian packages zip, findutils)\n");
    return 1;
  }
  TempFolder folder;
  Fixture fixture;
  if (folder.path().empty() || !make_fixture(folder.path(), fixture)) {
    std::printf("  cannot build the fixture card\n");
    return 1;
  }
  log::configure({.file = {}, .standard_output = false});

  // One read of everything, so every side starts from the page cache.
  uint64_t checksum_total = 0;
  if (!crc_every_save(fixture.save_files, checksum_total)) {
    std::printf("  cannot read the saves\n");
    return 1;
  }

  auto state = std::make_shared<TessaryState>();
  *state->pocket_path.write() = fixture.card;
  std::map<std::string, CommandBody> table;
  bind_save_commands(table);
  bind_file_commands(table);
  // Wraps the arguments anew for each call. The name must be one that the two bind functions
  // entered, as at throws for an unknown key.
  auto call = [&](CommandContext& ctx, const char* name, const nlohmann::json& args) {
    const CommandArgs reader(args);
    return table.at(name)(ctx, reader);
  };

  // (a) list_saves_on_pocket.
  bench::let_files_settle();
  std::vector<double> cold_runs;
  std::vector<double> warm_runs;
  std::vector<double> loop_runs;
  size_t listed = 0;
  for (int round = 0; round < kRounds; ++round) {
    CommandContext ctx;
    ctx.state = state;
    // The empty cache makes the first listing of the round cold; the second reuses this context
    // and so finds the hashes already there.
    ctx.hash_cache = std::make_shared<SharedHashCache>();
    auto start = Clock::now();
    auto reply = call(ctx, "list_saves_on_pocket", nlohmann::json::object());
    cold_runs.push_back(seconds_since(start));
    if (!reply) {
      std::printf("  list_saves_on_pocket failed: %s\n", reply.error().text().c_str());
      return 1;
    }
    listed = reply->size();

    start = Clock::now();
    auto again = call(ctx, "list_saves_on_pocket", nlohmann::json::object());
    warm_runs.push_back(seconds_since(start));
    // Compared after the clock has stopped; a cached listing has to equal the cold one to count.
    if (!again || *again != *reply) {
      std::printf("  the second listing answered differently\n");
      return 1;
    }

    start = Clock::now();
    // Goes through the same 2000 * 128 KiB = 250 MiB that the cold listing covers.
    if (!crc_every_save(fixture.save_files, checksum_total)) return 1;
    loop_runs.push_back(seconds_since(start));
  }
  const double cold = bench::median(cold_runs);
  std::printf("  %d saves of 128 KiB in %d folders, %zu listed, medians of %d\n", kSaves, kSaveFolders, listed, kRounds);
  print_pair("list_saves_on_pocket, empty hash cache", cold, "read + CRC-32 of every save, tight loop",
             bench::median(loop_runs), 1.5);
  // The cold median, judged just above, now serves as the reference, and the strict Below demands
  // less than a tenth of it.
  print_pair("list_saves_on_pocket, hash cache full", bench::median(warm_runs), "list_saves_on_pocket, empty hash cache",
             cold, 0.10, bench::Goal::Below);

  // (b) backup_saves.
  std::vector<double> backup_runs;
  std::vector<double> zip_runs;
  uintmax_t backup_size = 0;
  uintmax_t zip_size = 0;
  // Lies outside both the Saves folder and the backups folder, so zip does not pack its own output
  // and emptying the backups leaves it alone.
  const fs::path zip_out = folder.path() / "reference.zip";
  const std::string zip_command =
      "cd " + quoted(fixture.card / "Saves") + " && zip -q -r -6 " + quoted(zip_out) + " . > /dev/null";
  const nlohmann::json backup_args = {
      {"savePaths", fixture.save_paths}, {"zipPath", fixture.backups.string()}, {"maxCount", 10}};
  for (int round = 0; round < kRounds; ++round) {
    // Each round starts from an empty folder, so older backups cannot affect the timing and the
    // loop below that reads the size meets this round's file.
    remove_contents(fixture.backups);
    CommandContext ctx;
    ctx.state = state;
    ctx.hash_cache = std::make_shared<SharedHashCache>();
    auto start = Clock::now();
    auto reply = call(ctx, "backup_saves", backup_args);
    backup_runs.push_back(seconds_since(start));
    if (!reply) {
      std::printf("  backup_saves failed: %s\n", reply.error().text().c_str());
      return 1;
    }
    for (const auto& entry : fs::directory_iterator(fixture.backups)) backup_size = entry.file_size();

    std::error_code ignored;
    // zip would update an existing archive instead of writing a new one, which is different work.
    // The removal stays outside the timed span.
    fs::remove(zip_out, ignored);
    start = Clock::now();
    if (std::system(zip_command.c_str()) != 0) {
      std::printf("  zip failed\n");
      return 1;
    }
    zip_runs.push_back(seconds_since(start));
    // The size, like that of the backup, is overwritten each round, so the last round's is
    // printed. It lets a reader see whether a time was bought with weaker compression.
    zip_size = fs::file_size(zip_out, ignored);
  }
  std::printf("  backup of the %d saves: %ju bytes; zip -r -6: %ju bytes; medians of %d\n", kSaves, backup_size,
              zip_size, kRounds);
  print_pair("backup_saves", bench::median(backup_runs), "zip -q -r -6", bench::median(zip_runs), 1.3);

  // (c) walkdir_list_files, as a whole process like find, both after a warm-up run.
  const std::string walk_root = (fixture.card / "Assets/walk").string();
  const std::vector<std::string> ours_argv = {WALKDIR_ONCE, walk_root, ".ext"};
  const std::vector<std::string> find_argv = {"find", walk_root, "-type", "f", "-name", "*.ext"};
  std::vector<double> walk_runs;
  std::vector<double> find_runs;
  size_t found = 0;
  // The warm-up run also shows whether both programs work at all, before any time is recorded.
  if (timed_process(ours_argv) < 0 || timed_process(find_argv) < 0) {
    std::printf("  walkdir-once or find failed\n");
    return 1;
  }
  for (int round = 0; round < kWalkRounds; ++round) {
    walk_runs.push_back(timed_process(ours_argv));
    find_runs.push_back(timed_process(find_argv));
  }
  {
    CommandContext ctx;
    ctx.state = state;
    // The timed processes throw their listings away, so the matches are counted here by an untimed
    // call of the command. A failed call counts as 0 and is caught by the check at the end.
    auto reply = call(ctx, "walkdir_list_files", {{"path", "Assets/walk"}, {"extensions", {".ext"}}});
    found = reply ? reply->size() : 0;
  }
  std::printf("  %d files in %d folders, %zu with the ending listed, whole processes, medians of %d\n", kWalkFiles,
              kWalkFolders, found, kWalkRounds);
  print_pair("walkdir_list_files (own process)", bench::median(walk_runs), "find -type f -name '*.ext'",
             bench::median(find_runs), 1.2);

  // Expects all 2000 saves and 100000 / 2 = 50000 matching files; a fast listing that left some
  // out must not pass.
  const bool complete = listed == static_cast<size_t>(kSaves) && found == static_cast<size_t>(kWalkFiles / 2);
  if (!complete) std::printf("  unexpected counts\n");
  return complete ? 0 : 1;
}

static bench::Register registration("saves", run);

}  // namespace
}  // namespace tessary
