#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "support/unique_fd.h"

namespace tessary::plugins::wasi {

// The system interface's error numbers that the host answers with.
enum Errno : uint16_t {
  kSuccess = 0,
  kAccess = 2,
  kAgain = 6,
  kBadFd = 8,
  kBusy = 10,
  kExist = 20,
  kFault = 21,
  kFileTooBig = 22,
  kInterrupted = 27,
  kInvalid = 28,
  kIo = 29,
  kIsDir = 31,
  kLoop = 32,
  kTooManyFiles = 33,
  kTooManyLinks = 34,
  kNameTooLong = 37,
  kNoFiles = 41,
  kNoEntry = 44,
  kNoMemory = 48,
  kNoSpace = 51,
  kNoSys = 52,
  kNotDir = 54,
  kNotEmpty = 55,
  kNotSupported = 58,
  kNoTty = 59,
  kOverflow = 61,
  kPermission = 63,
  kPipe = 64,
  kRange = 68,
  kReadOnly = 69,
  kSpipe = 70,
  kTextBusy = 74,
  kCrossDevice = 75,
  kNotCapable = 76,
};

// The system interface's number for an errno of this system.
Errno from_errno(int error);

// A guest path resolved beneath its preopened folder: openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, so no "..", absolute path or link
// leads out of it. An attempt to leave is answered ENOTCAPABLE.
std::expected<UniqueFd, Errno> open_beneath(int folder, std::string_view path, uint64_t flags, uint64_t mode = 0);

// The folder that holds the last component of `path`, resolved beneath
// `folder`, and that component's name. A path whose last component is "."
// or ".." names no entry of a folder: `name` is then that text, and callers
// that change entries refuse it.
struct ParentAndName {
  UniqueFd parent;
  std::string name;
};
std::expected<ParentAndName, Errno> parent_beneath(int folder, std::string_view path);

}  // namespace tessary::plugins::wasi
