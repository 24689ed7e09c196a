#pragma once

#include <cstddef>
#include <expected>

#include "support/error.h"

namespace tessary {

// Writes every byte, going on after short writes and interruptions.
std::expected<void, Error> write_all(int fd, const void* data, std::size_t size);

}  // namespace tessary
