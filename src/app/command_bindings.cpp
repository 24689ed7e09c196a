/*
 * Fills a dispatcher with command bodies in two forms. Plain bodies are gathered by name in one
 * map and bound without record readers; commands with record arguments arrive as BoundCommand
 * values and are bound after them. Binding must be finished before the first dispatch, because it
 * changes the dispatcher's map without a lock.
 */
#include "app/command_bindings.h"

#include "commands/archive_install.h"
#include "commands/cache.h"
#include "commands/card.h"
#include "commands/cores.h"
#include "commands/files.h"
#include "commands/firmware.h"
#include "commands/instance_packager_commands.h"
#include "commands/jobs.h"
#include "commands/mister_sync.h"
#include "commands/news.h"
#include "commands/platforms.h"
#include "commands/plugins.h"
#include "commands/required_files.h"
#include "commands/saves.h"
#include "commands/update.h"

namespace tessary {

void bind_all_commands(Dispatcher& dispatcher) {
  std::map<std::string, CommandBody> bodies;
  bodies["get_active_jobs"] = get_active_jobs;
  bodies["stop_job"] = stop_job;
  bodies["clear_file_cache"] = clear_file_cache;
  bind_frame_card_commands(bodies);
  bind_file_commands(bodies);
  bind_save_commands(bodies);
  bind_instance_packager_commands(bodies);
  bind_required_files_commands(bodies);
  bind_core_commands(bodies);
  bind_mister_sync_commands(bodies);
  bind_platform_commands(bodies);
  bind_palette_commands(bodies);
  bind_firmware_commands(bodies);
  bind_news_commands(bodies);
  plugins::bind_plugin_commands(bodies);
  // The CommandBody overload leaves record_readers empty, so a Record argument of a command bound
  // here would reach the body without a shape check.
  for (auto& [name, body] : bodies) dispatcher.bind(name, std::move(body));
  // Commands whose record arguments need their own reader.
  dispatcher.bind("install_archive_files", install_archive_files_command());
  // Binding a name again replaces its entry, so a name found in both maps would keep the one from
  // this map.
  std::map<std::string, BoundCommand> records;
  bind_update_commands(records);
  for (auto& [name, command] : records) dispatcher.bind(name, std::move(command));
}

}  // namespace tessary
