/*
 * Checks how archive metadata is fetched, decoded and cached. The fixture's tests send real
 * requests to a loopback server whose routes answer with good, broken or oddly encoded documents,
 * and read time from a clock they move themselves. A lookup goes through the cache, which calls
 * its fetch function on a miss and keeps successful results. The last two tests put a counting
 * function in place of the network to check sharing and capacity.
 */
#include "features/required_files/archive_metadata.h"

#include <gtest/gtest.h>

#include <future>

#include "card_fixture.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using required_files::ArchiveMetadataCache;
using required_files::MetadataItems;
using required_files::MetadataResult;

const char* kDocument = R"({"files":[{"name":"a.bin","crc32":"1"}],"server":"x"})";

class ArchiveMetadataTest : public ::testing::Test {
 protected:
  ArchiveMetadataTest() {
    // The optional slash sends both spellings of the address to the same answer, so a second
    // request can only come from the cache treating them as different keys.
    server->Get(R"(/metadata/item/?)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kDocument, "application/json");
    });
    server->Get("/error-page", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>gone</html>", "text/html");
    });
    // Together with the 404 page, this shows that the body decides and not the status: a readable
    // document is accepted even with a 500.
    server->Get("/failing-but-valid", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(kDocument, "application/json");
    });
    server->Get("/numbers", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"files":[{"name":"a","mtime":5}]})", "application/json");
    });
    server->Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
      // The single byte E9 is é in ISO-8859-1 but is not valid UTF-8 before a dot, so the name
      // comes out right only if the charset is honoured.
      res.set_content("{\"files\":[{\"name\":\"caf\xE9.bin\"}]}", "application/json; charset=iso-8859-1");
    });
    server->Get("/utf16", [](const httplib::Request&, httplib::Response& res) {
      // FF FE is the little-endian byte order mark, the only sign of the encoding because the
      // content type names no charset. Every character here fits one 16-bit unit, low byte first:
      // é, U+00E9, becomes E9 00.
      std::string body = "\xFF\xFE";
      for (char32_t c : std::u32string(U"{\"files\":[{\"name\":\"é.bin\"}]}")) {
        body.push_back(static_cast<char>(c & 0xFF));
        body.push_back(static_cast<char>(c >> 8));
      }
      res.set_content(body, "application/json");
    });
    server.start();
  }

  // A cache on a clock the test moves.
  ArchiveMetadataCache cache_on_clock() {
    // The clock reads now through this, so the cache must not outlive the fixture object.
    return ArchiveMetadataCache(required_files::fetch_archive_metadata, [this] { return now; });
  }

  testing::LoopbackServer server;
  std::chrono::steady_clock::time_point now{};
};

TEST_F(ArchiveMetadataTest, OneRequestPerAddressWhileFresh) {
  testing::LogRecorder log;
  ArchiveMetadataCache cache = cache_on_clock();
  const std::string url = server.url("/metadata/item");

  auto first = required_files::cached_archive_metadata(cache, url);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().name, "a.bin");
  now += 10s;
  EXPECT_EQ(required_files::cached_archive_metadata(cache, url).value(), *first);
  EXPECT_EQ(server.request_count(), 1u);
  // Two lookups but one miss: the second was answered from the cache and logged no fetch.
  EXPECT_EQ(log.matching("Cache miss").size(), 1u);
  EXPECT_EQ(log.matching("Cache miss")[0],
            "[tessary::required_files::archive_metadata][DEBUG] Cache miss - Fetching from network: " + url);

  // The address is the key as written.
  EXPECT_TRUE(required_files::cached_archive_metadata(cache, url + "/").has_value());
  EXPECT_EQ(server.request_count(), 2u);

  // The entry is now 601 s old, counted from its fetch. Had the read at 10 s renewed it, its age
  // would be 591 s.
  now += 591s;
  EXPECT_TRUE(required_files::cached_archive_metadata(cache, url).has_value());
  EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(ArchiveMetadataTest, AnEmptyAddressConsultsNoArchive) {
  ArchiveMetadataCache cache = cache_on_clock();
  // value() throws on an error, so this also requires the empty result to be a success.
  EXPECT_TRUE(required_files::cached_archive_metadata(cache, "").value().empty());
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(ArchiveMetadataTest, FailuresReadAsSomethingWentWrongAndAreNotKept) {
  ArchiveMetadataCache cache = cache_on_clock();
  // Only the start of each text is compared, which leaves the exact column of the type error open.
  const struct {
    std::string path;
    std::string starts;
  } cases[] = {
      {"/error-page", "Something went wrong: expected value at line 1 column 1"},
      {"/numbers", "Something went wrong: invalid type: integer `5`, expected a string at line 1 column"},
  };
  for (const auto& c : cases) {
    auto failed = required_files::cached_archive_metadata(cache, server.url(c.path));
    ASSERT_FALSE(failed.has_value()) << c.path;
    EXPECT_TRUE(failed.error().text().starts_with(c.starts)) << failed.error().text();
  }
  EXPECT_EQ(cache.size(), 0u);
  // The one success in this test, and so the one entry counted at the end.
  EXPECT_TRUE(required_files::cached_archive_metadata(cache, server.url("/failing-but-valid")).has_value());

  const std::string url = server.url("/metadata/item");
  // Stopping the server makes the next request fail on the connection itself, before there is any
  // body to parse.
  server.stop();
  auto down = required_files::cached_archive_metadata(cache, url);
  ASSERT_FALSE(down.has_value());
  EXPECT_TRUE(down.error().text().starts_with("Something went wrong: ")) << down.error().text();
  // The prefix alone is not enough; a cause has to follow it.
  EXPECT_GT(down.error().text().size(), std::string("Something went wrong: ").size());
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(ArchiveMetadataTest, BodiesAreDecodedByTheirCharset) {
  ArchiveMetadataCache cache = cache_on_clock();
  for (const char* path : {"/latin1", "/utf16"}) {
    auto items = required_files::cached_archive_metadata(cache, server.url(path));
    ASSERT_TRUE(items.has_value()) << path << ": " << items.error().text();
    EXPECT_EQ(items->front().name, std::string(path) == "/latin1" ? "café.bin" : "é.bin");
  }
}

TEST(ArchiveMetadataCacheTest, ConcurrentMissesShareOneFetch) {
  std::atomic<int> fetches{0};
  std::promise<void> release;
  // A shared future lets more than one fetch wait on it, so a cache that wrongly fetched twice
  // would fail the count and not the wait.
  std::shared_future<void> released = release.get_future().share();
  ArchiveMetadataCache cache([&](const std::string& url) -> MetadataResult {
    ++fetches;
    // Holds the first fetch open until the test releases it, so the second lookup can arrive while
    // it is under way.
    released.wait();
    return MetadataItems{{url, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  });
  auto first = std::async(std::launch::async, [&] { return cache.get("u"); });
  while (fetches == 0) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return cache.get("u"); });
  // Gives the second lookup time to reach the cache. The release must come before either get(),
  // since the fetch waits for it.
  std::this_thread::sleep_for(50ms);
  release.set_value();
  EXPECT_EQ(first.get().value(), second.get().value());
  EXPECT_EQ(fetches, 1);
}

TEST(ArchiveMetadataCacheTest, HoldsAtMostItsCapacity) {
  std::chrono::steady_clock::time_point now{};
  int fetches = 0;
  ArchiveMetadataCache cache(
      [&](const std::string&) -> MetadataResult {
        ++fetches;
        return MetadataItems{};
      },
      [&] { return now += 1ms; });
  // This asks for 1001 different addresses, u0 to u1000, one more than the cache holds.
  for (int i = 0; i <= 1000; ++i) ASSERT_TRUE(cache.get("u" + std::to_string(i)).has_value());
  EXPECT_EQ(cache.size(), 1000u);
  EXPECT_EQ(fetches, 1001);
  // The newest entry must have survived: asking for it again leaves the count at 1001. Which older
  // entry gave way is not checked.
  ASSERT_TRUE(cache.get("u1000").has_value());
  EXPECT_EQ(fetches, 1001);
}

}  // namespace
}  // namespace tessary
