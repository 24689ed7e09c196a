/*
 * Turns counted units of work into one overall fraction plus running totals, and hands them to a
 * callback as events that can be written as JSON. Only the last stage is open; earlier ones
 * survive as sums and a folded fraction. Adding units may close several stages, but a single event
 * follows, built from the state after all of them.
 */
#include "services/progress_tracker.h"

#include <charconv>
#include <cmath>

namespace tessary {

namespace {

constexpr uint64_t kFreshStageUnits = 10;

// One stage's share of what the stages before it left: one 32-bit
// multiplication, then one 32-bit addition.
float fold_stage(float progress, uint64_t complete, uint64_t total) {
  // With 0.5 already reached and 5 of 10 units done, the share is 0.5 * 0.5 = 0.25 and the result
  // 0.75.
  const float ratio = static_cast<float>(complete) / static_cast<float>(total);
  const float share = ratio * (1.0f - progress);
  return share + progress;
}

// The float's shortest round-trip text, carried as a double whose own
// shortest text is that same text.
nlohmann::ordered_json progress_json(float progress) {
  // JSON has no number for NaN or infinity.
  if (!std::isfinite(progress)) return nullptr;
  // Widening 0.1f directly would print as 0.10000000149011612; going through the text "0.1" avoids
  // that.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, progress);
  double value = 0.0;
  std::from_chars(text, written.ptr, value);
  return value;
}

}  // namespace

nlohmann::ordered_json to_json(const ProgressMessage& message) {
  nlohmann::ordered_json json;
  json["token"] = message.token;
  // An absent value becomes null, so the key is present either way.
  json["param"] = message.param ? nlohmann::ordered_json(*message.param) : nlohmann::ordered_json(nullptr);
  return json;
}

nlohmann::ordered_json to_json(const ProgressEvent& event) {
  nlohmann::ordered_json json;
  json["finished"] = event.finished;
  json["progress"] = progress_json(event.progress);
  json["message"] = event.message ? to_json(*event.message) : nlohmann::ordered_json(nullptr);
  json["complete_units"] = event.complete_units;
  json["total_units"] = event.total_units;
  json["context"] = event.context ? nlohmann::ordered_json(*event.context) : nlohmann::ordered_json(nullptr);
  return json;
}

ProgressTracker::ProgressTracker(Callback callback, std::optional<std::string> context)
    : context_(std::move(context)), callback_(std::move(callback)) {}

ProgressTracker::ProgressTracker(ProgressTracker&& other) noexcept
    : closed_complete_(other.closed_complete_),
      closed_total_(other.closed_total_),
      closed_progress_(other.closed_progress_),
      closed_stages_(other.closed_stages_),
      last_(other.last_),
      message_(std::move(other.message_)),
      context_(std::move(other.context_)),
      callback_(std::move(other.callback_)) {
  // A moved-from std::function has an unspecified state; clearing it ensures that the source sends
  // nothing more.
  other.callback_ = nullptr;
}

ProgressTracker::~ProgressTracker() = default;

void ProgressTracker::push_stage(uint64_t total) {
  // The open stage is closed as it stands, finished or not: on a new tracker its 0 of 10 stays in
  // the totals, so pushing 5 gives 15 total units.
  close_stage(last_);
  last_ = {0, total};
}

void ProgressTracker::add_units(uint64_t units) {
  // At 7 of 10, adding 25 carries 32: the stage closes at 9 of 10 and leaves 23, two fresh stages
  // take 18, and the last one holds 5. The totals are then 32 of 40.
  uint64_t carried = units + last_.complete;
  if (carried >= last_.total) {
    const uint64_t held = last_.total - 1;
    close_stage({held, last_.total});
    carried -= held;
    last_ = {0, kFreshStageUnits};
    if (carried >= kFreshStageUnits) {
      // Each fresh stage is held at 9 of 10 until fewer than 10 units remain.
      const uint64_t full = (carried - kFreshStageUnits) / (kFreshStageUnits - 1) + 1;
      close_full_stages(full);
      carried -= full * (kFreshStageUnits - 1);
    }
  }
  last_.complete = carried;
  recompute_and_notify();
}

void ProgressTracker::set_message(std::string token, std::optional<std::string> param) {
  message_ = ProgressMessage{std::move(token), std::move(param)};
  recompute_and_notify();
}

void ProgressTracker::recompute_and_notify() {
  // Runs on the caller's thread before the call returns; without a callback the state still
  // advances.
  if (callback_) callback_(snapshot());
}

ProgressEvent ProgressTracker::snapshot() const {
  ProgressEvent event;
  event.progress = fold_stage(closed_progress_, last_.complete, last_.total);
  event.message = message_;
  event.complete_units = closed_complete_ + last_.complete;
  event.total_units = closed_total_ + last_.total;
  event.context = context_;
  return event;
}

void ProgressTracker::close_stage(Stage stage) {
  closed_complete_ += stage.complete;
  closed_total_ += stage.total;
  closed_progress_ = fold_stage(closed_progress_, stage.complete, stage.total);
  ++closed_stages_;
}

void ProgressTracker::close_full_stages(uint64_t count) {
  const uint64_t held = kFreshStageUnits - 1;
  // Folding the same stage again and again soon reaches a fixed point (or
  // NaN); from there on only the counts change.
  while (count > 0) {
    const float before = closed_progress_;
    close_stage({held, kFreshStageUnits});
    --count;
    if (closed_progress_ == before || std::isnan(closed_progress_)) break;
  }
  // Adds the stages the loop skipped in one step, so a huge count costs few passes; nothing is
  // added if the loop ran to its end.
  closed_complete_ += count * held;
  closed_total_ += count * kFreshStageUnits;
  closed_stages_ += count;
}

}  // namespace tessary
