#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/json_record.h"

namespace tessary::save_sync_session {

// Events of the page that drive a session.
inline constexpr const char* kFindSaveEvent = "mister-save-sync-find-save";
inline constexpr const char* kMoveToPocketEvent = "mister-save-sync-move-save-to-pocket";
inline constexpr const char* kMoveToMisterEvent = "mister-save-sync-move-save-to-mister";
inline constexpr const char* kHeartbeatEvent = "mister-save-sync-heartbeat";
inline constexpr const char* kListPlatformsEvent = "mister-save-sync-list-platforms";
inline constexpr const char* kEndEvent = "mister-save-sync-end";
// Events of the session.
inline constexpr const char* kFoundSaveEvent = "mister-save-sync-found-save";
inline constexpr const char* kPlatformListEvent = "mister-save-sync-platform-list";
inline constexpr const char* kMovedSaveEvent = "mister-save-sync-moved-save";
inline constexpr const char* kLogEvent = "mister-save-sync-log";

// Which save to look for, and in which MiSTer platform folders, in order.
struct PocketSaveInfo {
  std::string file;
  std::vector<std::string> platforms;
};
TESSARY_RECORD(PocketSaveInfo, file, platforms)

// One copy between the card and the MiSTer.
struct Transfer {
  std::string to;
  std::string from;
};
TESSARY_RECORD(Transfer, to, from)

// The MiSTer's copy of a save; all but pocket_save are null when none was found.
struct MiSTerSaveInfo {
  std::optional<std::string> path;
  std::optional<uint64_t> timestamp;  // milliseconds since 1970, whole seconds
  PocketSaveInfo pocket_save;
  std::optional<uint32_t> crc32;
};
TESSARY_RECORD(MiSTerSaveInfo, path, timestamp, pocket_save, crc32)

struct Find {
  PocketSaveInfo info;
};
struct PocketToMiSTer {
  Transfer transfer;
};
struct MiSTerToPocket {
  Transfer transfer;
};
struct ListPlatformsOnMiSTer {};
struct HeartBeat {};
using SaveSyncRequest = std::variant<Find, PocketToMiSTer, MiSTerToPocket, ListPlatformsOnMiSTer, HeartBeat>;

struct FoundSave {
  MiSTerSaveInfo info;
};
struct PlatformList {
  std::vector<std::string> names;
};
struct MovedSave {
  Transfer transfer;
};
using SaveSyncReply = std::variant<FoundSave, PlatformList, MovedSave>;

}  // namespace tessary::save_sync_session
