#include "commands/mister_sync.h"

#include "commands/files_io.h"
#include "support/log.h"

namespace tessary {

namespace {

using save_sync_session::CardAccess;
using save_sync_session::Login;
using save_sync_session::SyncSession;

CardAccess card_access(std::shared_ptr<TessaryState> state) {
  return CardAccess{
      .card_root = [state] { return *state->pocket_path.read(); },
      .replace_file = files::replace_file_contents,
  };
}

}  // namespace

CommandBody begin_mister_sync_session_command(save_sync_session::SessionSettings settings,
                                              std::function<void(std::shared_ptr<SyncSession>)> started) {
  return [settings, started](const CommandContext& ctx, const CommandArgs& args) -> CommandReply {
    log::target("tessary")->debug("Command: begin_mister_sync_session");
    const Login login{args.string("host"), args.string("user"), args.string("password")};
    auto session = SyncSession::begin(*ctx.app, login, card_access(ctx.state), settings);
    if (started) started(session);
    return nlohmann::ordered_json(session->connected());
  };
}

void bind_mister_sync_commands(std::map<std::string, CommandBody>& table) {
  table["begin_mister_sync_session"] = begin_mister_sync_session_command();
}

}  // namespace tessary
