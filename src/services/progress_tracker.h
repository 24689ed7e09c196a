#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessary {

// What an operation is doing now: a key for the page's texts and its parameter.
struct ProgressMessage {
  std::string token;
  std::optional<std::string> param;
};

// The record of every "progress-event::..." event.
struct ProgressEvent {
  bool finished = false;
  float progress = 0.0f;
  std::optional<ProgressMessage> message;
  uint64_t complete_units = 0;
  uint64_t total_units = 0;
  std::optional<std::string> context;
};

nlohmann::ordered_json to_json(const ProgressMessage& message);
// "progress" is the shortest text that reads back as the same float; null when not finite.
nlohmann::ordered_json to_json(const ProgressEvent& event);

// Turns units of work into progress events for work whose total is unknown or
// may be exceeded: a stage that reaches its total is held one unit short and
// a fresh stage of 10 units takes the surplus, so the fraction keeps rising
// without reaching 1. Belongs to one task at a time. It sends nothing when
// dropped: the operation's reply tells the page that the work is done.
class ProgressTracker {
 public:
  using Callback = std::function<void(ProgressEvent)>;

  explicit ProgressTracker(Callback callback, std::optional<std::string> context = std::nullopt);
  ~ProgressTracker();
  ProgressTracker(ProgressTracker&& other) noexcept;
  ProgressTracker& operator=(ProgressTracker&&) = delete;
  ProgressTracker(const ProgressTracker&) = delete;
  ProgressTracker& operator=(const ProgressTracker&) = delete;

  // Opens a stage of `total` units; sends nothing.
  void push_stage(uint64_t total);
  // Adds units to the last stage and sends one event.
  void add_units(uint64_t units);
  // Replaces the message and sends one event.
  void set_message(std::string token, std::optional<std::string> param = std::nullopt);
  // Sends one event with the current state.
  void recompute_and_notify();

  // The event the tracker would send now.
  ProgressEvent snapshot() const;
  // Stages opened so far, including those already folded away.
  uint64_t stage_count() const { return closed_stages_ + 1; }

 private:
  struct Stage {
    uint64_t complete = 0;
    uint64_t total = 0;
  };

  void close_stage(Stage stage);
  void close_full_stages(uint64_t count);

  // Stages before the last never change again, so only their sums and their
  // share of the fraction are kept: a stage of 1 unit fed for hours would
  // otherwise grow the list by one stage per 9 units.
  uint64_t closed_complete_ = 0;
  uint64_t closed_total_ = 0;
  float closed_progress_ = 0.0f;
  uint64_t closed_stages_ = 0;
  Stage last_{0, 10};

  std::optional<ProgressMessage> message_;
  std::optional<std::string> context_;
  Callback callback_;
};

}  // namespace tessary
