#pragma once

#include "support/log.h"

namespace tessary::core_updates {

// The target this feature's records go under, one for all its files.
inline std::shared_ptr<spdlog::logger> logger() { return log::target("tessary::commands::update"); }

}  // namespace tessary::core_updates
