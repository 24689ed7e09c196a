#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/command_table.h"
#include "platform/invocation.h"

namespace tessary {

// Looks invocations up by exact name, checks their arguments against the
// command table, and runs the bound body on the task pool.
class Dispatcher {
 public:
  explicit Dispatcher(CommandContext base) : base_(std::move(base)) {}

  // A command is answered only once its body is bound; until then it is unknown.
  void bind(const std::string& name, BoundCommand command);
  void bind(const std::string& name, CommandBody body) { bind(name, BoundCommand{std::move(body), {}}); }

  // True when the name is a bound command; its task then answers the reply.
  bool dispatch(platform::Invocation& invocation);

  // The framework's rejection text for arguments that do not fit, or nullopt.
  static std::optional<std::string> check_arguments(const CommandSpec& spec, const BoundCommand& command,
                                                    const platform::Invocation& invocation);

  // Runs a body and turns its result into the reply value or rejection text.
  static void answer(CommandReply reply, platform::InvokeReply& to);

  void set_hash_cache(std::shared_ptr<SharedHashCache> cache) { base_.hash_cache = std::move(cache); }
  bool is_bound(const std::string& name) const { return commands_.contains(name); }

 private:
  CommandContext base_;
  std::map<std::string, BoundCommand, std::less<>> commands_;
};

}  // namespace tessary
