/*
 * Builds the new content under a random name in the target's folder, because rename is atomic only
 * within one filesystem. Every failure up to the rename removes the temporary file and leaves the
 * old one untouched.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/random_name.h"
#include "support/unique_fd.h"

namespace tessary::platform {

namespace {

// write may take only part of the data or be interrupted by a signal, so the loop drops what was
// taken and goes on.
std::expected<void, Error> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return std::unexpected(Error::io(errno));
    data.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

}  // namespace

std::expected<void, Error> replace_file(const std::filesystem::path& file, std::string_view data, mode_t mode) {
  const std::filesystem::path folder = file.parent_path();
  const std::filesystem::path temporary = folder / (".tessary-tmp-" + random_alphanumeric(12));
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return std::unexpected(Error::io(errno));
  // The error number is passed by value, so unlink cannot overwrite it.
  auto fail = [&](int error) -> std::expected<void, Error> {
    ::unlink(temporary.c_str());
    return std::unexpected(Error::io(error));
  };
  if (auto written = write_all(fd.get(), data); !written) return fail(written.error().os_error());
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);  // the umask does not decide an executable's mode
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(errno);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place, so a failure here is not reported.
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace tessary::platform
