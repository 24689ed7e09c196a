/*
 * Walks a folder tree depth first without recursion, reading raw directory records with
 * getdents64. Open folders form a stack of Level objects, each remembering its descriptor, its
 * unread records and the length of its path. A single path string serves the whole walk: it is cut
 * back to the current folder's length and extended by the next name. The visitor's answer decides
 * whether the walk goes on, passes over a folder or ends.
 */
#include "support/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/unique_fd.h"

namespace tessary {

namespace {

constexpr size_t kListingBuffer = 64 << 10;

// The record getdents64 fills; glibc 2.36 has no wrapper for the call.
struct LinuxDirent64 {
  // The fields must match the kernel's layout exactly, since the buffer is read through this type.
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

struct Level {
  UniqueFd fd{-1};
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kListingBuffer);
  // Records between `at` and `filled` are still to be visited; equal values mean the buffer is
  // used up and must be refilled.
  size_t filled = 0;
  size_t at = 0;
  size_t path_length = 0;  // of the folder's own path, without the separator
};

EntryKind kind_of(unsigned char type, int folder, const char* name) {
  switch (type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Folder;
    case DT_LNK: return EntryKind::Link;
    case DT_UNKNOWN: break;
    default: return EntryKind::Other;
  }
  struct stat info {};
  // Looks at the entry itself, not at a link's target. An entry that cannot be examined counts as
  // Other and is therefore not entered.
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
  if (S_ISREG(info.st_mode)) return EntryKind::File;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

void walk_folder(const std::filesystem::path& root, const std::function<WalkStep(const WalkEntry&)>& visit) {
  // One level per folder being read; a level's buffer is kept for the next
  // folder at that depth.
  std::vector<Level> levels(1);
  size_t depth = 0;
  std::string path = root.native();
  levels[0].fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (levels[0].fd.get() < 0) return;
  levels[0].path_length = path.size();

  for (;;) {
    Level& level = levels[depth];
    if (level.at == level.filled) {
      const long got = ::syscall(SYS_getdents64, level.fd.get(), level.buffer.get(), kListingBuffer);
      if (got < 0) return;
      if (got == 0) {
        // The folder is finished, so its descriptor is closed now while the buffer stays for
        // reuse. The parent then resumes at the record after this folder.
        level.fd = UniqueFd(-1);
        if (depth == 0) return;
        --depth;
        continue;
      }
      level.filled = static_cast<size_t>(got);
      level.at = 0;
    }
    const auto* record = reinterpret_cast<const LinuxDirent64*>(level.buffer.get() + level.at);
    // Moves on before the visit, so that coming back from a subfolder does not meet the same
    // record again.
    level.at += record->d_reclen;
    const char* name = record->d_name;
    if (is_dot_or_dot_dot(name)) continue;

    const size_t name_length = std::strlen(name);
    path.resize(level.path_length);
    // A root of "/" gives "/etc" and a root of "a" gives "a/etc", without a doubled separator.
    if (path.empty() || path.back() != '/') path += '/';
    const size_t name_at = path.size();
    path.append(name, name_length);

    const int folder_fd = level.fd.get();
    const EntryKind kind = kind_of(record->d_type, folder_fd, name);
    const WalkStep step = visit(WalkEntry{path, std::string_view(path).substr(name_at), kind, folder_fd});
    if (step == WalkStep::Stop) return;
    if (kind != EntryKind::Folder || step == WalkStep::SkipFolder) continue;

    // Opened relative to the parent's descriptor. With O_NOFOLLOW, an entry that has become a link
    // since it was listed fails to open, which ends the walk.
    UniqueFd below(::openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (below.get() < 0) return;
    // `level` is invalid once the vector grows.
    if (++depth == levels.size()) levels.emplace_back();
    Level& next = levels[depth];
    next.fd = std::move(below);
    next.filled = next.at = 0;
    // `path` still holds this folder's own path here, as nothing has changed it since the visit.
    next.path_length = path.size();
  }
}

}  // namespace tessary
