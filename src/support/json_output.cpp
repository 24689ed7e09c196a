/*
 * Serializes a JSON value by appending to one string during a depth-first walk. The value method
 * writes scalars itself and hands arrays and objects to container, which calls value again for
 * each element one level deeper. Strings and object keys share one escaping routine, which also
 * checks their UTF-8. Pretty and compact output take the same path and differ only in line breaks
 * and the space after a colon.
 */
#include "support/json_output.h"

#include <cmath>
#include <string_view>

#include "support/json_number.h"

namespace tessary::json {
namespace {

// Length of the UTF-8 sequence at `i`, or 0 where there is none.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrower second byte after E0 and F0 excludes overlong forms, such as E0 80 80 for
    // U+0000.
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would be U+D800, the first surrogate, which UTF-8 does not allow.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    // F4 90 80 80 would be U+110000, just past the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test must come first: it keeps this and the loop below from reading past the end of
  // a cut-off sequence.
  if (i + length > s.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t length = sequence_length(s, i);
      if (length == 0) {
        // Only one byte is skipped, so scanning resumes at the very next one: E2 82 followed by A
        // gives two replacement characters and then A.
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.substr(i, length));
        i += length;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void value(const nlohmann::ordered_json& v, int depth) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
      case T::null:
      case T::discarded:
        out += "null";
        return;
      case T::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
      case T::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
      case T::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
      case T::number_float: {
        const double d = v.get<double>();
        // Finiteness is tested first because float_json_text needs digits and an exponent to
        // split, which NaN and infinities lack.
        out += std::isfinite(d) ? float_json_text(d) : "null";
        return;
      }
      case T::string:
        write_string(out, v.get_ref<const std::string&>());
        return;
      case T::binary: {
        // Bytes become an array of numbers written at the same depth, so 01 FF gives [1,255] in
        // compact form.
        nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
        for (const std::uint8_t b : v.get_binary()) bytes.push_back(b);
        value(bytes, depth);
        return;
      }
      case T::array:
        container(v, depth, '[', ']');
        return;
      case T::object:
        container(v, depth, '{', '}');
        return;
    }
  }

  std::string out;

 private:
  void container(const nlohmann::ordered_json& v, int depth, char open, char close) {
    out += open;
    // Returning before any line break keeps the brackets of an empty container together in pretty
    // output.
    if (v.empty()) {
      out += close;
      return;
    }
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      line_break(depth + 1);
      if (v.is_object()) {
        write_string(out, it.key());
        out += pretty_ ? ": " : ":";
      }
      value(it.value(), depth + 1);
    }
    line_break(depth);
    out += close;
  }

  void line_break(int depth) {
    if (!pretty_) return;
    out += '\n';
    out.append(static_cast<std::size_t>(2 * depth), ' ');
  }

  bool pretty_;
};

}  // namespace

std::string dump(const nlohmann::ordered_json& value, bool pretty) {
  Writer writer(pretty);
  writer.value(value, 0);
  // A member is not moved implicitly on return, so without the move the whole text would be
  // copied.
  return std::move(writer.out);
}

}  // namespace tessary::json
