#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json_codec.h"
#include "support/json_fields.h"
#include "support/json_variants.h"

// The typed JSON record layer: every record, reply and command argument of the
// program is read and written through it.
//
// Declaring a record (at namespace scope, in the record's own namespace):
//
//   struct Slot { std::string name; uint32_t id = 0; std::optional<std::string> md5; };
//   TESSARY_RECORD(Slot, name, id, md5)                      // key = member name
//   TESSARY_RECORD_KEYS(Args, (job_id, "jobId"), (turbo, "turbo"))
//   TESSARY_DEFAULTS(Slot, id)      // a missing key keeps the member's initial value
//   TESSARY_NO_ARRAY_FORM(Shape)    // refuse the array form (see below)
//   TESSARY_NEWTYPE(Wrapper, inner) // read and written as its one member
//
// Reading a record: keys it does not list are skipped; a listed key given twice
// is "duplicate field `k`"; a missing key is "missing field `k`" unless the member
// is defaulted or a std::optional (absent and null are both "not given"). A
// record may also be given as an array of its values in declaration order;
// defaulted members may be left off at its end, every other one (optional ones
// too) must be there. Writing puts every key in declaration order, an empty
// optional as null.
//
// Enumerations:
//
//   enum class JobStatus { Running, Stopping };
//   TESSARY_ENUM(JobStatus, Running, Stopping)                       // "Running"
//   TESSARY_ENUM_NAMES(SlotSort, (Single, "single"), (Ascending, "ascending"))
//
// and std::variant types, best as a struct deriving from the variant, with one
// alternative per variant: a record without members (or std::monostate) is a
// unit variant, a TESSARY_NEWTYPE wrapper or any non-record type carries one
// value, any other record is a struct variant.
//
//   TESSARY_TAGGED_ENUM(Status, "type", "Exists", "Missing")   // {"type":"Missing",...fields}
//   TESSARY_EXTERNAL_ENUM(Event, "Ping", "Progress")           // "Ping", {"Progress":{...}}
//   TESSARY_UNTAGGED_ENUM(IntOrHexString)                      // alternatives tried in order
//
// The variant names may be left out when every alternative is a record or
// newtype: their type names are used.
//
// Members may be bool, any integer (range-checked), float, double, std::string,
// std::filesystem::path, std::optional, std::vector, maps keyed by strings
// (std::map, std::unordered_map, nlohmann::ordered_map), std::pair and
// std::tuple (fixed-length arrays), nlohmann values (taken as they are), and
// other records and enumerations. A type with rules of its own specialises
// tessary::json::Codec (support/json_codec.h).
namespace tessary::json {

namespace detail {
ReadError top_level_error(std::string_view text, const Document& doc, const Failure& failure);
}  // namespace detail

// Text must hold one JSON value and nothing but white space after it. Every
// message ends with " at line L column C".
template <class T>
std::expected<T, ReadError> from_text(std::string_view text) {
  const Document doc = parse_document(text);
  Reader r(Reader::Mode::Text, text, doc.syntax ? &*doc.syntax : nullptr);
  T out{};
  if (!Codec<T>::read(r, doc.root(), out)) return std::unexpected(detail::top_level_error(text, doc, r.failure()));
  if (doc.syntax) return std::unexpected(ReadError{failure_text(text, *doc.syntax)});
  if (doc.trailing) return std::unexpected(ReadError{failure_text(text, *doc.trailing)});
  return out;
}

namespace detail {
template <class T, class Json>
std::expected<T, ReadError> read_value(const Json& value) {
  const auto doc = document_from(value);
  if (!doc) return std::unexpected(ReadError{doc.error().message});
  Reader r(Reader::Mode::Value);
  T out{};
  if (!Codec<T>::read(r, doc->root(), out)) return std::unexpected(ReadError{r.failure().message});
  return out;
}
}  // namespace detail

// Values have no positions: messages are the bare reader texts (command arguments).
template <class T>
std::expected<T, ReadError> from_value(const nlohmann::json& v) {
  return detail::read_value<T>(v);
}
template <class T>
std::expected<T, ReadError> from_value(const nlohmann::ordered_json& v) {
  return detail::read_value<T>(v);
}

// These throw WriteError for a path that is not UTF-8; the try_ forms return it.
template <class T>
Value to_value(const T& v) {
  Value out;
  Codec<T>::write(v, out);
  return out;
}
template <class T>
std::string to_text(const T& v) {
  return dump(to_value(v), false);
}
template <class T>
std::string to_text_pretty(const T& v) {
  return dump(to_value(v), true);
}
template <class T>
std::expected<Value, WriteError> try_to_value(const T& v) {
  try {
    return to_value(v);
  } catch (const WriteError& e) {
    return std::unexpected(e);
  }
}
template <class T>
std::expected<std::string, WriteError> try_to_text(const T& v) {
  try {
    return to_text(v);
  } catch (const WriteError& e) {
    return std::unexpected(e);
  }
}

}  // namespace tessary::json

// ---- declaration macros ----

#define TESSARY_JSON_PARENS ()
#define TESSARY_JSON_EXPAND(...) \
  TESSARY_JSON_EXPAND3(TESSARY_JSON_EXPAND3(TESSARY_JSON_EXPAND3(TESSARY_JSON_EXPAND3(__VA_ARGS__))))
#define TESSARY_JSON_EXPAND3(...) \
  TESSARY_JSON_EXPAND2(TESSARY_JSON_EXPAND2(TESSARY_JSON_EXPAND2(TESSARY_JSON_EXPAND2(__VA_ARGS__))))
#define TESSARY_JSON_EXPAND2(...) \
  TESSARY_JSON_EXPAND1(TESSARY_JSON_EXPAND1(TESSARY_JSON_EXPAND1(TESSARY_JSON_EXPAND1(__VA_ARGS__))))
#define TESSARY_JSON_EXPAND1(...) __VA_ARGS__
// macro(T, item) for each item, separated by commas.
#define TESSARY_JSON_FOR_EACH(macro, T, ...) \
  __VA_OPT__(TESSARY_JSON_EXPAND(TESSARY_JSON_FOR_EACH_STEP(macro, T, __VA_ARGS__)))
#define TESSARY_JSON_FOR_EACH_STEP(macro, T, item, ...) \
  macro(T, item) __VA_OPT__(, TESSARY_JSON_FOR_EACH_AGAIN TESSARY_JSON_PARENS(macro, T, __VA_ARGS__))
#define TESSARY_JSON_FOR_EACH_AGAIN() TESSARY_JSON_FOR_EACH_STEP
#define TESSARY_JSON_UNPACK(...) __VA_ARGS__

#define TESSARY_JSON_FIELD(T, m) ::tessary::json::detail::field(&T::m, #m)
#define TESSARY_JSON_KEYED_FIELD(T, pair) TESSARY_JSON_KEYED_FIELD_I(T, TESSARY_JSON_UNPACK pair)
#define TESSARY_JSON_KEYED_FIELD_I(T, ...) TESSARY_JSON_KEYED_FIELD_II(T, __VA_ARGS__)
#define TESSARY_JSON_KEYED_FIELD_II(T, m, key) ::tessary::json::detail::field(&T::m, key)
#define TESSARY_JSON_MEMBER(T, m) &T::m
#define TESSARY_JSON_ENUMERATOR(E, x) ::tessary::json::detail::enumerator(E::x, #x)
#define TESSARY_JSON_NAMED_ENUMERATOR(E, pair) TESSARY_JSON_NAMED_ENUMERATOR_I(E, TESSARY_JSON_UNPACK pair)
#define TESSARY_JSON_NAMED_ENUMERATOR_I(E, ...) TESSARY_JSON_NAMED_ENUMERATOR_II(E, __VA_ARGS__)
#define TESSARY_JSON_NAMED_ENUMERATOR_II(E, x, name) ::tessary::json::detail::enumerator(E::x, name)

#define TESSARY_JSON_RECORD_NAME(T) \
  [[maybe_unused]] constexpr ::std::string_view tessary_json_name(const T*) { return #T; }

#define TESSARY_RECORD(T, ...)                                                              \
  [[maybe_unused]] constexpr auto tessary_json_fields(const T*) {                           \
    return ::std::make_tuple(TESSARY_JSON_FOR_EACH(TESSARY_JSON_FIELD, T, __VA_ARGS__));    \
  }                                                                                         \
  TESSARY_JSON_RECORD_NAME(T)

#define TESSARY_RECORD_KEYS(T, ...)                                                            \
  [[maybe_unused]] constexpr auto tessary_json_fields(const T*) {                              \
    return ::std::make_tuple(TESSARY_JSON_FOR_EACH(TESSARY_JSON_KEYED_FIELD, T, __VA_ARGS__)); \
  }                                                                                            \
  TESSARY_JSON_RECORD_NAME(T)

#define TESSARY_DEFAULTS(T, ...)                                                          \
  [[maybe_unused]] constexpr auto tessary_json_defaults(const T*) {                       \
    return ::std::make_tuple(TESSARY_JSON_FOR_EACH(TESSARY_JSON_MEMBER, T, __VA_ARGS__)); \
  }

#define TESSARY_NO_ARRAY_FORM(T) \
  [[maybe_unused]] constexpr bool tessary_json_no_array(const T*) { return true; }

#define TESSARY_NEWTYPE(T, m)                                                      \
  [[maybe_unused]] constexpr auto tessary_json_newtype(const T*) { return &T::m; } \
  TESSARY_JSON_RECORD_NAME(T)

#define TESSARY_ENUM(E, ...)                                                            \
  [[maybe_unused]] constexpr auto tessary_json_enum_names(const E*) {                   \
    return ::std::array{TESSARY_JSON_FOR_EACH(TESSARY_JSON_ENUMERATOR, E, __VA_ARGS__)}; \
  }

#define TESSARY_ENUM_NAMES(E, ...)                                                             \
  [[maybe_unused]] constexpr auto tessary_json_enum_names(const E*) {                          \
    return ::std::array{TESSARY_JSON_FOR_EACH(TESSARY_JSON_NAMED_ENUMERATOR, E, __VA_ARGS__)}; \
  }

#define TESSARY_TAGGED_ENUM(T, tag, ...)                                                                   \
  [[maybe_unused]] constexpr auto tessary_json_variant(const T*) {                                         \
    return ::tessary::json::detail::enum_decl(::tessary::json::detail::EnumStyle::Internal, #T,            \
                                              tag __VA_OPT__(, ) __VA_ARGS__);                              \
  }

#define TESSARY_EXTERNAL_ENUM(T, ...)                                                                      \
  [[maybe_unused]] constexpr auto tessary_json_variant(const T*) {                                         \
    return ::tessary::json::detail::enum_decl(::tessary::json::detail::EnumStyle::External, #T,            \
                                              "" __VA_OPT__(, ) __VA_ARGS__);                               \
  }

#define TESSARY_UNTAGGED_ENUM(T)                                                                     \
  [[maybe_unused]] constexpr auto tessary_json_variant(const T*) {                                   \
    return ::tessary::json::detail::enum_decl(::tessary::json::detail::EnumStyle::Untagged, #T, ""); \
  }
