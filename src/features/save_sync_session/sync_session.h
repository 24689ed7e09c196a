#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "features/mister_saves_sync/mister_saves_client.h"
#include "features/save_sync_session/card_saves.h"
#include "features/save_sync_session/sync_records.h"
#include "platform/event_bus.h"
#include "support/bounded_queue.h"

namespace tessary {
class AppContext;
}

namespace tessary::save_sync_session {

struct Login {
  std::string host;
  std::string user;
  std::string password;
};

struct SessionSettings {
  mister_saves_sync::FtpTimeouts timeouts;
  size_t queue_room = 100;  // of each of the log, request and reply queues
};

// One synchronisation session with a MiSTer, driven by the page's events
// until "mister-save-sync-end". Its threads: the log forwarder, the request
// loop (the only user of the FTP client) and the reply emitter. A session
// whose login failed forwards its log lines and ends: it listens to nothing.
class SyncSession : public std::enable_shared_from_this<SyncSession> {
 public:
  // Connects and logs in; when that succeeds, the request listeners and the
  // end listener are in place when this returns.
  static std::shared_ptr<SyncSession> begin(AppContext& app, const Login& login, CardRoot card_root,
                                            SessionSettings settings = {});

  bool connected() const { return connected_; }
  // Returns once every thread of the session has ended.
  void wait_until_ended();

 private:
  SyncSession(AppContext& app, CardRoot card_root, size_t queue_room);

  void listen();
  void end();
  void queue_request(const char* event, SaveSyncRequest request);
  // A request's payload, or none (with an entry in the application log).
  template <class Record>
  std::optional<Record> read_payload(const platform::Event& event);
  std::optional<std::string> deliver(SaveSyncReply reply);

  void start(std::function<void()> task);
  void forward_log();
  void serve_requests(std::shared_ptr<mister_saves_sync::MisterSavesClient> client);
  void emit_replies();

  AppContext& app_;
  CardRoot card_root_;
  bool connected_ = false;
  BoundedQueue<std::string> log_;
  BoundedQueue<SaveSyncRequest> requests_;
  BoundedQueue<SaveSyncReply> replies_;
  std::vector<platform::EventId> request_listeners_;

  std::mutex tasks_mutex_;
  std::condition_variable tasks_changed_;
  int running_tasks_ = 0;
};

}  // namespace tessary::save_sync_session
