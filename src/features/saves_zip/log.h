#pragma once

#include "support/log.h"

namespace tessary {

// The target the saves' records go under, one for all their files.
inline std::shared_ptr<spdlog::logger> saves_logger() { return log::target("tessary::saves_zip"); }

}  // namespace tessary
