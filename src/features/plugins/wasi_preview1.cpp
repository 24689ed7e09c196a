/*
 * Answers a plug-in's WASI preview1 calls with Linux system calls. A call is found by name in the
 * table at the end, whose entry narrows the raw arguments and invokes a Context method; that
 * method looks up the descriptor, checks the guest's pointers, makes the system call and returns a
 * WASI error number, with results written into guest memory. The methods share the descriptor
 * table fds_, which create fills and path_open, fd_close and fd_renumber change. Paths are
 * resolved beneath an open folder before they are used.
 */
#include "features/plugins/wasi_preview1.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

namespace tessary::plugins::wasi {

namespace {

// Counts the standard streams and preopened folders too, since add compares it with the size of
// the whole table.
constexpr uint32_t kMaxFds = 1024;
// Linux accepts at most 1024 buffers in one readv or writev, so a longer list is refused before
// the system call.
constexpr uint32_t kMaxIovecs = 1024;
// The low 30 bits, one for each right in preview1. fd_fdstat_get reports them for every
// descriptor; the rights a guest passes matter only in path_open, where they choose the access
// mode.
constexpr uint64_t kAllRights = (uint64_t{1} << 30) - 1;

// Rights that ask for reading or writing when a file is opened.
constexpr uint64_t kRightFdRead = 1 << 1;
// Listing a folder needs a readable descriptor, so path_open counts this right as reading.
constexpr uint64_t kRightFdReaddir = 1 << 14;
constexpr uint64_t kWritingRights = (1 << 0) | (1 << 6) | (1 << 8) | (1 << 22);  // datasync, write, allocate, set size

// Bit values fixed by WASI; path_open translates them one by one because Linux uses other values
// for its own flags.
constexpr uint32_t kOflagCreate = 1, kOflagDirectory = 2, kOflagExclusive = 4, kOflagTruncate = 8;
constexpr uint32_t kFdflagAppend = 1, kFdflagDsync = 2, kFdflagNonblock = 4, kFdflagRsync = 8, kFdflagSync = 16;
constexpr uint32_t kLookupFollow = 1;
constexpr uint32_t kSetAtime = 1, kSetAtimeNow = 2, kSetMtime = 4, kSetMtimeNow = 8;

// WASI's numbers, written to the guest as a single byte. It has none for a FIFO, which is
// therefore reported as unknown.
enum FileType : uint8_t {
  kUnknownType = 0,
  kBlockDevice = 1,
  kCharacterDevice = 2,
  kDirectory = 3,
  kRegularFile = 4,
  kSocketStream = 6,
  kSymbolicLink = 7,
};

// The plug-in's linear memory, little-endian, every access checked.
class Guest {
 public:
  // Holds a view and owns nothing; each method builds its own from the memory passed to that call.
  explicit Guest(Context::Memory memory) : m_(memory) {}

  // Written as a subtraction so that the sum cannot overflow. With 65536 bytes of memory, pointer
  // 65530 and length 6 fit but length 7 does not; a length of zero fits even at the very end.
  bool fits(uint64_t pointer, uint64_t length) const { return pointer <= m_.size() && length <= m_.size() - pointer; }
  // Neither this nor the reads and writes below test the range: the caller must have passed the
  // whole range to fits first.
  uint8_t* at(uint32_t pointer) { return m_.data() + pointer; }
  uint32_t u32(uint32_t pointer) const {
    uint32_t value;
    // memcpy because a guest pointer need not be aligned; the bytes are taken in host order, which
    // must be little-endian to match the guest.
    std::memcpy(&value, m_.data() + pointer, 4);
    return value;
  }
  uint64_t u64(uint32_t pointer) const {
    uint64_t value;
    std::memcpy(&value, m_.data() + pointer, 8);
    return value;
  }
  void put8(uint32_t pointer, uint8_t value) { m_[pointer] = value; }
  void put16(uint32_t pointer, uint16_t value) { std::memcpy(m_.data() + pointer, &value, 2); }
  void put32(uint32_t pointer, uint32_t value) { std::memcpy(m_.data() + pointer, &value, 4); }
  void put64(uint32_t pointer, uint64_t value) { std::memcpy(m_.data() + pointer, &value, 8); }
  // The view points straight into guest memory and has no closing NUL.
  std::string_view text(uint32_t pointer, uint32_t length) const {
    return {reinterpret_cast<const char*>(m_.data() + pointer), length};
  }

  // The buffers of an iovec array (pointer and length, u32 each), or nothing when one does not fit.
  std::optional<std::vector<iovec>> buffers(uint32_t list, uint32_t count) {
    // The count is tested first, which also bounds the reservation below to 1024 entries.
    if (count > kMaxIovecs || !fits(list, uint64_t{count} * 8)) return std::nullopt;
    std::vector<iovec> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t pointer = u32(list + i * 8);
      const uint32_t length = u32(list + i * 8 + 4);
      // One bad buffer rejects the whole list before any input or output starts, so nothing is
      // half done.
      if (!fits(pointer, length)) return std::nullopt;
      // The system calls work directly on guest memory through these pointers, without a copy in
      // between.
      out.push_back({m_.data() + pointer, length});
    }
    return out;
  }

 private:
  Context::Memory m_;
};

uint8_t file_type(mode_t mode) {
  if (S_ISREG(mode)) return kRegularFile;
  if (S_ISDIR(mode)) return kDirectory;
  if (S_ISLNK(mode)) return kSymbolicLink;
  if (S_ISCHR(mode)) return kCharacterDevice;
  if (S_ISBLK(mode)) return kBlockDevice;
  if (S_ISSOCK(mode)) return kSocketStream;
  return kUnknownType;
}

// Some file systems leave the type out and give DT_UNKNOWN; the guest then sees an unknown type
// and has to ask for the entry's status.
uint8_t dirent_type(unsigned char type) {
  switch (type) {
    case DT_REG: return kRegularFile;
    case DT_DIR: return kDirectory;
    case DT_LNK: return kSymbolicLink;
    case DT_CHR: return kCharacterDevice;
    case DT_BLK: return kBlockDevice;
    case DT_SOCK: return kSocketStream;
    default: return kUnknownType;
  }
}

// WASI carries a time as one 64-bit count: 2 seconds and 5 nanoseconds become 2000000005.
uint64_t nanoseconds(const timespec& time) {
  return static_cast<uint64_t>(time.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(time.tv_nsec);
}

// The inverse split: 1500000000 becomes 1 second and 500000000 nanoseconds. The remainder stays
// below one billion, as the kernel requires.
timespec timespec_of(uint64_t nanos) {
  return {static_cast<time_t>(nanos / 1'000'000'000u), static_cast<long>(nanos % 1'000'000'000u)};
}

// Writes WASI's 64-byte filestat, so callers must have checked that 64 bytes fit at `out`. The
// offsets are part of the interface and must not move.
void put_filestat(Guest& g, uint32_t out, const struct stat& info) {
  g.put64(out, info.st_dev);
  g.put64(out + 8, info.st_ino);
  g.put8(out + 16, file_type(info.st_mode));
  // Clears the padding between the type at byte 16 and the link count at byte 24.
  std::memset(g.at(out + 17), 0, 7);
  g.put64(out + 24, info.st_nlink);
  g.put64(out + 32, static_cast<uint64_t>(info.st_size));
  g.put64(out + 40, nanoseconds(info.st_atim));
  g.put64(out + 48, nanoseconds(info.st_mtim));
  g.put64(out + 56, nanoseconds(info.st_ctim));
}

// Callers turn an empty result into EINVAL.
std::optional<clockid_t> clock_of(uint32_t id) {
  switch (id) {
    case 0: return CLOCK_REALTIME;
    case 1: return CLOCK_MONOTONIC;
    case 2: return CLOCK_PROCESS_CPUTIME_ID;
    case 3: return CLOCK_THREAD_CPUTIME_ID;
    default: return std::nullopt;
  }
}

// The two timestamps of a set-times call, as utimensat takes them.
std::optional<std::array<timespec, 2>> times_of(uint64_t atime, uint64_t mtime, uint32_t flags) {
  // A stamp cannot be both a given value and the current time; asking for both is refused.
  if (((flags & kSetAtime) && (flags & kSetAtimeNow)) || ((flags & kSetMtime) && (flags & kSetMtimeNow))) {
    return std::nullopt;
  }
  // A stamp with neither bit gets UTIME_OMIT and keeps its old value. With flags 6, the access
  // time becomes now and the modification time becomes the `mtime` value.
  auto one = [](uint64_t value, bool set, bool now) {
    if (now) return timespec{0, UTIME_NOW};
    if (set) return timespec_of(value);
    return timespec{0, UTIME_OMIT};
  };
  return std::array{one(atime, flags & kSetAtime, flags & kSetAtimeNow),
                    one(mtime, flags & kSetMtime, flags & kSetMtimeNow)};
}

// parent_beneath passes these two names through, so callers test for them and choose the error
// that suits their own operation.
bool names_no_entry(const std::string& name) { return name == "." || name == ".."; }

// A lookup that opens the path beneath its folder with these flags.
auto opening(uint64_t flags, uint64_t mode = 0) {
  // Opening is deferred until resolve_guest_paths has passed its other checks. The flags are
  // captured by copy because the lambda outlives this function's parameters.
  return [=](int folder, std::string_view path) { return open_beneath(folder, path, flags, mode); };
}

// For calls that return 0 or set errno; nothing may run between the system call and this one, or
// errno could change.
uint32_t result_of(int returned) { return returned == 0 ? kSuccess : from_errno(errno); }

}  // namespace

// Builds the descriptor table: 0 to 2 are the standard streams, which hold no host descriptor, and
// the folders follow. The first folder that cannot be opened fails the whole creation.
std::expected<Context, Error> Context::create(std::vector<Preopen> preopens, OutputSink output) {
  Context context;
  context.output_ = std::move(output);
  context.fds_[0] = Entry(Kind::Stdin);
  context.fds_[1] = Entry(Kind::Stdout);
  context.fds_[2] = Entry(Kind::Stderr);
  // In the byte order of the host paths, as the framework numbers them.
  std::sort(preopens.begin(), preopens.end(),
            [](const Preopen& a, const Preopen& b) { return a.host_path.native() < b.host_path.native(); });
  // Guest C libraries look for preopened folders from 3 upward and stop at the first EBADF, so the
  // numbers must have no gap.
  uint32_t next = 3;
  for (const auto& preopen : preopens) {
    // O_DIRECTORY makes a path that is not a folder fail here rather than at the plug-in's first
    // use of it.
    UniqueFd fd(::open(preopen.host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
      return std::unexpected(
          Error::io_text(fmt::format("failed to open folder {}: {}", preopen.host_path.string(), Error::io(errno).text())));
    }
    // The stored guest name is also what marks an entry as preopened for the two prestat calls.
    context.fds_[next++] = Entry(Kind::Folder, std::move(fd), preopen.guest_name);
  }
  return context;
}

// The pointer leads into the table and must not be used after its entry is erased.
Context::Entry* Context::entry(uint32_t fd) {
  auto it = fds_.find(fd);
  return it == fds_.end() ? nullptr : &it->second;
}

// Null means either an unknown number or something that is no folder; callers ask entry to tell
// EBADF from ENOTDIR.
Context::Entry* Context::folder(uint32_t fd) {
  Entry* found = entry(fd);
  return found && found->kind == Kind::Folder ? found : nullptr;
}

// Hands out the lowest free number from 3 up, so with 3, 4 and 5 in use and 4 closed, the next is
// 4. Numbers below 3 are not reused even after the guest closes them. Nothing is returned when the
// table is full.
std::optional<uint32_t> Context::add(Entry added) {
  if (fds_.size() >= kMaxFds) return std::nullopt;
  uint32_t fd = 3;
  while (fds_.contains(fd)) ++fd;
  // The size test above guarantees that the search for a free number ends.
  fds_[fd] = std::move(added);
  return fd;
}

// Reports success even when no sink is set; the bytes are then dropped.
uint32_t Context::write_output(Kind kind, std::string_view bytes) {
  if (output_ && !bytes.empty()) output_(kind == Kind::Stdout ? 1 : 2, bytes);
  return kSuccess;
}

// The checks every path call makes, in this order: each descriptor names a
// folder (ENOTDIR when each names something, else EBADF), each path lies in
// the memory (EFAULT), then `arguments`, the call's own answer for its other
// arguments, and last each path is looked up beneath its folder in turn
// (parent_beneath or an opening lookup), the first failure answering.
template <typename Lookup>
auto Context::resolve_guest_paths(Memory m, std::initializer_list<GuestPath> paths, const Lookup& lookup,
                                  Errno arguments) {
  using Found = typename std::invoke_result_t<const Lookup&, int, std::string_view>::value_type;
  using Result = std::expected<std::vector<Found>, Errno>;
  // Looked at for all paths before any memory is read, so a wrong descriptor outranks a wrong
  // pointer. A folder paired with a file gives ENOTDIR; a file paired with an unknown number gives
  // EBADF.
  const bool all_folders = std::ranges::all_of(paths, [&](const GuestPath& path) { return folder(path.fd); });
  if (!all_folders) {
    const bool all_known = std::ranges::all_of(paths, [&](const GuestPath& path) { return entry(path.fd); });
    return Result(std::unexpected(all_known ? kNotDir : kBadFd));
  }
  Guest g(m);
  for (const auto& path : paths) {
    if (!g.fits(path.pointer, path.length)) return Result(std::unexpected(kFault));
  }
  // The caller worked this out beforehand, but it is reported only here to keep the order of
  // errors.
  if (arguments != kSuccess) return Result(std::unexpected(arguments));
  std::vector<Found> found;
  found.reserve(paths.size());
  for (const auto& path : paths) {
    // The lookup can already create or truncate a file, which is why it comes after every other
    // check.
    auto each = lookup(folder(path.fd)->fd.get(), g.text(path.pointer, path.length));
    // Descriptors opened for earlier paths are released together with `found`.
    if (!each) return Result(std::unexpected(each.error()));
    found.push_back(std::move(*each));
  }
  return Result(std::move(found));
}

// The one-path form of the above; it unwraps the single result.
template <typename Lookup>
auto Context::resolve_guest_path(Memory m, GuestPath path, const Lookup& lookup, Errno arguments) {
  auto found = resolve_guest_paths(m, {path}, lookup, arguments);
  using Result = std::expected<typename decltype(found)::value_type::value_type, Errno>;
  if (!found) return Result(std::unexpected(found.error()));
  // One path went in and none failed, so there is exactly one element to take.
  return Result(std::move(found->front()));
}

// There are no arguments, so nothing is written. The table uses this for environ_get too, as the
// environment is also empty.
uint32_t Context::args_get(Memory, uint32_t, uint32_t) { return kSuccess; }

// Two zeros tell the guest that it needs no space for the list or for the text; environ_sizes_get
// shares this answer.
uint32_t Context::args_sizes_get(Memory m, uint32_t count, uint32_t size) {
  Guest g(m);
  if (!g.fits(count, 4) || !g.fits(size, 4)) return kFault;
  g.put32(count, 0);
  g.put32(size, 0);
  return kSuccess;
}

// The clock is tested before the pointer, so an unknown clock gives EINVAL even when `out` is also
// bad.
uint32_t Context::clock_res_get(Memory m, uint32_t id, uint32_t out) {
  Guest g(m);
  auto clock = clock_of(id);
  if (!clock) return kInvalid;
  if (!g.fits(out, 8)) return kFault;
  timespec resolution{};
  if (::clock_getres(*clock, &resolution) != 0) return from_errno(errno);
  g.put64(out, nanoseconds(resolution));
  return kSuccess;
}

// The unnamed argument is the precision the guest would accept; it is ignored and the clock is
// read as it is.
uint32_t Context::clock_time_get(Memory m, uint32_t id, uint64_t, uint32_t out) {
  Guest g(m);
  auto clock = clock_of(id);
  if (!clock) return kInvalid;
  if (!g.fits(out, 8)) return kFault;
  timespec now{};
  if (::clock_gettime(*clock, &now) != 0) return from_errno(errno);
  g.put64(out, nanoseconds(now));
  return kSuccess;
}

uint32_t Context::fd_advise(uint32_t fd, uint64_t offset, uint64_t length, uint32_t advice) {
  // Indexed by WASI's advice number, so the order of the entries must stay.
  static constexpr std::array kAdvice = {POSIX_FADV_NORMAL,   POSIX_FADV_SEQUENTIAL, POSIX_FADV_RANDOM,
                                         POSIX_FADV_WILLNEED, POSIX_FADV_DONTNEED,   POSIX_FADV_NOREUSE};
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  if (advice >= kAdvice.size()) return kInvalid;
  // Advice is only a hint, so for folders and standard streams it is accepted without effect.
  if (found->kind != Kind::File) return kSuccess;
  // posix_fadvise returns its error instead of setting errno, so result_of cannot be used;
  // from_errno turns 0 into success.
  const int error = ::posix_fadvise(found->fd.get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                                    kAdvice[advice]);
  return from_errno(error);
}

// Erasing the entry gives up the host descriptor it owns. Preopened folders and standard streams
// can be closed in the same way.
uint32_t Context::fd_close(uint32_t fd) { return fds_.erase(fd) ? kSuccess : kBadFd; }

uint32_t Context::fd_datasync(uint32_t fd) {
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  // The standard streams have no host descriptor, which shows as a negative number; there is
  // nothing to flush.
  if (found->fd.get() < 0) return kInvalid;
  return result_of(::fdatasync(found->fd.get()));
}

// Fills WASI's 24-byte fdstat: type at 0, flags at 2, rights at 8 and inheritable rights at 16.
uint32_t Context::fd_fdstat_get(Memory m, uint32_t fd, uint32_t out) {
  Guest g(m);
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  if (!g.fits(out, 24)) return kFault;
  // Kept for the standard streams, so that the guest takes them for terminal-like devices.
  uint8_t type = kCharacterDevice;
  uint16_t flags = 0;
  if (found->fd.get() >= 0) {
    struct stat info{};
    if (::fstat(found->fd.get(), &info) != 0) return from_errno(errno);
    type = file_type(info.st_mode);
    const int status = ::fcntl(found->fd.get(), F_GETFL);
    if (status & O_APPEND) flags |= kFdflagAppend;
    if (status & O_DSYNC) flags |= kFdflagDsync;
    if (status & O_NONBLOCK) flags |= kFdflagNonblock;
    // On Linux O_SYNC includes the bit of O_DSYNC, so the whole mask is compared; a plain test
    // would report full sync for a file opened with O_DSYNC.
    if ((status & O_SYNC) == O_SYNC) flags |= kFdflagSync | kFdflagRsync;
  } else if (found->kind == Kind::Stdout || found->kind == Kind::Stderr) {
    flags = kFdflagAppend;
  }
  // Comes after the last failure, so a failed call leaves the guest's memory as it was. It also
  // clears the padding.
  std::memset(g.at(out), 0, 24);
  g.put8(out, type);
  g.put16(out + 2, flags);
  g.put64(out + 8, kAllRights);
  g.put64(out + 16, kAllRights);
  return kSuccess;
}

// Changes append and nonblocking mode only; Linux ignores the sync flags in F_SETFL, so they are
// not passed on.
uint32_t Context::fd_fdstat_set_flags(uint32_t fd, uint32_t flags) {
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  if (found->fd.get() < 0) return kSuccess;
  int status = ::fcntl(found->fd.get(), F_GETFL);
  // The two bits are cleared first and then set from `flags`, so leaving one out turns it off,
  // while the other status bits survive.
  status = (status & ~(O_APPEND | O_NONBLOCK)) | ((flags & kFdflagAppend) ? O_APPEND : 0) |
           ((flags & kFdflagNonblock) ? O_NONBLOCK : 0);
  return ::fcntl(found->fd.get(), F_SETFL, status) == 0 ? kSuccess : from_errno(errno);
}

uint32_t Context::fd_filestat_get(Memory m, uint32_t fd, uint32_t out) {
  Guest g(m);
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  if (!g.fits(out, 64)) return kFault;
  struct stat info{};
  if (found->fd.get() < 0) {
    // A standard stream is described by a zeroed record with the type of a character device.
    info.st_mode = S_IFCHR;
  } else if (::fstat(found->fd.get(), &info) != 0) {
    return from_errno(errno);
  }
  put_filestat(g, out, info);
  return kSuccess;
}

// A size above the signed 64-bit range becomes negative in the cast, and ftruncate answers EINVAL.
uint32_t Context::fd_filestat_set_size(uint32_t fd, uint64_t size) {
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  if (found->kind != Kind::File) return kInvalid;
  return result_of(::ftruncate(found->fd.get(), static_cast<off_t>(size)));
}

uint32_t Context::fd_filestat_set_times(uint32_t fd, uint64_t atime, uint64_t mtime, uint32_t flags) {
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  // Contradictory flags are refused even for the standard streams, which otherwise accept the call
  // without effect.
  auto times = times_of(atime, mtime, flags);
  if (!times) return kInvalid;
  if (found->fd.get() < 0) return kSuccess;
  return result_of(::futimens(found->fd.get(), times->data()));
}

// Shares its body with fd_pwrite; neither moves the file's own position.
uint32_t Context::fd_pread(Memory m, uint32_t fd, uint32_t iovs, uint32_t count, uint64_t offset, uint32_t out) {
  return positioned_io(m, fd, iovs, count, offset, out, ::preadv);
}

// The record is 8 bytes: a zero tag for a folder, then the length of its name at byte 4, without a
// NUL.
uint32_t Context::fd_prestat_get(Memory m, uint32_t fd, uint32_t out) {
  Guest g(m);
  Entry* found = entry(fd);
  // A folder opened through path_open has no preopen name and gets EBADF, just like an unknown
  // number.
  if (!found || found->preopen.empty()) return kBadFd;
  if (!g.fits(out, 8)) return kFault;
  std::memset(g.at(out), 0, 8);
  g.put32(out + 4, static_cast<uint32_t>(found->preopen.size()));
  return kSuccess;
}

uint32_t Context::fd_prestat_dir_name(Memory m, uint32_t fd, uint32_t path, uint32_t length) {
  Guest g(m);
  Entry* found = entry(fd);
  if (!found || found->preopen.empty()) return kBadFd;
  // A longer buffer is fine and the rest of it stays untouched. For the name "pocket", a length of
  // 6 is enough and 5 gives ENAMETOOLONG.
  if (length < found->preopen.size()) return kNameTooLong;
  if (!g.fits(path, found->preopen.size())) return kFault;
  std::memcpy(g.at(path), found->preopen.data(), found->preopen.size());
  return kSuccess;
}

uint32_t Context::fd_pwrite(Memory m, uint32_t fd, uint32_t iovs, uint32_t count, uint64_t offset, uint32_t out) {
  return positioned_io(m, fd, iovs, count, offset, out, ::pwritev);
}

// A read or write at an offset of a file; the count of bytes goes to `out`.
uint32_t Context::positioned_io(Memory m, uint32_t fd, uint32_t iovs, uint32_t count, uint64_t offset, uint32_t out,
                                PositionedIo io) {
  Guest g(m);
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  // A standard stream has no positions, hence ESPIPE; a folder gives EISDIR.
  if (found->kind != Kind::File) return found->kind == Kind::Folder ? kIsDir : kSpipe;
  auto buffers = g.buffers(iovs, count);
  if (!buffers || !g.fits(out, 4)) return kFault;
  // Fewer bytes than the buffers hold may be moved; that counts as success, and the guest learns
  // the number from `out`.
  const ssize_t done = io(found->fd.get(), buffers->data(), static_cast<int>(buffers->size()), static_cast<off_t>(offset));
  if (done < 0) return from_errno(errno);
  g.put32(out, static_cast<uint32_t>(done));
  return kSuccess;
}

uint32_t Context::fd_read(Memory m, uint32_t fd, uint32_t iovs, uint32_t count, uint32_t out) {
  Guest g(m);
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  auto buffers = g.buffers(iovs, count);
  if (!buffers || !g.fits(out, 4)) return kFault;
  // Answered after the buffers are checked, so a bad pointer gives EFAULT on standard input too.
  if (found->kind == Kind::Stdin) {
    g.put32(out, 0);  // an empty standard input
    return kSuccess;
  }
  // What remains besides files and folders is standard output and error, which cannot be read.
  if (found->kind != Kind::File) return found->kind == Kind::Folder ? kIsDir : kBadFd;
  const ssize_t got = ::readv(found->fd.get(), buffers->data(), static_cast<int>(buffers->size()));
  if (got < 0) return from_errno(errno);
  g.put32(out, static_cast<uint32_t>(got));
  return kSuccess;
}

// Lists a folder from a snapshot kept in its entry. The cookie is an index into that snapshot, so
// a listing continued over several calls neither skips nor repeats names when the folder changes
// in between; cookie 0 takes a new snapshot.
uint32_t Context::fd_readdir(Memory m, uint32_t fd, uint32_t buffer, uint32_t length, uint64_t cookie,
                             uint32_t out) {
  Guest g(m);
  Entry* found = folder(fd);
  if (!found) return entry(fd) ? kNotDir : kBadFd;
  if (!g.fits(buffer, length) || !g.fits(out, 4)) return kFault;
  if (cookie == 0 || !found->listing) {
    // Read afresh from the start on a copy of the descriptor, so its own offset stays.
    UniqueFd copy(::openat(found->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (copy.get() < 0) return from_errno(errno);
    // On success the stream owns the descriptor and closedir closes it, so `copy` must let go of
    // it; on failure `copy` still owns it.
    DIR* dir = ::fdopendir(copy.get());
    if (!dir) return from_errno(errno);
    (void)copy.release();
    std::vector<Entry::Dirent> listing;
    int error = 0;
    for (;;) {
      // errno is read right after each call: the runtime's own signals can
      // leave it set between calls, and an interrupted read is tried again.
      errno = 0;
      const dirent* each = ::readdir(dir);
      if (each) {
        // The entries "." and ".." are kept, as readdir returns them.
        listing.push_back({each->d_ino, dirent_type(each->d_type), each->d_name});
        continue;
      }
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    ::closedir(dir);
    // The stored listing is replaced only after a complete read, so an error leaves the former one
    // in place.
    if (error != 0) return from_errno(error);
    found->listing = std::move(listing);
  }
  uint32_t used = 0;
  // Stops when the buffer is full or the entries end; a cookie past the end gives 0 bytes. With 40
  // bytes and two names of 5 letters, the first record takes 29 and the second is cut after 11, so
  // a full buffer tells the guest that more may follow.
  for (uint64_t index = cookie; index < found->listing->size() && used < length; ++index) {
    const auto& each = (*found->listing)[index];
    uint8_t header[24] = {};
    // The cookie stored in a record points to the entry after it, where the guest resumes.
    const uint64_t next = index + 1;
    const uint32_t name_length = static_cast<uint32_t>(each.name.size());
    // The header is 24 bytes: next cookie at 0, inode at 8, name length at 16, type at 20, and
    // three zero bytes.
    std::memcpy(header, &next, 8);
    std::memcpy(header + 8, &each.inode, 8);
    std::memcpy(header + 16, &name_length, 4);
    header[20] = each.type;
    // A record that does not fit is cut: the caller reads again with a larger buffer.
    const uint32_t header_part = std::min<uint32_t>(24, length - used);
    std::memcpy(g.at(buffer + used), header, header_part);
    used += header_part;
    // Becomes 0 when the header has already filled the buffer. The header still holds the full
    // name length, which shows the guest that the name was cut.
    const uint32_t name_part = std::min<uint32_t>(name_length, length - used);
    std::memcpy(g.at(buffer + used), each.name.data(), name_part);
    used += name_part;
  }
  g.put32(out, used);
  return kSuccess;
}

// The target must already be open: its entry is replaced by that of `fd`, and the number `fd`
// becomes free.
uint32_t Context::fd_renumber(uint32_t fd, uint32_t to) {
  auto from_it = fds_.find(fd);
  if (from_it == fds_.end() || !fds_.contains(to)) return kBadFd;
  if (fd == to) return kSuccess;
  // Moved out first, because erasing destroys the entry that the iterator points to.
  Entry moved = std::move(from_it->second);
  fds_.erase(from_it);
  fds_[to] = std::move(moved);
  return kSuccess;
}

uint32_t Context::fd_seek(Memory m, uint32_t fd, uint64_t offset, uint32_t whence, uint32_t out) {
  Guest g(m);
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  if (found->kind != Kind::File) return found->kind == Kind::Folder ? kBadFd : kSpipe;
  // Must come before the array is indexed with it below.
  if (whence > 2) return kInvalid;
  if (!g.fits(out, 8)) return kFault;
  static constexpr std::array kWhence = {SEEK_SET, SEEK_CUR, SEEK_END};
  // The offset is signed but travels as an unsigned number; the cast restores it, so
  // 0xFFFFFFFFFFFFFFFC moves back by 4.
  const off_t position = ::lseek(found->fd.get(), static_cast<off_t>(offset), kWhence[whence]);
  if (position < 0) return from_errno(errno);
  g.put64(out, static_cast<uint64_t>(position));
  return kSuccess;
}

uint32_t Context::fd_sync(uint32_t fd) {
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  if (found->fd.get() < 0) return kInvalid;
  return result_of(::fsync(found->fd.get()));
}

uint32_t Context::fd_tell(Memory m, uint32_t fd, uint32_t out) {
  Guest g(m);
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  if (found->kind != Kind::File) return kSpipe;
  if (!g.fits(out, 8)) return kFault;
  // Moving by 0 from the current position reports that position without changing it.
  const off_t position = ::lseek(found->fd.get(), 0, SEEK_CUR);
  if (position < 0) return from_errno(errno);
  g.put64(out, static_cast<uint64_t>(position));
  return kSuccess;
}

uint32_t Context::fd_write(Memory m, uint32_t fd, uint32_t iovs, uint32_t count, uint32_t out) {
  Guest g(m);
  Entry* found = entry(fd);
  if (!found) return kBadFd;
  auto buffers = g.buffers(iovs, count);
  if (!buffers || !g.fits(out, 4)) return kFault;
  if (found->kind == Kind::Stdout || found->kind == Kind::Stderr) {
    // The pieces are joined so that the sink gets one guest write as one call, not one per buffer.
    std::string bytes;
    for (const auto& buffer : *buffers) bytes.append(static_cast<const char*>(buffer.iov_base), buffer.iov_len);
    // The full count is reported, as write_output cannot fail or take only a part.
    g.put32(out, static_cast<uint32_t>(bytes.size()));
    return write_output(found->kind, bytes);
  }
  if (found->kind != Kind::File) return found->kind == Kind::Folder ? kIsDir : kBadFd;
  const ssize_t wrote = ::writev(found->fd.get(), buffers->data(), static_cast<int>(buffers->size()));
  if (wrote < 0) return from_errno(errno);
  g.put32(out, static_cast<uint32_t>(wrote));
  return kSuccess;
}

uint32_t Context::path_create_directory(Memory m, uint32_t fd, uint32_t path, uint32_t length) {
  auto place = resolve_guest_path(m, {fd, path, length}, parent_beneath);
  if (!place) return place.error();
  // "." and ".." name folders that are already there, hence EEXIST.
  if (names_no_entry(place->name)) return kExist;
  // The process's umask reduces the mode 0777. Working from the opened parent means that only the
  // last name is looked up again.
  return result_of(::mkdirat(place->parent.get(), place->name.c_str(), 0777));
}

uint32_t Context::path_filestat_get(Memory m, uint32_t fd, uint32_t flags, uint32_t path, uint32_t length,
                                    uint32_t out) {
  Guest g(m);
  // O_PATH with O_NOFOLLOW gives the link itself; without it the link is
  // followed, but only within the folder.
  auto opened = resolve_guest_path(m, {fd, path, length}, opening(O_PATH | ((flags & kLookupFollow) ? 0 : O_NOFOLLOW)),
                                   g.fits(out, 64) ? kSuccess : kFault);
  if (!opened) return opened.error();
  struct stat info{};
  // O_PATH needs no read permission on the file, and fstat accepts such a descriptor.
  if (::fstat(opened->get(), &info) != 0) return from_errno(errno);
  put_filestat(g, out, info);
  return kSuccess;
}

uint32_t Context::path_filestat_set_times(Memory m, uint32_t fd, uint32_t flags, uint32_t path, uint32_t length,
                                          uint64_t atime, uint64_t mtime, uint32_t fst_flags) {
  auto times = times_of(atime, mtime, fst_flags);
  // Contradictory flags are noted here but reported only after the descriptor and the path's
  // memory have been checked.
  const Errno arguments = times ? kSuccess : kInvalid;
  if (flags & kLookupFollow) {
    // futimens refuses an O_PATH descriptor, so the file is opened for reading; O_NONBLOCK keeps a
    // FIFO without a writer from blocking the open.
    auto opened = resolve_guest_path(m, {fd, path, length}, opening(O_RDONLY | O_NONBLOCK), arguments);
    if (!opened) return opened.error();
    // `times` holds a value here, because otherwise the lookup would have answered EINVAL.
    return result_of(::futimens(opened->get(), times->data()));
  }
  auto place = resolve_guest_path(m, {fd, path, length}, parent_beneath, arguments);
  if (!place) return place.error();
  // Without following, a link's own times are set and its target stays as it was.
  return result_of(::utimensat(place->parent.get(), place->name.c_str(), times->data(), AT_SYMLINK_NOFOLLOW));
}

// Opens a file or folder beneath `fd` and enters it in the table. The unnamed argument holds the
// inheritable rights, which are not used.
uint32_t Context::path_open(Memory m, uint32_t fd, uint32_t lookup_flags, uint32_t path, uint32_t length,
                            uint32_t oflags, uint64_t rights, uint64_t, uint32_t fdflags, uint32_t out) {
  Guest g(m);
  const bool read = rights & (kRightFdRead | kRightFdReaddir);
  const bool write = rights & kWritingRights;
  // Rights of both sorts give O_RDWR, writing alone O_WRONLY, and anything else O_RDONLY. O_NOCTTY
  // keeps a terminal from becoming the process's controlling one.
  uint64_t flags = O_NOCTTY | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
  if (oflags & kOflagCreate) flags |= O_CREAT;
  if (oflags & kOflagDirectory) flags |= O_DIRECTORY;
  if (oflags & kOflagExclusive) flags |= O_EXCL;
  if (oflags & kOflagTruncate) flags |= O_TRUNC;
  if (fdflags & kFdflagAppend) flags |= O_APPEND;
  if (fdflags & kFdflagNonblock) flags |= O_NONBLOCK;
  if (fdflags & (kFdflagSync | kFdflagRsync)) flags |= O_SYNC;
  if (fdflags & kFdflagDsync) flags |= O_DSYNC;
  // A link as the last component then fails with ELOOP unless O_DIRECTORY is also set.
  if (!(lookup_flags & kLookupFollow)) flags |= O_NOFOLLOW;
  // `out` is judged before the lookup, so a bad pointer creates or truncates nothing. The mode
  // counts only for a new file and is reduced by the umask.
  auto opened = resolve_guest_path(m, {fd, path, length}, opening(flags, 0666), g.fits(out, 4) ? kSuccess : kFault);
  if (!opened) return opened.error();
  struct stat info{};
  if (::fstat(opened->get(), &info) != 0) return from_errno(errno);
  // The kind follows what was really opened, since a guest may open a folder without asking for
  // one.
  Entry added(S_ISDIR(info.st_mode) ? Kind::Folder : Kind::File, std::move(*opened));
  auto number = add(std::move(added));
  if (!number) return kTooManyFiles;
  g.put32(out, *number);
  return kSuccess;
}

uint32_t Context::path_readlink(Memory m, uint32_t fd, uint32_t path, uint32_t length, uint32_t buffer,
                                uint32_t buffer_length, uint32_t out) {
  Guest g(m);
  auto place = resolve_guest_path(m, {fd, path, length}, parent_beneath,
                                  g.fits(buffer, buffer_length) && g.fits(out, 4) ? kSuccess : kFault);
  if (!place) return place.error();
  if (names_no_entry(place->name)) return kInvalid;
  // The link is read by name from its parent and so is not followed. The target has no closing NUL
  // and is cut to the buffer's length, so a completely filled buffer may hold only part of it.
  const ssize_t got =
      ::readlinkat(place->parent.get(), place->name.c_str(), reinterpret_cast<char*>(g.at(buffer)), buffer_length);
  if (got < 0) return from_errno(errno);
  g.put32(out, static_cast<uint32_t>(got));
  return kSuccess;
}

uint32_t Context::path_remove_directory(Memory m, uint32_t fd, uint32_t path, uint32_t length) {
  auto place = resolve_guest_path(m, {fd, path, length}, parent_beneath);
  if (!place) return place.error();
  if (names_no_entry(place->name)) return kInvalid;
  // AT_REMOVEDIR makes this an rmdir: it takes empty folders and refuses files.
  return result_of(::unlinkat(place->parent.get(), place->name.c_str(), AT_REMOVEDIR));
}

uint32_t Context::path_rename(Memory m, uint32_t fd, uint32_t path, uint32_t length, uint32_t to_fd,
                              uint32_t to_path, uint32_t to_length) {
  // Both descriptors are checked, then both paths' memory, before either is looked up.
  auto places = resolve_guest_paths(m, {{fd, path, length}, {to_fd, to_path, to_length}}, parent_beneath);
  if (!places) return places.error();
  // Results come in the order of the list above: source first, then target.
  const auto& from = (*places)[0];
  const auto& to = (*places)[1];
  if (names_no_entry(from.name) || names_no_entry(to.name)) return kBusy;
  // An existing target is replaced where the kernel allows it; folders on different file systems
  // give EXDEV.
  return result_of(::renameat(from.parent.get(), from.name.c_str(), to.parent.get(), to.name.c_str()));
}

uint32_t Context::path_unlink_file(Memory m, uint32_t fd, uint32_t path, uint32_t length) {
  auto place = resolve_guest_path(m, {fd, path, length}, parent_beneath);
  if (!place) return place.error();
  if (names_no_entry(place->name)) return kIsDir;
  // Without AT_REMOVEDIR a folder is refused, and a link is itself removed rather than its target.
  return result_of(::unlinkat(place->parent.get(), place->name.c_str(), 0));
}

// Clock subscriptions wait; descriptor subscriptions are ready at once (the
// descriptors are files, which never block).
uint32_t Context::poll_oneoff(Memory m, uint32_t in, uint32_t out, uint32_t count, uint32_t events) {
  Guest g(m);
  if (count == 0) return kInvalid;
  // A subscription takes 48 bytes and an event 32. The products are made in 64 bits: a count of
  // 268435456 times 48 is 3 times 2^32, which would wrap to 0 in 32 bits and pass the check.
  if (!g.fits(in, uint64_t{count} * 48) || !g.fits(out, uint64_t{count} * 32) || !g.fits(events, 4)) return kFault;
  constexpr uint8_t kClock = 0;
  // Just the clock that ends first is remembered, since one finished wait is enough to return.
  struct Due {
    uint32_t index;
    clockid_t clock;
    timespec at;
  };
  std::optional<Due> earliest;
  uint32_t written = 0;
  // Appends an event at the next free place. A subscription yields at most one, so `written` stays
  // within the `count` places checked above.
  auto put_event = [&](uint32_t index, uint16_t error) {
    const uint32_t subscription = in + index * 48;
    const uint32_t event = out + written * 32;
    std::memset(g.at(event), 0, 32);
    // The guest's own value is copied back so that it can match the event to its subscription.
    g.put64(event, g.u64(subscription));
    g.put16(event + 8, error);
    g.put8(event + 10, *g.at(subscription + 8));
    ++written;
  };
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t subscription = in + i * 48;
    const uint8_t tag = *g.at(subscription + 8);
    if (tag != kClock) {
      // Tags 1 and 2 are reading and writing on a descriptor; an unknown tag yields an event
      // carrying EINVAL and does not fail the whole call.
      put_event(i, (tag == 1 || tag == 2) ? kSuccess : kInvalid);
      continue;
    }
    auto clock = clock_of(g.u32(subscription + 16));
    if (!clock) {
      put_event(i, kInvalid);
      continue;
    }
    const uint64_t timeout = g.u64(subscription + 24);
    // Bit 0 marks the timeout as a point in time rather than a span from now.
    const bool absolute = g.u32(subscription + 40) & 1;
    timespec at{};
    if (absolute) {
      at = timespec_of(timeout);
    } else {
      timespec now{};
      ::clock_gettime(*clock, &now);
      // A span is turned into a point on the same clock: at 10 s, a timeout of 500000000 gives
      // 10.5 s. An interrupted sleep can then be restarted without growing longer.
      at = timespec_of(nanoseconds(now) + timeout);
    }
    // With equal times the earlier subscription stays.
    if (!earliest || nanoseconds(at) < nanoseconds(earliest->at)) earliest = Due{i, *clock, at};
  }
  // Sleeps only when no event is ready yet; otherwise the call returns at once and the clocks get
  // no event this time.
  if (written == 0 && earliest) {
    // clock_nanosleep returns its error rather than setting errno, and a signal merely starts the
    // same wait again.
    while (::clock_nanosleep(earliest->clock, TIMER_ABSTIME, &earliest->at, nullptr) == EINTR) {
    }
    put_event(earliest->index, kSuccess);
  }
  g.put32(events, written);
  return kSuccess;
}

uint32_t Context::random_get(Memory m, uint32_t buffer, uint32_t length) {
  Guest g(m);
  if (!g.fits(buffer, length)) return kFault;
  // getrandom may deliver fewer bytes than asked, so the rest is requested until the buffer is
  // full. A length of 0 succeeds without a system call.
  for (uint32_t done = 0; done < length;) {
    const ssize_t got = ::getrandom(g.at(buffer + done), length - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return from_errno(errno);
    }
    done += static_cast<uint32_t>(got);
  }
  return kSuccess;
}

namespace {

using M = Context::Memory;
using A = const uint64_t*;
// Arguments arrive in 64-bit slots; a 32-bit one is the low half of its slot.
inline uint32_t u(uint64_t value) { return static_cast<uint32_t>(value); }

// These two fill the table entries of calls that are answered with a fixed error and read neither
// arguments nor memory.
uint32_t no_sys(Context&, M, A) { return kNoSys; }
uint32_t not_supported(Context&, M, A) { return kNotSupported; }

// In the signatures "i" is a 32-bit and "I" a 64-bit argument, and the index into `a` must follow
// the same positions. proc_exit alone has false and a null function, because it returns nothing in
// WASI; whoever uses the table must handle it before calling.
constexpr Function kFunctions[] = {
    {"args_get", "ii", true, [](Context& c, M m, A a) { return c.args_get(m, u(a[0]), u(a[1])); }},
    {"args_sizes_get", "ii", true, [](Context& c, M m, A a) { return c.args_sizes_get(m, u(a[0]), u(a[1])); }},
    {"environ_get", "ii", true, [](Context& c, M m, A a) { return c.args_get(m, u(a[0]), u(a[1])); }},
    {"environ_sizes_get", "ii", true, [](Context& c, M m, A a) { return c.args_sizes_get(m, u(a[0]), u(a[1])); }},
    {"clock_res_get", "ii", true, [](Context& c, M m, A a) { return c.clock_res_get(m, u(a[0]), u(a[1])); }},
    {"clock_time_get", "iIi", true,
     [](Context& c, M m, A a) { return c.clock_time_get(m, u(a[0]), a[1], u(a[2])); }},
    {"fd_advise", "iIIi", true, [](Context& c, M, A a) { return c.fd_advise(u(a[0]), a[1], a[2], u(a[3])); }},
    {"fd_allocate", "iII", true, no_sys},
    {"fd_close", "i", true, [](Context& c, M, A a) { return c.fd_close(u(a[0])); }},
    {"fd_datasync", "i", true, [](Context& c, M, A a) { return c.fd_datasync(u(a[0])); }},
    {"fd_fdstat_get", "ii", true, [](Context& c, M m, A a) { return c.fd_fdstat_get(m, u(a[0]), u(a[1])); }},
    {"fd_fdstat_set_flags", "ii", true, [](Context& c, M, A a) { return c.fd_fdstat_set_flags(u(a[0]), u(a[1])); }},
    {"fd_fdstat_set_rights", "iII", true, no_sys},
    {"fd_filestat_get", "ii", true, [](Context& c, M m, A a) { return c.fd_filestat_get(m, u(a[0]), u(a[1])); }},
    {"fd_filestat_set_size", "iI", true, [](Context& c, M, A a) { return c.fd_filestat_set_size(u(a[0]), a[1]); }},
    {"fd_filestat_set_times", "iIIi", true,
     [](Context& c, M, A a) { return c.fd_filestat_set_times(u(a[0]), a[1], a[2], u(a[3])); }},
    {"fd_pread", "iiiIi", true,
     [](Context& c, M m, A a) { return c.fd_pread(m, u(a[0]), u(a[1]), u(a[2]), a[3], u(a[4])); }},
    {"fd_prestat_get", "ii", true, [](Context& c, M m, A a) { return c.fd_prestat_get(m, u(a[0]), u(a[1])); }},
    {"fd_prestat_dir_name", "iii", true,
     [](Context& c, M m, A a) { return c.fd_prestat_dir_name(m, u(a[0]), u(a[1]), u(a[2])); }},
    {"fd_pwrite", "iiiIi", true,
     [](Context& c, M m, A a) { return c.fd_pwrite(m, u(a[0]), u(a[1]), u(a[2]), a[3], u(a[4])); }},
    {"fd_read", "iiii", true, [](Context& c, M m, A a) { return c.fd_read(m, u(a[0]), u(a[1]), u(a[2]), u(a[3])); }},
    {"fd_readdir", "iiiIi", true,
     [](Context& c, M m, A a) { return c.fd_readdir(m, u(a[0]), u(a[1]), u(a[2]), a[3], u(a[4])); }},
    {"fd_renumber", "ii", true, [](Context& c, M, A a) { return c.fd_renumber(u(a[0]), u(a[1])); }},
    {"fd_seek", "iIii", true, [](Context& c, M m, A a) { return c.fd_seek(m, u(a[0]), a[1], u(a[2]), u(a[3])); }},
    {"fd_sync", "i", true, [](Context& c, M, A a) { return c.fd_sync(u(a[0])); }},
    {"fd_tell", "ii", true, [](Context& c, M m, A a) { return c.fd_tell(m, u(a[0]), u(a[1])); }},
    {"fd_write", "iiii", true, [](Context& c, M m, A a) { return c.fd_write(m, u(a[0]), u(a[1]), u(a[2]), u(a[3])); }},
    {"path_create_directory", "iii", true,
     [](Context& c, M m, A a) { return c.path_create_directory(m, u(a[0]), u(a[1]), u(a[2])); }},
    {"path_filestat_get", "iiiii", true,
     [](Context& c, M m, A a) { return c.path_filestat_get(m, u(a[0]), u(a[1]), u(a[2]), u(a[3]), u(a[4])); }},
    {"path_filestat_set_times", "iiiiIIi", true,
     [](Context& c, M m, A a) {
       // The two times stay 64 bits wide; narrowing them with u would lose their upper half.
       return c.path_filestat_set_times(m, u(a[0]), u(a[1]), u(a[2]), u(a[3]), a[4], a[5], u(a[6]));
     }},
    // Real cards hold no links, and a plug-in must not plant one for our own walks to follow.
    {"path_link", "iiiiiii", true, not_supported},
    {"path_open", "iiiiiIIii", true,
     [](Context& c, M m, A a) {
       // Slots 5 and 6 are the rights, passed on in full width.
       return c.path_open(m, u(a[0]), u(a[1]), u(a[2]), u(a[3]), u(a[4]), a[5], a[6], u(a[7]), u(a[8]));
     }},
    {"path_readlink", "iiiiii", true,
     [](Context& c, M m, A a) { return c.path_readlink(m, u(a[0]), u(a[1]), u(a[2]), u(a[3]), u(a[4]), u(a[5])); }},
    {"path_remove_directory", "iii", true,
     [](Context& c, M m, A a) { return c.path_remove_directory(m, u(a[0]), u(a[1]), u(a[2])); }},
    {"path_rename", "iiiiii", true,
     [](Context& c, M m, A a) { return c.path_rename(m, u(a[0]), u(a[1]), u(a[2]), u(a[3]), u(a[4]), u(a[5])); }},
    {"path_symlink", "iiiii", true, not_supported},
    {"path_unlink_file", "iii", true,
     [](Context& c, M m, A a) { return c.path_unlink_file(m, u(a[0]), u(a[1]), u(a[2])); }},
    {"poll_oneoff", "iiii", true,
     [](Context& c, M m, A a) { return c.poll_oneoff(m, u(a[0]), u(a[1]), u(a[2]), u(a[3])); }},
    {"proc_exit", "i", false, nullptr},
    {"proc_raise", "i", true, no_sys},
    {"random_get", "ii", true, [](Context& c, M m, A a) { return c.random_get(m, u(a[0]), u(a[1])); }},
    {"sched_yield", "", true, [](Context&, M, A) -> uint32_t { return kSuccess; }},
    {"sock_accept", "iii", true, no_sys},
    {"sock_recv", "iiiiii", true, no_sys},
    {"sock_send", "iiiii", true, no_sys},
    {"sock_shutdown", "ii", true, no_sys},
};

}  // namespace

// The table is static, so the span and the pointers from find_function stay valid while the
// program runs.
std::span<const Function> functions() { return kFunctions; }

// Compares exact names one after another. Null means that the name is not in the table; an entry
// that is found can still have a null function, as proc_exit does.
const Function* find_function(std::string_view name) {
  for (const auto& function : kFunctions) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

}  // namespace tessary::plugins::wasi
