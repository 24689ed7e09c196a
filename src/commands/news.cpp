/*
 * Answers the get_news_feed command by fetching the feed from the configured host and turning the
 * result into JSON, and registers that body in the command table.
 */
#include "commands/news.h"

#include <chrono>

#include "features/news_feed/news_feed.h"
#include "services/app_context.h"
#include "support/log.h"

namespace tessary::news_feed {

namespace {

CommandReply get_news_feed(const CommandContext& ctx, const CommandArgs&) {
  log::target("tessary")->debug("Command: get_news_feed");
  // The fetch is handed the current wall-clock time as milliseconds since the Unix epoch.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  return tessary::json::to_value(fetch_news_feed(ctx.app->hosts().news_feed, now));
}

}  // namespace

}  // namespace tessary::news_feed

namespace tessary {

void bind_news_commands(std::map<std::string, CommandBody>& table) { table["get_news_feed"] = news_feed::get_news_feed; }

}  // namespace tessary
