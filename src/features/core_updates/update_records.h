#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "features/core_updates/inventory.h"
#include "support/json_record.h"

namespace tessary::core_updates {

// The options the page sends with install_and_update_cores.
struct UpdateOptions {
  bool retain_platform_files = false;
  std::optional<std::string> archive_url;  // none: no required files are fetched
  bool include_alternate_files = false;
  bool fast_downloads = false;
};
TESSARY_RECORD(UpdateOptions, retain_platform_files, archive_url, include_alternate_files, fast_downloads)

// What the page sends as "install_and_update_cores::skip_event".
namespace skip {
// Stops the current file and passes over every later file of the core.
struct Core {
  std::string core_name;
};
TESSARY_RECORD(Core, core_name)

// Stops the current file only.
struct File {};
TESSARY_RECORD(File)
}  // namespace skip

struct SkipEventPayload : std::variant<skip::Core, skip::File> {
  using variant::variant;
  SkipEventPayload() : variant(skip::File{}) {}
};
TESSARY_TAGGED_ENUM(SkipEventPayload, "type", "Core", "File")

enum class DownloadType { Update, Install };
TESSARY_ENUM(DownloadType, Update, Install)

// The phases of a run as "install_and_update_cores::update_event" reports them.
// The millisecond counts are 128-bit on the wire; 64 bits hold any real run.
namespace phase {
struct PhaseZeroStartedEvent {};
TESSARY_RECORD(PhaseZeroStartedEvent)

struct PhaseOneStartedEvent {};
TESSARY_RECORD(PhaseOneStartedEvent)

struct PhaseOneCoreDownloadProgressEvent {
  std::string core_name;
  float download_progress = 0.0f;
  uint32_t core_index = 0;
  uint32_t total_core_count = 0;
  DownloadType download_type = DownloadType::Update;
};
TESSARY_RECORD(PhaseOneCoreDownloadProgressEvent, core_name, download_progress, core_index, total_core_count,
               download_type)

struct PhaseOneErrorEvent {
  std::string error;
};
TESSARY_RECORD(PhaseOneErrorEvent, error)

struct PhaseTwoStartedEvent {};
TESSARY_RECORD(PhaseTwoStartedEvent)

// Part of the page's vocabulary; the run does not send it.
struct PhaseTwoProgressEvent {
  uint32_t processed_cores = 0;
  uint32_t total_cores = 0;
};
TESSARY_RECORD(PhaseTwoProgressEvent, processed_cores, total_cores)

struct PhaseThreeStartedEvent {};
TESSARY_RECORD(PhaseThreeStartedEvent)

struct PhaseThreeDownloadProgressEvent {
  std::string core_name;
  std::string file_name;
  uint64_t file_bytes = 0;
  float download_progress = 0.0f;  // not finite (written null) for a file of unknown size
  uint32_t file_index = 0;
  uint32_t file_index_for_core = 0;
  uint32_t total_file_count = 0;
  uint32_t total_file_count_for_core = 0;
  uint64_t elapsed_time = 0;  // milliseconds since phase three began
  uint64_t downloaded_bytes = 0;
  uint64_t remaining_bytes = 0;
};
TESSARY_RECORD(PhaseThreeDownloadProgressEvent, core_name, file_name, file_bytes, download_progress, file_index,
               file_index_for_core, total_file_count, total_file_count_for_core, elapsed_time, downloaded_bytes,
               remaining_bytes)

struct PhaseThreeErrorEvent {
  std::string error;
};
TESSARY_RECORD(PhaseThreeErrorEvent, error)

struct Finish {
  std::vector<std::string> updated_cores;
  std::vector<std::string> installed_cores;
  std::map<std::string, std::vector<std::string>> downloaded_files_per_core;
  uint64_t total_time = 0;  // milliseconds since the run began
};
TESSARY_RECORD(Finish, updated_cores, installed_cores, downloaded_files_per_core, total_time)
}  // namespace phase

struct UpdatePhaseEvent
    : std::variant<phase::PhaseZeroStartedEvent, phase::PhaseOneStartedEvent, phase::PhaseOneCoreDownloadProgressEvent,
                   phase::PhaseOneErrorEvent, phase::PhaseTwoStartedEvent, phase::PhaseTwoProgressEvent,
                   phase::PhaseThreeStartedEvent, phase::PhaseThreeDownloadProgressEvent, phase::PhaseThreeErrorEvent,
                   phase::Finish> {
  using variant::variant;
  UpdatePhaseEvent() : variant(phase::PhaseZeroStartedEvent{}) {}
};
TESSARY_TAGGED_ENUM(UpdatePhaseEvent, "type")

inline constexpr const char* kUpdateEvent = "install_and_update_cores::update_event";
inline constexpr const char* kSkipEvent = "install_and_update_cores::skip_event";
inline constexpr const char* kPauseEvent = "pocket-fs-pause";

// A skip payload from the page; nothing for one that does not fit.
std::optional<SkipEventPayload> read_skip_payload(const nlohmann::ordered_json& payload);

// The options argument; the message is the reader's, without a place.
std::expected<UpdateOptions, std::string> read_update_options(const nlohmann::json& value);

}  // namespace tessary::core_updates
