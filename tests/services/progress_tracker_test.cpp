/*
 * Checks the numbers and the JSON that ProgressTracker sends to its callback. A tracker starts
 * with one stage of 10 units, push_stage adds another, and add_units fills the newest; a stage
 * that would fill up keeps back all but its last unit and passes the surplus to a fresh stage of
 * 10. Each stage contributes its ratio of what the stages before it left open. Recorder collects
 * the events, and ListTracker repeats the arithmetic on a plain list for an exact comparison.
 */
#include "services/progress_tracker.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tessary {
namespace {

// Every event the tracker sent, in order.
struct Recorder {
  std::vector<ProgressEvent> events;
  ProgressTracker::Callback callback() {
    // The lambda points at this recorder, so the recorder has to outlive the tracker and stay
    // where it is; the tests declare it first.
    return [this](ProgressEvent event) { events.push_back(std::move(event)); };
  }
};

std::string progress_text(const ProgressEvent& event) { return to_json(event)["progress"].dump(); }

// The tracker's arithmetic with every stage kept, to check that folding
// finished stages away changes no number.
class ListTracker {
 public:
  void push_stage(uint64_t total) { stages_.push_back({0, total}); }
  void add_units(uint64_t units) {
    uint64_t carried = units + stages_.back().first;
    // A stage of 4 given its fourth unit holds 3, and the last one goes to a new stage of 10.
    // Added stages take 9 each, so the loop ends. Totals must be at least 1 here: a 0 would wrap
    // in the subtraction.
    while (carried >= stages_.back().second) {
      const uint64_t held = stages_.back().second - 1;
      stages_.back().first = held;
      stages_.push_back({0, 10});
      carried -= held;
    }
    stages_.back().first = carried;
  }
  ProgressEvent snapshot() const {
    ProgressEvent event;
    float progress = 0.0f;
    for (const auto& [complete, total] : stages_) {
      // Each step is rounded to float in this order; regrouping the sum could change the last bit
      // and break the exact comparison.
      const float ratio = static_cast<float>(complete) / static_cast<float>(total);
      const float share = ratio * (1.0f - progress);
      progress = share + progress;
      event.complete_units += complete;
      event.total_units += total;
    }
    event.progress = progress;
    return event;
  }
  size_t stage_count() const { return stages_.size(); }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> stages_{{0, 10}};
};

struct Expected {
  uint64_t complete_units;
  uint64_t total_units;
  const char* progress;
};

struct CountsCase {
  // Becomes part of the test name, so it may hold letters, digits and underscores.
  const char* name;
  std::vector<uint64_t> pushed;
  std::vector<uint64_t> additions;
  std::vector<Expected> events;
  uint64_t stages;
};

class ProgressCounts : public ::testing::TestWithParam<CountsCase> {};

TEST_P(ProgressCounts, EventsCarryTheCountsAndFraction) {
  const CountsCase& c = GetParam();
  Recorder recorder;
  {
    ProgressTracker tracker(recorder.callback());
    for (uint64_t total : c.pushed) tracker.push_stage(total);
    // Pushing a stage sends nothing; each add_units call sends one event, however many stages it
    // runs through.
    EXPECT_TRUE(recorder.events.empty());
    for (uint64_t units : c.additions) tracker.add_units(units);
    EXPECT_EQ(tracker.stage_count(), c.stages);
  }
  ASSERT_EQ(recorder.events.size(), c.events.size());
  for (size_t i = 0; i < c.events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(recorder.events[i].finished);
    EXPECT_EQ(recorder.events[i].complete_units, c.events[i].complete_units);
    EXPECT_EQ(recorder.events[i].total_units, c.events[i].total_units);
    EXPECT_EQ(progress_text(recorder.events[i]), c.events[i].progress);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ProgressCounts,
    ::testing::Values(
        CountsCase{"PushedFourThenOnes", {4}, {1, 1, 1, 1}, {{1, 14, "0.25"}, {2, 14, "0.5"}, {3, 14, "0.75"}, {4, 24, "0.775"}}, 3},
        CountsCase{"PushedOneThenOne", {1}, {1}, {{1, 21, "0.1"}}, 3},
        CountsCase{"FirstStageOnly", {}, {3, 8}, {{3, 10, "0.3"}, {11, 20, "0.91999996"}}, 2},
        CountsCase{"FarBeyondTheTotal", {1}, {65'536}, {{65'536, 72'831, "1.0"}}, 7'284},
        CountsCase{"TeraUnitsAtOnce", {1}, {1'000'000'000'000}, {{1'000'000'000'000, 1'111'111'111'131, "1.0"}}, 111'111'111'114}),
    [](const auto& info) { return info.param.name; });

TEST(ProgressTracker, FoldingStagesAwayKeepsEveryNumberOfTheFullList) {
  Recorder recorder;
  ProgressTracker tracker(recorder.callback());
  ListTracker reference;
  // Stages of 1 hold nothing and pass each unit on, and new stages are pushed while the one before
  // is partly filled, so both situations mix.
  const std::vector<std::pair<uint64_t, std::vector<uint64_t>>> steps = {
      {3, {1, 1, 5, 2}}, {1, {1, 1, 1, 17, 0, 9, 10}}, {250, {100, 149, 1, 1}}, {1, {4096, 7, 65'536, 3}}, {7, {2, 2, 2}},
  };
  for (const auto& [total, additions] : steps) {
    tracker.push_stage(total);
    reference.push_stage(total);
    for (uint64_t units : additions) {
      tracker.add_units(units);
      reference.add_units(units);
      const ProgressEvent expected = reference.snapshot();
      const ProgressEvent& got = recorder.events.back();
      ASSERT_EQ(got.complete_units, expected.complete_units);
      ASSERT_EQ(got.total_units, expected.total_units);
      // Compared as bits, so a difference in the last place shows in the printed values.
      ASSERT_EQ(std::bit_cast<uint32_t>(got.progress), std::bit_cast<uint32_t>(expected.progress));
      ASSERT_EQ(tracker.stage_count(), reference.stage_count());
    }
  }
}

TEST(ProgressTracker, MessageAndContextAppearInTheRecord) {
  Recorder recorder;
  {
    ProgressTracker tracker(recorder.callback(), "agg23.GameAndWatch");
    tracker.push_stage(4);
    tracker.add_units(1);
    // Each set_message call sends an event by itself with the counts unchanged, hence three events
    // in all.
    tracker.set_message("file", "Assets/gb/common/a.gb");
    tracker.set_message("core_file");
  }
  ASSERT_EQ(recorder.events.size(), 3u);
  // Compared as text, so the order of the keys counts too.
  EXPECT_EQ(to_json(recorder.events[0]).dump(),
            R"({"finished":false,"progress":0.25,"message":null,"complete_units":1,"total_units":14,)"
            R"("context":"agg23.GameAndWatch"})");
  EXPECT_EQ(to_json(recorder.events[1]).dump(),
            R"({"finished":false,"progress":0.25,"message":{"token":"file","param":"Assets/gb/common/a.gb"},)"
            R"("complete_units":1,"total_units":14,"context":"agg23.GameAndWatch"})");
  EXPECT_EQ(to_json(recorder.events[2])["message"].dump(), R"({"token":"core_file","param":null})");
}

TEST(ProgressTracker, WithoutContextWritesNull) {
  Recorder recorder;
  ProgressTracker tracker(recorder.callback());
  tracker.recompute_and_notify();
  EXPECT_EQ(to_json(recorder.events.at(0)).dump(),
            R"({"finished":false,"progress":0.0,"message":null,"complete_units":0,"total_units":10,"context":null})");
}

TEST(ProgressTracker, StageOfNoUnitsMakesProgressNullFromThenOn) {
  Recorder recorder;
  ProgressTracker tracker(recorder.callback());
  // 0 of 0 gives NaN, and each later share is computed from it, so the fraction cannot recover.
  // The counts go on as usual: 10 + 0 + 5 units in total.
  tracker.push_stage(0);
  tracker.recompute_and_notify();
  tracker.push_stage(5);
  tracker.add_units(1);
  EXPECT_EQ(progress_text(recorder.events.at(0)), "null");
  EXPECT_EQ(progress_text(recorder.events.at(1)), "null");
  EXPECT_EQ(recorder.events.at(1).complete_units, 1u);
  EXPECT_EQ(recorder.events.at(1).total_units, 15u);
}

TEST(ProgressTracker, DroppingSendsNoFinalEvent) {
  Recorder recorder;
  {
    ProgressTracker first(recorder.callback());
    first.add_units(2);
    // The new tracker carries on from 2 units with the same callback, and neither destructor adds
    // an event.
    ProgressTracker second(std::move(first));
    second.add_units(1);
  }
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_FALSE(recorder.events[1].finished);
  EXPECT_EQ(recorder.events[1].complete_units, 3u);
}

TEST(ProgressEventJson, ProgressIsTheShortestFloatText) {
  // The text is the shortest that reads back as the same float; 0.1f widened to double would print
  // as 0.10000000149011612. JSON has no NaN or infinity, so both become null.
  const std::vector<std::pair<float, const char*>> cases = {
      {0.1f, "0.1"},
      {1.0f / 3.0f, "0.33333334"},
      {0.775f, "0.775"},
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {1e-7f, "1e-07"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    ProgressEvent event;
    event.progress = value;
    EXPECT_EQ(progress_text(event), text) << value;
  }
}

}  // namespace
}  // namespace tessary
