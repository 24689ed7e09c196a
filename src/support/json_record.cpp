/*
 * Resolves which variant a JSON node names and words the errors for it. The header's codecs call
 * read_variant_access or read_tag to get an index into the variant names, read the content
 * themselves, and in the first case call finish_variant_access afterwards. Failures go into the
 * Reader and come back as false. Text mode adds positions and reports cut-off input as a syntax
 * error, but only after the parts that did arrive have been checked.
 */
#include "support/json_record.h"

namespace tessary::json::detail {
namespace {

// Linear search, so with equal names the first one wins. `index` is written only on a match; `at`
// is where the failure is placed otherwise.
bool pick(Reader& r, std::string_view found, std::size_t at, std::span<const std::string_view> names,
          std::size_t& index) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == found) {
      index = i;
      return true;
    }
  }
  return r.fail(unknown_variant(found, names), at);
}

bool read_identifier(Reader& r, const Node& value, std::span<const std::string_view> names, std::size_t& index) {
  if (value.kind != Node::Kind::String) return r.invalid_type(value, "variant identifier");
  return pick(r, value.text, value.end, names, index);
}

}  // namespace

// The wording depends on the count: "`A`" for one name, "`A` or `B`" for two, "one of `A`, `B`,
// `C`" for three or more.
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", found);
  std::string expected;
  if (names.size() == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += fmt::format("`{}`", names[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", found, expected);
}

std::string with_elements(std::string_view expecting, std::size_t count) {
  return fmt::format("{} with {} element{}", expecting, count, count == 1 ? "" : "s");
}

ReadError top_level_error(std::string_view text, const Document& doc, const Failure& failure) {
  Failure placed = failure;
  // A failure raised without a position is placed at the end of the whole value.
  if (placed.at == no_position) placed.at = doc.root().end;
  return ReadError{failure_text(text, placed)};
}

bool read_variant_access(Reader& r, const Node& n, std::span<const std::string_view> names, std::size_t& index,
                         const Node*& payload) {
  payload = nullptr;
  const bool text = r.mode() == Reader::Mode::Text;
  if (n.kind == Node::Kind::String) return pick(r, n.text, n.end, names, index);
  if (n.kind == Node::Kind::Object) {
    // Text mode lets an object with several members through: for {"A":1,"B":2} it picks A, and
    // finish_variant_access reports the second member after the payload was read. Both checks
    // guarantee that member 0 exists below.
    if (text && n.member_count() == 0) return n.complete ? r.fail("expected value", n.end) : r.fail_syntax();
    if (!text && n.member_count() != 1) return r.fail_unplaced("invalid value: map, expected map with a single key");
    if (!pick(r, n.key(0).text, n.key(0).end, names, index)) return false;
    payload = &n.value(0);
    return true;
  }
  if (!text) return r.invalid_type(n, "string or map");
  if (n.kind == Node::Kind::Broken) return r.fail_syntax();
  // The text reader accepts nothing else where it expects a variant.
  return r.fail("expected value", n.begin + 1);
}

// Call this only after the payload was read successfully, so that an error inside the payload is
// reported before one that follows it.
bool finish_variant_access(Reader& r, const Node& n, const Node& payload) {
  if (r.mode() != Reader::Mode::Text) return true;
  if (n.member_count() > 1) return r.fail("expected value", r.skip_space(payload.end));
  return n.complete || r.fail_syntax();
}

// Object members are scanned to the end even once the tag is found, to catch a second tag or a
// cut-off value. `array_form` tells the caller that item 0 was the tag and the content starts at
// item 1.
bool read_tag(Reader& r, const Node& n, std::string_view tag, std::span<const std::string_view> names,
              std::string_view expecting, std::size_t& index, bool& array_form) {
  const std::string missing = fmt::format("missing field `{}`", tag);
  if (n.kind == Node::Kind::Object) {
    array_form = false;
    bool found = false;
    for (std::size_t m = 0; m < n.member_count(); ++m) {
      const Node& key = n.key(m);
      const Node& value = n.value(m);
      if (key.text != tag) {
        if (!value.whole()) return r.fail_syntax();
        continue;
      }
      if (found) return r.fail(fmt::format("duplicate field `{}`", tag), r.skip_space(key.end));
      if (!read_identifier(r, value, names, index)) return false;
      found = true;
    }
    // Checked before the missing tag, since a cut-off object might still have held one.
    if (!n.complete) return r.fail_syntax();
    return found || r.fail(missing, n.end);
  }
  if (n.kind == Node::Kind::Array) {
    array_form = true;
    if (n.children.empty()) return n.complete ? r.fail(missing, n.end) : r.fail_syntax();
    if (!read_identifier(r, n.children[0], names, index)) return false;
    for (std::size_t i = 1; i < n.children.size(); ++i) {
      if (!n.children[i].whole()) return r.fail_syntax();
    }
    return n.complete || r.fail_syntax();
  }
  return r.invalid_type(n, expecting);
}

}  // namespace tessary::json::detail
