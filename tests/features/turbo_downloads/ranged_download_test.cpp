/*
 * Checks how a download is cut into byte ranges and how those ranges are fetched, retried,
 * cancelled and reported. The splitting tests need no server. The others are built only when
 * httplib has OpenSSL support; they fetch from a loopback server whose paths answer correctly, one
 * byte short, without regard to ranges, or with an error status. Received blocks go through
 * callbacks into the fixture's memory, where the tests compare content, CRCs and byte counts, and
 * the server's request list shows whether anything was retried.
 */
#include <gtest/gtest.h>

#include "features/turbo_downloads/ranged_download.h"

namespace tessary::turbo_downloads {
namespace {

// Both ends of a range are inclusive, so {0, 0} is one byte and a length of 0 gives no range. For
// 1000000 bytes in 8 parts an even share would be 125000, below the minimum of 524288, so two
// ranges come out instead of eight.
TEST(SplitIntoRanges, ChunksOfAtLeastHalfAMebibyte) {
  struct Case {
    uint64_t length;
    unsigned parts;
    std::vector<ByteRange> ranges;
  };
  const Case cases[] = {
      {0, 8, {}},
      {1, 8, {{0, 0}}},
      {524288, 8, {{0, 524287}}},
      {1000000, 8, {{0, 524287}, {524288, 999999}}},
      {1 << 20, 1, {{0, (1 << 20) - 1}}},
      {8 << 20, 8, {{0, 1048575}, {1048576, 2097151}, {2097152, 3145727}, {3145728, 4194303},
                    {4194304, 5242879}, {5242880, 6291455}, {6291456, 7340031}, {7340032, 8388607}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(split_into_ranges(c.length, c.parts), c.ranges);
  }
  // One more range than parts when the length does not divide.
  const auto ranges = split_into_ranges(10000001, 8);
  ASSERT_EQ(ranges.size(), 9u);
  // 10000001 / 8 is 1250000 with 1 left over. Range 7 starts at 7 * 1250000 = 8750000, and the
  // byte left over becomes a ninth range of its own.
  EXPECT_EQ(ranges[7], (ByteRange{8750000, 9999999}));
  EXPECT_EQ(ranges[8], (ByteRange{10000000, 10000000}));
}

// The callbacks stay unset and the address is not meant to answer, so the call succeeds only if it
// returns before using them.
TEST(DownloadRanges, EmptyListNeedsNoRequest) {
  RangedDownload download;
  download.url = "http://127.0.0.1:1/never";
  auto crcs = download_ranges_parallel_blocking({}, download);
  ASSERT_TRUE(crcs);
  EXPECT_TRUE(crcs->empty());
}

}  // namespace
}  // namespace tessary::turbo_downloads

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include <zlib.h>

#include <fmt/format.h>

#include <mutex>

#include "fakes/loopback_server.h"

namespace tessary::turbo_downloads {
namespace {

using testing::LoopbackServer;
using testing::test_pattern;

class RangedDownloadTest : public ::testing::Test {
 protected:
  RangedDownloadTest() {
    // The handler hands over the whole content; httplib itself cuts out the requested range and
    // answers 206.
    server->Get("/file.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(content, "application/octet-stream");
    });
    // Every answer is the range asked for, one byte short, and ends cleanly.
    server->Get("/short.bin", [this](const httplib::Request& req, httplib::Response& res) {
      const auto [start, end] = req.ranges.front();
      // httplib would apply the range again to the body already cut here, so the parsed ranges are
      // cleared. Handlers get a const request, hence the cast; the 206 status must then be set by
      // hand.
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = 206;
      res.set_header("Content-Range", fmt::format("bytes {}-{}/{}", start, end, content.size()));
      // end is inclusive, so end - start is one byte less than was asked for, while Content-Range
      // still claims all of it. A request for a single byte gets an empty body.
      res.set_content(content.substr(start, end - start), "application/octet-stream");
    });
    // A server that ignores ranges: every answer is 200 and the whole file.
    server->Get("/whole.bin", [this](const httplib::Request& req, httplib::Response& res) {
      // With the ranges cleared, httplib sends the full body with status 200.
      const_cast<httplib::Request&>(req).ranges.clear();
      res.set_content(content, "application/octet-stream");
    });
    server->Get("/gone.bin", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server->Get("/refused.bin", [](const httplib::Request&, httplib::Response& res) { res.status = 416; });
    server.start();
  }

  // The callbacks and the cancel pointer refer to this fixture, so the returned value must not
  // outlive it. Received data and byte count are not reset here and carry over between downloads
  // in one test.
  RangedDownload to_memory(const std::string& path) {
    RangedDownload download;
    download.url = server.url(path);
    download.write_at = [this](uint64_t offset, std::string_view block) -> std::expected<void, Error> {
      // Ranges are fetched in parallel, so blocks can arrive from several threads at once and out
      // of order. A block beyond the current end first grows the buffer, leaving zero bytes in the
      // gap until the earlier range fills it.
      std::lock_guard lock(mutex);
      if (received.size() < offset + block.size()) received.resize(offset + block.size());
      received.replace(offset, block.size(), block);
      return {};
    };
    download.on_bytes = [this](uint64_t count) { reported += count; };
    download.cancel = &cancel;
    return download;
  }

  // Declared before server so that it is destroyed after it, as the handlers read it.
  std::string content = test_pattern(3000000);
  LoopbackServer server;
  std::mutex mutex;
  std::string received;
  std::atomic<uint64_t> reported = 0;
  std::atomic<bool> cancel = false;
};

TEST_F(RangedDownloadTest, RangesComeBackWithTheirCrcsInRangeOrder) {
  // 3000000 / 4 is 750000, above the minimum range size, so this gives four equal ranges.
  const auto ranges = split_into_ranges(content.size(), 4);
  auto crcs = download_ranges_parallel_blocking(ranges, to_memory("/file.bin"));
  ASSERT_TRUE(crcs) << crcs.error().text();
  ASSERT_EQ(crcs->size(), ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    const std::string_view part = std::string_view(content).substr(ranges[i].start, ranges[i].end - ranges[i].start + 1);
    EXPECT_EQ((*crcs)[i], crc32_z(0, reinterpret_cast<const Bytef*>(part.data()), part.size()));
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 3 MB strings.
  EXPECT_TRUE(received == content);
  EXPECT_EQ(reported, content.size());
}

TEST_F(RangedDownloadTest, BodyOneByteShortEveryTimeFailsAfterElevenRequests) {
  ::testing::internal::CaptureStdout();
  // The first answer brings 999999 of 1000000 bytes. Each of the ten resumes asks for the last
  // byte alone and gets nothing, which makes 11 requests, ten notices and an unchanged count of
  // 999999 bytes.
  auto crc = download_range(to_memory("/short.bin"), {0, 999999});
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(crc);
  EXPECT_EQ(crc.error().text(), "Premature EOF and max retries exceeded");
  std::string notices;
  for (int i = 0; i < 10; ++i) notices += "Premature EOF, resuming remaining bytes\n";
  EXPECT_EQ(printed, notices);
  EXPECT_EQ(server.requests().size(), 11u);
  EXPECT_EQ(server.requests()[1], "GET /short.bin bytes=999999-999999");
  EXPECT_EQ(reported, 999999u);
}

// 200 with the whole file is the right answer when the one range is the
// whole file, and no answer for one of several ranges.
TEST_F(RangedDownloadTest, AWholeFileAnswerServesOnlyTheRangeThatIsTheWholeFile) {
  RangedDownload whole = to_memory("/whole.bin");
  // The known total length is what lets a 200 answer be matched against the range: 0 to 2999999 is
  // the whole file, 0 to 999999 below is not.
  whole.length = content.size();
  auto crc = download_range(whole, {0, content.size() - 1});
  ASSERT_TRUE(crc) << crc.error().text();
  EXPECT_EQ(*crc, crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
  EXPECT_TRUE(received == content);
  EXPECT_EQ(server.requests().size(), 1u);

  ::testing::internal::CaptureStdout();
  auto part = download_range(whole, {0, 999999});
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(part);
  EXPECT_EQ(part.error().text(), "Range request for bytes 0-999999 was answered with 200 OK");
}

TEST_F(RangedDownloadTest, ErrorStatusFailsAtOnce) {
  for (const auto& [path, text] : {std::pair{"/gone.bin", "HTTP error: 404 Not Found"},
                                   std::pair{"/refused.bin", "HTTP error: 416 Range Not Satisfiable"}}) {
    SCOPED_TRACE(path);
    const size_t before = server.requests().size();
    auto crc = download_range(to_memory(path), {0, 99});
    ASSERT_FALSE(crc);
    EXPECT_EQ(crc.error().text(), text);
    // Exactly one more request than before shows that an error status is not retried.
    EXPECT_EQ(server.requests().size(), before + 1);
  }
}

TEST_F(RangedDownloadTest, OneFailingRangeFailsTheWholeDownload) {
  RangedDownload download = to_memory("/file.bin");
  // A copy of the original callback, taken before it is replaced, so the wrapper can pass on
  // blocks outside the middle range.
  const auto inner = download.write_at;
  download.write_at = [inner](uint64_t offset, std::string_view block) -> std::expected<void, Error> {
    if (offset >= 1000000 && offset < 2000000) return std::unexpected(Error::message("disk full"));
    return inner(offset, block);
  };
  auto crcs = download_ranges_parallel_blocking({{0, 999999}, {1000000, 1999999}, {2000000, 2999999}}, download);
  ASSERT_FALSE(crcs);
  EXPECT_EQ(crcs.error().text(), "disk full");
}

// The flag is set before the start, and the empty request list shows that it is checked before the
// first request goes out.
TEST_F(RangedDownloadTest, CancelFlagStopsEveryRange) {
  cancel = true;
  auto crcs = download_ranges_parallel_blocking(split_into_ranges(content.size(), 4), to_memory("/file.bin"));
  ASSERT_FALSE(crcs);
  EXPECT_EQ(crcs.error().text(), "Download cancelled");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RangedDownloadTest, RefusedConnectionIsNotRetried) {
  int port = 0;
  {
    LoopbackServer closed;
    closed.start();
    port = closed.port();
  }
  RangedDownload download = to_memory("/file.bin");
  download.url = fmt::format("http://127.0.0.1:{}/file.bin", port);
  ::testing::internal::CaptureStdout();
  auto crc = download_range(download, {0, 99});
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(crc);
  EXPECT_TRUE(printed.starts_with("non-timeout error: error sending request for url (")) << printed;
  // One line break means one notice, so there was a single attempt.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}

}  // namespace
}  // namespace tessary::turbo_downloads

#endif
