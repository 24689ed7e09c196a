#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessary::log {

// The logger of one target (a module path such as "tessary::commands::files").
// Every logger writes to the shared outputs configured below.
std::shared_ptr<spdlog::logger> target(std::string_view name);

// Receives each formatted line and its level as a number (1 trace ... 5 error).
using PageSink = std::function<void(const std::string& line, int level)>;

struct Outputs {
  std::filesystem::path file;  // empty: no log file
  bool standard_output = true;
};

// Sets the outputs of every logger, present and future. The log file is
// begun anew when it already holds 40,000 bytes or a write would pass that.
void configure(const Outputs& outputs);

// Writes one record under a target that needs no logger of its own (the
// page's records, whose targets name their place in a script); the target's
// level cap applies.
void record(std::string_view target, spdlog::level::level_enum level, std::string_view message);

// Where records go to the page; empty to stop sending them.
void set_page_sink(PageSink sink);

// Formats a record as the log line: "[date][time][target][LEVEL] message", UTC.
std::string format_line(std::string_view target, spdlog::level::level_enum level, std::string_view message,
                        std::chrono::system_clock::time_point when);

// The cap for a target: the HTTP machinery's own targets stop at info.
spdlog::level::level_enum level_for(std::string_view target);

}  // namespace tessary::log
