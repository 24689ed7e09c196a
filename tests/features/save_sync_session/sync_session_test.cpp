/*
 * Drives a save-sync session from the page's events through FTP to the answers and log lines. Two
 * tests use a vsftpd server; the others script the server's replies, to make requests fail or to
 * hold one back. The session works through its queue while the test goes on, so a test usually
 * sends its events, waits for a known number of answers, ends the session and only then compares
 * the record.
 */
#include "features/save_sync_session/sync_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "features/save_sync_session/session_fixture.h"
#include "support/digest.h"

namespace tessary::save_sync_session {
namespace {

using testing::ScriptedFtpServer;
using Answer = ScriptedFtpServer::Answer;

const SentEvent kConnecting = log_line("Connecting to 127.0.0.1:21...");
const SentEvent kConnected = log_line("Connected!");

// Splits the record, keeping the order: log lines if `logs` is true, answers to the page if it is
// false.
std::vector<SentEvent> only(const std::vector<SentEvent>& events, bool logs) {
  std::vector<SentEvent> kept;
  for (const auto& event : events) {
    if ((event.name == kLogEvent) == logs) kept.push_back(event);
  }
  return kept;
}

Json transfer(const std::string& to, const std::string& from) { return Json{{"to", to}, {"from", from}}; }

// A fake MiSTer with one save, GBA/Game.srm.
void serve_one_save(ScriptedFtpServer& server) {
  // The listings give full paths. SNES appears as a platform but has no listing of its own.
  server.list({{"/media/fat/saves", {"/media/fat/saves/GBA", "/media/fat/saves/SNES"}},
               {"/media/fat/saves/GBA", {"/media/fat/saves/GBA/Game.srm"}}});
  // MDTM gives UTC as YYYYMMDDhhmmss: 2024-01-02 03:04:05, which is 1704164645 seconds since 1970.
  server.on("MDTM", "213 20240102030405");
  server.on("RETR", [](ScriptedFtpServer&, const std::string&) {
    return Answer{"150 Opening", "mister bytes", false, "226 Done"};
  });
  // The uploaded bytes can be read back from server.stored().
  server.on("STOR", [](ScriptedFtpServer&, const std::string&) {
    return Answer{"150 Ok to send data", std::nullopt, true, "226 Transfer complete"};
  });
}

using SyncSessionOnVsftpdTest = testing::WithVsftpd<SessionTest>;

TEST_F(SyncSessionOnVsftpdTest, FindsComparesAndCopiesSavesBothWays) {
  server->add("GBA/Game.srm", "mister bytes", 1'704'164'645);
  // The file makes the SNES folder exist, so that it is listed as a platform and can take the
  // upload below.
  server->add("SNES/.keep", "");
  testing::write_file(save_path("gba/Game.sav"), "pocket bytes");
  testing::write_file(save_path("gba/Other.sav"), "other save");
  auto session = begin("anonymous", "any");
  ASSERT_TRUE(session->connected());

  page(kListPlatformsEvent);
  // The pocket's Game.sav is found as Game.srm, so the extension does not have to match. SNES
  // comes first in the list but has no such save, so the search goes on to GBA.
  const Json info = {{"file", "Game.sav"}, {"platforms", {"SNES", "GBA"}}};
  page(kFindSaveEvent, info);
  const Json missing = {{"file", "Missing.sav"}, {"platforms", {"GBA", "SNES"}}};
  page(kFindSaveEvent, missing);
  const Json up = transfer("/media/fat/saves/SNES/Other.sav", save_path("gba/Other.sav").string());
  page(kMoveToMisterEvent, up);
  const Json down = transfer(save_path("gba/Game.sav").string(), "/media/fat/saves/GBA/Game.srm");
  page(kMoveToPocketEvent, down);
  page(kHeartbeatEvent);
  // Two connection lines, five answers and two copy lines; the heartbeat sends nothing.
  wait_for(9);
  const auto events = end_all();

  auto replies = only(events, false);
  ASSERT_EQ(replies.size(), 5u);
  ASSERT_EQ(replies[0].name, kPlatformListEvent);
  auto names = replies[0].payload.get<std::vector<std::string>>();
  // The server's listing order is not part of what is tested.
  std::ranges::sort(names);
  EXPECT_EQ(names, (Lines{"GBA", "SNES"}));
  // The answer repeats the request under pocket_save, which tells the page what it belongs to. The
  // file time of 1704164645 seconds is sent in milliseconds, as 1704164645000.
  EXPECT_EQ(replies[1], (SentEvent{kFoundSaveEvent, Json{{"path", "/media/fat/saves/GBA/Game.srm"},
                                                         {"timestamp", 1'704'164'645'000u},
                                                         {"pocket_save", info},
                                                         {"crc32", digest::crc32("mister bytes")}}}));
  // A save that isn't there is no error: it is answered too, with nulls.
  EXPECT_EQ(replies[2], (SentEvent{kFoundSaveEvent, Json{{"path", nullptr},
                                                         {"timestamp", nullptr},
                                                         {"pocket_save", missing},
                                                         {"crc32", nullptr}}}));
  // A finished copy is answered with the payload of its request.
  EXPECT_EQ(replies[3], (SentEvent{kMovedSaveEvent, up}));
  EXPECT_EQ(replies[4], (SentEvent{kMovedSaveEvent, down}));

  EXPECT_EQ(only(events, true),
            (std::vector<SentEvent>{kConnecting, kConnected,
                                    log_line("Copied " + save_path("gba/Other.sav").string() +
                                        " Pocket -> /media/fat/saves/SNES/Other.sav MiSTer"),
                                    log_line("Copied /media/fat/saves/GBA/Game.srm MiSTer -> " +
                                        save_path("gba/Game.sav").string() + " Pocket")}));
  EXPECT_EQ(server->content("SNES/Other.sav"), "other save");
  // The whole folder is compared, so a temporary file left behind by the download would show.
  EXPECT_EQ(testing::snapshot_of(card / "Saves"),
            (std::map<std::string, std::string>{
                {"gba", "<dir>"}, {"gba/Game.sav", "mister bytes"}, {"gba/Other.sav", "other save"}}));
}

TEST_F(SyncSessionOnVsftpdTest, TwoSessionsBothAnswerAndOneEndEndsBoth) {
  server->add("GBA/Game.srm", "mister bytes");
  ASSERT_TRUE(begin("anonymous", "any")->connected());
  ASSERT_TRUE(begin("anonymous", "any")->connected());
  page(kListPlatformsEvent);
  // Two connection lines and one answer from each of the two sessions.
  wait_for(6);
  const auto events = end_all();
  // In braces a single string becomes a one-element array, so the payload is ["GBA"].
  EXPECT_EQ(only(events, false),
            (std::vector<SentEvent>{{kPlatformListEvent, Json{"GBA"}}, {kPlatformListEvent, Json{"GBA"}}}));
  // With both sessions ended, the event reaches nobody and the count stays as it was.
  page(kListPlatformsEvent);
  std::lock_guard lock(mutex);
  EXPECT_EQ(sent.size(), events.size());
}

TEST_F(SessionTest, AFailedLoginLogsWhyAndListensToNothing) {
  ScriptedFtpServer server;
  server.on("PASS", "530 Login incorrect.");
  auto session = begin("root", "wrong");
  EXPECT_FALSE(session->connected());
  // The session ends by itself: nothing of it is left listening.
  session->wait_until_ended();
  // Had the session still been listening, these would have added an error line here or a command
  // on the server.
  page(kListPlatformsEvent);
  page(kHeartbeatEvent);
  std::lock_guard lock(mutex);
  EXPECT_EQ(sent, (std::vector<SentEvent>{kConnecting, log_line("Error: Invalid response: [530] Login incorrect.")}));
  EXPECT_EQ(server.received(), (Lines{"USER root", "PASS wrong"}));
}

TEST_F(SessionTest, AFailedRequestLogsOneErrorAnswersNothingAndTheSessionGoesOn) {
  ScriptedFtpServer server;
  serve_one_save(server);
  testing::write_file(save_path("gba/Game.sav"), "pocket bytes");
  testing::write_file(card / "Assets/gba/Game.sav", "not a save");
  testing::TempFolder outside("tessary-outside");
  // A path through this link looks as if it lay in Saves but ends outside the card.
  std::filesystem::create_symlink(outside.path(), card / "Saves/out");
  const std::string game = save_path("gba/Game.sav").string();
  const std::string mister = "/media/fat/saves/GBA/Game.srm";

  struct Case {
    const char* event;
    Json payload;
    std::string error;
  };
  // Each request fails on its own ground, and the error says which. The path with dots shows how
  // strict the check is: from Saves/gba/Game.sav three steps up lead to the card folder, so it
  // ends at Assets/gba/Game.sav inside the card, yet it is refused as leaving the card. The same
  // file named directly is refused only for not being in Saves.
  const std::vector<Case> cases = {
      {kMoveToMisterEvent, transfer(mister, save_path("gba/Missing.sav").string()),
       "No such file or directory (os error 2)"},
      {kMoveToMisterEvent, transfer(mister, (card / "Assets/gba/Game.sav").string()),
       "Path \"" + (card / "Assets/gba/Game.sav").string() + "\" is not in the card's Saves folder"},
      {kMoveToMisterEvent, transfer(mister, "/etc/hostname"), "Path \"/etc/hostname\" leaves the card folder"},
      {kMoveToMisterEvent, transfer(mister, game + "/../../../Assets/gba/Game.sav"),
       "Path \"" + game + "/../../../Assets/gba/Game.sav\" leaves the card folder"},
      {kMoveToMisterEvent, transfer(mister, "gba/Game.sav"), "Path \"gba/Game.sav\" is not absolute"},
      {kMoveToMisterEvent, transfer("/etc/cron.d/job", game), "Not a MiSTer save path: \"/etc/cron.d/job\""},
      {kMoveToPocketEvent, transfer(save_path("nes/Game.sav").string(), mister),
       "No such file or directory (os error 2)"},
      {kMoveToPocketEvent, transfer(save_path("out/Game.sav").string(), mister),
       "Path \"" + save_path("out/Game.sav").string() + "\" leaves the card folder"},
      {kMoveToPocketEvent, transfer(game, "/media/fat/saves/../../../etc/shadow"),
       "Not a MiSTer save path: \"/media/fat/saves/../../../etc/shadow\""},
  };
  auto session = begin();
  ASSERT_TRUE(session->connected());
  // None of these is waited for. They queue up and are served in the order sent, which is what
  // lets the error lines be compared as a list.
  for (const auto& c : cases) page(c.event, c.payload);
  // From here the lookup of the file time fails, so the find request ends in the server's own
  // reply. The platform list after it proves that the session still serves.
  server.on("MDTM", "550 Could not get file modification time.");
  page(kFindSaveEvent, {{"file", "Game.sav"}, {"platforms", {"GBA"}}});
  page(kListPlatformsEvent);
  // Two connection lines, one error for each of the nine cases, the failed find and the platform
  // list: 13 events.
  wait_for(2 + cases.size() + 2);
  const auto events = end_all();

  std::vector<SentEvent> logs = {kConnecting, kConnected};
  for (const auto& c : cases) logs.push_back(log_line("Error: " + c.error));
  logs.push_back(log_line("Error: Invalid response: [550] Could not get file modification time."));
  EXPECT_EQ(only(events, true), logs);
  EXPECT_EQ(only(events, false), (std::vector<SentEvent>{{kPlatformListEvent, Json{"GBA", "SNES"}}}));
  // Only the copy into a missing folder downloaded anything; nothing was stored.
  const auto received = server.received();
  // The two copies with a bad path are refused before the server is asked for the file. The one
  // into the missing nes folder gets as far as the download, and the folder is not created for it.
  EXPECT_EQ(std::ranges::count(received, "RETR Game.srm"), 1);
  EXPECT_EQ(std::ranges::count_if(received, [](const std::string& line) { return line.starts_with("STOR"); }), 0);
  EXPECT_FALSE(std::filesystem::exists(save_path("nes")));
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  EXPECT_EQ(testing::read_file(save_path("gba/Game.sav")), "pocket bytes");
}

TEST_F(SessionTest, CopiesNeedAnOpenCard) {
  ScriptedFtpServer server;
  serve_one_save(server);
  // The session can still connect without a card; only the copy needs one.
  card_root.clear();
  ASSERT_TRUE(begin()->connected());
  page(kMoveToPocketEvent, transfer(save_path("gba/Game.sav").string(), "/media/fat/saves/GBA/Game.srm"));
  EXPECT_EQ(only(end_all(), true), (std::vector<SentEvent>{kConnecting, kConnected, log_line("Error: No card folder is open")}));
  EXPECT_FALSE(std::filesystem::exists(save_path("gba")));
}

TEST_F(SessionTest, RequestPayloadsAreRecordsThatIgnoreOtherKeys) {
  ScriptedFtpServer server;
  serve_one_save(server);
  ASSERT_TRUE(begin()->connected());
  const Json info = {{"file", "Game.sav"}, {"platforms", {"GBA"}}};
  // This and the next four payloads lack a key or have the wrong shape. They are dropped without
  // an answer and without a log line.
  page(kFindSaveEvent, {{"file", "Game.sav"}});
  page(kFindSaveEvent, "Game.sav");
  page(kFindSaveEvent, {{"file", "Game.sav"}, {"platforms", "GBA"}});
  page(kMoveToMisterEvent, {{"to", "/media/fat/saves/GBA/Game.srm"}});
  page(kMoveToPocketEvent, nullptr);
  // The extra key is accepted but not sent back: pocket_save in the answer holds just file and
  // platforms.
  page(kFindSaveEvent, {{"file", "Game.sav"}, {"platforms", {"GBA"}}, {"requestId", 7}});
  // An array works as well, with the fields in order: first the file, then the platforms.
  page(kFindSaveEvent, {"Game.sav", {"GBA"}});
  wait_for(4);
  const auto events = end_all();

  const SentEvent found{kFoundSaveEvent, Json{{"path", "/media/fat/saves/GBA/Game.srm"},
                                              {"timestamp", 1'704'164'645'000u},
                                              {"pocket_save", info},
                                              {"crc32", digest::crc32("mister bytes")}}};
  EXPECT_EQ(only(events, false), (std::vector<SentEvent>{found, found}));
  EXPECT_EQ(only(events, true), (std::vector<SentEvent>{kConnecting, kConnected}));
}

// Polls until the server has received `line` at least `count` times. It gives up after 2000 tries
// of 5 ms, about 10 seconds, without reporting it, so callers have to check the outcome
// themselves.
void server_received(const ScriptedFtpServer& server, const std::string& line, long count) {
  for (int attempt = 0; attempt < 2000 && std::ranges::count(server.received(), line) < count; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A fake MiSTer whose first NOOP waits until the test lets it answer.
class HeldHeartbeat {
 public:
  explicit HeldHeartbeat(ScriptedFtpServer& server) {
    server.on("NOOP", [this](ScriptedFtpServer&, const std::string&) {
      std::unique_lock lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      // released_ is never reset, so once released, later NOOPs are answered at once.
      changed_.wait(lock, [this] { return released_; });
      return Answer{"200 NOOP ok"};
    });
  }
  // If a test stops early at a failed assertion, this frees the handler, which would otherwise
  // wait for ever.
  ~HeldHeartbeat() { release(); }

  void wait_until_reached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return reached_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

TEST_F(SessionTest, AfterTheEndQueuedRequestsAreServedButNothingIsAnswered) {
  ScriptedFtpServer server;
  serve_one_save(server);
  HeldHeartbeat held(server);
  testing::write_file(save_path("gba/Game.sav"), "pocket bytes");
  ASSERT_TRUE(begin()->connected());
  page(kHeartbeatEvent);
  // From here the session is stuck in the heartbeat, so what follows stays in its queue.
  held.wait_until_reached();
  // Queued before the end, so it is still carried out; the platform request after the end is never
  // taken.
  page(kMoveToMisterEvent, transfer("/media/fat/saves/GBA/Game.srm", save_path("gba/Game.sav").string()));
  page(kEndEvent);
  page(kListPlatformsEvent);
  held.release();
  const auto events = end_all();

  // The copy is logged, but the event that would tell the page about it is missing.
  EXPECT_EQ(events, (std::vector<SentEvent>{kConnecting, kConnected,
                                            log_line("Copied " + save_path("gba/Game.sav").string() +
                                                " Pocket -> /media/fat/saves/GBA/Game.srm MiSTer")}));
  EXPECT_EQ(server.stored(), "pocket bytes");
  EXPECT_EQ(std::ranges::count(server.received(), "NLST /media/fat/saves"), 0);
}

TEST_F(SessionTest, AFullRequestQueueDropsWithAnErrorLineAndKeepsServing) {
  ScriptedFtpServer server;
  serve_one_save(server);
  HeldHeartbeat held(server);
  // The 1 is the number of requests that may wait. The one being served does not count.
  ASSERT_TRUE(begin("root", "secret", {mister_saves_sync::FtpTimeouts{}, 1})->connected());
  wait_for(2);
  page(kHeartbeatEvent);
  held.wait_until_reached();
  // The first heartbeat is already in service, so this one takes the only place and the platform
  // request after it is dropped.
  page(kHeartbeatEvent);
  page(kListPlatformsEvent);
  // The third event is the line about the dropped request. Releasing only after it makes sure the
  // queue was still full when that request came.
  wait_for(3);
  held.release();
  // Once the held-back heartbeat is taken, there is room again.
  server_received(server, "NOOP", 2);
  page(kListPlatformsEvent);
  // The fourth event is the answer to the second platform request; the dropped one is not made up
  // for.
  wait_for(4);
  const auto events = end_all();

  EXPECT_EQ(only(events, true),
            (std::vector<SentEvent>{kConnecting, kConnected,
                                    log_line("Error: Too many requests are waiting; mister-save-sync-list-platforms "
                                        "was dropped")}));
  EXPECT_EQ(only(events, false), (std::vector<SentEvent>{{kPlatformListEvent, Json{"GBA", "SNES"}}}));
  EXPECT_EQ(std::ranges::count(server.received(), "NOOP"), 2);
}

TEST_F(SessionTest, ADroppedConnectionFailsEveryLaterRequest) {
  auto server = std::make_unique<ScriptedFtpServer>();
  serve_one_save(*server);
  ASSERT_TRUE(begin()->connected());
  // Destroying the server cuts the connection while the session believes it is still open.
  server.reset();
  page(kHeartbeatEvent);
  page(kListPlatformsEvent);
  const auto logs = only(end_all(), true);
  // Two connection lines and one error for each request. Even the heartbeat, which is silent when
  // it succeeds, logs its failure.
  ASSERT_EQ(logs.size(), 4u);
  const std::string line = logs[2].payload.get<std::string>();
  EXPECT_TRUE(line.starts_with("Error: Connection error: ")) << line;
  // The session does not connect again: the later request fails with the very same text.
  EXPECT_EQ(logs[3], logs[2]);
}

}  // namespace
}  // namespace tessary::save_sync_session
