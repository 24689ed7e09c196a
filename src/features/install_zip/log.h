#pragma once

#include "support/log.h"

namespace tessary::install_zip {

// The target this feature's records go under, one for all its files.
inline std::shared_ptr<spdlog::logger> logger() { return log::target("tessary::install_zip"); }

}  // namespace tessary::install_zip
