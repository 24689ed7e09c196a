#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "features/plugins/wasi_paths.h"
#include "support/error.h"
#include "support/unique_fd.h"

namespace tessary::plugins::wasi {

// A folder the plug-in sees under `guest_name`, read and write.
struct Preopen {
  std::string guest_name;
  std::filesystem::path host_path;
};

// Receives what the plug-in writes to its standard output (1) or error (2).
using OutputSink = std::function<void(int fd, std::string_view bytes)>;

// The system interface (preview 1) of one plug-in: its descriptors, its two
// folders and the calls on them. Every call takes the plug-in's linear
// memory as it is at that moment and answers an error number; pointers that
// do not fit the memory answer EFAULT. Paths never leave their folder.
class Context {
 public:
  // Opens the folders; fails when one cannot be opened as a folder.
  static std::expected<Context, Error> create(std::vector<Preopen> preopens, OutputSink output);

  Context(Context&&) = default;
  Context& operator=(Context&&) = default;

  using Memory = std::span<uint8_t>;

  uint32_t args_get(Memory m, uint32_t argv, uint32_t buffer);
  uint32_t args_sizes_get(Memory m, uint32_t count, uint32_t size);
  uint32_t clock_res_get(Memory m, uint32_t id, uint32_t out);
  uint32_t clock_time_get(Memory m, uint32_t id, uint64_t precision, uint32_t out);
  uint32_t fd_advise(uint32_t fd, uint64_t offset, uint64_t length, uint32_t advice);
  uint32_t fd_close(uint32_t fd);
  uint32_t fd_datasync(uint32_t fd);
  uint32_t fd_fdstat_get(Memory m, uint32_t fd, uint32_t out);
  uint32_t fd_fdstat_set_flags(uint32_t fd, uint32_t flags);
  uint32_t fd_filestat_get(Memory m, uint32_t fd, uint32_t out);
  uint32_t fd_filestat_set_size(uint32_t fd, uint64_t size);
  uint32_t fd_filestat_set_times(uint32_t fd, uint64_t atime, uint64_t mtime, uint32_t flags);
  uint32_t fd_pread(Memory m, uint32_t fd, uint32_t iovs, uint32_t count, uint64_t offset, uint32_t out);
  uint32_t fd_prestat_get(Memory m, uint32_t fd, uint32_t out);
  uint32_t fd_prestat_dir_name(Memory m, uint32_t fd, uint32_t path, uint32_t length);
  uint32_t fd_pwrite(Memory m, uint32_t fd, uint32_t iovs, uint32_t count, uint64_t offset, uint32_t out);
  uint32_t fd_read(Memory m, uint32_t fd, uint32_t iovs, uint32_t count, uint32_t out);
  uint32_t fd_readdir(Memory m, uint32_t fd, uint32_t buffer, uint32_t length, uint64_t cookie, uint32_t out);
  uint32_t fd_renumber(uint32_t fd, uint32_t to);
  uint32_t fd_seek(Memory m, uint32_t fd, uint64_t offset, uint32_t whence, uint32_t out);
  uint32_t fd_sync(uint32_t fd);
  uint32_t fd_tell(Memory m, uint32_t fd, uint32_t out);
  uint32_t fd_write(Memory m, uint32_t fd, uint32_t iovs, uint32_t count, uint32_t out);
  uint32_t path_create_directory(Memory m, uint32_t fd, uint32_t path, uint32_t length);
  uint32_t path_filestat_get(Memory m, uint32_t fd, uint32_t flags, uint32_t path, uint32_t length, uint32_t out);
  uint32_t path_filestat_set_times(Memory m, uint32_t fd, uint32_t flags, uint32_t path, uint32_t length,
                                   uint64_t atime, uint64_t mtime, uint32_t fst_flags);
  uint32_t path_open(Memory m, uint32_t fd, uint32_t lookup_flags, uint32_t path, uint32_t length, uint32_t oflags,
                     uint64_t rights, uint64_t inheriting, uint32_t fdflags, uint32_t out);
  uint32_t path_readlink(Memory m, uint32_t fd, uint32_t path, uint32_t length, uint32_t buffer,
                         uint32_t buffer_length, uint32_t out);
  uint32_t path_remove_directory(Memory m, uint32_t fd, uint32_t path, uint32_t length);
  uint32_t path_rename(Memory m, uint32_t fd, uint32_t path, uint32_t length, uint32_t to_fd, uint32_t to_path,
                       uint32_t to_length);
  uint32_t path_unlink_file(Memory m, uint32_t fd, uint32_t path, uint32_t length);
  uint32_t poll_oneoff(Memory m, uint32_t in, uint32_t out, uint32_t count, uint32_t events);
  uint32_t random_get(Memory m, uint32_t buffer, uint32_t length);

 private:
  using PositionedIo = ssize_t (*)(int, const iovec*, int, off_t);
  uint32_t positioned_io(Memory m, uint32_t fd, uint32_t iovs, uint32_t count, uint64_t offset, uint32_t out,
                         PositionedIo io);
  enum class Kind { Stdin, Stdout, Stderr, Folder, File };
  struct Entry {
    Entry() = default;
    Entry(Kind kind_of, UniqueFd fd_of = UniqueFd(-1), std::string preopen_of = {})
        : kind(kind_of), fd(std::move(fd_of)), preopen(std::move(preopen_of)) {}

    Kind kind = Kind::File;
    UniqueFd fd{-1};
    std::string preopen;  // the guest name of a preopened folder
    // A folder's entries as the first fd_readdir of a listing read them; a cookie indexes them.
    struct Dirent {
      uint64_t inode;
      uint8_t type;
      std::string name;
    };
    std::optional<std::vector<Dirent>> listing;
  };

  // A path argument of a call: the descriptor of the folder it is relative
  // to and where its text lies in the guest's memory.
  struct GuestPath {
    uint32_t fd;
    uint32_t pointer;
    uint32_t length;
  };

  Context() = default;
  Entry* entry(uint32_t fd);
  Entry* folder(uint32_t fd);
  // The path calls' shared checks and lookup beneath the folders: the
  // descriptors, the paths' memory, the call's `arguments`, then `lookup`.
  template <typename Lookup>
  auto resolve_guest_paths(Memory m, std::initializer_list<GuestPath> paths, const Lookup& lookup,
                           Errno arguments = kSuccess);
  template <typename Lookup>
  auto resolve_guest_path(Memory m, GuestPath path, const Lookup& lookup, Errno arguments = kSuccess);
  std::optional<uint32_t> add(Entry entry);
  uint32_t write_output(Kind kind, std::string_view bytes);

  std::map<uint32_t, Entry> fds_;
  OutputSink output_;
};

// How the imports of "wasi_snapshot_preview1" are called: parameter types
// ('i' i32, 'I' i64) and whether an i32 error number comes back.
struct Function {
  std::string_view name;
  std::string_view params;
  bool returns_errno = true;
  uint32_t (*call)(Context& context, Context::Memory memory, const uint64_t* args);
};

// Every function of the interface; those the host does not offer answer ENOSYS.
// `proc_exit` is in the table but has no call: the engine ends the call itself.
std::span<const Function> functions();
const Function* find_function(std::string_view name);

}  // namespace tessary::plugins::wasi
