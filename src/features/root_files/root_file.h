#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "support/json_record.h"

namespace tessary {

// A candidate copy of a required file at the card root.
namespace root_file {
// The entry `inner_file` of the zip `zip_file` at the root.
struct Zipped {
  std::string zip_file;
  std::string inner_file;
  uint32_t crc32 = 0;  // as the zip's directory records it
  std::string md5;     // 32 lower-case hex characters
  friend bool operator==(const Zipped&, const Zipped&) = default;
};
TESSARY_RECORD(Zipped, zip_file, inner_file, crc32, md5)

struct UnZipped {
  std::string file_name;
  uint32_t crc32 = 0;
  std::string md5;
  friend bool operator==(const UnZipped&, const UnZipped&) = default;
};
TESSARY_RECORD(UnZipped, file_name, crc32, md5)
}  // namespace root_file

struct RootFile : std::variant<root_file::Zipped, root_file::UnZipped> {
  using variant::variant;
  RootFile() : variant(root_file::UnZipped{}) {}
  friend bool operator==(const RootFile&, const RootFile&) = default;

  // The name a required file is matched by: inner_file or file_name.
  const std::string& match_name() const;
  const std::string& md5() const;
};
TESSARY_TAGGED_ENUM(RootFile, "type", "Zipped", "UnZipped")

}  // namespace tessary
