#pragma once

#include <map>
#include <string>

#include "commands/command_context.h"

namespace tessary {

// Puts the body of get_news_feed into the table.
void bind_news_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary
