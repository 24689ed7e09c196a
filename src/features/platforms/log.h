#pragma once

#include "support/log.h"

namespace tessary::platforms {

// The target this feature's records go under, one for all its files.
inline std::shared_ptr<spdlog::logger> logger() { return log::target("tessary::commands::platforms"); }

}  // namespace tessary::platforms
