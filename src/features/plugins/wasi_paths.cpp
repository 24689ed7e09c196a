#include "features/plugins/wasi_paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "support/error.h"

namespace tessary::plugins::wasi {

Errno from_errno(int error) {
  switch (error) {
    case 0: return kSuccess;
    case EACCES: return kAccess;
    case EAGAIN: return kAgain;
    case EBADF: return kBadFd;
    case EBUSY: return kBusy;
    case EEXIST: return kExist;
    case EFAULT: return kFault;
    case EFBIG: return kFileTooBig;
    case EINTR: return kInterrupted;
    case EINVAL: return kInvalid;
    case EIO: return kIo;
    case EISDIR: return kIsDir;
    case ELOOP: return kLoop;
    case EMFILE: return kTooManyFiles;
    case EMLINK: return kTooManyLinks;
    case ENAMETOOLONG: return kNameTooLong;
    case ENFILE: return kNoFiles;
    case ENOENT: return kNoEntry;
    case ENOMEM: return kNoMemory;
    case ENOSPC: return kNoSpace;
    case ENOSYS: return kNoSys;
    case ENOTDIR: return kNotDir;
    case ENOTEMPTY: return kNotEmpty;
    case ENOTSUP: return kNotSupported;
    case ENOTTY: return kNoTty;
    case EOVERFLOW: return kOverflow;
    case EPERM: return kPermission;
    case EPIPE: return kPipe;
    case ERANGE: return kRange;
    case EROFS: return kReadOnly;
    case ESPIPE: return kSpipe;
    case ETXTBSY: return kTextBusy;
    case EXDEV: return kCrossDevice;
    default: return kIo;
  }
}

std::expected<UniqueFd, Errno> open_beneath(int folder, std::string_view path, uint64_t flags, uint64_t mode) {
  if (path.empty()) return std::unexpected(kNoEntry);
  const std::string text(path);
  if (text.find('\0') != std::string::npos) return std::unexpected(kInvalid);
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  // openat2 refuses a mode unless a file may be created (O_TMPFILE holds O_DIRECTORY's bit).
  how.mode = ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, folder, text.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno == EINTR || errno == EAGAIN) continue;  // EAGAIN: a rename raced the lookup
    // Leaving the folder, by "..", an absolute path or a link, is EXDEV here.
    if (errno == EXDEV) return std::unexpected(kNotCapable);
    return std::unexpected(from_errno(errno));
  }
}

std::expected<ParentAndName, Errno> parent_beneath(int folder, std::string_view path) {
  if (path.empty()) return std::unexpected(kNoEntry);
  // The name goes to the system as C text, which would end at a NUL.
  if (path.find('\0') != std::string_view::npos) return std::unexpected(kInvalid);
  if (path.front() == '/') return std::unexpected(kNotCapable);
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const bool trailing_slash = trimmed.size() != path.size();
  const size_t slash = trimmed.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view(".") : trimmed.substr(0, slash);
  std::string name(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
  auto opened = TRY(open_beneath(folder, parent.empty() ? "." : parent, O_PATH | O_DIRECTORY));
  if (name == "." || name == "..") {
    // Still refuse a ".." that leaves the folder before anything else.
    TRY(open_beneath(folder, path, O_PATH));
  } else if (trailing_slash) {
    // A trailing slash would make the kernel follow a link in the last
    // component; the name goes without it, and must then be a folder.
    struct stat info{};
    if (::fstatat(opened.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
      return std::unexpected(kNotDir);
    }
  }
  return ParentAndName{std::move(opened), std::move(name)};
}

}  // namespace tessary::plugins::wasi
