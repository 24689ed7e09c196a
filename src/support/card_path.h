#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tessary {

// The input without its leading "/" and "\" characters; nothing else is trimmed.
std::string trim_leading_separators(std::string_view text);

// The plain form of a path in messages: its text as it is.
std::string plain_path(const std::filesystem::path& path);
// The quoted form: in double quotes, with backslashes and quotes escaped and
// control characters and bytes that are not UTF-8 written as escapes.
std::string quoted_path(const std::filesystem::path& path);
std::string quoted_text(std::string_view text);

bool is_valid_utf8(std::string_view text);
// Invalid sequences become U+FFFD, so the text can cross to the page.
std::string lossy_utf8(std::string_view text);

// True when `path` is `base` or lies below it, comparing component by
// component (repeated and trailing separators and "." do not count).
bool is_within(const std::filesystem::path& base, const std::filesystem::path& path);

// Where a path really leads: links are followed component by component the
// way the kernel follows them; components that do not exist are kept as written.
std::expected<std::filesystem::path, Error> resolve_links(const std::filesystem::path& path);

// A card-relative argument joined to the card root. It may not leave the
// root: an absolute argument outside it, a ".." component or a link that
// leads out are refused. An absolute argument inside the root is kept as it
// is (the page hands back full paths that it got from the card). Refused too
// while no card is open (an empty root).
std::expected<std::filesystem::path, Error> join_card_path(const std::filesystem::path& root,
                                                           std::string_view argument);
// The same after trim_leading_separators.
std::expected<std::filesystem::path, Error> join_trimmed_card_path(const std::filesystem::path& root,
                                                                   std::string_view argument);
// An argument that names a place off the card as well: it must be absolute.
std::expected<std::filesystem::path, Error> absolute_path_argument(std::string_view argument);

// The card root as an install takes it where it begins: refused once there
// while no card is open, its links resolved once, and the folders below it
// that installs use joined once. Lower steps take this and never look at the
// root again; what comes from outside still goes through place().
class CardFolders {
 public:
  static std::expected<CardFolders, Error> open(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& cores() const { return cores_; }                          // "Cores"
  std::filesystem::path core(std::string_view folder_name) const { return cores_ / folder_name; }
  const std::filesystem::path& platforms_archive() const { return platforms_archive_; }  // "Platforms/_archive"

  // join_card_path on this root: where a path from outside (a zip entry, a
  // chosen path, a name read from a core's files) lands, if it stays on the card.
  std::expected<std::filesystem::path, Error> place(std::string_view argument) const;

 private:
  explicit CardFolders(std::filesystem::path root);

  std::filesystem::path root_;
  std::expected<std::filesystem::path, Error> real_root_;  // where the root's links lead
  std::filesystem::path cores_;
  std::filesystem::path platforms_archive_;
};

}  // namespace tessary
