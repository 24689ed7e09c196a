/*
 * Drives the firmware commands against a loopback site and a temporary card, checking the replies,
 * the progress events and what is left on the card. The fixture registers routes that serve good,
 * chunked, truncated, stalled, slow and wrong bodies, then starts the server and hands its address
 * to the fake app. Downloads mostly go through the command table; the stall test calls the
 * downloader directly to shorten its timeout. A body that fails the check gives the reply false,
 * while a request that cannot be made or a refused target gives an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "commands/firmware.h"
#include "fakes/card_commands.h"
#include "fakes/fake_app.h"
#include "fakes/loopback_server.h"
#include "features/firmware/firmware_download.h"
#include "features/firmware/firmware_site.h"
#include "support/digest.h"

namespace tessary::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string kOldFirmware = "GOOD OLD FIRMWARE";

// The lambda takes an unsigned char because toupper is undefined for negative char values.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Serves a 300,000-byte firmware image and gathers the download's progress events. Members are
// initialised in declared order, and hosts() runs while `fake` is being built, so the firmware
// bytes and the server must stay declared before it.
class FirmwareTest : public CardCommandsTest {
 protected:
  FirmwareTest() : CardCommandsTest("firmware_test"), fake(hosts()) {
    write("card/Analogue_Pocket.json", "{}");
    fs::create_directories(card / "Assets");
    ctx.app = fake.context.get();
    fake.app->listen("progress-event::firmware_download", [this](const platform::Event& event) {
      // The same mutex guards the list when a test reads it, so reports may arrive from another
      // thread.
      std::lock_guard lock(mutex);
      events.push_back(event.payload);
    });
    bind_firmware_commands(table);
  }

  // Registers the routes before starting the server, and starts it before asking for its address.
  HostSettings hosts() {
    serve_routes();
    server.start();
    HostSettings settings;
    settings.firmware = server.url("/site");
    return settings;
  }

  void serve_routes() {
    // The first entry has an additional field and the second has its keys in another order, so the
    // list test can show that the reply has a fixed set and order of fields.
    server->Get("/site/support/pocket/firmware/list", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"([{"version":"2.2","product":"pocket","publishedAt":"2024-03-01","url":"https://x/2.2","extra":1},
                          {"url":"https://x/2.1","publishedAt":"2023-12-01","product":"pocket","version":"2.1"}])",
                      "application/json");
    });
    server->Get("/site/support/pocket/firmware/2.2/details", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"2.2","product":"pocket","published_at":"2024-03-01","url":"https://x/2.2",
                          "download_url":"https://x/pocket_firmware_2_2.bin","file_size":null,"md5":null,
                          "release_notes_html":"<p>Notes</p>","other":[]})",
                      "application/json");
    });
    server->Get("/site/support/pocket/firmware/2.1/details", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"2.1","product":"pocket","published_at":"2023-12-01","url":"https://x/2.1"})",
                      "application/json");
    });
    // The body is HTML and the status 503; the reader's message about the body is what the tests
    // expect, not one about the status.
    server->Get("/html/.*", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("<html>Down for maintenance</html>", "text/html");
    });
    server->Get("/fw.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(firmware, "application/octet-stream");
    });
    // Sends no length in advance. With 300,000 bytes and at most 7,000 per call, there are 42 full
    // pieces and a last one of 6,000, after which done() ends the body.
    server->Get("/chunked.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        if (offset >= firmware.size()) {
          sink.done();
          return true;
        }
        return sink.write(firmware.data() + offset, std::min<size_t>(firmware.size() - offset, 7000));
      });
    });
    // The announced length, half the bytes, then the connection closes.
    server->Get("/broken.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(firmware.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call sends 150,000 bytes; the second gets offset
                                 // 150,000, and returning false makes the server drop the
                                 // connection short of the announced length.
                                 if (offset >= firmware.size() / 2) return false;
                                 return sink.write(firmware.data() + offset, firmware.size() / 2);
                               });
    });
    // Half the bytes, then silence.
    server->Get("/stalls.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(firmware.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= firmware.size() / 2) {
                                   // The wait of 3,000 ms is ten times the 300 ms stall timeout
                                   // used in the test, so the client gives up first.
                                   server.wait(3000ms);
                                   return false;
                                 }
                                 return sink.write(firmware.data() + offset, firmware.size() / 2);
                               });
    });
    server->Get("/slow.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(firmware.size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // 300,000 bytes in pieces of 4,096 make 74 calls, the last with
                                 // 992 bytes, so the body takes at least 370 ms.
                                 std::this_thread::sleep_for(5ms);
                                 return sink.write(firmware.data() + offset, std::min<size_t>(length, 4096));
                               });
    });
    // Arrives with the default 200 status, so only the digest can tell that this is not the
    // firmware.
    server->Get("/error.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>Service unavailable</body></html>", "text/html");
    });
    // The body is the correct firmware, so only the status can be the reason for refusing it.
    server->Get("/missing.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(firmware, "application/octet-stream");
    });
  }

  CommandReply download(const std::string& path, const std::string& md5, const std::string& file_name = "pocket.bin") {
    return call("download_firmware", {{"url", server.url(path)}, {"md5", md5}, {"fileName", file_name}});
  }

  // The names directly in the card root, hidden temporary files included.
  std::vector<std::string> root_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(card)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Before the server: its handlers send from these bytes until it has stopped.
  std::string firmware = test_pattern(300'000);
  LoopbackServer server;
  platform::testing::FakeApp fake;
  std::mutex mutex;
  std::vector<nlohmann::ordered_json> events;
};

TEST_F(FirmwareTest, ListsTheReleasesInTheMakersOrder) {
  EXPECT_EQ(ok("get_firmware_versions_list", json::object()).dump(),
            R"([{"version":"2.2","product":"pocket","publishedAt":"2024-03-01","url":"https://x/2.2"},)"
            R"({"version":"2.1","product":"pocket","publishedAt":"2023-12-01","url":"https://x/2.1"}])");
}

TEST_F(FirmwareTest, RepliesTheDetailsOfARelease) {
  EXPECT_EQ(ok("get_firmware_release_notes", {{"version", "2.2"}}).dump(),
            R"({"version":"2.2","product":"pocket","published_at":"2024-03-01","url":"https://x/2.2",)"
            R"("download_url":"https://x/pocket_firmware_2_2.bin","file_size":null,"md5":null,)"
            R"("release_notes_html":"<p>Notes</p>"})");
  // The 2.1 page is a single line of 86 characters, so column 86 is its closing brace, where the
  // reader finds the field missing. Editing that body moves the column.
  EXPECT_EQ(error("get_firmware_release_notes", {{"version", "2.1"}}),
            "missing field `release_notes_html` at line 1 column 86");
}

TEST_F(FirmwareTest, PagesThatAreNotTheExpectedJsonGiveTheReadersMessage) {
  // Replaces the app in the fixture's context with one whose site address leads to the HTML pages.
  platform::testing::FakeApp html_site(HostSettings{.firmware = server.url("/html")});
  ctx.app = html_site.context.get();
  EXPECT_EQ(error("get_firmware_versions_list", json::object()), "expected value at line 1 column 1");
  EXPECT_EQ(error("get_firmware_release_notes", {{"version", "9.9"}}), "expected value at line 1 column 1");

  // Nothing is expected to listen on port 1, so the connection itself fails. Only the start of the
  // message is compared.
  platform::testing::FakeApp no_site(HostSettings{.firmware = "http://127.0.0.1:1"});
  ctx.app = no_site.context.get();
  EXPECT_TRUE(error("get_firmware_versions_list", json::object()).starts_with("error sending request for url ("));
}

TEST_F(FirmwareTest, AVersionStaysOneSegmentOfTheDetailsPath) {
  EXPECT_EQ(firmware::details_path("2.2"), "/support/pocket/firmware/2.2/details");
  EXPECT_EQ(firmware::details_path("1.1-beta_3~x"), "/support/pocket/firmware/1.1-beta_3~x/details");
  // The slash, question mark, equals sign and hash are escaped, so they cannot end the segment or
  // begin a query. The dots can stay here because the segment is longer than `..`.
  EXPECT_EQ(firmware::details_path("../list?a=b#c"), "/support/pocket/firmware/..%2Flist%3Fa%3Db%23c/details");
  // A segment of exactly `..` would mean the parent folder, so here the dots are escaped too.
  EXPECT_EQ(firmware::details_path(".."), "/support/pocket/firmware/%2E%2E/details");
}

// Runs good and bad bodies through the command with an old file in place. A mismatch is a normal
// reply of false, not an error. The upper-case digest is refused although the bytes are right,
// because the comparison is exact and the computed digest is lower case.
TEST_F(FirmwareTest, ReplacesTheFileOnlyWithBytesThatMatchTheDigest) {
  const std::string md5 = digest::md5_hex(firmware);
  struct Case {
    std::string path;
    std::string md5;
    bool verified;
  };
  const std::vector<Case> cases = {
      {"/fw.bin", md5, true},           {"/chunked.bin", md5, true},      {"/fw.bin", upper(md5), false},
      {"/broken.bin", md5, false},      {"/error.html", md5, false},     {"/missing.bin", md5, false},
  };
  for (const auto& c : cases) {
    // Restored for each case, since a verified one leaves the new firmware behind.
    write("card/pocket.bin", kOldFirmware);
    auto reply = download(c.path, c.md5);
    ASSERT_TRUE(reply.has_value()) << c.path << ": " << reply.error().text();
    EXPECT_EQ(*reply, c.verified) << c.path;
    EXPECT_EQ(read("card/pocket.bin"), c.verified ? firmware : kOldFirmware) << c.path;
    // The listing includes hidden names, so a temporary file left in the card root would show up.
    EXPECT_EQ(root_names(), (std::vector<std::string>{"Analogue_Pocket.json", "Assets", "pocket.bin"})) << c.path;
  }
}

TEST_F(FirmwareTest, AfterAVerifiedDownloadTheHashCacheGivesTheNewFilesDigest) {
  // The old file's digest is cached under the same whole second the new file will have.
  write("card/pocket.bin", kOldFirmware);
  // This lookup is what fills the cache; without it the last check could not catch an outdated
  // entry.
  ASSERT_EQ(md5_for_file(card / "pocket.bin", hash_cache), digest::md5_hex(kOldFirmware));
  EXPECT_EQ(download("/fw.bin", digest::md5_hex(firmware)), true);
  EXPECT_EQ(md5_for_file(card / "pocket.bin", hash_cache), digest::md5_hex(firmware));
}

TEST_F(FirmwareTest, ANon2xxStatusWritesNothing) {
  EXPECT_EQ(download("/missing.bin", digest::md5_hex(firmware)), false);
  // With no earlier file on the card, neither a target nor a temporary file may appear.
  EXPECT_EQ(root_names(), (std::vector<std::string>{"Analogue_Pocket.json", "Assets"}));
}

TEST_F(FirmwareTest, RefusesTargetsOffTheCardBeforeAnyRequest) {
  // Gives the climbing and the absolute path a real file to hit, so an overwrite would have
  // something to change.
  write("outside/pocket.bin", kOldFirmware);
  const auto before = snapshot();
  struct Case {
    std::string file_name;
    std::string error;
  };
  // Covers a climbing path, an absolute path, an empty name and the name of an existing folder,
  // which the fixture created. The first two leave the card; the last two do not name a file.
  const std::vector<Case> cases = {
      {"../outside/pocket.bin", "Path \"../outside/pocket.bin\" leaves the card folder"},
      {(base / "outside/pocket.bin").string(),
       "Path \"" + (base / "outside/pocket.bin").string() + "\" leaves the card folder"},
      {"", "Path \"\" is not a file name"},
      {"Assets", "Path \"Assets\" is not a file name"},
  };
  for (const auto& c : cases) {
    auto reply = download("/fw.bin", digest::md5_hex(firmware), c.file_name);
    ASSERT_FALSE(reply.has_value()) << c.file_name;
    EXPECT_EQ(reply.error().text(), c.error);
  }
  EXPECT_EQ(snapshot(), before);
  // An empty request list shows that the target is checked before the download starts.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FirmwareTest, AFailedRequestRepliesItsErrorAndLeavesTheCard) {
  write("card/pocket.bin", kOldFirmware);
  auto reply = call("download_firmware", {{"url", "http://127.0.0.1:1/fw.bin"}, {"md5", "x"}, {"fileName", "pocket.bin"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().text().starts_with("error sending request for url (http://127.0.0.1:1/fw.bin)"))
      << reply.error().text();
  // Another scheme is refused as an error as well; its text is not compared.
  reply = call("download_firmware", {{"url", "file:///etc/passwd"}, {"md5", "x"}, {"fileName", "pocket.bin"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(read("card/pocket.bin"), kOldFirmware);
}

TEST_F(FirmwareTest, ABodyThatStallsFailsTheCheckAfterTheStallTimeOut) {
  write("card/pocket.bin", kOldFirmware);
  // This local variable hides the fixture's download() helper. The struct is filled by hand
  // because the command's arguments have no stall timeout.
  firmware::FirmwareDownload download;
  download.url = server.url("/stalls.bin");
  download.md5 = digest::md5_hex(firmware);
  download.target = card / "pocket.bin";
  download.stall_timeout = 300ms;
  // A stall counts as a failed check, not as an error: half the file arrived, and the old one
  // stays.
  EXPECT_EQ(firmware::download_and_verify(download), false);
  EXPECT_EQ(read("card/pocket.bin"), kOldFirmware);
  EXPECT_EQ(root_names(), (std::vector<std::string>{"Analogue_Pocket.json", "Assets", "pocket.bin"}));
}

TEST_F(FirmwareTest, ProgressEventsComeAtMostEvery16Milliseconds) {
  EXPECT_EQ(download("/slow.bin", digest::md5_hex(firmware)), true);
  // Held for the rest of the test, since the listener appends to the same list.
  std::lock_guard lock(mutex);
  // 300,000 / 4,096 is 73 in whole numbers, plus 1 for the remainder makes 74. Pieces come about 5
  // ms apart, so several fall within 16 ms, and fewer events than pieces shows that some reports
  // were held back.
  const size_t chunks = firmware.size() / 4096 + 1;
  ASSERT_FALSE(events.empty());
  EXPECT_LT(events.size(), chunks);
  uint64_t previous = 0;
  for (const auto& event : events) {
    EXPECT_EQ(event.at("total_units"), firmware.size());
    EXPECT_EQ(event.at("message"), nullptr);
    EXPECT_EQ(event.at("context"), nullptr);
    const uint64_t complete = event.at("complete_units");
    // Starting from 0, each report must show more bytes than the one before, so an event for zero
    // bytes or a repeated one fails.
    EXPECT_GT(complete, previous);
    // `finished` may be true only when all 300,000 bytes are in.
    EXPECT_EQ(event.at("finished"), complete == firmware.size());
    EXPECT_FLOAT_EQ(event.at("progress").get<float>(), static_cast<float>(complete) / firmware.size());
    previous = complete;
  }
}

}  // namespace
}  // namespace tessary::testing
