/*
 * Gives session tests a temporary card with a Saves folder, a fake app and a record of what
 * sessions send. A test starts sessions with begin(), plays the page with page(), waits for a
 * number of events with wait_for() and closes with end_all(), whose result is complete because
 * every session has ended by then. The record is shared with the listeners, so it is touched only
 * under the mutex while sessions run.
 */
#pragma once

// A session on a fake application: the events it sends are recorded, the
// page's events are delivered as the bridge delivers them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_app.h"
#include "fakes/ftp_servers.h"
#include "fakes/temp_folder.h"
#include "features/save_sync_session/sync_session.h"

namespace tessary::save_sync_session {

using Json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;

// Json keeps the order of keys and compares it too, so an expected object must list its keys in
// the order in which they are sent.
struct SentEvent {
  std::string name;
  Json payload;
  bool operator==(const SentEvent&) const = default;
};
inline SentEvent log_line(const std::string& line) { return {kLogEvent, line}; }
// GoogleTest finds this by its name and prints events readably when a comparison fails.
inline void PrintTo(const SentEvent& event, std::ostream* out) { *out << event.name << " " << event.payload.dump(); }

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : folder("tessary-sync"), card(folder.path() / "card") {
    std::filesystem::create_directories(card / "Saves");
    // Listening starts before any session can begin, so the first "Connecting" line is not missed.
    for (const char* name : {kFoundSaveEvent, kPlatformListEvent, kMovedSaveEvent, kLogEvent}) {
      fake.app->listen(name, [this](const platform::Event& event) {
        std::lock_guard lock(mutex);
        sent.push_back({event.name, event.payload});
        changed.notify_all();
      });
    }
  }
  // Sessions hold a callback into this fixture, so they must be over before its members go. After
  // end_all() this runs a second time on ended sessions.
  ~SessionTest() override {
    page(kEndEvent);
    for (const auto& session : sessions) session->wait_until_ended();
  }

  // The card folder is read through the callback when the session asks for it, so a test can empty
  // card_root to act as if no card were open.
  std::shared_ptr<SyncSession> begin(const std::string& user = "root", const std::string& password = "secret",
                                     SessionSettings settings = {}) {
    auto session =
        SyncSession::begin(*fake.context, Login{"127.0.0.1", user, password}, [this] { return card_root; }, settings);
    sessions.push_back(session);
    return session;
  }

  // An event from the page, delivered where the bridge delivers it.
  void page(const std::string& name, const Json& payload = nullptr) {
    // Dumping and parsing turns the ordered JSON into the plain kind the message is built from.
    fake.app->handle_message("main", {{"kind", "emit"}, {"event", name}, {"payload", nlohmann::json::parse(payload.dump())}},
                             std::make_shared<platform::testing::RecordingReply>());
  }

  // Waits until `count` events have been sent; all of them.
  std::vector<SentEvent> wait_for(size_t count) {
    std::unique_lock lock(mutex);
    // After 20 seconds it returns what has arrived, so a missing event shows up as a failed
    // comparison and not as a hang.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return sent.size() >= count; });
    return sent;
  }
  // Ends every session and gives every event they sent.
  std::vector<SentEvent> end_all() {
    page(kEndEvent);
    for (const auto& session : sessions) session->wait_until_ended();
    std::lock_guard lock(mutex);
    return sent;
  }

  std::filesystem::path save_path(const std::string& relative) const { return card / "Saves" / relative; }

  platform::testing::FakeApp fake;
  testing::TempFolder folder;
  std::filesystem::path card;
  // Initialised from card, so it has to be declared after it.
  std::filesystem::path card_root = card;
  std::vector<std::shared_ptr<SyncSession>> sessions;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SentEvent> sent;
};

}  // namespace tessary::save_sync_session
