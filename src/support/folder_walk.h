#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace tessary {

enum class EntryKind { File, Folder, Link, Other };

// One entry met by walk_folder; the views stay valid only during the visit.
struct WalkEntry {
  std::string_view path;  // the root's text, "/" unless the root ends with one, and the names below it
  std::string_view name;
  EntryKind kind;
  int folder_fd;  // the open folder that holds the entry, for *at() calls during the visit
};

enum class WalkStep { Continue, SkipFolder, Stop };

// Visits every entry below `root` (not the root itself) depth first: the
// entries of a folder in the order the file system lists them, and right
// after a folder its whole content. Links are never followed below the root.
// The first folder that cannot be opened or read ends the walk quietly, as
// does a root that is no folder. Folders are read with large getdents64
// buffers, and an entry's kind comes from the listing (its metadata is read
// only where the file system does not give it).
void walk_folder(const std::filesystem::path& root, const std::function<WalkStep(const WalkEntry&)>& visit);

}  // namespace tessary
