// The save commands and the folder walk on a large fixture card, each beside
// a reference doing the same work in the same run: list_saves_on_pocket
// against reading and CRC-ing the bytes in a tight loop (and a second listing
// against the first), backup_saves against `zip -r -6`, walkdir_list_files
// against `find -type f -name`.
#include <fcntl.h>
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
#include "app/command_context.h"
#include "app/hash_cache.h"
#include "bench/registry.h"
#include "commands/files.h"
#include "commands/saves.h"
#include "support/digest.h"
#include "support/log.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;
using bench::TempFolder;

constexpr int kSaves = 2000;
constexpr int kSaveFolders = 40;
constexpr size_t kSaveSize = size_t{128} << 10;
constexpr int kWalkFiles = 50000;
constexpr int kWalkFolders = 100;
constexpr int kRounds = 3;

// Save-like bytes: long runs of zeros with patterned data between them.
std::string make_save(size_t size, uint64_t seed) {
  std::string data(size, '\0');
  uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (size_t i = 0; i < size; ++i) {
    if ((i / 4096) % 4 == 3) continue;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    data[i] = static_cast<char>('A' + (state >> 60));
  }
  return data;
}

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
    const fs::path folder = fixture.card / "Assets/walk" / fmt::format("folder_{:03}", i % kWalkFolders);
    if (i < kWalkFolders) fs::create_directories(folder, error);
    if (error) return false;
    // Half the files have the extension looked for.
    const fs::path file = folder / fmt::format("file_{:05}.{}", i, i % 2 == 0 ? "ext" : "other");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    ::close(fd);
  }
  return true;
}

// The reference for a cold listing: every save read and CRC-ed, one after another.
bool crc_every_save(const std::vector<fs::path>& files, uint64_t& total) {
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
      crc = digest::crc32(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)), crc);
    }
    ::close(fd);
    total += crc;
  }
  return true;
}

void remove_contents(const fs::path& folder) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove_all(entry.path(), ignored);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// `limit` is the largest ratio that meets the target (`below`: the ratio must stay under it).
void print_pair(const char* what, double ours, const char* reference_name, double reference, double limit,
                bool below = false) {
  const double ratio = ours / reference;
  const bool met = below ? ratio < limit : ratio <= limit;
  std::printf("  %-44s %8.3f s\n", what, ours);
  std::printf("  %-44s %8.3f s\n", reference_name, reference);
  std::printf("  ratio %.3f (target %s %.2f) %s\n", ratio, below ? "<" : "<=", limit, met ? "ok" : "ABOVE TARGET");
}

int run() {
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
  auto call = [&](CommandContext& ctx, const char* name, const nlohmann::json& args) {
    const CommandArgs reader(args);
    return table.at(name)(ctx, reader);
  };

  // (a) list_saves_on_pocket.
  double cold = 1e9;
  double warm = 1e9;
  double crc_loop = 1e9;
  size_t listed = 0;
  for (int round = 0; round < kRounds; ++round) {
    CommandContext ctx;
    ctx.state = state;
    ctx.hash_cache = std::make_shared<SharedHashCache>();
    auto start = Clock::now();
    auto reply = call(ctx, "list_saves_on_pocket", nlohmann::json::object());
    cold = std::min(cold, seconds_since(start));
    if (!reply) {
      std::printf("  list_saves_on_pocket failed: %s\n", reply.error().text().c_str());
      return 1;
    }
    listed = reply->size();

    start = Clock::now();
    auto again = call(ctx, "list_saves_on_pocket", nlohmann::json::object());
    warm = std::min(warm, seconds_since(start));
    if (!again || *again != *reply) {
      std::printf("  the second listing answered differently\n");
      return 1;
    }

    start = Clock::now();
    if (!crc_every_save(fixture.save_files, checksum_total)) return 1;
    crc_loop = std::min(crc_loop, seconds_since(start));
  }
  std::printf("  %d saves of 128 KiB in %d folders, %zu listed, best of %d\n", kSaves, kSaveFolders, listed, kRounds);
  print_pair("list_saves_on_pocket, empty hash cache", cold, "read + CRC-32 of every save, tight loop", crc_loop, 1.5);
  print_pair("list_saves_on_pocket, hash cache full", warm, "list_saves_on_pocket, empty hash cache", cold, 0.10, true);

  // (b) backup_saves.
  double backup = 1e9;
  double zip_tool = 1e9;
  uintmax_t backup_size = 0;
  uintmax_t zip_size = 0;
  const fs::path zip_out = folder.path() / "reference.zip";
  const std::string zip_command =
      "cd " + quoted(fixture.card / "Saves") + " && zip -q -r -6 " + quoted(zip_out) + " . > /dev/null";
  const nlohmann::json backup_args = {
      {"savePaths", fixture.save_paths}, {"zipPath", fixture.backups.string()}, {"maxCount", 10}};
  for (int round = 0; round < kRounds; ++round) {
    remove_contents(fixture.backups);
    CommandContext ctx;
    ctx.state = state;
    ctx.hash_cache = std::make_shared<SharedHashCache>();
    auto start = Clock::now();
    auto reply = call(ctx, "backup_saves", backup_args);
    backup = std::min(backup, seconds_since(start));
    if (!reply) {
      std::printf("  backup_saves failed: %s\n", reply.error().text().c_str());
      return 1;
    }
    for (const auto& entry : fs::directory_iterator(fixture.backups)) backup_size = entry.file_size();

    std::error_code ignored;
    fs::remove(zip_out, ignored);
    start = Clock::now();
    if (std::system(zip_command.c_str()) != 0) {
      std::printf("  zip failed\n");
      return 1;
    }
    zip_tool = std::min(zip_tool, seconds_since(start));
    zip_size = fs::file_size(zip_out, ignored);
  }
  std::printf("  backup of the %d saves: %ju bytes; zip -r -6: %ju bytes; best of %d\n", kSaves, backup_size, zip_size,
              kRounds);
  print_pair("backup_saves", backup, "zip -q -r -6", zip_tool, 1.3);

  // (c) walkdir_list_files.
  double walk = 1e9;
  double find_tool = 1e9;
  size_t found = 0;
  const std::string find_command = "find " + quoted(fixture.card / "Assets/walk") + " -type f -name '*.ext' > /dev/null";
  const nlohmann::json walk_args = {{"path", "Assets/walk"}, {"extensions", {".ext"}}};
  for (int round = 0; round < kRounds; ++round) {
    CommandContext ctx;
    ctx.state = state;
    ctx.hash_cache = std::make_shared<SharedHashCache>();
    auto start = Clock::now();
    auto reply = call(ctx, "walkdir_list_files", walk_args);
    walk = std::min(walk, seconds_since(start));
    if (!reply) {
      std::printf("  walkdir_list_files failed: %s\n", reply.error().text().c_str());
      return 1;
    }
    found = reply->size();

    start = Clock::now();
    if (std::system(find_command.c_str()) != 0) {
      std::printf("  find failed\n");
      return 1;
    }
    find_tool = std::min(find_tool, seconds_since(start));
  }
  std::printf("  %d files in %d folders, %zu with the extension listed, best of %d\n", kWalkFiles, kWalkFolders, found,
              kRounds);
  print_pair("walkdir_list_files", walk, "find -type f -name '*.ext'", find_tool, 2.0);

  const bool complete = listed == static_cast<size_t>(kSaves) && found == static_cast<size_t>(kWalkFiles / 2);
  if (!complete) std::printf("  unexpected counts\n");
  return complete ? 0 : 1;
}

static bench::Register registration("saves", run);

}  // namespace
}  // namespace tessary
