#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The input side of the JSON record layer: a parsed value that remembers where
// each part of it stood in the text, and the context that typed readers report
// their failures through. Messages and positions follow the conventions of a
// streaming JSON reader: a typed reader here meets a syntax error only where a
// streaming one would have, and reports each failure where that one stops.
namespace tessary::json {

inline constexpr std::size_t no_position = static_cast<std::size_t>(-1);

// A failed read: the message, and the byte offset whose line and column are
// reported after it (no_position when the input carries no positions).
struct Failure {
  std::string message;
  std::size_t at = no_position;
};

// One JSON value with the byte range [begin, end) it was read from.
// A value on the way to a syntax error stays incomplete (complete == false);
// the value whose text is broken itself has the kind Broken. Nodes, and the
// texts they view, belong to their Document and live as long as it does.
struct Node {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object, Broken };

  Kind kind = Kind::Null;
  bool complete = true;
  bool boolean = false;
  union {
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value;  // always negative; other integers are Unsigned
    double float_value;
  };
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view text;           // the String's value
  std::span<const Node> children;  // Array: the items; Object: key, value, key, value, ...

  bool is_container() const { return kind == Kind::Array || kind == Kind::Object; }
  // Well-formed all the way down.
  bool whole() const { return kind != Kind::Broken && complete; }
  std::size_t member_count() const { return kind == Kind::Object ? children.size() / 2 : 0; }
  const Node& key(std::size_t i) const { return children[2 * i]; }
  const Node& value(std::size_t i) const { return children[2 * i + 1]; }

 private:
  friend class DocumentBuilder;
  std::size_t first_child_ = 0;  // while the document is being built
  std::size_t child_count_ = 0;
};

// The nodes of one value, children stored next to each other. Texts without
// escapes are views of the input, which must outlive the document.
class Document {
 public:
  Document() = default;
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

  const Node& root() const { return nodes_.back(); }

  std::optional<Failure> syntax;    // the first syntax error; the root is not whole
  std::optional<Failure> trailing;  // text after a well-formed value

 private:
  friend class DocumentBuilder;
  std::vector<Node> nodes_;
  std::deque<std::string> decoded_;
};

Document parse_document(std::string_view text);

// Values built in code or parsed elsewhere carry no positions; the document
// views the value's strings. Nesting deeper than the text reader allows is
// refused the same way.
std::expected<Document, Failure> document_from(const nlohmann::json& value);
std::expected<Document, Failure> document_from(const nlohmann::ordered_json& value);
// Only for whole nodes.
void node_to(const Node& node, nlohmann::json& out);
void node_to(const Node& node, nlohmann::ordered_json& out);

// "message at line L column C": lines count from 1, columns are bytes since
// the last line feed before the offset.
std::string failure_text(std::string_view text, const Failure& failure);

// How a found value is named in "invalid type" and "invalid value" messages:
// "integer `5`", "string \"x\"", "floating point `1.5`", "map", ...
std::string describe(const Node& node);

// The context of one read. Every fail function returns false so that readers
// can `return r.invalid_type(...)`.
class Reader {
 public:
  enum class Mode : std::uint8_t {
    Text,     // reading parsed text: failures carry positions
    Value,    // reading a value built elsewhere: no positions
    Content,  // reading a value already taken whole from its input (enum payloads, untagged tries)
  };

  explicit Reader(Mode mode, std::string_view text = {}, const Failure* syntax = nullptr)
      : mode_(mode), text_(text), syntax_(syntax) {}

  Mode mode() const { return mode_; }
  void set_mode(Mode mode) { mode_ = mode; }
  const Failure& failure() const { return failure_; }

  // `at` is a byte offset into the text; it is dropped outside Text mode.
  bool fail(std::string message, std::size_t at);
  // A failure whose place the enclosing array or object decides.
  bool fail_unplaced(std::string message);
  bool fail_syntax();
  bool invalid_type(const Node& found, std::string_view expected);
  bool invalid_value(const Node& found, std::string_view expected);
  // A reader's own message about a value, placed where a type error would be.
  bool custom(const Node& found, std::string message);
  // An array holding more than the `used` items after `first`.
  bool too_long(const Node& array, std::size_t first, std::size_t used);

  // Give an unplaced failure of a child the position at which the child's
  // array or object would have noticed it.
  void place_in_object(std::size_t child_end);
  void place_in_array(std::size_t child_end);

  std::size_t skip_space(std::size_t at) const;

 private:
  std::size_t placed_at(const Node& found) const { return found.is_container() ? found.begin : found.end; }

  Mode mode_;
  std::string_view text_;
  const Failure* syntax_;
  Failure failure_;
};

}  // namespace tessary::json
