#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "support/error.h"
#include "support/error.h"
#include "support/json_record.h"

namespace tessary {

struct CoreMetadata {
  std::vector<std::string> platform_ids;
  std::string shortname;
  std::string author;
  std::string version;
  friend bool operator==(const CoreMetadata&, const CoreMetadata&) = default;
};
TESSARY_RECORD(CoreMetadata, platform_ids, shortname, author, version)

struct Framework {
  std::string target_product;
  std::string version_required;
  friend bool operator==(const Framework&, const Framework&) = default;
};
TESSARY_RECORD(Framework, target_product, version_required)

// One bitstream of a core.
struct Core {
  std::string name;
  int32_t id = 0;
  std::string filename;
  friend bool operator==(const Core&, const Core&) = default;
};
TESSARY_RECORD(Core, name, id, filename)

// The value of "core" in core.json.
struct CoreFileCore {
  std::string magic;
  CoreMetadata metadata;
  Framework framework;
  std::vector<Core> cores;
  friend bool operator==(const CoreFileCore&, const CoreFileCore&) = default;
};
TESSARY_RECORD(CoreFileCore, magic, metadata, framework, cores)

// A core's "core.json": an object whose one member is "core".
struct CoreFile : std::variant<CoreFileCore> {
  using variant::variant;
  friend bool operator==(const CoreFile&, const CoreFile&) = default;
  const CoreFileCore& core() const { return std::get<CoreFileCore>(*this); }
  CoreFileCore& core() { return std::get<CoreFileCore>(*this); }
};
TESSARY_EXTERNAL_ENUM(CoreFile, "core")

// What the required-files searches keep of a core.json.
struct CoreSummary {
  std::string author;
  std::string platform_id;  // the first of platform_ids
  std::string shortname;
  std::vector<std::string> platform_ids;
  friend bool operator==(const CoreSummary&, const CoreSummary&) = default;
};

std::expected<CoreFile, json::ReadError> parse_core_json(std::string_view text);

// Reads "core.json" in `core_folder`. A file that cannot be read gives the
// system's error alone; one that does not parse gives
// "Failed to parse JSON file <path>: <reader's message at line L column C>".
std::expected<CoreFile, Error> read_core_json(const std::filesystem::path& core_folder);

// Refuses a core.json without platform ids.
std::expected<CoreSummary, Error> summarise_core_json(CoreFile file);

}  // namespace tessary
