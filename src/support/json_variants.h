/*
 * Turns JSON nodes into C++ enums and std::variant types and back, selecting code at compile time
 * from what the declaring macros' functions return. Named enums look their names up in a constexpr
 * table; variants go through VariantCodec, which branches on the declared style. Tagged and
 * external reads first settle an alternative's index, then with_index turns it into a compile-time
 * constant so that the right type can be read. A payload is read into a fresh local and moved into
 * the result only on success.
 */
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "support/json_fields.h"

// Enumerations: C++ enums read and written by name, and std::variant types
// tagged by a key, written under the variant's name, or untagged. Declared
// with TESSARY_ENUM, TESSARY_TAGGED_ENUM, TESSARY_EXTERNAL_ENUM, TESSARY_UNTAGGED_ENUM.
namespace tessary::json {
namespace detail {

// Found by argument-dependent lookup on the declaring macros' functions.
template <class T>
concept NamedEnum = std::is_enum_v<T> && requires { tessary_json_enum_names(static_cast<const T*>(nullptr)); };
template <class T>
concept VariantEnum = requires { tessary_json_variant(static_cast<const T*>(nullptr)); };

template <class E>
struct Enumerator {
  E value;
  std::string_view name;
};

template <class E>
constexpr Enumerator<E> enumerator(E value, std::string_view name) {
  return {value, name};
}

enum class EnumStyle { Internal, External, Untagged };

// What a declaring macro states about a variant type. K is the number of names given, which is 0
// when they are left to the alternatives' type names.
template <std::size_t K>
struct EnumDecl {
  EnumStyle style;
  std::string_view name;
  std::string_view tag;
  std::array<std::string_view, K> names;
};

template <class... Names>
constexpr EnumDecl<sizeof...(Names)> enum_decl(EnumStyle style, std::string_view name, std::string_view tag,
                                               Names... names) {
  return {style, name, tag, {std::string_view(names)...}};
}

std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);

// A variant given by name: the bare name, or an object whose one key is the
// name. `payload` is the value under the name, null for the bare form.
bool read_variant_access(Reader& r, const Node& n, std::span<const std::string_view> names, std::size_t& index,
                         const Node*& payload);
bool finish_variant_access(Reader& r, const Node& n, const Node& payload);
// The tag of an internally tagged value, from an object or from the first item
// of an array; the rest of the value is then the variant's content.
bool read_tag(Reader& r, const Node& n, std::string_view tag, std::span<const std::string_view> names,
              std::string_view expecting, std::size_t& index, bool& array_form);

// Lets deduction find the std::variant base of a struct that derives from one, so that emplace,
// index and std::get work on the variant itself.
template <class... A>
std::variant<A...>& variant_base(std::variant<A...>& v) {
  return v;
}
template <class... A>
const std::variant<A...>& variant_base(const std::variant<A...>& v) {
  return v;
}

enum class VariantKind { Unit, Newtype, Struct };

// Sorts an alternative by how its content is laid out. A record with no fields counts as Unit,
// like std::monostate; whatever is not a Record, such as an int, counts as Newtype.
template <class A>
constexpr VariantKind variant_kind() {
  if constexpr (std::is_same_v<A, std::monostate>) {
    return VariantKind::Unit;
  } else if constexpr (Record<A>) {
    return RecordInfo<A>::size == 0 ? VariantKind::Unit : VariantKind::Struct;
  } else {
    return VariantKind::Newtype;
  }
}

// Empty when the type has no declared name; VariantCodec refuses that at compile time for the
// styles that need names.
template <class A>
constexpr std::string_view alternative_name() {
  if constexpr (requires { tessary_json_name(static_cast<const A*>(nullptr)); }) {
    return tessary_json_name(static_cast<const A*>(nullptr));
  } else {
    return {};
  }
}

// Reads and writes one variant type. The position of an alternative in the variant, its entry in
// `names` and the index passed around are the same number, so the names must be given in the order
// of the alternatives.
template <class T>
struct VariantCodec {
  using Base = std::remove_cvref_t<decltype(variant_base(std::declval<T&>()))>;
  static constexpr std::size_t size = std::variant_size_v<Base>;
  template <std::size_t I>
  using Alt = std::variant_alternative_t<I, Base>;

  static constexpr auto decl = tessary_json_variant(static_cast<const T*>(nullptr));
  // Either all names are given or none: three alternatives with two names do not compile.
  static_assert(decl.names.size() == size || decl.names.size() == 0, "give one name per alternative");

  static constexpr std::array<std::string_view, size> names = []<std::size_t... I>(std::index_sequence<I...>) {
    if constexpr (decl.names.size() == size) {
      return decl.names;
    } else {
      return std::array<std::string_view, size>{alternative_name<Alt<I>>()...};
    }
  }(std::make_index_sequence<size>{});

  // An untagged type is exempt because its names are not used in reading or in the JSON it writes.
  static_assert(decl.style == EnumStyle::Untagged ||
                    [] {
                      for (const auto name : names) {
                        if (name.empty()) return false;
                      }
                      return true;
                    }(),
                "alternatives that are not records or newtypes need their variant names");

  template <class F>
  static bool with_index(std::size_t index, F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool ok = false;
      ((index == I && (ok = f(std::integral_constant<std::size_t, I>{}), true)) || ...);
      return ok;
    }(std::make_index_sequence<size>{});
  }

  // Built once for all alternatives on first use. The returned reference stays valid for the rest
  // of the program.
  static const std::string& variant_expecting(std::size_t index) {
    static const std::array<std::string, size> texts = [] {
      std::array<std::string, size> out;
      for (std::size_t i = 0; i < size; ++i) out[i] = fmt::format("struct variant {}::{}", decl.name, names[i]);
      return out;
    }();
    return texts[index];
  }

  static bool read(Reader& r, const Node& n, T& out) {
    if constexpr (decl.style == EnumStyle::Internal) {
      return read_internal(r, n, out);
    } else if constexpr (decl.style == EnumStyle::External) {
      return read_external(r, n, out);
    } else {
      return read_untagged(r, n, out);
    }
  }

  static void write(const T& v, Value& out) {
    const Base& base = variant_base(v);
    // Stays null if the variant is valueless, since its index is then variant_npos and with_index
    // matches nothing.
    out = nullptr;
    with_index(base.index(), [&](auto I) {
      write_alternative<I()>(std::get<I()>(base), out);
      return true;
    });
  }

 private:
  // Two passes over the same node: read_tag finds the alternative, then internal_content reads the
  // fields from the node that also holds the tag.
  static bool read_internal(Reader& r, const Node& n, T& out) {
    static const std::string expecting = fmt::format("internally tagged enum {}", decl.name);
    std::size_t index = 0;
    bool array_form = false;
    if (!read_tag(r, n, decl.tag, names, expecting, index, array_form)) return false;
    // The content was taken whole with the tag; its failures carry no place of their own.
    const Reader::Mode mode = r.mode();
    r.set_mode(Reader::Mode::Content);
    const bool ok = with_index(index, [&](auto I) {
      // In the object form the tag's key is passed along to be skipped; in the array form there is
      // no key to skip and the fields start at item 1.
      return internal_content<I()>(r, n, out, array_form ? nullptr : &decl.tag, array_form ? 1 : 0);
    });
    // Restored on failure as well, so the enclosing read goes on in its own mode.
    r.set_mode(mode);
    return ok;
  }

  template <std::size_t I>
  static bool internal_content(Reader& r, const Node& n, T& out, const std::string_view* skip, std::size_t first) {
    using A = Alt<I>;
    constexpr VariantKind kind = variant_kind<A>();
    if constexpr (kind == VariantKind::Unit) {
      // A unit variant allows nothing after the tag in an array: ["A",1,2] has first = 1 and so
      // fails with "invalid length 2". In the object form, further members are ignored.
      if (n.kind == Node::Kind::Array && n.children.size() > first) {
        const std::size_t extra = n.children.size() - first;
        return r.fail_unplaced(fmt::format("invalid length {}, expected 0 elements in sequence", extra));
      }
      variant_base(out).template emplace<I>();
      return true;
    } else if constexpr (kind == VariantKind::Struct) {
      A a{};
      if (!read_record(r, n, a, variant_expecting(I), skip, first)) return false;
      variant_base(out).template emplace<I>(std::move(a));
      return true;
    } else {
      static_assert(Newtype<A>, "an internally tagged variant carries a record, directly or through TESSARY_NEWTYPE");
      using P = typename member_of<decltype(tessary_json_newtype(static_cast<const A*>(nullptr)))>::type;
      static_assert(Record<P>, "an internally tagged variant's payload must be a record");
      // The fields are read straight into the wrapped record, so the wrapper itself leaves no
      // trace in the JSON.
      A a{};
      if (!read_record(r, n, a.*tessary_json_newtype(static_cast<const A*>(nullptr)), struct_expecting<P>(), skip,
                       first)) {
        return false;
      }
      variant_base(out).template emplace<I>(std::move(a));
      return true;
    }
  }

  // The order matters: name, payload, then the check of what follows the payload. The bare form
  // has no payload and nothing left to finish. `out` may already hold the new alternative when
  // that last check fails, so use it only when the result is true.
  static bool read_external(Reader& r, const Node& n, T& out) {
    std::size_t index = 0;
    const Node* payload = nullptr;
    if (!read_variant_access(r, n, names, index, payload)) return false;
    if (!with_index(index, [&](auto I) { return external_payload<I()>(r, payload, out); })) return false;
    return payload == nullptr || finish_variant_access(r, n, *payload);
  }

  template <std::size_t I>
  static bool external_payload(Reader& r, const Node* payload, T& out) {
    using A = Alt<I>;
    constexpr VariantKind kind = variant_kind<A>();
    if constexpr (kind == VariantKind::Unit) {
      // A unit variant may be given as "Ping" or as {"Ping":null}; another payload is a type
      // error.
      if (payload && payload->kind != Node::Kind::Null) return r.invalid_type(*payload, "unit");
      variant_base(out).template emplace<I>();
      return true;
    } else {
      // A bare name is enough only for a unit variant, so "Progress" alone fails if that
      // alternative carries content.
      if (!payload) {
        return r.fail_unplaced(fmt::format("invalid type: unit variant, expected {} variant",
                                           kind == VariantKind::Struct ? "struct" : "newtype"));
      }
      A a{};
      bool ok = false;
      if constexpr (kind == VariantKind::Struct) {
        ok = read_record(r, *payload, a, variant_expecting(I));
      } else {
        ok = Codec<A>::read(r, *payload, a);
      }
      if (!ok) return false;
      variant_base(out).template emplace<I>(std::move(a));
      return true;
    }
  }

  static bool read_untagged(Reader& r, const Node& n, T& out) {
    // Checked before the attempts, because the message for no match would otherwise replace the
    // syntax error.
    if (!n.whole()) return r.fail_syntax();
    const Reader::Mode mode = r.mode();
    r.set_mode(Reader::Mode::Content);
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      // Alternatives are tried in declaration order and the first success ends the search. One
      // that accepts more input must therefore come after a narrower one, or the narrower one is
      // not reached.
      return (untagged_try<I>(r, n, out) || ...);
    }(std::make_index_sequence<size>{});
    r.set_mode(mode);
    if (ok) return true;
    // Replaces whatever the failed attempts reported, so the reason a single alternative was
    // refused is not shown.
    return r.fail_unplaced(fmt::format("data did not match any variant of untagged enum {}", decl.name));
  }

  template <std::size_t I>
  static bool untagged_try(Reader& r, const Node& n, T& out) {
    using A = Alt<I>;
    // With no name in the JSON, null is the only form a unit alternative accepts, and it is also
    // what write_alternative puts out for it.
    if constexpr (variant_kind<A>() == VariantKind::Unit) {
      if (n.kind != Node::Kind::Null) return false;
      variant_base(out).template emplace<I>();
      return true;
    } else {
      A a{};
      if (!Codec<A>::read(r, n, a)) return false;
      variant_base(out).template emplace<I>(std::move(a));
      return true;
    }
  }

  // The counterpart of the readers: each style and kind produces a form that the matching reader
  // accepts.
  template <std::size_t I>
  static void write_alternative(const Alt<I>& a, Value& out) {
    using A = Alt<I>;
    constexpr VariantKind kind = variant_kind<A>();
    const std::string name(names[I]);
    if constexpr (decl.style == EnumStyle::Internal) {
      out = Value::object();
      // The tag goes into the same object as the fields, which write_record_members then adds
      // beside it. A unit variant ends up with the tag alone.
      out[std::string(decl.tag)] = name;
      if constexpr (kind == VariantKind::Struct) {
        write_record_members(a, out);
      } else if constexpr (kind == VariantKind::Newtype) {
        write_record_members(a.*tessary_json_newtype(static_cast<const A*>(nullptr)), out);
      }
    } else if constexpr (decl.style == EnumStyle::External) {
      if constexpr (kind == VariantKind::Unit) {
        out = name;
      } else {
        Value inner;
        if constexpr (kind == VariantKind::Struct) {
          write_record(a, inner);
        } else {
          Codec<A>::write(a, inner);
        }
        // The payload is built separately and then becomes the one member of a new object; a unit
        // variant is just its name as a string.
        out = Value::object();
        out[name] = std::move(inner);
      }
    } else {
      if constexpr (kind == VariantKind::Unit) {
        out = nullptr;
      } else {
        Codec<A>::write(a, out);
      }
    }
  }
};

}  // namespace detail

// A C++ enum is read like an externally tagged variant whose alternatives are all units: "Running"
// and {"Running":null} give the same value.
template <detail::NamedEnum E>
struct Codec<E> {
  static constexpr auto table = tessary_json_enum_names(static_cast<const E*>(nullptr));
  static constexpr auto names = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{table[I].name...};
  }(std::make_index_sequence<table.size()>{});

  static bool read(Reader& r, const Node& n, E& out) {
    std::size_t index = 0;
    const Node* payload = nullptr;
    if (!detail::read_variant_access(r, n, names, index, payload)) return false;
    // Assigned before the payload is checked, so `out` may have changed even when the read fails.
    out = table[index].value;
    if (!payload) return true;
    if (payload->kind != Node::Kind::Null) return r.invalid_type(*payload, "unit");
    return detail::finish_variant_access(r, n, *payload);
  }
  static void write(E v, Value& out) {
    // A value missing from the table is written as null. The loop does not stop at a match, so if
    // two entries share a value the later name is written, while reading accepts both.
    out = nullptr;
    for (const auto& entry : table) {
      if (entry.value == v) out = std::string(entry.name);
    }
  }
};

template <detail::VariantEnum T>
struct Codec<T> : detail::VariantCodec<T> {};

}  // namespace tessary::json
