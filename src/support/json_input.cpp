/*
 * Parses JSON text, or walks an nlohmann value, into a flat array of nodes, and turns failures
 * into messages with line and column. Parser and convert both push nodes through DocumentBuilder,
 * which lays out the children of a container side by side once it closes. Text that breaks off
 * still gives a document: the nodes before the error stay readable, the failing part is marked
 * broken or incomplete, and the error is stored beside them. Reader then decides which error to
 * report. String nodes may be views, so the source text or value must outlive the document.
 */
#include "support/json_input.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "support/json_number.h"

namespace tessary::json {
namespace {

// Containers may nest 127 deep; the 128th opening bracket is refused.
constexpr int kMaxDepth = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// These four are the characters JSON allows between tokens; other white space is a syntax error.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Spreads the bits of a code point over one to four bytes. U+20AC takes the three-byte branch and
// gives E2 82 AC. Surrogates must not be passed in; escape combines or refuses them beforehand.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `i`; false for anything that is not one.
bool next_code_point(std::string_view s, std::size_t& i, std::uint32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  // The smallest code point that needs this length. C0 80 would decode to 0, which is below 0x80,
  // so this overlong form is refused.
  std::uint32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    ++i;
    return true;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // On failure `i` stays where it was, and debug_string counts on that when it steps over a bad
  // byte.
  if (i + length > s.size()) return false;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms, values above the last code point, and surrogates, which have no place
  // in UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += length;
  return true;
}

bool valid_utf8(std::string_view s) {
  std::uint32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (!next_code_point(s, i, cp)) return false;
  }
  return true;
}

// Whether a number that the double range could not hold was too large (and
// not too small) for it: its first significant digit stands left of the point.
bool overflows(std::string_view number) {
  std::size_t i = number[0] == '-' ? 1 : 0;
  // The power of ten just above the first significant digit: 123 gives 3, 0.5 gives 0 and 0.001
  // gives -2. The exponent is added to it at the end.
  long long magnitude = 0;
  bool significant = false;
  for (; i < number.size() && is_digit(number[i]); ++i) {
    if (significant) {
      ++magnitude;
    } else if (number[i] != '0') {
      significant = true;
      magnitude = 1;
    }
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && is_digit(number[i]); ++i) {
      if (significant) continue;
      if (number[i] != '0') {
        significant = true;
      } else {
        --magnitude;
      }
    }
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    long long exponent = 0;
    // The cap keeps an exponent with very many digits from overflowing the integer; one million is
    // already far beyond the range of a double.
    for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), 1'000'000LL);
    magnitude += negative ? -exponent : exponent;
  }
  // 1e400 gives 401 and is too large; 1e-400 gives -399 and is too small.
  return significant && magnitude > 0;
}

}  // namespace

// Collects nodes on a scratch stack and moves the children of each container
// next to each other into the document once the container ends.
class DocumentBuilder {
 public:
  // Returns an index and not a reference, because a later push may move the stack. The node starts
  // as Broken, so a parse that gives up early leaves it marked that way.
  std::size_t push(std::size_t at) {
    Node& node = stack_.emplace_back();
    node.kind = Node::Kind::Broken;
    node.begin = node.end = at;
    return stack_.size() - 1;
  }
  void pop() { stack_.pop_back(); }
  Node& at(std::size_t index) { return stack_[index]; }
  std::size_t mark() const { return stack_.size(); }

  // The nodes pushed since `mark` become the children of node `self`.
  void close(std::size_t self, std::size_t mark, bool complete) {
    Node& node = stack_[self];
    // Stored as an index, since nodes_ still grows and may move. For [1,[2,3]] the inner array
    // closes first and puts 2 and 3 at 0 and 1; the outer one then puts 1 and the inner array at 2
    // and 3, and the root ends up at 4.
    node.first_child_ = doc_.nodes_.size();
    node.child_count_ = stack_.size() - mark;
    node.complete = complete;
    doc_.nodes_.insert(doc_.nodes_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(mark), stack_.end());
    // Drops the children, which now live in the document, and leaves `self` on top for its own
    // parent to collect.
    stack_.resize(mark);
  }

  // The view points at the stored string itself, so decoded_ must be a container that does not
  // move its elements as it grows.
  std::string_view keep(std::string&& decoded) { return doc_.decoded_.emplace_back(std::move(decoded)); }

  // The one node left on the stack is the root.
  Document finish() {
    doc_.nodes_.push_back(stack_.back());
    stack_.clear();
    // The spans can be set only now that nodes_ has its final size. Moving the document afterwards
    // keeps them valid, because a moved vector hands over its buffer.
    for (Node& node : doc_.nodes_) {
      if (node.is_container()) node.children = {doc_.nodes_.data() + node.first_child_, node.child_count_};
    }
    return std::move(doc_);
  }

 private:
  std::vector<Node> stack_;
  Document doc_;
};

namespace {

// A recursive descent parser. i_ is the offset of the next unread byte, and a method that returns
// false has already stored the failure.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Document run() {
    const bool ok = value(0);
    std::optional<Failure> trailing;
    if (ok) {
      skip_space();
      // Kept apart from a syntax error, because the root value itself was read in full.
      if (i_ < s_.size()) trailing = Failure{"trailing characters", peek_at()};
    }
    Document doc = b_.finish();
    if (!ok) doc.syntax = failure_;
    doc.trailing = trailing;
    return doc;
  }

 private:
  // A failure position counts the bytes up to and including the offending one. error() suits a
  // byte already consumed, peek_error() one that is still ahead. In "[1 2]" the parser stops
  // before the 2 at offset 3, so the position is 4.
  std::size_t peek_at() const { return std::min(i_ + 1, s_.size()); }
  bool error(const char* message) { return fail_at(message, i_); }
  bool peek_error(const char* message) { return fail_at(message, peek_at()); }
  bool fail_at(const char* message, std::size_t at) {
    failure_ = Failure{message, at};
    return false;
  }
  bool at_end() const { return i_ == s_.size(); }
  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }

  // Pushes exactly one node, broken or incomplete where the text is.
  bool value(int depth) {
    skip_space();
    // Held as an index, since parsing the children pushes more nodes and may move this one.
    const std::size_t self = b_.push(i_);
    const bool ok = value_at(self, depth);
    // Set on failure too, so a broken node ends where parsing stopped.
    b_.at(self).end = i_;
    return ok;
  }

  bool value_at(std::size_t self, int depth) {
    if (at_end()) return peek_error("EOF while parsing a value");
    const char c = s_[i_];
    switch (c) {
      case 'n':
        return literal("null", self, Node::Kind::Null, false);
      case 't':
        return literal("true", self, Node::Kind::Bool, true);
      case 'f':
        return literal("false", self, Node::Kind::Bool, false);
      case '"': {
        ++i_;
        std::string_view text;
        // The kind is set only after the string was read, so a bad string stays Broken.
        if (!string(text)) return false;
        b_.at(self).kind = Node::Kind::String;
        b_.at(self).text = text;
        return true;
      }
      case '[':
      case '{': {
        // The root has depth 0, so a bracket at depth 127, the 128th, is refused. The limit bounds
        // the recursion here and in the code that walks the nodes later.
        if (depth + 1 >= kMaxDepth) return peek_error("recursion limit exceeded");
        ++i_;
        // Set before the items are read: a container that fails midway keeps its kind, and the
        // items before the error can still be read.
        b_.at(self).kind = c == '[' ? Node::Kind::Array : Node::Kind::Object;
        const std::size_t mark = b_.mark();
        const bool ok = c == '[' ? array(depth + 1) : object(depth + 1);
        // Must run on failure as well, or the children would stay on the stack and finish would
        // take one of them for the root.
        b_.close(self, mark, ok);
        return ok;
      }
      case '-':
        ++i_;
        return number(self, false);
      default:
        if (is_digit(c)) return number(self, true);
        return peek_error("expected value");
    }
  }

  // The caller has matched the first letter. The wrong byte is consumed before the check, so for
  // "nulx" the failure is placed at column 4.
  bool literal(std::string_view word, std::size_t self, Node::Kind kind, bool boolean) {
    ++i_;
    for (const char expected : word.substr(1)) {
      if (at_end()) return error("EOF while parsing a value");
      if (s_[i_++] != expected) return error("expected ident");
    }
    b_.at(self).kind = kind;
    b_.at(self).boolean = boolean;
    return true;
  }

  bool number(std::size_t self, bool positive) {
    // For a negative number the minus sign is already consumed, so the start goes back by one to
    // include it.
    const std::size_t start = positive ? i_ : i_ - 1;
    if (at_end()) return error("EOF while parsing a value");
    const char first = s_[i_++];
    std::uint64_t significand = 0;
    bool is_float = false;
    if (first == '0') {
      // JSON forbids leading zeros: 01 fails at the 1.
      if (!at_end() && is_digit(s_[i_])) return peek_error("invalid number");
    } else if (is_digit(first)) {
      significand = static_cast<std::uint64_t>(first - '0');
      for (; !at_end() && is_digit(s_[i_]); ++i_) {
        const auto digit = static_cast<std::uint64_t>(s_[i_] - '0');
        // True exactly when the next step would exceed 64 bits. 18446744073709551615 still fits,
        // while the same number ending in 6 becomes a float. The wrapped significand is then
        // ignored, as the value is read again from the text.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) is_float = true;
        significand = significand * 10 + digit;
      }
    } else {
      return error("invalid number");
    }
    if (!at_end() && s_[i_] == '.') {
      ++i_;
      const std::size_t digits = i_;
      while (!at_end() && is_digit(s_[i_])) ++i_;
      // At least one digit must follow the point, so "1." is refused.
      if (i_ == digits) return peek_error(at_end() ? "EOF while parsing a value" : "invalid number");
      is_float = true;
    }
    if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (at_end()) return error("EOF while parsing a value");
      if (!is_digit(s_[i_++])) return error("invalid number");
      while (!at_end() && is_digit(s_[i_])) ++i_;
      is_float = true;
    }
    // This reference stays valid because nothing is pushed before the method returns.
    Node& out = b_.at(self);
    if (!is_float) {
      integer(out, positive, significand);
      return true;
    }
    const std::string_view text = s_.substr(start, i_ - start);
    double value = 0;
    // Does not depend on the locale, unlike strtod. The text has already passed the JSON grammar,
    // so the range is the one thing left to check.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // This code covers numbers too large and too small alike and leaves `value` untouched. Too
    // large is an error; too small becomes a zero that keeps its sign.
    if (result.ec == std::errc::result_out_of_range) {
      if (overflows(text)) return error("number out of range");
      value = positive ? 0.0 : -0.0;
    }
    out.kind = Node::Kind::Float;
    out.float_value = value;
    return true;
  }

  static void integer(Node& out, bool positive, std::uint64_t significand) {
    // The magnitude of the lowest signed 64-bit integer. It has no positive counterpart in that
    // type, so it cannot be cast and negated like the others and gets its own case below.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (positive) {
      out.kind = Node::Kind::Unsigned;
      out.unsigned_value = significand;
    } else if (significand == 0 || significand > kMinMagnitude) {
      // -0 and integers below the signed range are floats.
      out.kind = Node::Kind::Float;
      out.float_value = -static_cast<double>(significand);
    } else {
      out.kind = Node::Kind::Signed;
      out.signed_value = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(significand);
    }
  }

  // After the opening quote. A text without escapes stays a view of the input.
  bool string(std::string_view& out) {
    // Start of the current run of plain characters; runs are copied in one piece when an escape or
    // the end is reached.
    std::size_t start = i_;
    std::string decoded;
    bool escaped = false;
    for (;;) {
      while (!at_end() && s_[i_] != '"' && s_[i_] != '\\' && static_cast<unsigned char>(s_[i_]) >= 0x20) ++i_;
      if (at_end()) return error("EOF while parsing a string");
      const char c = s_[i_];
      if (c == '"' && !escaped) {
        out = s_.substr(start, i_ - start);
        ++i_;
        // Validity is checked once the closing quote is found, so the failure is placed after the
        // quote and not at the bad byte.
        return valid_utf8(out) || error("invalid unicode code point");
      }
      decoded.append(s_.substr(start, i_ - start));
      ++i_;
      if (c == '"') {
        if (!valid_utf8(decoded)) return error("invalid unicode code point");
        out = b_.keep(std::move(decoded));
        return true;
      }
      // The scan above stops at a quote, a backslash or a byte below 0x20, so what is left here is
      // a raw control character.
      if (c != '\\') return error("control character (\\u0000-\\u001F) found while parsing a string");
      if (!escape(decoded)) return false;
      escaped = true;
      start = i_;
    }
  }

  bool escape(std::string& out) {
    if (at_end()) return error("EOF while parsing a string");
    switch (s_[i_++]) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return error("invalid escape");
    }
    std::uint32_t unit = 0;
    if (!hex4(unit)) return false;
    // A low surrogate has no meaning without a high one before it.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return error("lone leading surrogate in hex escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      for (const char expected : {'\\', 'u'}) {
        if (at_end()) return error("EOF while parsing a string");
        if (s_[i_++] != expected) return error("unexpected end of hex escape");
      }
      std::uint32_t low = 0;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
      // Each half carries ten bits. D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  // Consumes all four characters even if one is not a hex digit, which places the error after the
  // group. With fewer than four left it moves to the end of the text.
  bool hex4(std::uint32_t& out) {
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      return error("EOF while parsing a string");
    }
    out = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      const int digit = hex_digit(s_[i_++]);
      ok = ok && digit >= 0;
      // A bad digit counts as 0 here, since -1 would set every bit; `ok` already remembers the
      // error.
      out = (out << 4) | static_cast<std::uint32_t>(std::max(digit, 0));
    }
    return ok || error("invalid escape");
  }

  // After the opening bracket; pushes the items.
  bool array(int depth) {
    for (bool first = true;; first = false) {
      skip_space();
      if (at_end()) return peek_error("EOF while parsing a list");
      if (s_[i_] == ']') {
        ++i_;
        return true;
      }
      // No comma is expected before the first item, so "[]" and "[1]" need no case of their own.
      if (!first) {
        if (s_[i_] != ',') return peek_error("expected `,` or `]`");
        ++i_;
        skip_space();
        if (at_end() || s_[i_] == ']') {
          // Stands for the item that the comma promised. A reader that wants this item finds a
          // broken node, and too_long recognises a trailing comma by its position at the closing
          // bracket.
          b_.push(i_);
          return peek_error(at_end() ? "EOF while parsing a value" : "trailing comma");
        }
      }
      if (!value(depth)) return false;
    }
  }

  // After the opening brace; pushes key and value of each member.
  bool object(int depth) {
    for (bool first = true;; first = false) {
      skip_space();
      if (at_end()) return peek_error("EOF while parsing an object");
      if (s_[i_] == '}') {
        ++i_;
        return true;
      }
      if (!first) {
        if (s_[i_] != ',') return peek_error("expected `,` or `}`");
        ++i_;
        skip_space();
        if (at_end()) return peek_error("EOF while parsing a value");
        // Unlike in an array no node is pushed, because members are pairs and a lone node would
        // upset them.
        if (s_[i_] == '}') return peek_error("trailing comma");
      }
      if (s_[i_] != '"') return peek_error("key must be a string");
      const std::size_t key = b_.push(i_++);
      std::string_view text;
      if (!string(text)) {
        // Takes the key back off, as it has no value and the children must alternate between key
        // and value.
        b_.pop();
        return false;
      }
      b_.at(key).kind = Node::Kind::String;
      b_.at(key).text = text;
      b_.at(key).end = i_;
      skip_space();
      if (at_end() || s_[i_] != ':') {
        // Gives the key a broken value, so the pair is complete and reading that member leads to
        // the syntax error.
        b_.push(i_);
        return peek_error(at_end() ? "EOF while parsing an object" : "expected `:`");
      }
      ++i_;
      if (!value(depth)) return false;
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  Failure failure_;
  DocumentBuilder b_;
};

// Produces the same nodes as the parser, with positions of 0 because there is no text. Returns
// false just for nesting that is too deep.
template <class Json>
bool convert(const Json& value, DocumentBuilder& b, int depth) {
  using T = nlohmann::json::value_t;
  const std::size_t self = b.push(0);
  // Valid only until the next push, which may move the stack. The cases below therefore set the
  // kind before they add children and close through the index.
  Node& out = b.at(self);
  switch (value.type()) {
    case T::null:
    case T::discarded:
      out.kind = Node::Kind::Null;
      return true;
    case T::boolean:
      out.kind = Node::Kind::Bool;
      out.boolean = value.template get<bool>();
      return true;
    case T::number_unsigned:
      out.kind = Node::Kind::Unsigned;
      out.unsigned_value = value.template get<std::uint64_t>();
      return true;
    case T::number_integer: {
      const auto v = value.template get<std::int64_t>();
      // Non-negative values are stored as Unsigned, as the parser does, so the codecs need not
      // handle a positive Signed node.
      if (v < 0) {
        out.kind = Node::Kind::Signed;
        out.signed_value = v;
      } else {
        out.kind = Node::Kind::Unsigned;
        out.unsigned_value = static_cast<std::uint64_t>(v);
      }
      return true;
    }
    case T::number_float:
      out.kind = Node::Kind::Float;
      out.float_value = value.template get<double>();
      return true;
    case T::string:
      out.kind = Node::Kind::String;
      // A view into the source value, not a copy.
      out.text = value.template get_ref<const std::string&>();
      return true;
    case T::binary:
    case T::array:
    case T::object:
      break;
  }
  if (depth + 1 >= kMaxDepth) return false;
  const std::size_t mark = b.mark();
  // Binary data becomes an array of numbers, so the bytes 01 FF read like [1, 255] and fit a
  // vector of std::uint8_t.
  if (value.is_binary()) {
    out.kind = Node::Kind::Array;
    for (const std::uint8_t byte : value.get_binary()) {
      Node& item = b.at(b.push(0));
      item.kind = Node::Kind::Unsigned;
      item.unsigned_value = byte;
    }
  } else if (value.is_array()) {
    out.kind = Node::Kind::Array;
    for (const auto& item : value) {
      if (!convert(item, b, depth + 1)) return false;
    }
  } else {
    out.kind = Node::Kind::Object;
    for (auto it = value.begin(); it != value.end(); ++it) {
      Node& key = b.at(b.push(0));
      key.kind = Node::Kind::String;
      key.text = it.key();
      if (!convert(it.value(), b, depth + 1)) return false;
    }
  }
  b.close(self, mark, true);
  return true;
}

template <class Json>
std::expected<Document, Failure> convert_root(const Json& value) {
  DocumentBuilder builder;
  // The half-built nodes are dropped with the builder.
  if (!convert(value, builder, 0)) return std::unexpected(Failure{"recursion limit exceeded"});
  return builder.finish();
}

template <class Json>
void convert_back(const Node& node, Json& out) {
  switch (node.kind) {
    case Node::Kind::Null:
    // A broken node turns into null without an error, so callers have to make sure beforehand that
    // the node is whole.
    case Node::Kind::Broken:
      out = nullptr;
      return;
    case Node::Kind::Bool:
      out = node.boolean;
      return;
    case Node::Kind::Unsigned:
      out = node.unsigned_value;
      return;
    case Node::Kind::Signed:
      out = node.signed_value;
      return;
    case Node::Kind::Float:
      out = node.float_value;
      return;
    case Node::Kind::String:
      out = std::string(node.text);
      return;
    case Node::Kind::Array:
      out = Json::array();
      for (const Node& item : node.children) convert_back(item, out.emplace_back());
      return;
    case Node::Kind::Object:
      out = Json::object();
      for (std::size_t i = 0; i < node.member_count(); ++i) {
        // Of two members with the same key the later one wins, as in the map codecs.
        convert_back(node.value(i), out[std::string(node.key(i).text)]);
      }
      return;
  }
}

// Names a code point in a message the way a debug view of the text does.
bool shown_escaped(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x300 && cp <= 0x36F) ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
         (cp >= 0xE000 && cp <= 0xF8FF) || cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFB) || cp == 0xFFFE ||
         cp == 0xFFFF;
}

std::string debug_string(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    std::uint32_t cp = 0;
    if (!next_code_point(s, i, cp)) {
      out += "\\u{fffd}";
      // next_code_point does not advance on failure, so without this step the loop would not end.
      // Each bad byte yields one replacement mark.
      ++i;
      continue;
    }
    switch (cp) {
      // `continue` applies to the enclosing loop, so these cases skip the general handling below
      // the switch.
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (shown_escaped(cp)) {
      out += fmt::format("\\u{{{:x}}}", cp);
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

}  // namespace

// The text must stay alive as long as the document, because strings without escapes are views into
// it.
Document parse_document(std::string_view text) { return Parser(text).run(); }

std::expected<Document, Failure> document_from(const nlohmann::json& value) { return convert_root(value); }
std::expected<Document, Failure> document_from(const nlohmann::ordered_json& value) { return convert_root(value); }
void node_to(const Node& node, nlohmann::json& out) { convert_back(node, out); }
void node_to(const Node& node, nlohmann::ordered_json& out) { convert_back(node, out); }

std::string failure_text(std::string_view text, const Failure& failure) {
  if (failure.at == no_position) return failure.message;
  const std::string_view before = text.substr(0, std::min(failure.at, text.size()));
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_feed = before.rfind('\n');
  const std::size_t column = last_feed == std::string_view::npos ? before.size() : before.size() - last_feed - 1;
  return fmt::format("{} at line {} column {}", failure.message, line, column);
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return fmt::format("boolean `{}`", node.boolean);
    case Node::Kind::Unsigned: return fmt::format("integer `{}`", node.unsigned_value);
    case Node::Kind::Signed: return fmt::format("integer `{}`", node.signed_value);
    case Node::Kind::Float: return fmt::format("floating point `{}`", float_message_text(node.float_value));
    case Node::Kind::String: return "string " + debug_string(node.text);
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
    case Node::Kind::Broken: break;
  }
  return "value";
}

// Positions are kept in text mode alone, since nodes made from a value have none. Returns false so
// that codecs can return the call directly.
bool Reader::fail(std::string message, std::size_t at) {
  failure_ = Failure{std::move(message), mode_ == Mode::Text ? at : no_position};
  return false;
}

// Leaves the position open in text mode for place_in_object or place_in_array to fill while the
// failure passes up.
bool Reader::fail_unplaced(std::string message) { return fail(std::move(message), no_position); }

bool Reader::fail_syntax() {
  failure_ = syntax_ ? *syntax_ : Failure{"EOF while parsing a value"};
  return false;
}

bool Reader::invalid_type(const Node& found, std::string_view expected) {
  // A broken node has no type to complain about; the fault is the syntax error that broke it.
  if (found.kind == Node::Kind::Broken) return fail_syntax();
  return fail(fmt::format("invalid type: {}, expected {}", describe(found), expected), placed_at(found));
}

bool Reader::invalid_value(const Node& found, std::string_view expected) {
  if (found.kind == Node::Kind::Broken) return fail_syntax();
  return fail(fmt::format("invalid value: {}, expected {}", describe(found), expected), placed_at(found));
}

bool Reader::custom(const Node& found, std::string message) {
  if (found.kind == Node::Kind::Broken) return fail_syntax();
  return fail(std::move(message), placed_at(found));
}

// The array must hold more than `used` items after `first`, or the access to the extra item is out
// of range. For a pair, "[1,2,3]" gives "trailing characters" at position 6, and "[1,2,]" gives
// "trailing comma" there.
bool Reader::too_long(const Node& array, std::size_t first, std::size_t used) {
  const std::size_t total = array.children.size() - first;
  switch (mode_) {
    case Mode::Text: {
      // The text reader stops at the first item it has no place for.
      const Node& extra = array.children[first + used];
      const bool comma = extra.kind == Node::Kind::Broken && extra.begin < text_.size() && text_[extra.begin] == ']';
      return fail(comma ? "trailing comma" : "trailing characters", std::min(extra.begin + 1, text_.size()));
    }
    case Mode::Value:
      // The total includes the items that were used, so three items for a pair give "invalid
      // length 3".
      return fail(fmt::format("invalid length {}, expected fewer elements in array", total), no_position);
    case Mode::Content:
      break;
  }
  return fail(fmt::format("invalid length {}, expected {} element{} in sequence", total, used, used == 1 ? "" : "s"),
              no_position);
}

void Reader::place_in_object(std::size_t child_end) {
  // An existing position is left alone, so the innermost container that can place the failure
  // decides and outer ones change nothing.
  if (mode_ != Mode::Text || failure_.at != no_position) return;
  const std::size_t next = skip_space(child_end);
  // A closing brace is counted in: in {"a":1} the value ends at 6 and the position becomes 7.
  // Before a comma the position stays in front of it.
  failure_.at = next < text_.size() && text_[next] == '}' ? next + 1 : next;
}

void Reader::place_in_array(std::size_t child_end) {
  if (mode_ != Mode::Text || failure_.at != no_position) return;
  std::size_t next = skip_space(child_end);
  if (next < text_.size() && text_[next] == ']') {
    ++next;
  } else if (next < text_.size() && text_[next] == ',') {
    // Unlike in an object, the comma and the space after it are passed: if the first item of "[1,
    // 2]" fails, the position moves from 2 to 4.
    next = skip_space(next + 1);
  }
  failure_.at = next;
}

std::size_t Reader::skip_space(std::size_t at) const {
  while (at < text_.size() && is_space(text_[at])) ++at;
  return at;
}

}  // namespace tessary::json
