/*
 * Sends payloads to the page and blocks a caller until its question is settled.
 * request_confirmation opens a Question, listens for the answer, sends the question and waits; the
 * listener, decline_open_question or close wakes it. The page's mutex guards open_ and closed_,
 * while each Question guards its value with its own, so the wait does not hold up the other calls.
 */
#include "features/install_zip/payloads.h"

#include <condition_variable>

#include "services/app_context.h"

namespace tessary::install_zip {

namespace {

Error channel_closed() { return Error::message("channel closed"); }

}  // namespace

// A one-shot channel: one value, or an end without one.
class ZipInstallPage::Question {
 public:
  explicit Question(FromTSPayload declined) : declined_(std::move(declined)) {}

  void answer(FromTSPayload value) {
    std::lock_guard lock(mutex_);
    // The first outcome stands: an answer after a decline or an end is dropped.
    if (ended_) return;
    value_ = std::move(value);
    ended_ = true;
    done_.notify_all();
  }
  void decline() { answer(declined_); }
  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    done_.notify_all();
  }
  std::optional<FromTSPayload> wait() {
    std::unique_lock lock(mutex_);
    // ended_ is checked before sleeping, so an answer that came before the wait is not missed.
    done_.wait(lock, [this] { return ended_; });
    return value_;
  }

 private:
  const FromTSPayload declined_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<FromTSPayload> value_;
  bool ended_ = false;
};

const char* event_name(const ToTSPayload& payload) {
  // The numbers follow the order of types in ToTSPayload, so a type added or moved there needs a
  // change here.
  switch (payload.index()) {
    case 0: return kInstallZipEvent;
    case 1: return kReplaceConfirmRequest;
    case 2: return kInstallZipFinished;
    default: return kDownloadProgress;
  }
}

std::expected<void, Error> ZipInstallPage::send(const ToTSPayload& payload) {
  auto value = json::try_to_value(payload);
  if (!value) return std::unexpected(Error::message(value.error().what()));
  auto sent = app_.emit(event_name(payload), *value);
  if (!sent) return std::unexpected(Error::message(sent.error()));
  return {};
}

std::expected<FromTSPayload, Error> ZipInstallPage::request_confirmation(const ToTSPayload& question) {
  const char* answer_event = nullptr;
  // A decline carries the type that fits the question, so the caller's variant test passes and it
  // finds allow false.
  FromTSPayload declined{InstallConfirmation{}};
  if (std::holds_alternative<InstallZipEvent>(question)) {
    answer_event = kInstallConfirmation;
  } else if (std::holds_alternative<ReplaceConfirmEvent>(question)) {
    answer_event = kReplaceConfirmResponse;
    declined = ReplaceConfirmation{};
  } else {
    return std::unexpected(Error::message("not a question"));
  }

  auto open = std::make_shared<Question>(std::move(declined));
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(channel_closed());
    open_ = open;
  }
  const auto forget = [&] {
    std::lock_guard lock(mutex_);
    if (open_ == open) open_.reset();
  };

  // Registered before the question goes out, so that an answer given at once is not missed.
  const auto listener = app_.once(answer_event, [open](const platform::Event& event) {
    auto answer = json::from_value<FromTSPayload>(event.payload);
    if (answer) {
      open->answer(std::move(*answer));
    } else {
      // An unreadable answer ends the wait without a value instead of leaving the caller blocked.
      open->end();
    }
  });
  if (auto sent = send(question); !sent) {
    app_.unlisten(listener);
    forget();
    return std::unexpected(sent.error());
  }
  auto answer = open->wait();
  app_.unlisten(listener);
  forget();
  if (!answer) return std::unexpected(channel_closed());
  return std::move(*answer);
}

void ZipInstallPage::decline_open_question() {
  std::lock_guard lock(mutex_);
  if (open_) open_->decline();
}

void ZipInstallPage::close() {
  std::lock_guard lock(mutex_);
  // request_confirmation tests this and sets open_ under the same lock, so a question is either
  // refused there or ended here.
  closed_ = true;
  if (open_) open_->end();
}

}  // namespace tessary::install_zip
