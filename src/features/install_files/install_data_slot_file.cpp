/*
 * Installs one required file, either by downloading it from the archive or by handing it to the
 * root copy, as its status decides. A download goes into a partial file beside the target, as one
 * stream or as parallel ranges, and its CRC-32 is worked out from the blocks as they arrive. Size
 * and CRC-32 are then compared with what the archive lists, and only a match is committed. Both
 * ways of downloading return the same result type, whose error side is already the finished
 * outcome, so the caller passes it on unchanged.
 */
#include "features/install_files/install_data_slot_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "features/install_files/partial_file.h"
#include "features/install_files/root_copy.h"
#include "features/turbo_downloads/data_parallel_pool.h"
#include "features/turbo_downloads/ranged_download.h"
#include "support/card_path.h"
#include "support/http_client.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

struct Downloaded {
  uint64_t bytes = 0;
  uint32_t crc32 = 0;
};

// A download that did not complete ends as Cancelled or Failed.
using DownloadResult = std::expected<Downloaded, InstallOutcome>;

std::unexpected<InstallOutcome> failed(std::string text, uint64_t bytes = 0) {
  return std::unexpected(InstallOutcome::failed(Error::message(std::move(text)), bytes));
}

// The bytes are taken as unsigned char because tolower is undefined for negative values other than
// EOF.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Visible ASCII digits with at most one leading "+", fitting 64 bits.
std::optional<uint64_t> read_content_length(std::string_view text) {
  // "+42" reads as 42, while "++42", "-42", "42 " and an empty text give nothing: from_chars takes
  // no sign for an unsigned type, and it has to stop at the very end of the text.
  if (text.starts_with('+')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The archive's CRC-32 text: hexadecimal digits of either case, one leading
// "+" allowed; anything else gives nothing to compare with.
std::optional<uint32_t> read_archive_crc32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  uint32_t value = 0;
  // A "0x" prefix is refused, since from_chars stops at the x, and so is a value over ffffffff,
  // which does not fit 32 bits.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A size or CRC-32 the archive does not list, or a CRC-32 that cannot be read, counts as matching.
// With a listed size of 1000, 998 bytes received fail on the size alone. Without a crc32 argument
// only the size is compared, which lets the ranged download ask before it has any content.
std::optional<Error> mismatch_with_archive(const ArchiveInfo& info, uint64_t bytes, std::optional<uint32_t> crc32) {
  const auto expected_crc = read_archive_crc32(info.crc32);
  const bool size_differs = info.size && info.size->value != bytes;
  const bool crc_differs = crc32 && expected_crc && *expected_crc != *crc32;
  if (!size_differs && !crc_differs) return std::nullopt;
  const std::string got = crc32 ? fmt::format("{} bytes with CRC-32 {:08x}", bytes, *crc32) : fmt::format("{} bytes", bytes);
  return Error::message(fmt::format("{} does not match the archive: it has {}, the archive lists {} bytes with CRC-32 {}",
                                    info.url, got, info.size ? std::to_string(info.size->value) : "unknown",
                                    info.crc32.empty() ? "unknown" : info.crc32));
}

DownloadResult download_single(const std::string& url, PartialFile& partial, const InstallProgressSender& progress,
                               const std::atomic<bool>& stop, const DownloadTimeouts& timeouts) {
  Downloaded done;
  // This is zlib's starting value, which is also the right CRC-32 for an empty body.
  done.crc32 = static_cast<uint32_t>(crc32_z(0, nullptr, 0));
  std::optional<Error> write_error;
  std::optional<http::Response> refused;

  http::Request request;
  request.url = url;
  request.cancel = &stop;
  request.stall_timeout = timeouts.stall;
  request.on_response = [&](const http::Response& response) {
    // The response is kept to build the error after the request returns, and refusing it here
    // keeps an error page out of the partial file.
    if (response.status >= 400 && response.status <= 599) refused = response;
    return !refused;
  };
  auto sent = http::send(request, [&](std::string_view block) {
    // The write comes first, so the CRC-32, the byte count and the progress cover only blocks the
    // file took.
    if (auto written = partial.append(block); !written) {
      write_error = written.error();
      return false;
    }
    done.crc32 = static_cast<uint32_t>(crc32_z(done.crc32, reinterpret_cast<const Bytef*>(block.data()), block.size()));
    done.bytes += block.size();
    progress.send(ReceivedBytes{block.size()});
    return true;
  });
  if (!sent) {
    // Once stop is set, a failure of whatever kind counts as cancelled, so a requested stop is not
    // reported as an error.
    if (sent.error().kind == http::FailureKind::Cancelled || stop.load()) {
      return std::unexpected(InstallOutcome::cancelled(done.bytes));
    }
    return std::unexpected(InstallOutcome::failed(sent.error().error, done.bytes));
  }
  if (write_error) return std::unexpected(InstallOutcome::failed(*write_error, done.bytes));
  if (refused) return std::unexpected(InstallOutcome::failed(http::status_error(*refused)));
  // A stop that arrives after the last block still cancels, and the whole file is dropped.
  if (stop.load()) return std::unexpected(InstallOutcome::cancelled(done.bytes));
  return done;
}

// The length and range support come from a HEAD request; the ranges are then
// fetched in parallel and stored at their offsets in the partial file.
DownloadResult download_ranged(const std::string& url, const ArchiveInfo& info, PartialFile& partial,
                               const InstallProgressSender& progress, const std::atomic<bool>& stop,
                               const DownloadTimeouts& timeouts) {
  http::Request head;
  head.method = "HEAD";
  head.url = url;
  head.cancel = &stop;
  head.stall_timeout = timeouts.stall;
  auto response = http::send(head, [](std::string_view) { return true; });
  if (!response) {
    if (response.error().kind == http::FailureKind::Cancelled) return std::unexpected(InstallOutcome::cancelled(0));
    return std::unexpected(InstallOutcome::failed(response.error().error));
  }
  if (response->status < 200 || response->status > 299) {
    return failed("Error downloading file: " + response->status_text());
  }
  const auto accept_ranges = response->header("Accept-Ranges");
  // There is no falling back to a single download: a missing header or "none" in any letter case
  // fails the installation.
  if (!accept_ranges || equals_ignoring_case(*accept_ranges, "none")) {
    return failed("API doesn't support \"Accept-Ranges\"");
  }
  const auto length_text = response->header("Content-Length");
  if (!length_text) return failed("API didn't return \"Content-Length\"");
  const auto length = read_content_length(*length_text);
  if (!length) return failed(fmt::format("Invalid \"Content-Length\" value {}", quoted_text(*length_text)));
  // The size decides before any byte is fetched when the archive lists one.
  if (auto mismatch = mismatch_with_archive(info, *length, std::nullopt)) {
    return std::unexpected(InstallOutcome::failed(*mismatch));
  }

  const auto ranges = turbo_downloads::split_into_ranges(*length, turbo_downloads::parallel_parts());
  // Atomic because the ranges are fetched in parallel and all add to it. The total is used only
  // for a cancelled or failed outcome.
  std::atomic<uint64_t> received = 0;
  turbo_downloads::RangedDownload download;
  download.url = url;
  download.length = *length;
  download.write_at = [&partial](uint64_t offset, std::string_view block) { return partial.write_at(offset, block); };
  download.on_bytes = [&](uint64_t count) {
    received += count;
    progress.send(ReceivedBytes{count});
  };
  download.cancel = &stop;
  download.timeout = timeouts.stall;
  auto crcs = turbo_downloads::download_ranges_parallel_blocking(ranges, download);
  // Asked before the result, so ranges that broke off because of the stop end as cancelled and not
  // as failed.
  if (stop.load()) return std::unexpected(InstallOutcome::cancelled(received.load()));
  if (!crcs) return std::unexpected(InstallOutcome::failed(crcs.error(), received.load()));

  Downloaded done{*length, static_cast<uint32_t>(crc32_z(0, nullptr, 0))};
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Range ends are inclusive, so 0 to 1023 is 1024 bytes. crc32_combine needs the length of the
    // second piece, the one being joined on.
    const auto range_length = static_cast<z_off_t>(ranges[i].end - ranges[i].start + 1);
    // The CRC-32 of the whole is built without reading the file again. This needs the ranges in
    // file order without gaps, and each CRC-32 at the index of its range.
    done.crc32 = i == 0 ? (*crcs)[0] : static_cast<uint32_t>(crc32_combine(done.crc32, (*crcs)[i], range_length));
  }
  return done;
}

InstallOutcome install_from_archive(const fs::path& destination, std::string_view archive_url,
                                    const ArchiveInfo& info, const InstallProgressSender& progress,
                                    const std::atomic<bool>& stop, bool turbo, const DownloadTimeouts& timeouts) {
  const std::string url = fmt::format("{}/{}", archive_url, info.url);
  auto folders = MadeFolders::for_target(destination);
  if (!folders) return InstallOutcome::failed(folders.error());

  // The partial file lives inside this lambda, so an uncommitted one is gone before remove_empty
  // runs below; still there, it would keep its folder from being empty.
  InstallOutcome outcome = [&] {
    auto partial = PartialFile::create_beside(destination);
    if (!partial) return InstallOutcome::failed(partial.error());
    auto downloaded = turbo ? download_ranged(url, info, *partial, progress, stop, timeouts)
                            : download_single(url, *partial, progress, stop, timeouts);
    if (!downloaded) return downloaded.error();
    if (auto mismatch = mismatch_with_archive(info, downloaded->bytes, downloaded->crc32)) {
      return InstallOutcome::failed(*mismatch, downloaded->bytes);
    }
    std::optional<Error> time_error;
    // Set after the last write, which would move the time again, and before the commit, while the
    // partial file is still open.
    if (info.mtime) {
      if (auto set = partial->set_modified(info.mtime->value); !set) time_error = set.error();
    }
    // A file whose time could not be set is still the right file.
    if (auto committed = std::move(*partial).commit(); !committed) return InstallOutcome::failed(committed.error());
    // The new file is already in place here, although the outcome is Failed.
    if (time_error) return InstallOutcome::failed(*time_error, downloaded->bytes);
    return InstallOutcome::completed(downloaded->bytes);
  }();
  if (outcome.kind != InstallOutcome::Kind::Completed) folders->remove_empty();
  return outcome;
}

}  // namespace

InstallOutcome install_data_slot_file(const fs::path& card_root, std::string_view archive_url,
                                      const DataSlotFile& file, const InstallProgressSender& progress,
                                      const std::atomic<bool>& stop, bool turbo,
                                      const DownloadTimeouts& timeouts) {
  const ArchiveInfo* archive = nullptr;
  const RootFile* root = nullptr;
  // A status holds one alternative, so at most one of the two pointers gets set.
  if (auto* status = std::get_if<file_status::NeedsUpdateFromArchive>(&file.status)) archive = &status->archive;
  if (auto* status = std::get_if<file_status::MissingButOnArchive>(&file.status)) archive = &status->archive;
  if (auto* status = std::get_if<file_status::FoundAtRoot>(&file.status)) root = &status->root;
  if (!archive && !root) return InstallOutcome::completed(0);

  auto destination = join_archive_file_paths(card_root, {file});
  if (!destination) return InstallOutcome::failed(destination.error());
  if (archive) return install_from_archive(destination->front(), archive_url, *archive, progress, stop, turbo, timeouts);
  return copy_from_root(card_root, destination->front(), *root);
}

}  // namespace tessary
