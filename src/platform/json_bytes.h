#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace tessary::platform {

// Bytes travel inside JSON values as binary nodes. Between the page and us
// they travel beside the JSON: all byte arrays of one message or reply as
// one block fetched from the application scheme, and in the JSON each one
// stands as {"$bytes": [offset, length]} into that block.

inline constexpr const char* kBytesPlaceholder = "$bytes";

// Puts the ranges of `block` back where the page left placeholders. False,
// with `value` as it was, when a placeholder points outside the block.
bool restore_byte_ranges(nlohmann::json& value, std::vector<uint8_t>&& block);

// Moves every binary node into one block and leaves a placeholder in its place.
std::vector<uint8_t> gather_binary(nlohmann::ordered_json& value);

bool contains_binary(const nlohmann::ordered_json& value);

// The same value with every binary node written as an array of numbers.
nlohmann::ordered_json binary_as_arrays(const nlohmann::ordered_json& value);

}  // namespace tessary::platform
