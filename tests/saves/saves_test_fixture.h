/*
 * The constructor builds the folders, and TMPDIR is redirected for as long as the fixture lives;
 * the destructor deletes everything. Tests prepare files with write and make_zip, run a command by
 * name through ok or error, and compare the reply with entry_json, which computes the checksum
 * from the same content. Modification times are set explicitly so that replies are predictable.
 */
#pragma once

// A fixture card with saves in nested folders, a backup folder beside it and
// a private temporary folder (TMPDIR) for the extractions, all in one
// temporary folder; the save commands bound into a table.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_context.h"
#include "app/hash_cache.h"
#include "commands/saves.h"
#include "support/zip_writer.h"

namespace tessary::testing {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// Even seconds: zip entry times keep two-second steps.
constexpr int64_t kTopTime = 1700000000;
// Different from the other two times, so that a reply mixing up the files' times is noticed.
constexpr int64_t kGameTime = 1700000100;
constexpr int64_t kAdvanceTime = 1700000200;

// Sets an environment variable for the lifetime of the object and then puts the former state back.
// The environment belongs to the whole process, so other threads see the change as well.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied into a string before setenv runs, because the pointer from getenv may no longer hold
    // the old value afterwards.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // No stored value means the variable did not exist. It is then removed, which differs from
    // setting it to an empty text.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Holds the pointer, not a copy, so the name must outlive the object; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

inline fs::path make_base() {
  std::string pattern = (fs::temp_directory_path() / "saves_test.XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern must be writable, and afterwards it holds the
  // name of the folder that was made.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

inline uint32_t crc_of(const std::string& content) {
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
}

// The ordered type keeps the keys in the order of these assignments, which matters wherever dumps
// are compared.
inline ojson entry_json(int64_t last_modified, const std::string& content, const std::string& filename) {
  ojson entry;
  entry["last_modified"] = last_modified;
  entry["crc32"] = crc_of(content);
  entry["filename"] = filename;
  return entry;
}

inline void set_mtime(const fs::path& path, int64_t seconds) {
  // The first slot is the access time, left alone by UTIME_OMIT; the second is the modification
  // time.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  // NOFOLLOW stamps a link itself and not the file it points to.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat failed");
}

class SavesTest : public ::testing::Test {
 protected:
  // make_base asks for the system's temporary folder, which depends on TMPDIR, so it has to run
  // before tmpdir_env redirects the variable to a folder inside the new one.
  SavesTest() : base(make_base()), tmpdir_env("TMPDIR", (base / "tmp").string()) {
    card = base / "card";
    backups = base / "backups";
    tmp = base / "tmp";
    fs::create_directories(backups);
    fs::create_directories(tmp);
    write("card/Analogue_Pocket.json", R"({"name":"card"})");
    write("card/Cores/a.b/core.json", R"({"core":{}})");
    write("card/Saves/top.sav", "top", kTopTime);
    write("card/Saves/GB/Game.sav", "game-boy", kGameTime);
    write("card/Saves/GBA/deep/Adv.sav", "advance", kAdvanceTime);
    // A link to a save that is listed already, so that a walk following links would report the
    // same content twice.
    fs::create_symlink(card / "Saves/top.sav", card / "Saves/link.sav");
    *state->pocket_path.write() = card;
    ctx.state = state;
    ctx.hash_cache = hash_cache;
    ctx.window_label = "main";
    bind_save_commands(table);
  }
  ~SavesTest() override {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code error;
    fs::remove_all(base, error);
  }

  CommandReply call(const std::string& name, const nlohmann::json& args) {
    const CommandArgs reader(args);
    // at throws for a name that was not bound, so a misspelled command fails the test.
    return table.at(name)(ctx, reader);
  }
  ojson ok(const std::string& name, const nlohmann::json& args) {
    // Uses EXPECT because ASSERT cannot return a value; after a failure the test goes on with a
    // null reply.
    auto reply = call(name, args);
    EXPECT_TRUE(reply.has_value()) << name << " " << args.dump() << ": " << (reply ? "" : reply.error().text());
    return reply ? *reply : ojson();
  }
  std::string error(const std::string& name, const nlohmann::json& args) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply.has_value()) << name << " " << args.dump() << " answered " << (reply ? reply->dump() : "");
    // Gives an empty string when the command succeeded, on top of the failure already recorded.
    return reply ? std::string() : reply.error().text();
  }

  // Paths relative to the temporary folder.
  void write(const std::string& relative, const std::string& content, std::optional<int64_t> mtime = {}) {
    const fs::path path = base / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement. Were it still open, a later
    // flush would overwrite the time that set_mtime sets next.
    std::ofstream(path, std::ios::binary) << content;
    if (mtime) set_mtime(path, *mtime);
  }
  std::string read(const std::string& relative) const { return read_path(base / relative); }
  static std::string read_path(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // Every entry under a folder with its content, to show that nothing was
  // lost, changed or added there.
  static std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = fs::relative(entry.path(), folder).string();
      // Links are tested first because is_directory follows them: a link to a folder would
      // otherwise be recorded as a folder and its target lost.
      if (entry.is_symlink()) {
        entries[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        entries[name] = "<dir>";
      } else {
        entries[name] = read_path(entry.path());
      }
    }
    return entries;
  }

  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A zip in the backup folder with these file entries, each stamped `time`.
  fs::path make_zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                    int64_t time = kGameTime) {
    const fs::path path = backups / name;
    auto writer = zip::ZipWriter::create(path);
    EXPECT_TRUE(writer.has_value());
    // The time is stored as a DOS date, which starts in 1980 and has two-second steps. An odd
    // second would not come back unchanged, and the conversion has to succeed since its result is
    // used directly.
    const zip::EntryAttributes attributes{0755, *zip::DosDateTime::from_unix_seconds(time)};
    for (const auto& [entry, content] : files) EXPECT_TRUE(writer->add_bytes(entry, content, attributes).has_value());
    EXPECT_TRUE(writer->finish().has_value());
    return path;
  }

  // This order is the order of construction: base must stand before tmpdir_env, whose value is
  // built from it.
  fs::path base;
  ScopedEnv tmpdir_env;
  fs::path card;
  fs::path backups;
  fs::path tmp;
  std::shared_ptr<TessaryState> state = std::make_shared<TessaryState>();
  std::shared_ptr<SharedHashCache> hash_cache = std::make_shared<SharedHashCache>();
  CommandContext ctx;
  std::map<std::string, CommandBody> table;
};

// Sorted by filename: walk order follows the file system.
inline ojson by_filename(ojson entries) {
  // Works on its own copy, so the caller's array keeps its order.
  std::sort(entries.begin(), entries.end(),
            [](const ojson& a, const ojson& b) { return a["filename"].get<std::string>() < b["filename"].get<std::string>(); });
  return entries;
}

}  // namespace tessary::testing
