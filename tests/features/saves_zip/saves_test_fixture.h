#pragma once

// A fixture card with saves in nested folders, a backup folder beside it and
// a private temporary folder (TMPDIR) for the extractions, all in one
// temporary folder; the save commands bound into a table.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/saves.h"
#include "fakes/card_commands.h"
#include "fakes/temp_folder.h"
#include "support/zip_writer.h"

namespace tessary::testing {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// Even seconds: zip entry times keep two-second steps.
constexpr int64_t kTopTime = 1700000000;
constexpr int64_t kGameTime = 1700000100;
constexpr int64_t kAdvanceTime = 1700000200;

inline uint32_t crc_of(const std::string& content) {
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
}

inline ojson entry_json(int64_t last_modified, const std::string& content, const std::string& filename) {
  ojson entry;
  entry["last_modified"] = last_modified;
  entry["crc32"] = crc_of(content);
  entry["filename"] = filename;
  return entry;
}

inline void set_mtime(const fs::path& path, int64_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat failed");
}

class SavesTest : public CardCommandsTest {
 protected:
  SavesTest() : CardCommandsTest("saves_test"), tmpdir_env("TMPDIR", (base / "tmp").string()) {
    backups = base / "backups";
    tmp = base / "tmp";
    fs::create_directories(backups);
    fs::create_directories(tmp);
    write("card/Analogue_Pocket.json", R"({"name":"card"})");
    write("card/Cores/a.b/core.json", R"({"core":{}})");
    write("card/Saves/top.sav", "top", kTopTime);
    write("card/Saves/GB/Game.sav", "game-boy", kGameTime);
    write("card/Saves/GBA/deep/Adv.sav", "advance", kAdvanceTime);
    fs::create_symlink(card / "Saves/top.sav", card / "Saves/link.sav");
    bind_save_commands(table);
  }

  // Paths relative to the temporary folder.
  void write(const std::string& relative, const std::string& content, std::optional<int64_t> mtime = {}) {
    const fs::path path = base / relative;
    write_file(path, content);
    if (mtime) set_mtime(path, *mtime);
  }
  static std::string read_path(const fs::path& path) { return read_file(path); }

  // Every entry under a folder with its content, to show that nothing was
  // lost, changed or added there.
  static std::map<std::string, std::string> snapshot(const fs::path& folder) { return snapshot_of(folder); }

  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A zip in the backup folder with these file entries, each stamped `time`.
  fs::path make_zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                    int64_t time = kGameTime) {
    const fs::path path = backups / name;
    auto writer = zip::ZipWriter::create(path);
    EXPECT_TRUE(writer.has_value());
    const zip::EntryAttributes attributes{0755, *zip::DosDateTime::from_unix_seconds(time)};
    for (const auto& [entry, content] : files) EXPECT_TRUE(writer->add_bytes(entry, content, attributes).has_value());
    EXPECT_TRUE(writer->finish().has_value());
    return path;
  }

  ScopedEnv tmpdir_env;
  fs::path backups;
  fs::path tmp;
};

// Makes the central directory claim `size` bytes for the entry at `index`, as
// a hostile archive would; the data stays as it was.
inline void declare_entry_size(const fs::path& zip, size_t index, uint32_t size) {
  std::string bytes = read_file(zip);
  size_t at = 0;
  for (size_t seen = 0;; ++seen, at += 4) {
    at = bytes.find(std::string("PK\x01\x02", 4), at);
    if (at == std::string::npos) throw std::runtime_error("no such entry");
    if (seen == index) break;
  }
  for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = static_cast<char>(size >> (8 * i));
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs `work` in a child that may not write files larger than `limit` bytes
// (the limit is process-wide); the child's exit code is what `work` gives.
template <class Work>
int under_file_size_limit(rlim_t limit, Work work) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit cut{limit, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &cut);
  return work();
}

// Sorted by filename: walk order follows the file system.
inline ojson by_filename(ojson entries) {
  std::sort(entries.begin(), entries.end(),
            [](const ojson& a, const ojson& b) { return a["filename"].get<std::string>() < b["filename"].get<std::string>(); });
  return entries;
}

}  // namespace tessary::testing
