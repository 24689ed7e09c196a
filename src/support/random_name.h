#pragma once

#include <cstddef>
#include <string>

namespace tessary {

// `length` characters drawn from A-Z, a-z and 0-9, for names of temporary
// files and folders that must not clash with one another.
std::string random_alphanumeric(std::size_t length);

}  // namespace tessary
