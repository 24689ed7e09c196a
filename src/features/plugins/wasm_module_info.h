#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tessary::plugins {

enum class ValueType : uint8_t { I32, I64, F32, F64, V128, FuncRef, ExternRef, Other };

struct FunctionType {
  std::vector<ValueType> params;
  std::vector<ValueType> results;

  bool operator==(const FunctionType&) const = default;
};

// "(i64) -> (i64)", "() -> ()".
std::string describe(const FunctionType& type);

enum class ExternKind : uint8_t { Function = 0, Table = 1, Memory = 2, Global = 3, Tag = 4 };

struct ModuleImport {
  std::string module;
  std::string name;
  ExternKind kind = ExternKind::Function;
  FunctionType type;  // for functions
};

struct ModuleExport {
  std::string name;
  ExternKind kind = ExternKind::Function;
  std::optional<FunctionType> type;  // for functions
};

// What a host must know of a module before it links it: the engine checks
// neither the types of host functions nor which imports are missing in a
// way that names them, so both are read here from the binary.
struct ModuleInfo {
  std::vector<ModuleImport> imports;
  std::vector<ModuleExport> exports;

  const ModuleExport* find_export(std::string_view name) const;
};

// Reads the type, import, function and export sections; other sections are
// skipped unread (the engine validates the whole module when it compiles it).
std::expected<ModuleInfo, Error> read_module_info(std::string_view bytes);

// The module with each memory it defines declared to grow to `max_pages`
// pages at most (a lower maximum of its own stays); an error for a memory
// that starts larger than that.
std::expected<std::string, Error> limit_memories(std::string_view bytes, uint64_t max_pages);

}  // namespace tessary::plugins
