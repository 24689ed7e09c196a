#pragma once

#include "support/log.h"

namespace tessary::required_files {

// The target this feature's records go under, one for all its files.
inline std::shared_ptr<spdlog::logger> logger() { return log::target("tessary::required_files"); }

}  // namespace tessary::required_files
