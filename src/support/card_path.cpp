/*
 * Turns path text from outside into paths that stay on the card, and renders paths and other text
 * for messages. The text functions all step through their input with decode_at, which takes at
 * least one byte per call, so their loops end. The joining functions check the argument as text
 * first, then resolve links in both the root and the joined path and compare the two results by
 * component. CardFolders does the same with a root resolved once, when it is opened.
 */
#include "support/card_path.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <deque>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace tessary {

namespace fs = std::filesystem;

namespace {

// The kernel gives up after 40 links in one lookup; so do we.
constexpr int kMaxLinks = 40;

struct Decoded {
  bool valid;
  char32_t code_point;
  size_t length;  // bytes taken; for an invalid sequence its maximal invalid prefix (at least 1)
};

// One UTF-8 sequence at `at`, by the ranges of RFC 3629 (no overlong forms,
// no surrogates, nothing above U+10FFFF).
Decoded decode_at(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {true, lead, 1};
  size_t length = 0;
  // The limits for the second byte only; later bytes may be anything from 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would be
    // a surrogate. F0 and F4 below are narrowed likewise, against overlong forms and values above
    // U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {false, 0, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {false, 0, i};
    const unsigned char next = byte(at + i);
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    // The offending byte is not counted, so it starts the next sequence: E2 41 gives one invalid
    // byte and then "A".
    if (next < min || next > max) return {false, 0, i};
    // Each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  return {true, value, length};
}

bool is_control(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

void append_escaped(std::string& out, std::string_view text, size_t at, const Decoded& decoded) {
  if (!decoded.valid) {
    for (size_t i = 0; i < decoded.length; ++i) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[at + i]));
    }
    return;
  }
  switch (decoded.code_point) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\0': out += "\\0"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    default: break;
  }
  if (is_control(decoded.code_point)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(decoded.code_point));
    return;
  }
  out.append(text.substr(at, decoded.length));
}

// The components that name something: "" (from a trailing separator) and "." do not.
std::vector<fs::path> named_components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

// Looks at whole components, so a name such as "a..b" passes.
bool has_parent_component(const fs::path& path) {
  for (const auto& part : path) {
    if (part == "..") return true;
  }
  return false;
}

Error leaves_card(std::string_view argument) {
  return Error::message(fmt::format("Path {} leaves the card folder", quoted_text(argument)));
}

std::optional<Error> refuse_nul(std::string_view argument) {
  // The system calls would stop reading the path at the NUL.
  if (argument.find('\0') == std::string_view::npos) return std::nullopt;
  return Error::message(fmt::format("Path {} is not valid", quoted_text(argument)));
}

// The system refuses such paths anyway; refusing them first keeps every
// later step (links, locks) bounded by the size the system allows.
std::optional<Error> refuse_too_long(const fs::path& path) {
  // PATH_MAX counts the closing NUL, so the text itself must be shorter.
  if (path.native().size() < PATH_MAX) return std::nullopt;
  return Error::io(ENAMETOOLONG);
}

}  // namespace

std::string trim_leading_separators(std::string_view text) {
  const size_t first = text.find_first_not_of("/\\");
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string plain_path(const fs::path& path) { return path.string(); }

std::string quoted_path(const fs::path& path) { return quoted_text(path.native()); }

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const Decoded decoded = decode_at(text, at);
    append_escaped(out, text, at, decoded);
    at += decoded.length;
  }
  out += '"';
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const Decoded decoded = decode_at(text, at);
    if (!decoded.valid) return false;
    at += decoded.length;
  }
  return true;
}

// Each invalid sequence gives one replacement, not each byte: a cut-off E2 82 at the end becomes
// one U+FFFD, while FF FF becomes two.
std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Decoded decoded = decode_at(text, at);
    if (decoded.valid) {
      out.append(text.substr(at, decoded.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    at += decoded.length;
  }
  return out;
}

// Comparing components keeps "/cardinal" from counting as inside "/card", as a plain text prefix
// would. Links and ".." are not resolved here, so the paths must be resolved first where that
// matters.
bool is_within(const fs::path& base, const fs::path& path) {
  const auto base_parts = named_components(base);
  const auto path_parts = named_components(path);
  if (base_parts.size() > path_parts.size()) return false;
  for (size_t i = 0; i < base_parts.size(); ++i) {
    if (base_parts[i] != path_parts[i]) return false;
  }
  return true;
}

std::expected<fs::path, Error> resolve_links(const fs::path& path) {
  std::error_code error;
  const fs::path start = fs::absolute(path, error);
  if (error) return std::unexpected(Error::io(error));

  // The path so far is one text that grows and shrinks in place, so a path
  // of n components costs n steps, not n copies of every ancestor.
  std::deque<std::string> pending;
  for (const auto& part : start.relative_path()) pending.push_back(part.native());
  std::string current = start.root_path().native();
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      const size_t last = current.find_last_of('/');
      // Cuts the last component but keeps the root: "/card/a" becomes "/card", "/card" becomes
      // "/", and "/" stays. Links before the ".." are already replaced in current, so this goes to
      // the parent of where the link led.
      current.resize(last == std::string::npos || last == 0 ? std::min<size_t>(current.size(), 1) : last);
      continue;
    }
    const size_t before = current.size();
    if (current.empty() || current.back() != '/') current += '/';
    current += name;
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) continue;
    // Also ends links that point at each other, which would refill pending for ever.
    if (++links > kMaxLinks) return std::unexpected(Error::io(ELOOP));
    const fs::path target = fs::read_symlink(current, error);
    if (error) return std::unexpected(Error::io(error));
    // Drops the link's own name, since a relative target counts from the folder that holds the
    // link; an absolute one starts again at its root.
    current.resize(before);
    if (target.is_absolute()) current = target.root_path().native();
    const fs::path target_rest = target.relative_path();
    std::vector<std::string> target_parts;
    for (const auto& part : target_rest) target_parts.push_back(part.native());
    // The target's parts go before what is left: with "x" pending, a link to "b/c" makes it b, c,
    // x, and links among those are followed in turn.
    pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
  }
  return current;
}

namespace {

Error no_card() { return Error::message("No card folder is open"); }

// The argument on a non-empty root, with the root's links already resolved.
std::expected<fs::path, Error> join_on_root(const fs::path& root, const std::expected<fs::path, Error>& real_root,
                                            std::string_view argument) {
  if (auto refused = refuse_nul(argument)) return std::unexpected(*refused);
  const fs::path given{std::string(argument)};
  // Refused by its text alone, even where it would end inside the root, as in "Cores/../Saves".
  if (has_parent_component(given)) return std::unexpected(leaves_card(argument));
  // An absolute argument is taken as it is here; the is_within check below decides whether it lies
  // on the card.
  fs::path joined = given.is_absolute() ? given : root / given;
  if (auto refused = refuse_too_long(joined)) return std::unexpected(*refused);

  if (!real_root) return std::unexpected(real_root.error());
  auto real = TRY(resolve_links(joined));
  if (!is_within(*real_root, real)) return std::unexpected(leaves_card(argument));
  // The path as joined, not the resolved one: links that stay inside the root remain in it as
  // written.
  return joined;
}

}  // namespace

std::expected<fs::path, Error> join_card_path(const fs::path& root, std::string_view argument) {
  if (root.empty()) return std::unexpected(no_card());
  return join_on_root(root, resolve_links(root), argument);
}

std::expected<fs::path, Error> join_trimmed_card_path(const fs::path& root, std::string_view argument) {
  // Without its leading separators "/Cores/a" is relative, so it lands below the root instead of
  // being taken as an absolute path.
  return join_card_path(root, trim_leading_separators(argument));
}

std::expected<fs::path, Error> absolute_path_argument(std::string_view argument) {
  if (auto refused = refuse_nul(argument)) return std::unexpected(*refused);
  fs::path path{std::string(argument)};
  if (auto refused = refuse_too_long(path)) return std::unexpected(*refused);
  if (!path.is_absolute()) {
    return std::unexpected(Error::message(fmt::format("Path {} is not absolute", quoted_text(argument))));
  }
  return path;
}

// The other members are built from root_, not from the moved-from parameter, so root_ must stay
// declared first. A root that cannot be resolved does not fail here; the error is kept in
// real_root_ and place() returns it.
CardFolders::CardFolders(fs::path root)
    : root_(std::move(root)),
      real_root_(resolve_links(root_)),
      cores_(root_ / "Cores"),
      platforms_archive_(root_ / "Platforms" / "_archive") {}

std::expected<CardFolders, Error> CardFolders::open(fs::path root) {
  if (root.empty()) return std::unexpected(no_card());
  return CardFolders(std::move(root));
}

std::expected<fs::path, Error> CardFolders::place(std::string_view argument) const {
  // Only the root's resolution is reused; links in the argument's path are followed anew on each
  // call.
  return join_on_root(root_, real_root_, argument);
}

}  // namespace tessary
