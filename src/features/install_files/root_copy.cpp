/*
 * Copies a required file from the card's root to its destination, either from a plain file or out
 * of a zip. Both sources feed their blocks to the same partial file, which is committed only after
 * the source was read to its end without an error. The copy reports no progress and cannot be
 * stopped midway.
 */
#include "features/install_files/root_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "features/install_files/partial_file.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/unique_fd.h"
#include "support/zip_reader.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

std::expected<uint64_t, Error> copy_plain(const fs::path& source, PartialFile& partial) {
  const UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(Error::io(errno));
  std::vector<char> buffer(256 * 1024);
  uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal has taken nothing, so it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(Error::io(errno));
    if (got == 0) return copied;
    TRY(partial.append(std::string_view(buffer.data(), static_cast<size_t>(got))));
    copied += static_cast<uint64_t>(got);
  }
}

// Only the one entry is read; the rest of the zip is never unpacked.
std::expected<uint64_t, Error> copy_from_zip(const fs::path& zip_path, const std::string& inner_file,
                                             const fs::path& destination, PartialFile& partial) {
  auto reader = TRY(zip::ZipReader::open(zip_path));
  auto entry = reader.entry(inner_file);
  if (!entry) {
    return std::unexpected(
        entry.error().context(fmt::format("Failed to copy {} from zip to {}", inner_file, plain_path(destination))));
  }
  uint64_t copied = 0;
  // An error from the partial file goes back through the reader, so a failed write ends the
  // unpacking as well.
  TRY(reader.stream(**entry, [&](std::span<const uint8_t> bytes) -> std::expected<void, Error> {
    copied += bytes.size();
    return partial.append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }));
  return copied;
}

}  // namespace

InstallOutcome copy_from_root(const fs::path& card_root, const fs::path& destination, const RootFile& root) {
  const auto* zipped = std::get_if<root_file::Zipped>(&root);
  const auto* plain = std::get_if<root_file::UnZipped>(&root);
  // The plain pointer is read only when the zipped one is null, so this relies on RootFile having
  // just these two alternatives; a third would be a null dereference.
  auto source = join_card_path(card_root, zipped ? zipped->zip_file : plain->file_name);
  if (!source) return InstallOutcome::failed(source.error());

  auto folders = MadeFolders::for_target(destination);
  if (!folders) return InstallOutcome::failed(folders.error());
  // Leaving the lambda drops an uncommitted partial file, so remove_empty below can find the newly
  // made folders empty.
  auto copied = [&]() -> std::expected<uint64_t, Error> {
    auto partial = TRY(PartialFile::create_beside(destination));
    auto bytes = zipped ? copy_from_zip(*source, zipped->inner_file, destination, partial)
                        : copy_plain(*source, partial);
    if (!bytes) return bytes;
    TRY(std::move(partial).commit());
    return bytes;
  }();
  if (!copied) {
    folders->remove_empty();
    return InstallOutcome::failed(copied.error());
  }
  return InstallOutcome::completed(*copied);
}

}  // namespace tessary
