#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "support/error.h"

namespace tessary {

// The folders made for work in progress, so that work that comes to nothing
// can take them away again.
class MadeFolders {
 public:
  // Creates every missing level of the target's parent folder.
  static std::expected<MadeFolders, Error> for_target(const std::filesystem::path& target);
  // Creates the folder and every missing level above it; remembered with
  // the folders made before.
  std::expected<void, Error> make(const std::filesystem::path& folder);
  // Removes the made folders that are still empty, deepest first.
  void remove_empty() const;

 private:
  std::vector<std::filesystem::path> made_;  // each after the folder that holds it
};

}  // namespace tessary
