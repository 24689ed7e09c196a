/*
 * Begins a save synchronisation session with the login from the page's arguments and replies with
 * its connected state. The body comes from a factory, so a caller can pass its own settings; the
 * bound command uses the defaults.
 */
#include "commands/mister_sync.h"

#include "support/log.h"

namespace tessary {

namespace {

using save_sync_session::Login;
using save_sync_session::SyncSession;

// Reads the path anew at each call, so a later change of card is seen. The captured pointer keeps
// the state alive for as long as the function exists.
save_sync_session::CardRoot card_root(std::shared_ptr<TessaryState> state) {
  return [state] { return *state->pocket_path.read(); };
}

}  // namespace

CommandBody begin_mister_sync_session_command(save_sync_session::SessionSettings settings,
                                              std::function<void(std::shared_ptr<SyncSession>)> started) {
  return [settings, started](const CommandContext& ctx, const CommandArgs& args) -> CommandReply {
    log::target("tessary")->debug("Command: begin_mister_sync_session");
    const Login login{args.string("host"), args.string("user"), args.string("password")};
    auto session = SyncSession::begin(*ctx.app, login, card_root(ctx.state), settings);
    // Calling an empty std::function throws, and the bound command passes none.
    if (started) started(session);
    return nlohmann::ordered_json(session->connected());
  };
}

void bind_mister_sync_commands(std::map<std::string, CommandBody>& table) {
  table["begin_mister_sync_session"] = begin_mister_sync_session_command();
}

}  // namespace tessary
