#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "commands/command_context.h"

namespace tessary {

// Puts the body of every card file command into the table, under its command name.
void bind_file_commands(std::map<std::string, CommandBody>& table);

// A byte total as the reply of get_folder_size: an exact integer up to 64
// bits; beyond that the nearest double, the value the page reads anyway.
nlohmann::ordered_json folder_size_json(unsigned __int128 bytes);

}  // namespace tessary
