/*
 * Runs a save sync session on detached threads joined by three bounded queues. Listeners turn page
 * events into requests, one loop serves them in order with the client, and two more threads emit
 * its replies and log lines as page events. begin starts the log forwarder before it connects, and
 * the rest only after a successful login. The end event closes the request and reply queues; the
 * request loop then drains, drops the client and closes the log, which lets the forwarder finish.
 */
#include "features/save_sync_session/sync_session.h"

#include <fmt/format.h>

#include <thread>

#include "features/save_sync_session/sync_requests.h"
#include "services/app_context.h"
#include "support/log.h"

namespace tessary::save_sync_session {

namespace {

using mister_saves_sync::MisterSavesClient;

auto logger() { return log::target("tessary::save_sync_session"); }

}  // namespace

SyncSession::SyncSession(AppContext& app, CardRoot card_root, size_t queue_room)
    : app_(app), card_root_(std::move(card_root)), log_(queue_room), requests_(queue_room), replies_(queue_room) {}

std::shared_ptr<SyncSession> SyncSession::begin(AppContext& app, const Login& login, CardRoot card_root,
                                                SessionSettings settings) {
  // The constructor is private, so std::make_shared cannot be used. The session must be owned by a
  // shared_ptr before start, which calls shared_from_this.
  std::shared_ptr<SyncSession> session(new SyncSession(app, std::move(card_root), settings.queue_room));
  auto client = std::make_unique<MisterSavesClient>(login.host, login.user, login.password, settings.timeouts);
  // The forwarder runs from the start, so the attempt's lines never wait for room.
  session->start([session] { session->forward_log(); });
  session->connected_ = client->connect([&](std::string line) { session->log_.push(std::move(line)); });
  if (!session->connected_) {
    // Nothing will write to the log any more, and nothing is listened to.
    session->log_.close();
    return session;
  }
  session->start([session] { session->emit_replies(); });
  // A std::function must be copyable, hence the shared_ptr around the client. The lambda is
  // mutable so that it can move the pointer on: serve_requests then holds the only reference, and
  // its reset really destroys the client.
  session->start([session, client = std::shared_ptr<MisterSavesClient>(std::move(client))]() mutable {
    session->serve_requests(std::move(client));
  });
  session->listen();
  return session;
}

void SyncSession::start(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    // Counted before the thread exists, so wait_until_ended cannot see zero while a task is about
    // to start.
    ++running_tasks_;
  }
  // The thread is detached and holds the session through `self`, so the mutex and the condition
  // variable are still there when the task has ended.
  std::thread([self = shared_from_this(), task = std::move(task)] {
    task();
    std::lock_guard lock(self->tasks_mutex_);
    --self->running_tasks_;
    self->tasks_changed_.notify_all();
  }).detach();
}

void SyncSession::wait_until_ended() {
  std::unique_lock lock(tasks_mutex_);
  tasks_changed_.wait(lock, [this] { return running_tasks_ == 0; });
}

template <class Record>
std::optional<Record> SyncSession::read_payload(const platform::Event& event) {
  auto record = json::from_value<Record>(event.payload);
  if (record) return std::move(*record);
  logger()->error("{} dropped: its payload cannot be read: {}", event.name, record.error().message);
  return std::nullopt;
}

void SyncSession::listen() {
  std::weak_ptr<SyncSession> weak = weak_from_this();
  const auto on = [&](const char* event, std::function<void(SyncSession&, const platform::Event&)> handle) {
    // The listener holds only a weak pointer and so does not keep the session alive; an event that
    // comes after the session is gone does nothing.
    request_listeners_.push_back(app_.listen(event, [weak, handle](const platform::Event& delivered) {
      if (auto self = weak.lock()) handle(*self, delivered);
    }));
  };
  on(kFindSaveEvent, [](SyncSession& self, const platform::Event& event) {
    if (auto info = self.read_payload<PocketSaveInfo>(event)) self.queue_request(kFindSaveEvent, Find{*info});
  });
  // The event names only the destination, the request type both ends: a move to the Pocket is a
  // MiSTerToPocket copy.
  on(kMoveToPocketEvent, [](SyncSession& self, const platform::Event& event) {
    if (auto transfer = self.read_payload<Transfer>(event)) {
      self.queue_request(kMoveToPocketEvent, MiSTerToPocket{*transfer});
    }
  });
  on(kMoveToMisterEvent, [](SyncSession& self, const platform::Event& event) {
    if (auto transfer = self.read_payload<Transfer>(event)) {
      self.queue_request(kMoveToMisterEvent, PocketToMiSTer{*transfer});
    }
  });
  on(kHeartbeatEvent, [](SyncSession& self, const platform::Event&) {
    self.queue_request(kHeartbeatEvent, HeartBeat{});
  });
  on(kListPlatformsEvent, [](SyncSession& self, const platform::Event&) {
    self.queue_request(kListPlatformsEvent, ListPlatformsOnMiSTer{});
  });
  // This listener holds the session strongly, so it lives until the end event even if the caller
  // of begin lets go of its pointer.
  app_.once(kEndEvent, [self = shared_from_this()](const platform::Event&) { self->end(); });
}

void SyncSession::queue_request(const char* event, SaveSyncRequest request) {
  // Listeners run where events are delivered, often the main thread: they never wait.
  if (requests_.try_push(std::move(request)) != QueuePush::Full) return;
  const std::string line = fmt::format("Error: Too many requests are waiting; {} was dropped", event);
  // If the log queue has no room either, or is closed, the line goes to the application log
  // instead.
  if (log_.try_push(line) != QueuePush::Queued) logger()->error("{}", line);
}

void SyncSession::end() {
  // The listeners are removed before the queues close; a request that still slips in meets a
  // closed queue.
  for (const auto id : request_listeners_) app_.unlisten(id);
  // The loop still serves what is queued; replies from now on are not emitted.
  requests_.close();
  replies_.close_and_discard();
}

// Returns nothing when the reply was queued, otherwise the reason it was lost. It does not wait
// for room, so a slow emitter cannot hold up the request loop.
std::optional<std::string> SyncSession::deliver(SaveSyncReply reply) {
  switch (replies_.try_push(std::move(reply))) {
    case QueuePush::Queued: return std::nullopt;
    case QueuePush::Full: return "Too many replies are waiting; one was dropped";
    case QueuePush::Closed: break;
  }
  // serve_requests compares against this exact text, so the two must change together.
  return "channel closed";
}

void SyncSession::forward_log() {
  while (auto line = log_.pop()) (void)app_.emit(kLogEvent, *line);
}

void SyncSession::serve_requests(std::shared_ptr<MisterSavesClient> client) {
  SyncRequests work(
      *client, card_root_, [this](std::string line) { log_.push(std::move(line)); },
      [this](SaveSyncReply reply) -> std::optional<std::string> {
        // Must be read before the reply is moved into deliver.
        const bool found_save = std::holds_alternative<FoundSave>(reply);
        auto undelivered = deliver(std::move(reply));
        // Only a lost found-save is worth a line; a lost copy or listing shows by itself.
        if (undelivered && !found_save && *undelivered == "channel closed") return std::nullopt;
        return undelivered;
      });
  while (auto request = requests_.pop()) work.handle(*request);
  // The FTP connection goes with the client (no QUIT), then the log ends.
  client.reset();
  // Closed only after the last request, since the handlers write to the log until then.
  log_.close();
}

void SyncSession::emit_replies() {
  while (auto reply = replies_.pop()) {
    std::expected<void, std::string> emitted;
    // The payload is the content and not the wrapping struct: a platform list goes out as a bare
    // array of names.
    if (auto* found = std::get_if<FoundSave>(&*reply)) {
      fmt::print("Emitting save\n");
      emitted = app_.emit(kFoundSaveEvent, json::to_value(found->info));
    } else if (auto* list = std::get_if<PlatformList>(&*reply)) {
      emitted = app_.emit(kPlatformListEvent, json::to_value(list->names));
    } else {
      emitted = app_.emit(kMovedSaveEvent, json::to_value(std::get<MovedSave>(*reply).transfer));
    }
    // A failed emit loses this one reply; the loop goes on with the next.
    if (!emitted) logger()->error("A mister sync reply could not be emitted: {}", emitted.error());
  }
}

}  // namespace tessary::save_sync_session
