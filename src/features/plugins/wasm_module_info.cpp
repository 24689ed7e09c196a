/*
 * Reads the parts of a WebAssembly binary that the host needs before running it, and rewrites its
 * memory section to cap growth. Both entry points walk the sections with a bounds-checked cursor
 * whose failure is sticky, so the parsing code can read on and test for truncation at the end.
 * read_module_info gathers types, imports, function indices and exports into shared section
 * tables, then joins exports to their signatures. limit_memories copies the module section by
 * section and replaces only the memory section, whose new length may differ.
 */
#include "features/plugins/wasm_module_info.h"

#include <fmt/format.h>

#include <algorithm>

namespace tessary::plugins {

namespace {

// A cursor over the binary that remembers the first thing it could not read.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  // Once false this stays false, and later reads yield zeros or empty views. A zero is therefore
  // meaningful only while ok() holds.
  bool ok() const { return ok_; }
  bool at_end() const { return position_ >= bytes_.size(); }
  size_t position() const { return position_; }

  uint8_t byte() {
    if (!ok_ || position_ >= bytes_.size()) return fail();
    return static_cast<uint8_t>(bytes_[position_++]);
  }

  // Decodes an unsigned LEB128 number, low seven bits first, where a set high bit means another
  // byte follows. The bytes 0x80 0x08 give 0 + (8 << 7) = 1024. A tenth byte that still asks for
  // more fails the cursor, which bounds the loop and keeps the shift below 64.
  uint64_t leb() {
    uint64_t value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      const uint8_t next = byte();
      if (!ok_) return 0;
      value |= uint64_t{next & 0x7Fu} << shift;
      if ((next & 0x80) == 0) return value;
    }
    return fail();
  }

  std::string_view take(uint64_t count) {
    // position_ never passes the end, so the subtraction cannot wrap. Comparing against the
    // remainder also avoids the overflow that position_ + count could have with a huge count.
    if (!ok_ || count > bytes_.size() - position_) {
      fail();
      return {};
    }
    const std::string_view out = bytes_.substr(position_, count);
    position_ += count;
    return out;
  }

  // If the length cannot be read, leb() gives 0 and take() sees the failed cursor, so the name is
  // empty.
  std::string name() { return std::string(take(leb())); }

  uint8_t fail() {
    ok_ = false;
    return 0;
  }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

ValueType value_type(uint8_t code) {
  switch (code) {
    case 0x7F: return ValueType::I32;
    case 0x7E: return ValueType::I64;
    case 0x7D: return ValueType::F32;
    case 0x7C: return ValueType::F64;
    case 0x7B: return ValueType::V128;
    case 0x70: return ValueType::FuncRef;
    case 0x6F: return ValueType::ExternRef;
    default: return ValueType::Other;
  }
}

const char* type_name(ValueType type) {
  switch (type) {
    case ValueType::I32: return "i32";
    case ValueType::I64: return "i64";
    case ValueType::F32: return "f32";
    case ValueType::F64: return "f64";
    case ValueType::V128: return "v128";
    case ValueType::FuncRef: return "funcref";
    case ValueType::ExternRef: return "externref";
    case ValueType::Other: break;
  }
  return "ref";
}

// The inverse of Cursor::leb, in the shortest form. The do loop makes zero still produce one byte.
void put_leb(std::string& out, uint64_t value) {
  do {
    uint8_t next = value & 0x7F;
    value >>= 7;
    if (value != 0) next |= 0x80;
    out.push_back(static_cast<char>(next));
  } while (value != 0);
}

// A memory section whose every memory has a maximum of `max_pages` at most.
std::expected<std::string, Error> limited_memory_section(std::string_view body, uint64_t max_pages) {
  constexpr uint8_t kHasMaximum = 0x01;
  constexpr uint8_t kShared = 0x02;
  constexpr uint8_t kKnownFlags = 0x07;  // maximum, shared, 64-bit
  Cursor in(body);
  std::string out;
  const uint64_t count = in.leb();
  put_leb(out, count);
  for (uint64_t i = 0; i < count && in.ok(); ++i) {
    const uint8_t flags = in.byte();
    // The flags decide how many numbers follow, so an unknown bit has to be refused before reading
    // on. WebAssembly requires a maximum for shared memory, and this must be tested on the
    // original flags because the output always sets that bit.
    if ((flags & ~kKnownFlags) != 0 || ((flags & kShared) && !(flags & kHasMaximum))) {
      return std::unexpected(Error::message("unsupported memory limits"));
    }
    const uint64_t initial = in.leb();
    // A missing maximum counts as the largest number, so the min below turns it into max_pages.
    const uint64_t maximum = (flags & kHasMaximum) ? in.leb() : UINT64_MAX;
    // Lowering the maximum cannot help here: a maximum below the initial size would make the
    // module invalid.
    if (initial > max_pages) {
      return std::unexpected(Error::message(fmt::format(
          "the plug-in's memory starts at {} pages, more than the {} pages the host allows", initial, max_pages)));
    }
    // The other flags are kept. With a cap of 1024 pages, a memory with flags 0 and 16 initial
    // pages becomes 0x01 0x10 0x80 0x08.
    out.push_back(static_cast<char>(flags | kHasMaximum));
    put_leb(out, initial);
    put_leb(out, std::min(maximum, max_pages));
  }
  // Leftover bytes count as malformed too, since they would be dropped from the rewritten section.
  if (!in.ok() || !in.at_end()) return std::unexpected(Error::message("malformed section 5"));
  return out;
}

void skip_limits(Cursor& in) {
  const uint8_t flags = in.byte();
  in.leb();
  if (flags & 0x01) in.leb();
}

// Returns false both for a type the host has no value for and for truncated input, because a
// failed byte() reads as 0, which maps to Other.
bool read_value_types(Cursor& in, std::vector<ValueType>& out) {
  const uint64_t count = in.leb();
  for (uint64_t i = 0; i < count && in.ok(); ++i) {
    const ValueType type = value_type(in.byte());
    if (type == ValueType::Other) return false;  // typed references of the GC proposal
    out.push_back(type);
  }
  return in.ok();
}

struct Sections {
  std::vector<FunctionType> types;
  std::vector<uint32_t> function_types;  // imported functions first, as in the index space
  ModuleInfo info;
  // Runs parallel to info.exports: read_exports pushes to both, so the same position describes the
  // same export.
  std::vector<uint64_t> export_functions;  // function index of each export, or UINT64_MAX
};

std::expected<void, Error> read_types(Cursor& in, Sections& out) {
  const uint64_t count = in.leb();
  // Testing ok() here stops a false, enormous count at the first read past the section. The other
  // section readers loop the same way.
  for (uint64_t i = 0; i < count && in.ok(); ++i) {
    if (in.byte() != 0x60) return std::unexpected(Error::message("unsupported type section entry"));
    FunctionType type;
    if (!read_value_types(in, type.params) || !read_value_types(in, type.results)) {
      return std::unexpected(Error::message("unsupported value type"));
    }
    out.types.push_back(std::move(type));
  }
  return {};
}

// Copies signatures out of the type table, so the type section must have been read already.
std::expected<void, Error> read_imports(Cursor& in, Sections& out) {
  const uint64_t count = in.leb();
  for (uint64_t i = 0; i < count && in.ok(); ++i) {
    ModuleImport entry;
    entry.module = in.name();
    entry.name = in.name();
    const uint8_t kind = in.byte();
    // Each kind has its own payload, which must be consumed exactly even where it is not kept, or
    // the next import would start at the wrong byte.
    switch (kind) {
      case 0: {
        const uint64_t index = in.leb();
        if (index >= out.types.size()) return std::unexpected(Error::message("import of an unknown type"));
        entry.type = out.types[index];
        // Only function imports take a slot in the function index space. With two of them, the
        // module's first own function has index 2.
        out.function_types.push_back(static_cast<uint32_t>(index));
        break;
      }
      case 1:
        in.byte();
        skip_limits(in);
        break;
      case 2: skip_limits(in); break;
      case 3:
        in.byte();
        in.byte();
        break;
      case 4:
        in.byte();
        in.leb();
        break;
      default: return std::unexpected(Error::message("unknown import kind"));
    }
    // The binary's kind byte is cast directly, so the values of ExternKind must match these case
    // numbers.
    entry.kind = static_cast<ExternKind>(kind);
    out.info.imports.push_back(std::move(entry));
  }
  return {};
}

void read_functions(Cursor& in, Sections& out) {
  const uint64_t count = in.leb();
  for (uint64_t i = 0; i < count && in.ok(); ++i) out.function_types.push_back(static_cast<uint32_t>(in.leb()));
}

void read_exports(Cursor& in, Sections& out) {
  const uint64_t count = in.leb();
  for (uint64_t i = 0; i < count && in.ok(); ++i) {
    ModuleExport entry;
    entry.name = in.name();
    const uint8_t kind = in.byte();
    const uint64_t index = in.leb();
    entry.kind = static_cast<ExternKind>(kind);
    out.export_functions.push_back(kind == 0 ? index : UINT64_MAX);
    out.info.exports.push_back(std::move(entry));
  }
}

}  // namespace

std::string describe(const FunctionType& type) {
  auto list = [](const std::vector<ValueType>& types) {
    std::string out;
    for (ValueType each : types) {
      if (!out.empty()) out += ", ";
      out += type_name(each);
    }
    return out;
  };
  return fmt::format("({}) -> ({})", list(type.params), list(type.results));
}

const ModuleExport* ModuleInfo::find_export(std::string_view name) const {
  for (const auto& entry : exports) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::expected<ModuleInfo, Error> read_module_info(std::string_view bytes) {
  Cursor in(bytes);
  // The explicit length is needed because the magic starts with a zero byte, at which a plain C
  // string would end.
  if (in.take(4) != std::string_view("\0asm", 4)) return std::unexpected(Error::message("not a WebAssembly module"));
  if (in.take(4) != std::string_view("\1\0\0\0", 4)) {
    return std::unexpected(Error::message("unsupported WebAssembly version"));
  }
  Sections sections;
  while (in.ok() && !in.at_end()) {
    const uint8_t id = in.byte();
    const uint64_t size = in.leb();
    // A cursor of its own confines each reader to its section, while the outer one already stands
    // at the next section, whatever the reader consumed.
    Cursor section(in.take(size));
    if (!in.ok()) break;
    switch (id) {
      case 1: TRY(read_types(section, sections)); break;
      case 2: TRY(read_imports(section, sections)); break;
      case 3: read_functions(section, sections); break;
      case 7: read_exports(section, sections); break;
      default: break;
    }
    // The readers may stop quietly on truncated input, so this check is what turns that into an
    // error.
    if (!section.ok()) return std::unexpected(Error::message(fmt::format("malformed section {}", id)));
  }
  if (!in.ok()) return std::unexpected(Error::message("truncated WebAssembly module"));
  // Signatures are joined after all sections are read, when the function table is complete. Export
  // index 3 selects function_types[3], which in turn selects the entry in types; both steps are
  // range-checked.
  for (size_t i = 0; i < sections.info.exports.size(); ++i) {
    const uint64_t function = sections.export_functions[i];
    if (function == UINT64_MAX) continue;
    if (function >= sections.function_types.size() || sections.function_types[function] >= sections.types.size()) {
      return std::unexpected(Error::message("export of an unknown function"));
    }
    sections.info.exports[i].type = sections.types[sections.function_types[function]];
  }
  // The move is written out because a member of a local variable is not moved implicitly on
  // return.
  return std::move(sections.info);
}

std::expected<std::string, Error> limit_memories(std::string_view bytes, uint64_t max_pages) {
  constexpr uint8_t kMemorySection = 5;
  Cursor in(bytes);
  // The eight header bytes are copied without comparing them; only their presence is checked, at
  // the end.
  std::string out(in.take(8));
  while (in.ok() && !in.at_end()) {
    const size_t start = in.position();
    const uint8_t id = in.byte();
    const std::string_view body = in.take(in.leb());
    if (!in.ok()) break;
    if (id != kMemorySection) {
      // Copies the section from its id byte on, so its original length encoding is kept as well.
      out.append(bytes.substr(start, in.position() - start));
      continue;
    }
    auto limited = TRY(limited_memory_section(body, max_pages));
    out.push_back(static_cast<char>(kMemorySection));
    // The length is written anew because adding or shortening a maximum changes the body's size.
    put_leb(out, limited.size());
    out += limited;
  }
  if (!in.ok() || out.size() < 8) return std::unexpected(Error::message("truncated WebAssembly module"));
  return out;
}

}  // namespace tessary::plugins
