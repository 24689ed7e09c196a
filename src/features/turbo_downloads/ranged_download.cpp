/*
 * Downloads a file as byte ranges and checks what comes back. A length is cut into ranges, each
 * pool thread fetches one range at a time, and every block goes through `write_at` before it
 * counts towards the range's CRC-32. One range may take several requests: the offset and CRC live
 * outside the retry loop, so a new request asks only for what is still missing. The first range to
 * fail for good keeps ranges that have not started from being fetched.
 */
#include "features/turbo_downloads/ranged_download.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>

#include "features/turbo_downloads/data_parallel_pool.h"
#include "support/http_client.h"

namespace tessary::turbo_downloads {

namespace {

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error::message(std::move(text))); }

// Retry notices go to standard output, beside the log.
void notice(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The whole text must be digits that fit 64 bits: "499" gives 499, while "", "+5", "5 " and an
// overflowing number give nothing.
std::optional<uint64_t> read_decimal(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A 206 whose "Content-Range" is exactly the bytes asked for, or a 200 with
// the whole file when the whole file was asked for; anything else (the whole
// file for one of several ranges, another range) must not be stored at `start`.
bool answers_range(const http::Response& response, uint64_t start, uint64_t end, uint64_t length) {
  // `start` is the offset of the current request, so a resumed range refuses a 200. For a file of
  // 1000 bytes only the request 0-999 may be answered with one.
  if (response.status == 200) return start == 0 && length > 0 && end + 1 == length;
  if (response.status != 206) return false;
  const auto content_range = response.header("Content-Range");
  if (!content_range) return false;
  std::string_view text(*content_range);
  std::string unit(text.substr(0, 6));
  std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
  if (unit != "bytes ") return false;
  text.remove_prefix(6);
  const auto dash = text.find('-');
  const auto slash = text.find('/');
  // With "bytes 0-499/1000" the text is now "0-499/1000": dash 1, slash 5, so the end is the 3
  // characters from position 2, "499". The total after the slash is not compared.
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  return read_decimal(text.substr(0, dash)) == start && read_decimal(text.substr(dash + 1, slash - dash - 1)) == end;
}

std::string status_with_standard_reason(const http::Response& response) {
  const std::string_view reason = http::canonical_reason(response.status);
  return fmt::format("{} {}", response.status, reason.empty() ? std::string_view(response.reason) : reason);
}

}  // namespace

std::vector<ByteRange> split_into_ranges(uint64_t length, unsigned parts) {
  // Zero parts count as one. 1,000,000 bytes in 4 parts would give chunks of 250,000, which is
  // raised to 524,288, so the ranges are 0-524287 and 524288-999999. A remainder adds a range:
  // 4,000,001 bytes in 4 parts make five, the last of one byte.
  uint64_t chunk = length / std::max(parts, 1u);
  if (chunk <= kMinRangeLength) chunk = kMinRangeLength;
  std::vector<ByteRange> ranges;
  for (uint64_t start = 0; start < length; start += chunk) {
    ranges.push_back({start, std::min(start + chunk, length) - 1});
    if (length - start <= chunk) break;
  }
  return ranges;
}

std::expected<uint32_t, Error> download_range(const RangedDownload& download, ByteRange range) {
  // The first byte not yet stored. Together with `crc` it outlives a failed attempt, which is what
  // makes resuming possible.
  uint64_t offset = range.start;
  uint32_t crc = static_cast<uint32_t>(crc32_z(0, nullptr, 0));
  unsigned retries = 0;
  // Says whether another attempt is allowed, and prints the notice only if it is. The count is not
  // reset by progress, so a range makes at most 11 requests.
  auto retry = [&retries](const std::string& text) {
    if (retries >= kMaxRangeRetries) return false;
    notice(text);
    ++retries;
    return true;
  };

  for (;;) {
    if (download.cancel != nullptr && download.cancel->load()) return fail("Download cancelled");

    enum class Refusal { None, Status, Range };
    Refusal refusal = Refusal::None;
    std::optional<Error> write_error;
    http::Request request;
    request.url = download.url;
    request.range = {{offset, range.end}};
    request.connect_timeout = std::min(request.connect_timeout, download.timeout);
    request.stall_timeout = download.timeout;
    request.cancel = download.cancel;
    // Only notes the refusal; it is judged after the send, where a bad status is final but a wrong
    // range may be tried again.
    request.on_response = [&](const http::Response& response) {
      if (response.status < 200 || response.status > 299) {
        refusal = Refusal::Status;
      } else if (!answers_range(response, offset, range.end, download.length)) {
        refusal = Refusal::Range;
      }
      return refusal == Refusal::None;
    };
    const auto sink = [&](std::string_view block) {
      // The offset is at most range.end + 1, so this cannot wrap. In range 0-99 with 60 bytes
      // stored, a block may hold 40 bytes; one of 41 is refused before anything of it is written.
      if (block.size() > range.end + 1 - offset) {
        refusal = Refusal::Range;
        return false;
      }
      if (auto written = download.write_at(offset, block); !written) {
        write_error = written.error();
        return false;
      }
      // CRC and offset move on only after the write has succeeded, so both describe the same
      // stored bytes when a retry begins.
      crc = static_cast<uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(block.data()), block.size()));
      offset += block.size();
      if (download.on_bytes) download.on_bytes(block.size());
      return true;
    };

    auto sent = http::send(request, sink);
    if (!sent) {
      const http::Failure& failure = sent.error();
      if (failure.kind == http::FailureKind::Cancelled) return fail("Download cancelled");
      // Before a response has started only a time-out is tried again; any other failure ends the
      // range at once. Once it has started, every failure but a cancel may be retried.
      if (!failure.response_started) {
        if (failure.kind != http::FailureKind::Timeout) {
          notice(fmt::format("non-timeout error: {}\n", failure.error.text()));
          return std::unexpected(failure.error);
        }
        if (retry(fmt::format("Error downloading file: {}, retrying\n", failure.error.text()))) continue;
        return std::unexpected(failure.error);
      }
      if (retry(fmt::format("Read error midway through chunk: {}, retrying\n", failure.error.text()))) continue;
      return fail("Max retries exceeded reading chunk body");
    }
    // A failed write comes first and is final: asking the server again would not help the storage.
    if (write_error) return std::unexpected(*write_error);
    if (refusal == Refusal::Status) return fail("HTTP error: " + status_with_standard_reason(*sent));
    if (refusal == Refusal::Range) {
      const std::string text = fmt::format("Range request for bytes {}-{} was answered with {}", offset, range.end,
                                           sent->status_text());
      if (retry(fmt::format("Error downloading file: {}, retrying\n", text))) continue;
      return fail(text);
    }
    // A send without an error can still have brought too few bytes; only an offset past the end
    // proves the range complete.
    if (offset > range.end) return crc;
    if (retry("Premature EOF, resuming remaining bytes\n")) continue;
    return fail("Premature EOF and max retries exceeded");
  }
}

std::expected<std::vector<uint32_t>, Error> download_ranges_parallel_blocking(const std::vector<ByteRange>& ranges,
                                                                              const RangedDownload& download) {
  // Sized beforehand so that each item writes its own slot without a lock, whatever order the
  // ranges finish in.
  std::vector<uint32_t> crcs(ranges.size());
  std::mutex mutex;
  std::optional<Error> first_error;
  std::atomic<bool> failed = false;
  DataParallelPool::shared().run(ranges.size(), [&](size_t index) {
    if (failed.load()) return;
    auto crc = download_range(download, ranges[index]);
    if (crc) {
      crcs[index] = *crc;
      return;
    }
    std::lock_guard lock(mutex);
    if (!first_error) first_error = crc.error();
    failed = true;
  });
  // Read without the lock, since run() returns only after all items have ended.
  if (first_error) return std::unexpected(*first_error);
  return crcs;
}

}  // namespace tessary::turbo_downloads
