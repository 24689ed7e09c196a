#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tessary::instance_packager {

// A file pattern relative to a folder, one component per "/"-separated part:
// "?" one character, "*" any run, "[...]" one of a set ("[!...]" none of it,
// "a-z" a range), "**" as a whole component any number of folders. A component
// without wildcards names an entry directly. Matching is case-sensitive and by
// code point; a leading "." needs no literal "." in the pattern.
class GlobPattern {
 public:
  static std::expected<GlobPattern, Error> compile(std::string_view pattern);

  // The entries the pattern reaches from `folder`, whose own path is taken
  // literally. Names come in ascending code-point order, folder level by folder
  // level; folders that cannot be listed are skipped. `**` does not descend
  // through links, so a link that loops back cannot repeat matches.
  std::vector<std::filesystem::path> expand(const std::filesystem::path& folder) const;

  // One component against one name (no separators); for the tests of the syntax.
  static std::expected<bool, Error> component_matches(std::string_view component, std::string_view name);

  struct Token {
    enum class Kind { Char, AnyChar, AnySequence, AnyWithin, AnyExcept };
    Kind kind = Kind::Char;
    char32_t ch = 0;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // AnyWithin / AnyExcept: inclusive
  };
  struct Component {
    std::vector<Token> tokens;
    bool recursive = false;  // "**"
    bool literal = false;    // no wildcard at all
    std::string text;
  };

 private:
  std::vector<Component> components_;
  bool absolute_ = false;     // "/..." starts at the file system root, outside the folder
  bool require_dir_ = false;  // a final "/" asks for folders only
};

}  // namespace tessary::instance_packager
