#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tessary::json {

// JSON text of a value, keys in the value's own order. Compact has no white
// space at all; pretty puts every member on a line of its own, indented by two
// spaces per level, "key": value, and writes empty containers as [] and {}.
// Floats take their shortest form (0.1, 1.0, 1e21); NaN and infinities are
// null. Bytes of a string that are not UTF-8 are written as U+FFFD.
std::string dump(const nlohmann::ordered_json& value, bool pretty = false);

}  // namespace tessary::json
