/*
 * Moves the binary nodes of a JSON tree out to one contiguous byte block and back. gather_binary
 * replaces each node with a placeholder giving its offset and length, and restore_byte_ranges
 * turns such placeholders into binary nodes again. For text output, contains_binary tells whether
 * binary_as_arrays must first rewrite the tree with plain number arrays.
 */
#include "platform/json_bytes.h"

#include <utility>

namespace tessary::platform {

namespace {

// {"$bytes": [offset, length]} and nothing else.
bool placeholder_range(const nlohmann::json& value, uint64_t& offset, uint64_t& length) {
  if (!value.is_object() || value.size() != 1) return false;
  auto it = value.find(kBytesPlaceholder);
  if (it == value.end() || !it->is_array() || it->size() != 2) return false;
  const auto& start = (*it)[0];
  const auto& size = (*it)[1];
  if (!start.is_number_integer() || !size.is_number_integer()) return false;
  // Checked as signed before the unsigned reads below, where -1 would turn into a huge offset.
  if (start.get<int64_t>() < 0 || size.get<int64_t>() < 0) return false;
  offset = start.get<uint64_t>();
  length = size.get<uint64_t>();
  return true;
}

// A placeholder found in a message, and the range of the block it stands for.
struct Placeholder {
  nlohmann::json* node;
  uint64_t offset;
  uint64_t length;
};

void find_placeholders(nlohmann::json& value, std::vector<Placeholder>& found) {
  uint64_t offset = 0;
  uint64_t length = 0;
  if (placeholder_range(value, offset, length)) {
    found.push_back({&value, offset, length});
    // A match is not searched further, so no found node lies inside another and replacing one
    // leaves the other pointers valid.
    return;
  }
  if (!value.is_structured()) return;
  for (auto& element : value) find_placeholders(element, found);
}

}  // namespace

bool restore_byte_ranges(nlohmann::json& value, std::vector<uint8_t>&& block) {
  std::vector<Placeholder> found;
  find_placeholders(value, found);
  for (const Placeholder& placeholder : found) {
    // All ranges are checked before any node changes, so a failure leaves the tree as it was. The
    // offset test keeps the subtraction from wrapping: in a block of 10, offset 8 with length 3
    // fails because only 2 bytes remain.
    if (placeholder.offset > block.size() || placeholder.length > block.size() - placeholder.offset) return false;
  }
  // One array that is the whole block (a file to write) takes it over: no copy.
  if (found.size() == 1 && found[0].offset == 0 && found[0].length == block.size()) {
    *found[0].node = nlohmann::json::binary(std::move(block));
    return true;
  }
  for (const Placeholder& placeholder : found) {
    const auto first = block.begin() + static_cast<std::ptrdiff_t>(placeholder.offset);
    *placeholder.node = nlohmann::json::binary(std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(placeholder.length)));
  }
  return true;
}

namespace {

// Depth first, in element order: binaries of 3 and 2 bytes become the ranges [0, 3] and [3, 2].
void gather_into(nlohmann::ordered_json& value, std::vector<uint8_t>& block) {
  if (value.is_binary()) {
    auto& bytes = value.get_binary();
    const uint64_t offset = block.size();
    // Read before the bytes may be moved away, which would lose the length.
    const auto size = static_cast<uint64_t>(bytes.size());
    // The first block is taken over whole; a file read is the common reply.
    if (block.empty()) block = std::move(bytes);
    else block.insert(block.end(), bytes.begin(), bytes.end());
    value = nlohmann::ordered_json{{kBytesPlaceholder, {offset, size}}};
    return;
  }
  if (!value.is_structured()) return;
  for (auto& element : value) gather_into(element, block);
}

}  // namespace

// Changes the tree in place; without binary nodes the block comes back empty.
std::vector<uint8_t> gather_binary(nlohmann::ordered_json& value) {
  std::vector<uint8_t> block;
  gather_into(value, block);
  return block;
}

bool contains_binary(const nlohmann::ordered_json& value) {
  if (value.is_binary()) return true;
  if (!value.is_structured()) return false;
  for (const auto& element : value) {
    if (contains_binary(element)) return true;
  }
  return false;
}

nlohmann::ordered_json binary_as_arrays(const nlohmann::ordered_json& value) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    return nlohmann::ordered_json(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  // Subtrees without binary are copied as they are, so past this line the value can only be an
  // array or an object.
  if (!contains_binary(value)) return value;
  if (value.is_array()) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& element : value) out.push_back(binary_as_arrays(element));
    return out;
  }
  auto out = nlohmann::ordered_json::object();
  for (const auto& [key, element] : value.items()) out[key] = binary_as_arrays(element);
  return out;
}

}  // namespace tessary::platform
