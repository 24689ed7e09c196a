/*
 * Compiles a slash-separated wildcard pattern and walks the file system for the entries it
 * reaches. Compiling cuts the text into components, each with a list of tokens; expanding hands
 * them to an Expansion, which keeps a stack of candidates together with the component each must
 * still match. Its fill step queues candidates for a component, and its visit step pops and tests
 * one, then fills the next component or records a find. Names are compared as code points, so one
 * "?" takes one code point however many bytes it has.
 */
#include "features/instance_packager/glob_matcher.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "support/card_path.h"
#include "support/file_status.h"

namespace tessary::instance_packager {

namespace fs = std::filesystem;

namespace {

using Token = GlobPattern::Token;
using Component = GlobPattern::Component;

constexpr size_t kChecked = static_cast<size_t>(-1);  // a candidate that needs no more matching
constexpr size_t kNoStar = static_cast<size_t>(-1);

// Code points of valid UTF-8; nullopt otherwise.
std::optional<std::u32string> decode_utf8(std::string_view text) {
  // The loop below reads continuation bytes without a bounds check, so it depends on this test.
  if (!is_valid_utf8(text)) return std::nullopt;
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask drops the length bits of the lead byte, then each further byte adds six bits. For
    // C3 A9 the length is 2, C3 & 1F gives 3, and (3 << 6) | 29 gives E9.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(value);
    i += length;
  }
  return out;
}

// The position counts code points from the start of the whole pattern, beginning at 0.
Error syntax_error(std::string_view pattern, size_t position, std::string_view reason) {
  return Error::message(
      fmt::format("Pattern {} is not valid near position {}: {}", quoted_text(pattern), position, reason));
}

// Inside brackets every character counts, the first one included, so "[]]" is a "]".
std::vector<std::pair<char32_t, char32_t>> bracket_set(std::u32string_view chars) {
  std::vector<std::pair<char32_t, char32_t>> set;
  for (size_t i = 0; i < chars.size();) {
    // A "-" makes a range only with a character on both sides: "a-c_" gives a..c and _, while in
    // "a-" both characters stand for themselves.
    if (i + 2 < chars.size() && chars[i + 1] == U'-') {
      set.emplace_back(chars[i], chars[i + 2]);
      i += 3;
    } else {
      set.emplace_back(chars[i], chars[i]);
      ++i;
    }
  }
  return set;
}

// `offset` is where the component starts in the whole pattern, for messages.
std::expected<Component, Error> compile_component(std::string_view pattern, std::string_view text, size_t offset) {
  Component component;
  component.text = std::string(text);
  const std::u32string chars = decode_utf8(text).value_or(std::u32string());
  for (size_t i = 0; i < chars.size();) {
    const char32_t c = chars[i];
    if (c == U'?') {
      component.tokens.push_back({Token::Kind::AnyChar, 0, {}});
      ++i;
    } else if (c == U'*') {
      const size_t start = i;
      while (i < chars.size() && chars[i] == U'*') ++i;
      const size_t run = i - start;
      if (run > 2)
        return std::unexpected(syntax_error(pattern, offset + start + 2, "wildcards are either `*` or `**`"));
      // A valid "**" leaves the token list empty and is known by its flag alone, so callers must
      // test the flag before they match tokens.
      if (run == 2) {
        if (start != 0 || i != chars.size()) {
          return std::unexpected(syntax_error(pattern, offset + start, "`**` must be a whole path component"));
        }
        component.recursive = true;
      } else {
        component.tokens.push_back({Token::Kind::AnySequence, 0, {}});
      }
    } else if (c == U'[') {
      const bool negated = i + 1 < chars.size() && chars[i + 1] == U'!';
      const size_t first = i + (negated ? 2 : 1);  // the set's first character, always taken literally
      // The search starts one past the first character, so a "]" in first place belongs to the
      // set. "[]" and "[!]" therefore have no closing bracket and are refused.
      const size_t close = chars.find(U']', first + 1);
      if (first >= chars.size() || close == std::u32string::npos) {
        return std::unexpected(syntax_error(pattern, offset + i, "invalid range pattern"));
      }
      const auto kind = negated ? Token::Kind::AnyExcept : Token::Kind::AnyWithin;
      component.tokens.push_back({kind, 0, bracket_set(std::u32string_view(chars).substr(first, close - first))});
      i = close + 1;
    } else {
      component.tokens.push_back({Token::Kind::Char, c, {}});
      ++i;
    }
  }
  // An empty component, as between the slashes of "a//b", has no tokens and so counts as literal.
  component.literal = !component.recursive && std::all_of(component.tokens.begin(), component.tokens.end(),
                                                          [](const Token& t) { return t.kind == Token::Kind::Char; });
  return component;
}

// Both ends belong to the range; one written backwards, such as "z-a", holds no character.
bool in_set(const Token& token, char32_t c) {
  return std::any_of(token.ranges.begin(), token.ranges.end(),
                     [c](const auto& range) { return range.first <= c && c <= range.second; });
}

bool token_matches(const Token& token, char32_t c) {
  switch (token.kind) {
    case Token::Kind::Char:
      return token.ch == c;
    case Token::Kind::AnyChar:
      return true;
    case Token::Kind::AnyWithin:
      return in_set(token, c);
    case Token::Kind::AnyExcept:
      return !in_set(token, c);
    // A "*" takes no single character here; tokens_match handles it before asking.
    case Token::Kind::AnySequence:
      return false;
  }
  return false;
}

// Every token but "*" takes one character, so the last "*" is the only point to
// go back to.
bool tokens_match(const std::vector<Token>& tokens, std::u32string_view name) {
  size_t t = 0;
  size_t n = 0;
  size_t star = kNoStar;
  size_t star_name = 0;
  while (n < name.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::Kind::AnySequence) {
      // Notes the "*" and first lets it take nothing; the fallback below widens it by one
      // character at a time.
      star = t++;
      star_name = n;
    } else if (t < tokens.size() && token_matches(tokens[t], name[n])) {
      ++t;
      ++n;
    } else if (star != kNoStar) {
      // Matching "*ab" against "aab", the "b" fails on the second "a", so the "*" takes the first
      // "a" and matching resumes at the second.
      t = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::Kind::AnySequence) ++t;
  // The name is used up here, so only "*" tokens may be left over, since they can match nothing.
  return t == tokens.size();
}

// A name that is not valid UTF-8 matches no component.
bool name_matches(const Component& component, std::string_view name) {
  const auto chars = decode_utf8(name);
  return chars && tokens_match(component.tokens, *chars);
}

// A link to a folder has both flags set: is_dir follows links, is_link does not.
struct Candidate {
  fs::path path;
  bool is_dir = false;
  bool is_link = false;
  size_t component = 0;  // the component still to match, or kChecked
};

// A path that cannot be examined gets neither flag. The caller sets the component where one is
// needed.
Candidate candidate_at(fs::path path) {
  Candidate c;
  struct stat info {};
  c.is_dir = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  c.is_link = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  c.path = std::move(path);
  return c;
}

// The entries of a folder as candidates, in descending order so that the
// stack hands them out ascending; nothing when it cannot be listed whole.
std::vector<Candidate> listed_children(const fs::path& folder, size_t component) {
  std::vector<Candidate> children;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code unknown;  // a type that cannot be read is no folder and no link
    Candidate c;
    c.path = it->path();
    c.is_link = it->is_symlink(unknown);
    c.is_dir = it->is_directory(unknown);
    c.component = component;
    children.push_back(std::move(c));
  }
  // An error partway through discards the names already read, so a folder gives all its entries or
  // none.
  if (error) return {};
  std::sort(children.begin(), children.end(), [](const Candidate& a, const Candidate& b) {
    // Comparing the bytes of UTF-8 names gives the same order as comparing their code points.
    return a.path.filename().native() > b.path.filename().native();
  });
  return children;
}

// Holds the state of one expansion. It refers to the pattern's components, which must outlive it,
// and run moves the results out, so each object serves one run.
class Expansion {
 public:
  Expansion(const std::vector<Component>& components, bool require_dir)
      : components_(components), require_dir_(require_dir) {}

  std::vector<fs::path> run(const fs::path& start) {
    // An empty pattern, or one of slashes alone, has no components and finds nothing.
    if (components_.empty()) return {};
    fill(0, candidate_at(start));
    while (!todo_.empty()) {
      Candidate next = std::move(todo_.back());
      todo_.pop_back();
      visit(std::move(next));
    }
    return std::move(found_);
  }

 private:
  // Queues what component `index` reaches from `at`.
  void fill(size_t index, const Candidate& at) {
    const Component& component = components_[index];
    if (component.literal) {
      fill_literal(index, at);
      return;
    }
    if (!at.is_dir) return;
    auto children = listed_children(at.path, index);
    std::move(children.begin(), children.end(), std::back_inserter(todo_));
    // "." and ".." are never listed; a pattern that starts with a dot may still name them.
    if (!component.tokens.empty() && component.tokens.front().kind == Token::Kind::Char &&
        component.tokens.front().ch == U'.') {
      // These go on the stack after the children and so come off before them. The pattern ".*"
      // matches both.
      if (tokens_match(component.tokens, U".")) add(index, candidate_at(at.path / "."));
      if (tokens_match(component.tokens, U"..")) add(index, candidate_at(at.path / ".."));
    }
  }

  void fill_literal(size_t index, const Candidate& at) {
    const std::string& name = components_[index].text;
    if (name.empty()) {  // from "a//b"
      // An empty component stays where it is but still demands a folder.
      if (at.is_dir) add(index, at);
      return;
    }
    const bool special = name == "." || name == "..";
    fs::path next = at.path / name;
    // The entry itself or what it leads to: the entry alone decides, since a link
    // that leads somewhere is itself there; a dangling link matches, as in a shell.
    if (special ? at.is_dir : exists(next, Links::DontFollow)) add(index, candidate_at(std::move(next)));
  }

  // After the last component the candidate is queued rather than recorded at once, so that it
  // takes its turn in the stack's order. Before that, the next component is filled directly from
  // it.
  void add(size_t index, Candidate c) {
    if (index + 1 == components_.size()) {
      c.component = kChecked;
      todo_.push_back(std::move(c));
    } else {
      fill(index + 1, c);
    }
  }

  void visit(Candidate c) {
    if (c.component == kChecked) {
      if (!require_dir_ || c.is_dir) found_.push_back(std::move(c.path));
      return;
    }
    const size_t last = components_.size() - 1;
    size_t index = c.component;
    if (components_[index].recursive) {
      size_t end = index;
      while (end + 1 < components_.size() && components_[end + 1].recursive) ++end;
      if (c.is_dir) {
        // The children are queued for the same "**", which is how it reaches any depth. A link is
        // not entered here, though its own name can still match what follows.
        if (!c.is_link) fill(end, c);
        // A final "**" finds folders only, the links to folders included; files are dropped below.
        if (end == last) {
          found_.push_back(std::move(c.path));
          return;
        }
      } else if (end == last) {
        return;
      }
      index = end + 1;
    }
    if (!name_matches(components_[index], c.path.filename().native())) return;
    if (index == last) {
      if (!require_dir_ || c.is_dir) found_.push_back(std::move(c.path));
    } else {
      fill(index + 1, c);
    }
  }

  const std::vector<Component>& components_;
  bool require_dir_;
  std::vector<Candidate> todo_;
  std::vector<fs::path> found_;
};

}  // namespace

std::expected<GlobPattern, Error> GlobPattern::compile(std::string_view pattern) {
  GlobPattern compiled;
  if (!is_valid_utf8(pattern)) return std::unexpected(syntax_error(pattern, 0, "not UTF-8"));
  std::string_view rest = pattern;
  size_t offset = 0;  // in code points, for messages
  while (!rest.empty() && rest.front() == '/') {
    compiled.absolute_ = true;
    rest.remove_prefix(1);
    ++offset;
  }
  // The final "/" sets this flag and adds no component of its own: "a/" has the one component "a".
  compiled.require_dir_ = !rest.empty() && rest.back() == '/';
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view text = rest.substr(0, slash);
    auto component = TRY(compile_component(pattern, text, offset));
    compiled.components_.push_back(std::move(component));
    // The added 1 counts the slash. In "ab/c[" the second component starts at 3, so its bracket is
    // reported at 4. Cutting at "/" never splits a UTF-8 character, so every part decodes.
    offset += decode_utf8(text)->size() + 1;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return compiled;
}

// An absolute pattern ignores the given folder. Each call builds its own Expansion, so a compiled
// pattern can be expanded repeatedly.
std::vector<fs::path> GlobPattern::expand(const fs::path& folder) const {
  Expansion expansion(components_, require_dir_);
  return expansion.run(absolute_ ? fs::path("/") : folder);
}

std::expected<bool, Error> GlobPattern::component_matches(std::string_view component, std::string_view name) {
  auto compiled = TRY(compile_component(component, component, 0));
  // "**" has no tokens to compare, so it is answered here and accepts any name.
  if (compiled.recursive) return true;
  return name_matches(compiled, name);
}

}  // namespace tessary::instance_packager
