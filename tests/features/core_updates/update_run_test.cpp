/*
 * Runs whole core updates and installs against a loopback HTTP server and a temporary card folder,
 * then checks the reply, the recorded events and the files on the card. The fixture points the
 * fake app's inventory address at CoreServer, which hands out the inventory, the zips, the archive
 * metadata and the archive files. A test prepares the card and the server's public switches, calls
 * run(), and reads the recorder once the command has returned. The handlers read those switches at
 * request time, so they must be set before run().
 */
#include <gtest/gtest.h>

// cpp-httplib's pkg-config flags define this and come with its library.
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include "commands/update.h"

#include <condition_variable>
#include <map>
#include <random>

#include "fakes/fake_app.h"
#include "fakes/loopback_server.h"
#include "features/core_updates/update_records.h"
#include "services/hash_cache.h"
#include "support/digest.h"
#include "update_fixture.h"

namespace tessary {
namespace {

using nlohmann::ordered_json;
using testing::EventRecorder;
using testing::LogRecorder;
using testing::LoopbackServer;
using testing::TempCard;
namespace fs = std::filesystem;

// The fixed seed gives the same bytes in each run, so served content, digests and expectations
// agree. Each generator step yields 32 bits, of which the cast keeps the low 8.
std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// The three sizes differ, so a byte total in a progress event shows which files were counted:
// 1,203,000 can only be the two beta files.
const std::string kAlphaBios = random_bytes(70000, 1);
const std::string kBetaBios = random_bytes(1200000, 2);  // several ranges when downloaded fast
const std::string kBetaExtra = random_bytes(3000, 3);
const std::string kBootRom = "boot rom at the card root";

// Mixes entries an install must take with ones it must leave out: the __MACOSX copy, the README at
// the top level and a path that climbs out with `..`. Its data.json asks for two files, of which
// the archive knows only alpha_bios.bin.
std::string alpha_zip() {
  return testing::zip_bytes({{"__MACOSX/Cores/Amber.Alpha/._core.json", "junk"},
                             {"README.txt", "read me"},
                             {"../Cores/x", "climbs out"},
                             {"Cores/Amber.Alpha/core.json", testing::core_json("Amber", "Alpha", "alpha")},
                             {"Cores/Amber.Alpha/data.json", testing::data_json({"alpha_bios.bin", "alpha_boot.rom"})},
                             {"Platforms/alpha.json", "zip platform"},
                             {"Platforms/_images/alpha.bin", "zip image"}});
}

std::string beta_zip() {
  return testing::zip_bytes({{"Cores/Birch.Beta/core.json", testing::core_json("Birch", "Beta", "beta")},
                             {"Cores/Birch.Beta/data.json", testing::data_json({"beta_bios.bin", "beta_extra.bin"})},
                             {"Platforms/beta.json", "beta platform"}});
}

// Builds one entry of the archive's file list from the very bytes the download route sends, so
// checksums and size match. The size is text, not a number, and the CRC is padded to eight hex
// digits: 0x1a2b becomes 00001a2b.
ordered_json metadata_item(const std::string& name, const std::string& content) {
  return {{"name", name},
          {"crc32", fmt::format("{:08x}", digest::crc32(std::string_view(content)))},
          {"md5", digest::md5_hex(content)},
          {"mtime", nullptr},
          {"size", std::to_string(content.size())}};
}

// The inventory, the core zips, the archive's metadata and its files (with ranges).
class CoreServer {
 public:
  // Registers the routes before the server starts. The handlers hold `this` and run on the
  // server's threads, so the object must stay in place for as long as requests can arrive.
  CoreServer() {
    auto& routes = *server;
    routes.Get("/analogue-pocket/api/v3/cores.json", [this](const httplib::Request&, httplib::Response& res) {
      // The status stays at the default 200, so this failure shows only when the body is parsed as
      // JSON.
      if (broken_inventory) return res.set_content("<html>down for maintenance</html>", "text/html");
      // Only the first release of Amber.Alpha has a usable URL; taking the second would fail on
      // the text `old`. Cedar.Gamma has an empty list, so there is nothing to install for it. The
      // URLs are put together per request because a test may change the alpha path.
      ordered_json inventory = {
          {"data",
           {{{"id", "Amber.Alpha"}, {"releases", {{{"download_url", server.url(alpha_zip_path)}}, {{"download_url", "old"}}}}},
            {{"id", "Birch.Beta"}, {"releases", {{{"download_url", server.url("/zips/beta.zip")}}}}},
            {{"id", "Cedar.Gamma"}, {"releases", ordered_json::array()}}}}};
      for (const ordered_json& entry : extra_entries) inventory["data"].push_back(entry);
      res.set_content(inventory.dump(), "application/json");
    });
    routes.Get("/zips/alpha.zip", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(alpha_zip(), "application/zip");
    });
    routes.Get("/zips/beta.zip", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(beta_zip(), "application/zip");
    });
    routes.Get("/metadata/bios", [](const httplib::Request&, httplib::Response& res) {
      const ordered_json metadata = {{"files",
                                      {metadata_item("alpha_bios.bin", kAlphaBios),
                                       metadata_item("beta_bios.bin", kBetaBios),
                                       metadata_item("beta_extra.bin", kBetaExtra)}}};
      res.set_content(metadata.dump(), "application/json");
    });
    routes.Get("/download/bios/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      // Static so that the strings outlive the handler: serve_stalling keeps a reference to one of
      // them in a content provider that runs after the handler has returned.
      static const std::map<std::string, std::string> files = {
          {"alpha_bios.bin", kAlphaBios}, {"beta_bios.bin", kBetaBios}, {"beta_extra.bin", kBetaExtra}};
      const auto file = files.find(req.matches[1]);
      if (file == files.end()) {
        res.status = 404;
        return;
      }
      // Announces range support, which lets a client fetch the file in several parts.
      res.set_header("Accept-Ranges", "bytes");
      if (slow_beta_bios && file->first == "beta_bios.bin") return serve_stalling(file->second, res);
      res.set_content(file->second, "application/octet-stream");
    });
    server.start();
  }
  // A handler held in serve_stalling waits on released_, so it is let go before the server is
  // stopped. The stop is called here in the body because mutex_ and released_changed_ are declared
  // after the server and would otherwise be destroyed before it.
  ~CoreServer() {
    {
      // The flag is set under the lock, so a handler between testing the flag and falling asleep
      // cannot miss the wake-up.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_all();
    server.stop();
  }

  std::string archive_url() const { return server.url("/download/bios"); }

  LoopbackServer server;
  std::string alpha_zip_path = "/zips/alpha.zip";
  bool broken_inventory = false;
  std::vector<ordered_json> extra_entries;  // after the three good ones
  bool slow_beta_bios = false;

 private:
  // Sends a first block, then nothing until the test ends.
  void serve_stalling(const std::string& content, httplib::Response& res) {
    // Announces all 1,200,000 bytes but sends 65,536 in the first call. The next call gets offset
    // 65,536 and blocks; once released it sends the remaining 1,134,464, so a client cannot
    // complete the file while the test is running.
    res.set_content_provider(content.size(), "application/octet-stream",
                             [this, &content](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write(content.data(), 65536);
                               std::unique_lock lock(mutex_);
                               released_changed_.wait(lock, [this] { return released_; });
                               return sink.write(content.data() + offset, length);
                             });
  }

  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
};

// An absent archive_url becomes an explicit JSON null rather than a missing key.
ordered_json options(bool retain, std::optional<std::string> archive_url, bool fast) {
  return {{"retain_platform_files", retain},
          {"archive_url", archive_url ? ordered_json(*archive_url) : ordered_json(nullptr)},
          {"include_alternate_files", false},
          {"fast_downloads", fast}};
}

// Consecutive repeats folded into one, required-files progress left out.
std::vector<std::string> phases(const std::vector<std::string>& kinds) {
  std::vector<std::string> out;
  for (const std::string& kind : kinds) {
    // Progress entries never reach the output, so they do not break up a run of repeats: A,
    // progress, A, B folds to A, B.
    if (kind == "progress" || (!out.empty() && out.back() == kind)) continue;
    out.push_back(kind);
  }
  return out;
}

// The members are built in declared order: the fake app needs the server's address, and the
// recorder needs the app. They are destroyed in reverse, so the recorder and the app are gone
// before the server is.
class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() {
    *state->pocket_path.write() = card.root();
  }

  // Calls the command directly and returns its reply when the run has ended, so events and card
  // can be checked right afterwards. A fresh context is made for each call, while the state and
  // the hash cache belong to the fixture.
  CommandReply run(std::vector<std::string> updates, std::vector<std::string> installs, const ordered_json& opts) {
    // The options go through text to turn the ordered json type into the plain one that the
    // argument object uses.
    const nlohmann::json args = {{"updateList", updates},
                                 {"installList", installs},
                                 {"options", nlohmann::json::parse(opts.dump())}};
    const CommandContext context{fake.context.get(), state, hash_cache, "main"};
    return install_and_update_cores(context, CommandArgs(args));
  }

  // Delivers the skip through the app's message handling, as an event emitted by `main`, so the
  // run hears it through its own listener. The reply object is needed for the call but not looked
  // at.
  void skip(const ordered_json& payload) {
    auto reply = std::make_shared<platform::testing::RecordingReply>();
    fake.app->handle_message("main", {{"kind", "emit"}, {"event", core_updates::kSkipEvent}, {"payload", payload}}, reply);
  }

  bool has_staging_folder() const {
    for (const auto& entry : fs::directory_iterator(card.root())) {
      if (entry.path().filename().string().starts_with(".tmp")) return true;
    }
    return false;
  }

  TempCard card;
  CoreServer server;
  platform::testing::FakeApp fake{HostSettings{.inventory = server.server.url("")}};
  std::shared_ptr<TessaryState> state = std::make_shared<TessaryState>();
  std::shared_ptr<SharedHashCache> hash_cache = std::make_shared<SharedHashCache>();
  EventRecorder events{*fake.app,
                       {core_updates::kUpdateEvent, core_updates::kPauseEvent, "progress-event::required_files_for_core"}};
};

TEST_F(UpdateRunTest, UpdatesAndInstallsCoresWithTheirRequiredFiles) {
  // Sets up an older core to update, a platform file that the retain option must keep, and a
  // required file that only the card root can supply.
  card.write("Cores/Amber.Alpha/core.json", "old core");
  card.write("Platforms/alpha.json", "my platform");
  card.write("alpha_boot.rom", kBootRom);

  auto reply = run({"Amber.Alpha", "Nobody.None"}, {"Birch.Beta", "Cedar.Gamma"},
                   options(true, server.archive_url(), true));
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_TRUE(reply->is_null());

  const std::vector<std::string> kinds = events.kinds();
  EXPECT_EQ(phases(kinds), (std::vector<std::string>{"pause true", "PhaseZeroStartedEvent", "PhaseOneStartedEvent",
                                                     "PhaseOneCoreDownloadProgressEvent", "PhaseTwoStartedEvent",
                                                     "PhaseThreeStartedEvent", "PhaseThreeDownloadProgressEvent",
                                                     "Finish", "pause false"}));
  // The required-files checks report only inside phase two.
  const auto two = std::find(kinds.begin(), kinds.end(), "PhaseTwoStartedEvent");
  const auto three = std::find(kinds.begin(), kinds.end(), "PhaseThreeStartedEvent");
  EXPECT_GT(std::count(two, three, "progress"), 0);
  EXPECT_EQ(std::count(kinds.begin(), two, "progress") + std::count(three, kinds.end(), "progress"), 0);

  // Unknown ids and cores without a release are left out without a word.
  const auto downloads = events.of_type("PhaseOneCoreDownloadProgressEvent");
  // Asserted rather than expected, because front() and back() below need a list that is not empty.
  ASSERT_GE(downloads.size(), 4u);
  EXPECT_EQ(downloads.front().dump(),
            R"({"type":"PhaseOneCoreDownloadProgressEvent","core_name":"Amber.Alpha","download_progress":0.0,"core_index":0,"total_core_count":2,"download_type":"Update"})");
  for (const auto& event : downloads) {
    // Four ids were asked for, but Nobody.None is not in the inventory and Cedar.Gamma has no
    // release, which leaves 2.
    EXPECT_EQ(event["total_core_count"], 2);
    EXPECT_EQ(event["download_type"], event["core_name"] == "Amber.Alpha" ? "Update" : "Install");
  }
  EXPECT_EQ(downloads.back()["core_name"], "Birch.Beta");
  EXPECT_EQ(downloads.back()["download_progress"], 1.0);
  EXPECT_TRUE(events.of_type("PhaseOneErrorEvent").empty());
  EXPECT_TRUE(events.of_type("PhaseThreeErrorEvent").empty());

  const auto finish = events.of_type("Finish");
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_EQ(finish[0]["updated_cores"], ordered_json::parse(R"(["Amber.Alpha"])"));
  EXPECT_EQ(finish[0]["installed_cores"], ordered_json::parse(R"(["Birch.Beta"])"));
  // alpha_boot.rom is listed too, although it was copied from the card root and not fetched.
  EXPECT_EQ(finish[0]["downloaded_files_per_core"],
            ordered_json::parse(
                R"({"Amber.Alpha":["alpha_bios.bin","alpha_boot.rom"],"Birch.Beta":["beta_bios.bin","beta_extra.bin"]})"));

  // The last report of each downloaded file.
  std::map<std::string, ordered_json> last;
  // Later events overwrite earlier ones, so the map ends with the final report for each file name.
  // The total of 4 is two files for each of two cores.
  for (const auto& event : events.of_type("PhaseThreeDownloadProgressEvent")) {
    last[event["file_name"]] = event;
    EXPECT_EQ(event["total_file_count"], 4);
  }
  ASSERT_TRUE(last.contains("alpha_bios.bin"));
  ASSERT_TRUE(last.contains("beta_extra.bin"));
  const ordered_json& alpha = last["alpha_bios.bin"];
  EXPECT_EQ(alpha["file_bytes"], kAlphaBios.size());
  EXPECT_EQ(alpha["download_progress"], 1.0);
  EXPECT_EQ(alpha["file_index"], 0);
  EXPECT_EQ(alpha["total_file_count_for_core"], 2);
  // Once alpha_bios.bin is complete, 1,200,000 + 3,000 = 1,203,000 bytes are still to come.
  EXPECT_EQ(alpha["remaining_bytes"], kBetaBios.size() + kBetaExtra.size());  // the root copy counts 0
  EXPECT_EQ(alpha["downloaded_bytes"], kAlphaBios.size());
  const ordered_json& extra = last["beta_extra.bin"];
  EXPECT_EQ(extra["file_index"], 3);
  EXPECT_EQ(extra["file_index_for_core"], 1);
  EXPECT_EQ(extra["total_file_count_for_core"], 2);
  EXPECT_EQ(extra["remaining_bytes"], 0);
  // Here the root copy does count: 70,000 + 25 + 1,200,000 + 3,000 = 1,273,025. Remaining and
  // downloaded bytes therefore add up to 25 less in the alpha_bios.bin report than in this one.
  EXPECT_EQ(extra["downloaded_bytes"], kAlphaBios.size() + kBootRom.size() + kBetaBios.size() + kBetaExtra.size());

  EXPECT_NE(card.read("Cores/Amber.Alpha/core.json"), "old core");
  EXPECT_EQ(card.read("Platforms/alpha.json"), "my platform");
  // The card had no image before, so retaining platform files does not hold back the one from the
  // zip.
  EXPECT_EQ(card.read("Platforms/_images/alpha.bin"), "zip image");
  EXPECT_EQ(card.read("Platforms/beta.json"), "beta platform");
  EXPECT_EQ(card.read("Assets/alpha/common/alpha_bios.bin"), kAlphaBios);
  EXPECT_EQ(card.read("Assets/alpha/common/alpha_boot.rom"), kBootRom);
  EXPECT_EQ(card.read("Assets/beta/common/beta_bios.bin"), kBetaBios);
  EXPECT_EQ(card.read("Assets/beta/common/beta_extra.bin"), kBetaExtra);
  for (const char* never : {"README.txt", "__MACOSX", "Cores/x", "x"}) EXPECT_FALSE(card.present(never)) << never;
  // The zip's `../Cores/x` points out of the card, so the folder outside it is checked as well.
  EXPECT_FALSE(fs::exists(card.base() / "Cores"));
  EXPECT_FALSE(has_staging_folder());
}

TEST_F(UpdateRunTest, WithoutAnArchiveNoRequiredFilesAreFetched) {
  card.write("Platforms/alpha.json", "my platform");
  auto reply = run({"Amber.Alpha"}, {}, options(false, std::nullopt, false));
  ASSERT_TRUE(reply.has_value()) << reply.error().text();

  const std::vector<std::string> kinds = events.kinds();
  // Taken unfolded from phase two onwards, so even a single progress or download report would make
  // the comparison fail. If phase two never came, the tail would be empty and fail too.
  const std::vector<std::string> tail(std::find(kinds.begin(), kinds.end(), "PhaseTwoStartedEvent"), kinds.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"PhaseTwoStartedEvent", "PhaseThreeStartedEvent", "Finish", "pause false"}));
  const auto finish = events.of_type("Finish");
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_EQ(finish[0]["downloaded_files_per_core"], ordered_json::object());
  EXPECT_EQ(finish[0]["updated_cores"], ordered_json::parse(R"(["Amber.Alpha"])"));

  // Without the retain option the zip's platform file replaces the card's.
  EXPECT_EQ(card.read("Platforms/alpha.json"), "zip platform");
  EXPECT_FALSE(card.present("Assets"));
}

TEST_F(UpdateRunTest, BothListsEmptyGiveTheBareSequence) {
  ::testing::internal::CaptureStderr();
  // An archive is given, yet without cores there is nothing to check or fetch, hence no progress
  // event among the seven.
  auto reply = run({}, {}, options(true, server.archive_url(), false));
  // Read before the first assertion, since a failing ASSERT returns from the test and would leave
  // the capture open.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();

  const auto recorded = events.events();
  ASSERT_EQ(recorded.size(), 7u);
  EXPECT_EQ(recorded[0].payload, true);
  EXPECT_EQ(recorded[1].payload.dump(), R"({"type":"PhaseZeroStartedEvent"})");
  EXPECT_EQ(recorded[2].payload.dump(), R"({"type":"PhaseOneStartedEvent"})");
  EXPECT_EQ(recorded[3].payload.dump(), R"({"type":"PhaseTwoStartedEvent"})");
  EXPECT_EQ(recorded[4].payload.dump(), R"({"type":"PhaseThreeStartedEvent"})");
  ordered_json finish = recorded[5].payload;
  // The duration varies between runs, so it is checked for presence only and removed before the
  // exact text is compared.
  ASSERT_TRUE(finish.contains("total_time"));
  finish.erase("total_time");
  EXPECT_EQ(finish.dump(), R"({"type":"Finish","updated_cores":[],"installed_cores":[],"downloaded_files_per_core":{}})");
  EXPECT_EQ(recorded[6].payload, false);
  EXPECT_NE(err.find("[src\\commands\\update:254:5] &successfully_updated = []\n"
                     "[src\\commands\\update:255:5] &successfully_installed = []\n"),
            std::string::npos)
      << err;
}

TEST_F(UpdateRunTest, AMissingCoreZipIsThatCoresErrorOnly) {
  // No route matches this path, so the zip request gets a 404 while the inventory itself stays
  // valid.
  server.alpha_zip_path = "/zips/missing.zip";
  auto reply = run({"Amber.Alpha"}, {"Birch.Beta"}, options(false, std::nullopt, false));
  ASSERT_TRUE(reply.has_value()) << reply.error().text();

  const auto errors = events.of_type("PhaseOneErrorEvent");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["error"],
            "HTTP status client error (404 Not Found) for url (" + server.server.url("/zips/missing.zip") + ")");
  const std::vector<std::string> kinds = events.kinds();
  const auto error_at = std::find(kinds.begin(), kinds.end(), "PhaseOneErrorEvent");
  // Guards std::prev, which needs an element before the one found. The progress report just before
  // the error shows that the core was announced before its download failed.
  ASSERT_NE(error_at, kinds.begin());
  EXPECT_EQ(*std::prev(error_at), "PhaseOneCoreDownloadProgressEvent");
  const auto finish = events.of_type("Finish");
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_EQ(finish[0]["updated_cores"], ordered_json::array());
  EXPECT_EQ(finish[0]["installed_cores"], ordered_json::parse(R"(["Birch.Beta"])"));
  EXPECT_FALSE(card.present("Cores/Amber.Alpha"));
  EXPECT_TRUE(card.present("Cores/Birch.Beta/core.json"));
}

TEST_F(UpdateRunTest, ACoreSkipStopsTheFileAndPassesOverTheRestOfThatCore) {
  // The server holds this file back, so it cannot complete by itself; a run that ends without an
  // error event shows that the skip cut it off.
  server.slow_beta_bios = true;
  LogRecorder log;
  std::atomic<bool> skipped = false;
  const platform::EventId trigger = fake.app->listen(core_updates::kUpdateEvent, [&](const platform::Event& event) {
    // Events without a file name give the empty text and are passed over. The exchange is reached
    // only for beta_bios.bin, and it lets only the first such event send the skip.
    if (event.payload.value("file_name", "") != "beta_bios.bin" || skipped.exchange(true)) return;
    skip({{"type", "Core"}, {"core_name", "Birch.Beta"}});
  });

  auto reply = run({}, {"Birch.Beta", "Amber.Alpha"}, options(false, server.archive_url(), false));
  // The listener refers to `skipped` on this stack frame, so it is removed before an assertion can
  // leave the test.
  fake.app->unlisten(trigger);
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  ASSERT_TRUE(skipped.load());

  const auto finish = events.of_type("Finish");
  ASSERT_EQ(finish.size(), 1u);
  // alpha_boot.rom is absent from the list because in this test it is neither on the card nor in
  // the archive.
  EXPECT_EQ(finish[0]["downloaded_files_per_core"],
            ordered_json::parse(R"({"Amber.Alpha":["alpha_bios.bin"]})"));
  for (const auto& event : events.of_type("PhaseThreeDownloadProgressEvent")) {
    EXPECT_NE(event["file_name"], "beta_extra.bin");
  }
  EXPECT_TRUE(events.of_type("PhaseThreeErrorEvent").empty());
  EXPECT_FALSE(card.present("Assets/beta/common/beta_bios.bin"));
  EXPECT_FALSE(card.present("Assets/beta/common/beta_extra.bin"));
  EXPECT_EQ(card.read("Assets/alpha/common/alpha_bios.bin"), kAlphaBios);
  // One transfer is cancelled midway, beta_bios.bin; beta_extra.bin is passed over without
  // starting, so it adds no second cancellation.
  EXPECT_EQ(log.count("Cancelling download"), 1u);
  EXPECT_EQ(log.count("Skipping core"), 1u);

  // The run's listener is gone with it.
  skip({{"type", "File"}});
  EXPECT_EQ(log.count("Cancelling download"), 1u);
}

TEST_F(UpdateRunTest, AMalformedOrRepeatedInventoryEntryIsLeftOutWithAWarningAndTheRunGoesOn) {
  // These follow the three good entries, so the warnings number them 4, 5 and 6. The last one
  // repeats Birch.Beta with the alpha zip; if it were used, Cores/Amber.Alpha would appear on the
  // card.
  server.extra_entries = {ordered_json::parse(R"({"id": "Dune.Delta", "releases": null})"),
                          ordered_json::parse(R"({"releases": [{"download_url": "x"}]})"),
                          {{"id", "Birch.Beta"}, {"releases", {{{"download_url", server.server.url("/zips/alpha.zip")}}}}}};
  LogRecorder log;
  // Dune.Delta is asked for although its entry is rejected; it is then dropped like an unknown id
  // and causes no error event.
  auto reply = run({}, {"Birch.Beta", "Dune.Delta"}, options(false, std::nullopt, false));
  ASSERT_TRUE(reply.has_value()) << reply.error().text();

  const auto finish = events.of_type("Finish");
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_EQ(finish[0]["installed_cores"], ordered_json::parse(R"(["Birch.Beta"])"));
  EXPECT_TRUE(events.of_type("PhaseOneErrorEvent").empty());
  // The first entry of an id is the one installed.
  EXPECT_TRUE(card.present("Cores/Birch.Beta/core.json"));
  EXPECT_FALSE(card.present("Cores/Amber.Alpha"));
  EXPECT_EQ(log.count("Left out of the core inventory: entry 4 (Dune.Delta): its `releases` is not a list"), 1u);
  EXPECT_EQ(log.count("Left out of the core inventory: entry 5: it has no text `id`"), 1u);
  EXPECT_EQ(log.count("Left out of the core inventory: entry 6 (Birch.Beta): the same id as entry 2"), 1u);
}

TEST_F(UpdateRunTest, AnInventoryFailureEndsTheRunButNeverLeavesThePagePaused) {
  server.broken_inventory = true;
  auto reply = run({"Amber.Alpha"}, {}, options(false, std::nullopt, false));
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().text().starts_with("error decoding response body: ")) << reply.error().text();
  // The pause is sent before the inventory is read, so the failure path has to send the unpause as
  // well. Phase one never starts, which fits the untouched card below.
  EXPECT_EQ(events.kinds(), (std::vector<std::string>{"pause true", "PhaseZeroStartedEvent", "pause false"}));
  EXPECT_FALSE(card.present("Cores"));
}

}  // namespace
}  // namespace tessary

#endif  // CPPHTTPLIB_OPENSSL_SUPPORT
