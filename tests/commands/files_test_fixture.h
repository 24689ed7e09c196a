#pragma once

// A fixture card in a temporary folder, with a folder "outside" beside it,
// and the file commands bound into a table.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/command_context.h"
#include "app/hash_cache.h"
#include "commands/files.h"

namespace tessary::testing {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    std::string pattern = (fs::temp_directory_path() / "files_test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base = pattern;
    card = base / "card";
    outside = base / "outside";
    write("card/Analogue_Pocket.json", R"({"name":"card"})");
    write("card/Assets/gb/common/a.pal", "palette");
    write("card/Cores/a.b/core.json", R"({"core":{}})");
    write("card/Saves/gb/x.sav", "save-x");
    write("outside/secret.txt", "secret");
    *state->pocket_path.write() = card;
    ctx.state = state;
    ctx.hash_cache = hash_cache;
    ctx.window_label = "main";
    bind_file_commands(table);
  }
  ~FilesTest() override {
    std::error_code error;
    fs::remove_all(base, error);
  }

  CommandReply call(const std::string& name, const nlohmann::json& args) {
    const CommandArgs reader(args);
    return table.at(name)(ctx, reader);
  }
  ojson ok(const std::string& name, const nlohmann::json& args) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.has_value()) << name << " " << args.dump() << ": " << (reply ? "" : reply.error().text());
    return reply ? *reply : ojson();
  }
  std::string error(const std::string& name, const nlohmann::json& args) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply.has_value()) << name << " " << args.dump() << " answered " << (reply ? reply->dump() : "");
    return reply ? std::string() : reply.error().text();
  }

  // Paths relative to the temporary folder.
  void write(const std::string& relative, const std::string& content) {
    const fs::path path = base / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(base / relative, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  bool present(const std::string& relative) const {
    std::error_code error;
    return fs::exists(fs::symlink_status(base / relative, error));
  }

  // Every entry under the temporary folder with its content, to show that
  // nothing was lost, changed or added.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      const std::string name = fs::relative(entry.path(), base).string();
      if (entry.is_symlink()) {
        entries[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        entries[name] = "<dir>";
      } else {
        entries[name] = read(name);
      }
    }
    return entries;
  }

  fs::path base;
  fs::path card;
  fs::path outside;
  std::shared_ptr<TessaryState> state = std::make_shared<TessaryState>();
  std::shared_ptr<SharedHashCache> hash_cache = std::make_shared<SharedHashCache>();
  CommandContext ctx;
  std::map<std::string, CommandBody> table;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tessary::testing
