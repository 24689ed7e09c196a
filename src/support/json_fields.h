/*
 * Reads and writes structures by means of a compile-time table of their members, built from
 * functions that the declaring macros provide. RecordInfo gathers keys, member pointers and
 * defaults under one shared index. The readers look up that index from a key or an array position,
 * then turn it into the matching member type through a fold. Objects may leave out defaulted and
 * optional members, while arrays may leave out just defaulted ones. Members are filled directly in
 * the caller's object, which must already hold its default values and may be half filled after a
 * failure.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "support/json_codec.h"

// Records: structures read from objects by key or from arrays by position, and
// written as objects in declaration order. Declared with TESSARY_RECORD.
namespace tessary::json {
namespace detail {

// Found by argument-dependent lookup on the declaring macros' functions.
template <class T>
concept Record = requires { tessary_json_fields(static_cast<const T*>(nullptr)); };
// A type must not be both a Record and a Newtype: both Codec specialisations would match and the
// choice would be ambiguous.
template <class T>
concept Newtype = requires { tessary_json_newtype(static_cast<const T*>(nullptr)); };

// The key is a view, so it must refer to text that lasts for the whole program, such as a string
// literal.
template <class T, class M>
struct FieldDecl {
  using member_type = M;
  M T::*member;
  std::string_view key;
};

template <class T, class M>
constexpr FieldDecl<T, M> field(M T::*member, std::string_view key) {
  return {member, key};
}

template <class>
struct member_of;
template <class C, class M>
struct member_of<M C::*> {
  using type = M;
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// The array form's "invalid length" expectation: "struct Foo with 2 elements".
std::string with_elements(std::string_view expecting, std::size_t count);

// Pointers to members of different types cannot be compared with ==, so the types are compared
// first and unequal types count as different members.
template <class A, class B>
constexpr bool same_member(A a, B b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}

// An empty list gives false, because that is the value of an empty || fold.
template <class M, class Members>
constexpr bool listed_in(M member, const Members& members) {
  return std::apply([&](auto... m) { return (same_member(member, m) || ...); }, members);
}

// The null pointers passed below serve to select an overload by type. The arrays share one index:
// keys[i], members and defaulted[i] describe the same member as fields.
template <class T>
struct RecordInfo {
  static constexpr auto fields = tessary_json_fields(static_cast<const T*>(nullptr));
  static constexpr std::size_t size = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
  static constexpr std::string_view name = tessary_json_name(static_cast<const T*>(nullptr));
  static constexpr bool array_form = !requires { tessary_json_no_array(static_cast<const T*>(nullptr)); };

  using Fields = std::remove_const_t<decltype(fields)>;
  template <std::size_t I>
  using Member = typename std::remove_cvref_t<std::tuple_element_t<I, Fields>>::member_type;

  static constexpr std::array<std::string_view, size> keys = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, size>{std::get<I>(fields).key...};
  }(std::make_index_sequence<size>{});

  static constexpr auto members = std::apply([](auto... f) { return std::make_tuple(f.member...); }, fields);

  // Without declared defaults this is an empty tuple: each entry of defaulted is then false and
  // the assertion below holds trivially.
  static constexpr auto defaults = [] {
    if constexpr (requires { tessary_json_defaults(static_cast<const T*>(nullptr)); }) {
      return tessary_json_defaults(static_cast<const T*>(nullptr));
    } else {
      return std::tuple<>{};
    }
  }();

  static constexpr std::array<bool, size> defaulted = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, size>{listed_in(std::get<I>(members), defaults)...};
  }(std::make_index_sequence<size>{});

  static_assert(std::apply([](auto... d) { return (listed_in(d, members) && ...); }, defaults),
                "TESSARY_DEFAULTS names a member that TESSARY_RECORD does not list");

  // Returns size for an unknown key, so callers must compare with size before using the result as
  // an index.
  static std::size_t index_of(std::string_view key) {
    for (std::size_t i = 0; i < size; ++i) {
      if (keys[i] == key) return i;
    }
    return size;
  }
};

template <class T>
const std::string& struct_expecting() {
  static const std::string text = "struct " + std::string(RecordInfo<T>::name);
  return text;
}

// Reads straight into the member, with no temporary in between.
template <class T, std::size_t I>
bool read_member(Reader& r, const Node& n, T& out) {
  using M = typename RecordInfo<T>::template Member<I>;
  return Codec<M>::read(r, n, out.*(std::get<I>(RecordInfo<T>::fields).member));
}

// Turns a run-time index into a compile-time one. The `true` after the comma ends the fold at the
// matching index even if the read failed, and ok carries the real result.
template <class T>
bool read_member_at(std::size_t index, Reader& r, const Node& n, T& out) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    ((index == I && (ok = read_member<T, I>(r, n, out), true)) || ...);
    return ok;
  }(std::make_index_sequence<RecordInfo<T>::size>{});
}

// A member whose key is missing: false where that is an error.
template <class T>
bool fill_missing_at(std::size_t index, T& out) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    ((index == I && (ok = [&] {
        using M = typename RecordInfo<T>::template Member<I>;
        // Tested before the optional case, so a defaulted optional keeps the value that the
        // caller's object already had and is not reset.
        if constexpr (RecordInfo<T>::defaulted[I]) {
          return true;
        } else if constexpr (is_optional<M>) {
          out.*(std::get<I>(RecordInfo<T>::fields).member) = std::nullopt;
          return true;
        } else {
          return false;
        }
      }(), true)) || ...);
    return ok;
  }(std::make_index_sequence<RecordInfo<T>::size>{});
}

// Members may come in any order. Unknown keys are passed over, a repeated known key is an error,
// and gaps are filled at the end.
template <class T>
bool read_record_object(Reader& r, const Node& n, T& out, const std::string_view* skip) {
  using Info = RecordInfo<T>;
  std::array<bool, Info::size> seen{};
  for (std::size_t m = 0; m < n.member_count(); ++m) {
    const Node& key = n.key(m);
    const Node& value = n.value(m);
    // The skipped key is tested before the lookup, so a record member with the same key would be
    // treated as missing.
    if (skip && key.text == *skip) continue;
    const std::size_t index = Info::index_of(key.text);
    if (index == Info::size) {
      // The value of an unknown key is not decoded, but a syntax error inside it must still stop
      // the read.
      if (!value.whole()) return r.fail_syntax();
      continue;
    }
    if (seen[index]) return r.fail(fmt::format("duplicate field `{}`", Info::keys[index]), r.skip_space(key.end));
    seen[index] = true;
    if (!read_member_at(index, r, value, out)) {
      r.place_in_object(value.end);
      return false;
    }
  }
  // Must come before the search for missing members: in an object that broke off, a key may be
  // absent just because the text after it was not parsed.
  if (!n.complete) return r.fail_syntax();
  for (std::size_t index = 0; index < Info::size; ++index) {
    if (!seen[index] && !fill_missing_at(index, out)) {
      return r.fail(fmt::format("missing field `{}`", Info::keys[index]), n.end);
    }
  }
  return true;
}

// The array must hold at least `first` items, or the unsigned subtraction below wraps around. With
// first = 1, item 0 is passed over and member 0 is read from item 1.
template <class T>
bool read_record_array(Reader& r, const Node& n, T& out, std::string_view expecting, std::size_t first) {
  using Info = RecordInfo<T>;
  const std::size_t given = n.children.size() - first;
  for (std::size_t index = 0; index < Info::size; ++index) {
    if (index >= given) {
      if (!n.complete) return r.fail_syntax();
      // A defaulted member without an item keeps its value. For three members and the array [1,
      // 2], the read succeeds if the third has a default and otherwise fails with "invalid length
      // 2".
      if (Info::defaulted[index]) continue;
      return r.fail(fmt::format("invalid length {}, expected {}", index, with_elements(expecting, Info::size)), n.end);
    }
    const Node& item = n.children[first + index];
    if (!read_member_at(index, r, item, out)) {
      r.place_in_array(item.end);
      return false;
    }
  }
  // Items beyond the last member are an error, unlike unknown keys in an object.
  if (given > Info::size) return r.too_long(n, first, Info::size);
  if (!n.complete) return r.fail_syntax();
  return true;
}

// `skip` names a key that is not the record's (the tag of an enclosing
// variant); `first` is where the record's items start in an array.
template <class T>
bool read_record(Reader& r, const Node& n, T& out, std::string_view expecting, const std::string_view* skip = nullptr,
                 std::size_t first = 0) {
  // A broken node, or an array for a type that refuses the array form, falls through to
  // invalid_type.
  if (n.kind == Node::Kind::Object) return read_record_object(r, n, out, skip);
  if (n.kind == Node::Kind::Array && RecordInfo<T>::array_form) return read_record_array(r, n, out, expecting, first);
  return r.invalid_type(n, expecting);
}

// Appends the record's members to an object.
template <class T>
void write_record_members(const T& v, Value& out) {
  // Writes into what `out` already holds, so a caller can put other members in first. An empty
  // optional is written as null and its key is kept.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (Codec<typename RecordInfo<T>::template Member<I>>::write(
         v.*(std::get<I>(RecordInfo<T>::fields).member), out[std::string(RecordInfo<T>::keys[I])]),
     ...);
  }(std::make_index_sequence<RecordInfo<T>::size>{});
}

template <class T>
void write_record(const T& v, Value& out) {
  // Without this a record with no members would not become {}.
  out = Value::object();
  write_record_members(v, out);
}

}  // namespace detail

template <detail::Record T>
struct Codec<T> {
  static bool read(Reader& r, const Node& n, T& out) {
    return detail::read_record(r, n, out, detail::struct_expecting<T>());
  }
  static void write(const T& v, Value& out) { detail::write_record(v, out); }
};

// The wrapper leaves no trace in the JSON: the value has the shape of the one member, and error
// messages name that member's type.
template <detail::Newtype T>
struct Codec<T> {
  static constexpr auto member = tessary_json_newtype(static_cast<const T*>(nullptr));
  using M = typename detail::member_of<std::remove_const_t<decltype(member)>>::type;
  static bool read(Reader& r, const Node& n, T& out) { return Codec<M>::read(r, n, out.*member); }
  static void write(const T& v, Value& out) { Codec<M>::write(v.*member, out); }
};

}  // namespace tessary::json
