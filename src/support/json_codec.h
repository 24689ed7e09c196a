/*
 * Converts between parsed JSON nodes and C++ values through Codec specialisations chosen at
 * compile time. To read, a codec checks the node's kind and fills its output, or records a failure
 * in the shared Reader and returns false. Containers hand their items to the codecs of the element
 * types and, as a failure passes up, offer a position for it. They read the items that came before
 * a syntax error first, so a wrong type early in the text is reported ahead of broken syntax
 * further on. Writing builds a Value in place and replaces what it held.
 */
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/card_path.h"
#include "support/json_input.h"
#include "support/json_number.h"
#include "support/json_output.h"

// The customisation point of the JSON record layer and the codecs of scalars,
// containers and plain JSON values. Include support/json_record.h to use it.
namespace tessary::json {

using Value = nlohmann::ordered_json;  // writing keeps key order

// The full text, e.g. "missing field `name` at line 3 column 1".
struct ReadError {
  std::string message;
};

// Writing fails only for a path that is not UTF-8.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a type is read and written. Specialise it for a type with rules of its own:
//   static bool read(Reader& r, const Node& n, T& out);  // on failure: return r.fail...(...)
//   static void write(const T& v, Value& out);
template <class T>
struct Codec;

namespace detail {

// Signed and unsigned char still count as integers, so a vector of std::uint8_t is read and
// written as an array of numbers.
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                  !std::same_as<T, char32_t>;

// The width and sign of T pick the word shown in messages: reading 300 into a std::uint8_t gives
// "invalid value: integer `300`, expected u8".
template <class T>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<T>;
  if constexpr (sizeof(T) == 1) return is_signed ? "i8" : "u8";
  if constexpr (sizeof(T) == 2) return is_signed ? "i16" : "u16";
  if constexpr (sizeof(T) == 4) return is_signed ? "i32" : "u32";
  return is_signed ? "i64" : "u64";
}

// Clears the output first, so entries it held before do not survive. A map whose text broke off is
// still read member by member, and the syntax error is reported only if the members before it were
// fine.
template <class Map>
bool read_map(Reader& r, const Node& n, Map& out) {
  using M = typename Map::mapped_type;
  if (n.kind != Node::Kind::Object) return r.invalid_type(n, "a map");
  out.clear();
  for (std::size_t m = 0; m < n.member_count(); ++m) {
    M value{};
    if (!Codec<M>::read(r, n.value(m), value)) {
      r.place_in_object(n.value(m).end);
      return false;
    }
    // A key that occurs twice is no error here: the later value replaces the earlier one.
    out[std::string(n.key(m).text)] = std::move(value);
  }
  return n.complete || r.fail_syntax();
}

// Indexing with a new key adds a null member, which the element's codec then overwrites in place.
// Starting from an empty object makes an empty map come out as {} and not as null.
template <class Map>
void write_map(const Map& v, Value& out) {
  out = Value::object();
  for (const auto& [key, value] : v) Codec<typename Map::mapped_type>::write(value, out[key]);
}

// Reads the elements in order, and the && fold stops at the first that fails. With two elements, a
// complete [1] fails at I = 1 with "invalid length 1, expected a tuple of size 2".
template <class Tuple>
bool read_tuple(Reader& r, const Node& n, Tuple& out) {
  constexpr std::size_t size = std::tuple_size_v<Tuple>;
  static const std::string expecting = fmt::format("a tuple of size {}", size);
  if (n.kind != Node::Kind::Array) return r.invalid_type(n, expecting);
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      if (I >= n.children.size()) {
        // An array cut off by a syntax error is short for that reason, so the syntax error is
        // reported and not the length.
        if (!n.complete) return r.fail_syntax();
        return r.fail(fmt::format("invalid length {}, expected {}", I, expecting), n.end);
      }
      const Node& item = n.children[I];
      if (Codec<std::tuple_element_t<I, Tuple>>::read(r, item, std::get<I>(out))) return true;
      r.place_in_array(item.end);
      return false;
    }() && ...);
  }(std::make_index_sequence<size>{});
  if (!ok) return false;
  // Checked before completeness, so surplus items are reported even if the array also breaks off
  // later.
  if (n.children.size() > size) return r.too_long(n, 0, size);
  return n.complete || r.fail_syntax();
}

// The comma fold runs from left to right, so elements land in the array in tuple order.
template <class Tuple>
void write_tuple(const Tuple& v, Value& out) {
  out = Value::array();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (Codec<std::tuple_element_t<I, Tuple>>::write(std::get<I>(v), out.emplace_back()), ...);
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class Json>
struct PassThrough {
  static bool read(Reader& r, const Node& n, Json& out) {
    // node_to writes null for a broken node, so without this check damaged input would pass as a
    // valid null.
    if (!n.whole()) return r.fail_syntax();
    node_to(n, out);
    return true;
  }
  static void write(const Json& v, Value& out) { out = Value(v); }
};

}  // namespace detail

template <>
struct Codec<bool> {
  static bool read(Reader& r, const Node& n, bool& out) {
    if (n.kind != Node::Kind::Bool) return r.invalid_type(n, "a boolean");
    out = n.boolean;
    return true;
  }
  static void write(bool v, Value& out) { out = v; }
};

// Relies on nodes holding non-negative integers as Unsigned and negative ones as Signed. Each
// branch therefore needs to check just one end of the range of T.
template <detail::Integer T>
struct Codec<T> {
  static bool read(Reader& r, const Node& n, T& out) {
    constexpr std::string_view name = detail::integer_name<T>();
    if (n.kind == Node::Kind::Unsigned) {
      if (n.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return r.invalid_value(n, name);
      out = static_cast<T>(n.unsigned_value);
      return true;
    }
    if (n.kind == Node::Kind::Signed) {
      if constexpr (std::is_signed_v<T>) {
        if (n.signed_value >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          out = static_cast<T>(n.signed_value);
          return true;
        }
      }
      // Reached by a negative number for an unsigned type, or one below the minimum, such as -129
      // for a std::int8_t.
      return r.invalid_value(n, name);
    }
    // Numbers written with a point or an exponent are Float nodes, so 1.0 and 1e2 are refused here
    // although their values are whole.
    return r.invalid_type(n, name);
  }
  static void write(T v, Value& out) { out = v; }
};

template <std::floating_point T>
  requires(!std::same_as<T, long double>)
struct Codec<T> {
  static bool read(Reader& r, const Node& n, T& out) {
    switch (n.kind) {
      // Integers are accepted for floating types; one with more digits than T can hold is rounded.
      case Node::Kind::Unsigned: out = static_cast<T>(n.unsigned_value); return true;
      case Node::Kind::Signed: out = static_cast<T>(n.signed_value); return true;
      case Node::Kind::Float: out = static_cast<T>(n.float_value); return true;
      default: return r.invalid_type(n, sizeof(T) == 4 ? "f32" : "f64");
    }
  }
  static void write(T v, Value& out) {
    // JSON has no form for NaN or infinity, so they become null. Reading that null back into a
    // plain float or double fails, while an optional reads it as empty.
    if (!std::isfinite(v)) {
      out = nullptr;
    } else if constexpr (std::is_same_v<T, float>) {
      // Stored directly, a float would widen to double, and 0.1f would be printed as
      // 0.10000000149011612.
      out = float_as_written(v);
    } else {
      out = v;
    }
  }
};

template <>
struct Codec<std::string> {
  static bool read(Reader& r, const Node& n, std::string& out) {
    if (n.kind != Node::Kind::String) return r.invalid_type(n, "a string");
    // Copies the text, because the node holds just a view of characters owned elsewhere.
    out = n.text;
    return true;
  }
  static void write(const std::string& v, Value& out) { out = v; }
};

template <>
struct Codec<std::filesystem::path> {
  static bool read(Reader& r, const Node& n, std::filesystem::path& out) {
    if (n.kind != Node::Kind::String) return r.invalid_type(n, "path string");
    out = n.text;
    return true;
  }
  static void write(const std::filesystem::path& v, Value& out) {
    // nlohmann accepts such bytes in a string and by default throws only when the value is dumped,
    // so the check is made here, where the path is still known.
    if (!tessary::is_valid_utf8(v.native())) throw WriteError("path contains invalid UTF-8 characters");
    out = v.native();
  }
};

template <>
struct Codec<std::monostate> {
  static bool read(Reader& r, const Node& n, std::monostate&) {
    return n.kind == Node::Kind::Null || r.invalid_type(n, "unit");
  }
  static void write(std::monostate, Value& out) { out = nullptr; }
};

// Null stands for the empty optional, so in an optional of an optional a null empties the outer
// one. On failure the output keeps its old value, since the new one is read into a local first.
template <class T>
struct Codec<std::optional<T>> {
  static bool read(Reader& r, const Node& n, std::optional<T>& out) {
    if (n.kind == Node::Kind::Null) {
      out.reset();
      return true;
    }
    T value{};
    if (!Codec<T>::read(r, n, value)) return false;
    out = std::move(value);
    return true;
  }
  static void write(const std::optional<T>& v, Value& out) {
    if (v) {
      Codec<T>::write(*v, out);
    } else {
      out = nullptr;
    }
  }
};

// After a failure the output holds the items read before the bad one.
template <class T, class A>
struct Codec<std::vector<T, A>> {
  static bool read(Reader& r, const Node& n, std::vector<T, A>& out) {
    if (n.kind != Node::Kind::Array) return r.invalid_type(n, "a sequence");
    out.clear();
    out.reserve(n.children.size());
    for (const Node& item : n.children) {
      T value{};
      if (!Codec<T>::read(r, item, value)) {
        r.place_in_array(item.end);
        return false;
      }
      out.push_back(std::move(value));
    }
    return n.complete || r.fail_syntax();
  }
  static void write(const std::vector<T, A>& v, Value& out) {
    out = Value::array();
    // The reference from emplace_back is used up before the next item is added, so growth of the
    // array cannot leave it dangling.
    for (const auto& item : v) Codec<T>::write(item, out.emplace_back());
  }
};

template <class T, class C, class A>
struct Codec<std::map<std::string, T, C, A>> {
  using Map = std::map<std::string, T, C, A>;
  static bool read(Reader& r, const Node& n, Map& out) { return detail::read_map(r, n, out); }
  static void write(const Map& v, Value& out) { detail::write_map(v, out); }
};

// Members are written in the map's iteration order, which the standard leaves unspecified, so
// equal maps may give differently ordered text.
template <class T, class H, class E, class A>
struct Codec<std::unordered_map<std::string, T, H, E, A>> {
  using Map = std::unordered_map<std::string, T, H, E, A>;
  static bool read(Reader& r, const Node& n, Map& out) { return detail::read_map(r, n, out); }
  static void write(const Map& v, Value& out) { detail::write_map(v, out); }
};

// Keeps the members in the order they were read or inserted.
template <class T, class L, class A>
struct Codec<nlohmann::ordered_map<std::string, T, L, A>> {
  using Map = nlohmann::ordered_map<std::string, T, L, A>;
  static bool read(Reader& r, const Node& n, Map& out) { return detail::read_map(r, n, out); }
  static void write(const Map& v, Value& out) { detail::write_map(v, out); }
};

// A pair is an array of exactly two items, under the same length rules as a tuple.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  static bool read(Reader& r, const Node& n, std::pair<A, B>& out) { return detail::read_tuple(r, n, out); }
  static void write(const std::pair<A, B>& v, Value& out) { detail::write_tuple(v, out); }
};

template <class... E>
struct Codec<std::tuple<E...>> {
  static bool read(Reader& r, const Node& n, std::tuple<E...>& out) { return detail::read_tuple(r, n, out); }
  static void write(const std::tuple<E...>& v, Value& out) { detail::write_tuple(v, out); }
};

template <>
struct Codec<nlohmann::json> : detail::PassThrough<nlohmann::json> {};
template <>
struct Codec<nlohmann::ordered_json> : detail::PassThrough<nlohmann::ordered_json> {};

}  // namespace tessary::json
