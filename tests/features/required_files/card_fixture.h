#pragma once

// A temporary card, zips written into it, a loopback metadata server and
// recorders for events and log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fakes/log_recorder.h"
#include "fakes/loopback_server.h"
#include "fakes/temp_card.h"
#include "support/digest.h"
#include "support/log.h"

namespace tessary::testing {

namespace fs = std::filesystem;

inline std::string md5_of(const std::string& content) { return digest::md5_hex(content); }
inline uint32_t crc_of(const std::string& content) { return digest::crc32(std::string_view(content)); }

}  // namespace tessary::testing
