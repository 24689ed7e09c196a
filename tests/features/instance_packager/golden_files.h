/*
 * Loads expected output as raw bytes for whole-text comparisons.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tessary::instance_packager::testing {

// The bytes of a file under tests/features/instance_packager/golden.
inline std::string golden(const std::string& name) {
  // Found relative to this header, so the source tree must be present at run time.
  const auto path = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
  // A file that cannot be opened yields an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace tessary::instance_packager::testing
