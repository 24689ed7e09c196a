/*
 * Runs the archive install command end to end against a loopback HTTP server, then checks the card
 * folder, the logged errors, the progress events and the job table. A test builds JSON records
 * with the fixture, passes them to run() and reads back what landed under the card. The event
 * listener and the log sink append to shared vectors under one mutex, while the served contents
 * and the request hook are plain members that must be set before the run. Without cpp-httplib a
 * single skipped test takes the place of all this.
 */
#include <gtest/gtest.h>

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands/archive_install.h"
#include "commands/jobs.h"
#include "fakes/fake_app.h"
#include "fakes/loopback_server.h"
#include "fakes/temp_folder.h"
#include "services/job_table.h"
#include "support/json_record.h"
#include "support/log.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::LoopbackServer;
using testing::test_pattern;

class ArchiveInstallTest : public ::testing::Test {
 protected:
  ArchiveInstallTest() {
    // The card root reaches the command through the state and not through its arguments, so it has
    // to be stored there before run().
    card = folder.path();
    *state->pocket_path.write() = card;
    ctx.app = fake.context.get();
    ctx.state = state;
    ctx.window_label = "main";

    for (const auto& [name, size] : {std::pair{"one.bin", 100}, {"two.bin", 200}, {"three.bin", 300}}) {
      // The sizes differ, so that a swapped body or a wrong sum in the progress counts shows.
      contents[name] = test_pattern(size);
    }
    server->Get("/item/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1];
      // A name that is not in contents is answered with 404, which is how a test gets a missing
      // file. The map is read here without a lock, so entries must be added before the command
      // starts.
      if (!contents.contains(name)) {
        res.status = 404;
        return;
      }
      // Called before the body is set, so a stop or a job query made here happens while the client
      // still waits for the answer.
      if (on_request) on_request(name);
      res.set_content(contents[name], "application/octet-stream");
    });
    server.start();
    log::set_page_sink([this](const std::string& line, int level) {
      std::lock_guard lock(mutex);
      if (level == 5) errors.push_back(line);
    });
  }
  ~ArchiveInstallTest() override {
    // The sink captures this and would outlive the fixture. It is removed here, while the mutex
    // and the vector it uses still exist.
    log::set_page_sink({});
  }

  // The url is the bare name, which the command joins to the archiveUrl from run(): one.bin is
  // fetched from /item/one.bin. The size travels as text, so 100 becomes "100".
  json record(const std::string& name, uint64_t size) const {
    return {{"name", name},
            {"path", "Assets/gb/common/" + name},
            {"required", true},
            {"status",
             {{"type", "MissingButOnArchive"},
              {"url", name},
              {"crc32", ""},
              {"mtime", nullptr},
              {"size", std::to_string(size)}}},
            {"md5", nullptr}};
  }

  CommandReply run(json files, std::optional<std::string> job_id = std::nullopt) {
    args = {{"files", std::move(files)}, {"archiveUrl", server.url("/item")}, {"turbo", false}};
    if (job_id) args["jobId"] = *job_id;
    // Without a job id the command's own name serves as the id, both in the event channel and in
    // the job table.
    const std::string id = job_id.value_or("install_archive_files");
    // Listening begins before the command is called, otherwise the first events would be lost.
    fake.app->listen("progress-event::" + id, [this](const platform::Event& event) {
      std::lock_guard lock(mutex);
      events.push_back(event.payload);
    });
    return install_archive_files(ctx, CommandArgs(args));
  }

  // A missing file reads as an empty string, so absence has to be checked with present().
  std::string read(const std::string& name) const {
    std::ifstream in(card / "Assets/gb/common" / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool present(const std::string& name) const { return fs::exists(card / "Assets/gb/common" / name); }
  // The files named by the events, each once: byte events repeat the message.
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& event : events) {
      if (event["message"].is_null()) continue;
      const auto param = event["message"]["param"].get<std::string>();
      // Only neighbours are compared: one, one, gone, three gives one, gone, three, but a name
      // that came back later would be listed again.
      if (out.empty() || out.back() != param) out.push_back(param);
    }
    return out;
  }

  platform::testing::FakeApp fake;
  std::shared_ptr<TessaryState> state = std::make_shared<TessaryState>();
  CommandContext ctx;
  testing::TempFolder folder{"archive_install_test"};
  fs::path card;
  std::map<std::string, std::string> contents;
  std::function<void(const std::string&)> on_request;
  // Declared after contents and on_request, so it is destroyed before the members its handler
  // reads.
  LoopbackServer server;
  json args;
  // Guards events and errors, which are filled from callbacks.
  std::mutex mutex;
  std::vector<nlohmann::ordered_json> events;
  std::vector<std::string> errors;
};

TEST_F(ArchiveInstallTest, FailedFileIsLoggedAndTheNextOneInstalled) {
  std::vector<std::string> jobs_while_running;
  on_request = [&](const std::string&) {
    // Asked while a request is being answered, which proves that the job is registered during the
    // run and not just before or after it.
    jobs_while_running.push_back(get_active_jobs(ctx, CommandArgs(json::object()))->dump());
  };
  auto reply = run(json::array({record("one.bin", 100), record("gone.bin", 50), record("three.bin", 300)}));
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->dump(), "true");

  EXPECT_TRUE(read("one.bin") == contents["one.bin"]);
  EXPECT_FALSE(present("gone.bin"));
  EXPECT_TRUE(read("three.bin") == contents["three.bin"]);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].ends_with("Error: HTTP status client error (404 Not Found) for url (" +
                                  server.url("/item/gone.bin") + ") download file gone.bin"))
      << errors[0];
  // Two entries for three records: the handler answers gone.bin with 404 before it reaches the
  // hook.
  EXPECT_EQ(jobs_while_running,
            std::vector<std::string>(2, R"([{"id":"install_archive_files","status":"Running"}])"));
  EXPECT_EQ(get_active_jobs(ctx, CommandArgs(json::object()))->dump(), "[]");

  EXPECT_EQ(messages(), (std::vector<std::string>{"one.bin", "gone.bin", "three.bin"}));
  std::lock_guard lock(mutex);
  ASSERT_FALSE(events.empty());
  // The stage holds the listed bytes; the units are the bytes received.
  EXPECT_EQ(events.back()["total_units"], 10 + 100 + 50 + 300);
  // The 50 bytes of the missing file stay in the total but are never counted as complete, so the
  // finished job ends at 400 of 460.
  EXPECT_EQ(events.back()["complete_units"], 100 + 300);
  EXPECT_EQ(events.front()["message"]["token"], "downloading");
}

// One event per received block used to flood the page (32,000 for 512 MiB).
TEST_F(ArchiveInstallTest, ByteEventsAreThrottledAndTheLastOneIsExact) {
  const uint64_t size = 8 << 20;
  contents["big.bin"] = test_pattern(size);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run(json::array({record("big.bin", size), record("one.bin", 100)})));
  const auto elapsed = std::chrono::steady_clock::now() - started;

  std::lock_guard lock(mutex);
  std::vector<uint64_t> big_counts;
  for (const auto& event : events) {
    if (event["message"]["param"] == "big.bin") big_counts.push_back(event["complete_units"].get<uint64_t>());
  }
  // The message, the first count, at most one per 16 ms between, the last.
  ASSERT_GE(big_counts.size(), 3u);
  // The elapsed time covers the whole run, which makes the bound generous: 160 ms would allow 3 +
  // 10 = 13 events.
  EXPECT_LE(big_counts.size(), 3 + static_cast<size_t>(elapsed / std::chrono::milliseconds(16)));
  // On a slow machine the time bound grows without limit, so this one caps the count by progress:
  // 1000 steps of 0.1 % and the three fixed events.
  EXPECT_LT(big_counts.size(), 1003u) << "at most one per 0.1 %";
  EXPECT_TRUE(std::is_sorted(big_counts.begin(), big_counts.end()));
  EXPECT_EQ(big_counts.back(), size) << "the last count is the whole file";
  // The count runs on across files, so the second file ends at its own 100 bytes on top of the
  // first.
  EXPECT_EQ(events.back()["complete_units"], size + 100);
}

TEST_F(ArchiveInstallTest, StopDuringADownloadEndsTheJobThere) {
  fs::create_directories(card / "Assets/gb/common");
  std::ofstream(card / "Assets/gb/common/two.bin") << "old two";
  // The stop arrives when two.bin has been requested but none of its body sent, so the job has to
  // end inside that file and not between two files.
  on_request = [&](const std::string& name) {
    if (name == "two.bin") (void)stop_job(ctx, CommandArgs(json{{"jobId", "fetch-7"}}));
  };
  auto reply = run(json::array({record("one.bin", 100), record("two.bin", 200), record("three.bin", 300)}),
                   "fetch-7");
  ASSERT_TRUE(reply) << reply.error().text();
  // A stopped job is not an error: the reply is the same as for a finished one.
  EXPECT_EQ(reply->dump(), "true");

  EXPECT_TRUE(read("one.bin") == contents["one.bin"]);
  EXPECT_EQ(read("two.bin"), "old two");
  EXPECT_FALSE(present("three.bin"));
  std::set<std::string> there;
  // The whole folder is listed, so that a partial file left under another name would show too.
  for (const auto& entry : fs::directory_iterator(card / "Assets/gb/common")) there.insert(entry.path().filename());
  EXPECT_EQ(there, (std::set<std::string>{"one.bin", "two.bin"}));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(messages(), (std::vector<std::string>{"one.bin", "two.bin"}));
  for (const auto& request : server.requests()) EXPECT_EQ(request.find("three.bin"), std::string::npos);
}

TEST_F(ArchiveInstallTest, RecordOffTheCardIsRefusedBeforeAnythingHappens) {
  // Registered under the id that run() falls back to, so a second registration would be visible in
  // the table.
  auto earlier = register_job(state->job_table, "install_archive_files");
  json bad = record("escape.bin", 10);
  bad["path"] = "../escape.bin";
  // The bad record comes second. The good one before it must not be fetched either, so the whole
  // list has to be checked before the first download.
  auto reply = run(json::array({record("one.bin", 100), bad}));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().text().starts_with("Refusing the required file escape.bin")) << reply.error().text();

  // A registration would have replaced the earlier job's entry.
  auto jobs = state->job_table->read();
  ASSERT_EQ(jobs->size(), 1u);
  // The same stop flag means that the entry still belongs to the earlier job.
  EXPECT_EQ(jobs->at("install_archive_files").stop_flag, earlier->stop_flag());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(card / "Assets"));
  EXPECT_TRUE(events.empty());
}

TEST_F(ArchiveInstallTest, EmptyListAnswersTrueAtOnce) {
  auto reply = run(json::array());
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->dump(), "true");
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(state->job_table->read()->empty());
}

TEST_F(ArchiveInstallTest, BadRecordIsRefusedByTheReader) {
  json no_status = record("one.bin", 100);
  no_status.erase("status");
  const auto reader = install_archive_files_command().record_readers.at("files");
  // The reader returns nothing for a good list and a message for a bad one. The command must then
  // put that same message into its own error.
  EXPECT_EQ(reader(json::array({record("one.bin", 100)})), std::nullopt);
  const auto message = reader(json::array({no_status}));
  ASSERT_TRUE(message);
  EXPECT_NE(message->find("missing field `status`"), std::string::npos) << *message;

  auto reply = run(json::array({no_status}));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(), "invalid args `files` for command `install_archive_files`: " + *message);
}

}  // namespace
}  // namespace tessary

#else

// Built only without the library, so that the program reports a skip instead of silently having no
// such tests.
TEST(ArchiveInstall, NeedsTheLoopbackServerLibrary) {
  GTEST_SKIP() << "cpp-httplib (pkg-config cpp-httplib) is not linked into this test program";
}

#endif
