/*
 * Runs commands by name against a temporary card and checks whether they succeed or fail. The
 * constructor points the state at the card and hands it to the context; the table starts empty, so
 * commands must be bound before the first call. Both checking helpers go through one lookup and
 * call, while the file helpers work from `base`, not `card`.
 */
#pragma once

// A base fixture: a temporary card, the context the commands run in, and a
// table the fixture binds commands into.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "commands/command_context.h"
#include "fakes/temp_card.h"
#include "services/hash_cache.h"

namespace tessary::testing {

class CardCommandsTest : public ::testing::Test {
 protected:
  explicit CardCommandsTest(const std::string& prefix)
      : temp_card(prefix), base(temp_card.base()), card(temp_card.root()) {
    *state->pocket_path.write() = card;
    ctx.state = state;
    ctx.hash_cache = hash_cache;
    ctx.window_label = "main";
  }

  // An unbound name makes at() throw std::out_of_range instead of giving an error reply.
  CommandReply call(const std::string& name, const nlohmann::json& args) {
    const CommandArgs reader(args);
    return table.at(name)(ctx, reader);
  }
  // A failed expectation does not stop the test: the caller then gets a null JSON value.
  nlohmann::ordered_json ok(const std::string& name, const nlohmann::json& args) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.has_value()) << name << " " << args.dump() << ": " << (reply ? "" : reply.error().text());
    return reply ? *reply : nlohmann::ordered_json();
  }
  // An unexpected success is recorded as a failure and gives "".
  std::string error(const std::string& name, const nlohmann::json& args) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply.has_value()) << name << " " << args.dump() << " answered " << (reply ? reply->dump() : "");
    return reply ? std::string() : reply.error().text();
  }

  // Paths relative to the temporary folder.
  void write(const std::string& relative, const std::string& content) { write_file(base / relative, content); }
  std::string read(const std::string& relative) const { return read_file(base / relative); }
  bool present(const std::string& relative) const { return path_present(base / relative); }
  // Every entry under the temporary folder with its content.
  std::map<std::string, std::string> snapshot() const { return snapshot_of(base); }

  // Declared before `base` and `card`, which are initialised from it in declaration order.
  TempCard temp_card;
  std::filesystem::path base;
  std::filesystem::path card;
  std::shared_ptr<TessaryState> state = std::make_shared<TessaryState>();
  std::shared_ptr<SharedHashCache> hash_cache = std::make_shared<SharedHashCache>();
  CommandContext ctx;
  std::map<std::string, CommandBody> table;
};

}  // namespace tessary::testing
