/*
 * Opens real folders, changes them on disk and checks the events the app hears. Listeners append
 * each event to events_ under mutex_ and wake wait_for; tests then read copies through
 * events_about or all_events. A test makes a file before open when its creation should not be
 * reported, and after open when it should. Whether something stays unreported is checked after a
 * later event has arrived or after a short grace period.
 */
#include "services/card_watchers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes/fake_app.h"
#include "fakes/temp_folder.h"
#include "services/card_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using platform::testing::FakeApp;

// The limit for events that should come. The wait ends with the first match, so a passing test
// seldom needs much of it.
constexpr auto kPatience = std::chrono::seconds(5);
// Long enough for a second watcher, if there were one, to report as well.
constexpr auto kGrace = std::chrono::milliseconds(400);

void write_file(const fs::path& path, const std::string& content = "data") { std::ofstream(path) << content; }

void make_watched_card(const fs::path& root) {
  fs::create_directories(root / "Assets");
  fs::create_directories(root / "Cores");
  write_file(root / "Analogue_Pocket.json", "{}");
}

struct Recorded {
  std::string name;
  ordered_json payload;
};

// Builds the payload expected for a single change. Tests compare dumps, so the order of these
// assignments is part of what they check.
ordered_json fs_event(const ordered_json& type, const fs::path& path, const std::string& root,
                      ordered_json attrs = ordered_json::object()) {
  ordered_json change;
  change["type"] = type;
  change["paths"] = ordered_json::array({path.string()});
  change["attrs"] = std::move(attrs);
  ordered_json payload;
  payload["events"] = ordered_json::array({change});
  payload["pocket_path"] = root;
  return payload;
}

const ordered_json kCreate = ordered_json::parse(R"({"create":{"kind":"any"}})");
const ordered_json kModify = ordered_json::parse(R"({"modify":{"kind":"any"}})");
const ordered_json kRemove = ordered_json::parse(R"({"remove":{"kind":"any"}})");

class CardWatchersTest : public ::testing::Test {
 protected:
  CardWatchersTest() {
    make_watched_card(card_);
    make_watched_card(other_);
    for (const char* name : {"pocket-fs-event", "pocket-connection"}) {
      fake_.app->listen(name, [this](const platform::Event& event) {
        // Events can arrive while the test thread is reading, so each access to events_ takes this
        // lock.
        std::lock_guard lock(mutex_);
        events_.push_back({event.name, event.payload});
        arrived_.notify_all();
      });
    }
  }
  // Must come first: the listeners use events_ and mutex_, which are destroyed before fake_
  // because they are declared after it.
  ~CardWatchersTest() override { CardWatchers::shared().stop_all(); }

  void open(const fs::path& root) {
    // The call answers with the root it opened. A failed ASSERT leaves only this helper, not the
    // test.
    ASSERT_EQ(open_pocket_folder_inner(state_, *fake_.context, root.string()), root.string());
  }

  // Waits until `count` recorded events satisfy `match`; false after the patience runs out.
  bool wait_for(const std::function<bool(const Recorded&)>& match, std::chrono::milliseconds patience = kPatience,
                size_t count = 1) {
    std::unique_lock lock(mutex_);
    // Counts over everything recorded since the test began, so an event that came before this call
    // is found too. It also means that an old match satisfies a new wait.
    return arrived_.wait_for(lock, patience, [&] {
      return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), match)) >= count;
    });
  }

  static std::function<bool(const Recorded&)> about(const fs::path& path) {
    // Copies the path, because callers pass temporaries such as made / "y.sav" and the function is
    // used later.
    return [path](const Recorded& event) {
      // The name is tested first: a connection event has no events array to look into.
      return event.name == "pocket-fs-event" && event.payload["events"][0]["paths"][0] == path.string();
    };
  }

  std::vector<Recorded> events_about(const fs::path& path) {
    std::lock_guard lock(mutex_);
    std::vector<Recorded> found;
    for (const auto& event : events_) {
      // The lock is already held here; about takes none itself, so this does not block.
      if (about(path)(event)) found.push_back(event);
    }
    return found;
  }

  std::vector<Recorded> all_events() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so that a test can go through it while more events
    // arrive.
    return events_;
  }

  tessary::testing::TempFolder temp_folder_{"tessary-watch"};
  fs::path temp_ = temp_folder_.path();
  fs::path card_ = temp_ / "card";
  fs::path other_ = temp_ / "other";
  FakeApp fake_;
  TessaryState state_;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Recorded> events_;
};

TEST_F(CardWatchersTest, CreatingAndWritingAFileIsReported) {
  open(card_);
  const fs::path file = card_ / "Assets" / "new.txt";
  write_file(file);
  // Waits for a modify and not just any report on the file, since the create arrives first and
  // would end the wait too early.
  ASSERT_TRUE(wait_for([&](const Recorded& e) { return about(file)(e) && e.payload.dump().find("modify") != std::string::npos; }));

  const auto events = events_about(file);
  // One create and at least one modify. How many modifies follow depends on timing, so the loop
  // checks each of them instead of a fixed count.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].payload.dump(), fs_event(kCreate, file, card_.string()).dump());
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].payload.dump(), fs_event(kModify, file, card_.string()).dump());
  }
}

// Thousands of writes to one file: the first is told at once, then at most one
// per tenth of a second, and the last writes are told after they happened.
TEST_F(CardWatchersTest, AFileWrittenManyTimesIsToldAFewTimesAndLast) {
  open(card_);
  const fs::path file = card_ / "Assets" / "big.bin";
  const auto started = std::chrono::steady_clock::now();
  {
    std::ofstream out(file, std::ios::binary);
    // Flushing after each 16 bytes makes 5000 separate writes; buffered, they would reach the file
    // in far fewer.
    for (int i = 0; i < 5000; ++i) out.write("0123456789abcdef", 16).flush();
  }
  const auto written = std::chrono::steady_clock::now();
  const auto is_modify = [&](const Recorded& e) { return about(file)(e) && e.payload.dump().find("modify") != std::string::npos; };
  ASSERT_TRUE(wait_for(is_modify));
  // The last write's report comes within one window of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto events = events_about(file);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().payload.dump(), fs_event(kCreate, file, card_.string()).dump());
  // Whole tenths of a second spent writing. With 250 ms this is 2, and at most 6 reports are
  // accepted. The extra 4 leaves room for reports outside the full windows, such as the create and
  // the held last write.
  const auto windows = std::chrono::duration_cast<std::chrono::milliseconds>(written - started).count() / 100;
  EXPECT_LE(events.size(), static_cast<size_t>(windows + 4)) << events.size() << " reports";
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].payload.dump(), fs_event(kModify, file, card_.string()).dump());
  }
}

// A held report of a write goes out before any other change, so they arrive in order.
TEST_F(CardWatchersTest, HeldWritesAreToldBeforeTheChangeThatFollowsThem) {
  open(card_);
  const fs::path file = card_ / "Assets" / "a.bin";
  const fs::path renamed = card_ / "Assets" / "b.bin";
  write_file(file, "one");
  // The first write has to be reported before the second starts, so that the second falls into the
  // time in which reports are held back.
  ASSERT_TRUE(wait_for([&](const Recorded& e) { return about(file)(e) && e.payload.dump().find("modify") != std::string::npos; }));
  write_file(file, "two");
  // Follows the write at once, so the held modify must be sent ahead of the rename.
  fs::rename(file, renamed);
  ASSERT_TRUE(wait_for(about(renamed)));
  std::vector<std::string> kinds;
  for (const auto& event : all_events()) {
    const auto& change = event.payload["events"][0];
    if (change["paths"][0] != file.string() && change["paths"][0] != renamed.string()) continue;
    const auto& type = change["type"];
    // Reduces each change to one word: create, modify, or from and to for the two halves of a
    // rename.
    kinds.push_back(type.contains("create") ? "create" : type["modify"]["kind"] == "any" ? "modify" : type["modify"]["mode"].get<std::string>());
  }
  ASSERT_GE(kinds.size(), 4u);
  // Read from the end, because the number of earlier modifies may vary while the last three must
  // be modify, from, to.
  EXPECT_EQ(kinds.back(), "to");
  EXPECT_EQ(kinds[kinds.size() - 2], "from");
  EXPECT_EQ(kinds[kinds.size() - 3], "modify");
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "create"), 1);
}

TEST_F(CardWatchersTest, RenameArrivesAsFromThenToWithOneTracker) {
  const fs::path before = card_ / "Cores" / "a.bin";
  const fs::path after = card_ / "Cores" / "b.bin";
  // Written before the card is opened, so the rename is the first change reported for it.
  write_file(before);
  open(card_);
  fs::rename(before, after);
  ASSERT_TRUE(wait_for(about(after)));

  const auto from = events_about(before);
  const auto to = events_about(after);
  ASSERT_EQ(from.size(), 1u);
  ASSERT_EQ(to.size(), 1u);
  // The number is chosen at run time. It is taken from the first half and then required in the
  // second, since that is how a receiver pairs the two.
  const ordered_json tracker = from[0].payload["events"][0]["attrs"]["tracker"];
  ASSERT_TRUE(tracker.is_number_unsigned());
  const ordered_json attrs = {{"tracker", tracker}};
  EXPECT_EQ(from[0].payload.dump(),
            fs_event(ordered_json::parse(R"({"modify":{"kind":"rename","mode":"from"}})"), before, card_.string(), attrs)
                .dump());
  EXPECT_EQ(to[0].payload.dump(),
            fs_event(ordered_json::parse(R"({"modify":{"kind":"rename","mode":"to"}})"), after, card_.string(), attrs)
                .dump());
}

TEST_F(CardWatchersTest, RemovingAFileIsReported) {
  const fs::path file = card_ / "Assets" / "old.txt";
  write_file(file);
  open(card_);
  fs::remove(file);
  ASSERT_TRUE(wait_for(about(file)));
  const auto events = events_about(file);
  // Exactly one report: the file was made before watching began, and removing it must not add a
  // modify.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), fs_event(kRemove, file, card_.string()).dump());
}

TEST_F(CardWatchersTest, FoldersThatAppearOrMoveAreWatchedUnderTheirNames) {
  // Two levels below Assets and present before the opening, so watching has to descend into
  // existing folders.
  const fs::path existing = card_ / "Assets" / "gb" / "deep";
  fs::create_directories(existing);
  open(card_);

  write_file(existing / "x.gb");
  ASSERT_TRUE(wait_for(about(existing / "x.gb")));

  const fs::path made = card_ / "Saves";
  fs::create_directory(made);
  // Waiting for the folder's own report means the file below is made after the watcher has noticed
  // the folder, not in a race with it.
  ASSERT_TRUE(wait_for(about(made)));
  write_file(made / "y.sav");
  ASSERT_TRUE(wait_for(about(made / "y.sav")));

  const fs::path moved = card_ / "Saves2";
  fs::rename(made, moved);
  ASSERT_TRUE(wait_for(about(moved)));
  write_file(moved / "z.sav");
  ASSERT_TRUE(wait_for(about(moved / "z.sav")));
  // A report under the old name would mean that the watcher kept the former path of the folder
  // after the move.
  EXPECT_TRUE(events_about(made / "z.sav").empty());
}

TEST_F(CardWatchersTest, ANameThatIsNotUnicodeIsSkippedAndWatchingGoesOn) {
  open(card_);
  write_file(card_ / "\xff\xfe.bin");
  // Created after the unreadable name. Its report shows that the watcher got past that name and is
  // still working.
  const fs::path marker = card_ / "marker";
  write_file(marker);
  ASSERT_TRUE(wait_for(about(marker)));
  for (const auto& event : all_events()) {
    // The byte 0xFF never occurs in valid UTF-8, so finding it would mean the raw name had slipped
    // into an event.
    EXPECT_EQ(event.payload["events"][0]["paths"][0].get<std::string>().find('\xff'), std::string::npos);
  }
}

TEST_F(CardWatchersTest, RemovedRootGivesOneConnectionEventAndEndsTheWatcher) {
  open(card_);
  // Opened twice on purpose: a leftover second watcher would send a second connection event.
  open(card_);
  ::testing::internal::CaptureStdout();
  fs::remove_all(card_);
  // The result is kept and asserted later, so that the capture of the output is ended even when
  // the event does not come.
  const bool disconnected = wait_for([](const Recorded& e) { return e.name == "pocket-connection"; });
  // Stops the watcher before its output is collected, so that a late line is not missed.
  CardWatchers::shared().stop_all();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(disconnected);

  const auto events = all_events();
  size_t connections = 0;
  for (const auto& event : events) {
    if (event.name != "pocket-connection") continue;
    ++connections;
    EXPECT_EQ(event.payload.dump(), R"({"connected":false})");
  }
  EXPECT_EQ(connections, 1u);
  // Nothing may follow the disconnection, although removing the tree causes many file events
  // before it.
  EXPECT_EQ(events.back().name, "pocket-connection");
  EXPECT_NE(printed.find("Exited?\n"), std::string::npos);
  // The stored root stays: losing the card does not close it in the state.
  EXPECT_EQ(*state_.pocket_path.read(), card_);
}

TEST_F(CardWatchersTest, OpeningTheSameRootAgainReportsChangesOnce) {
  open(card_);
  open(card_);
  const fs::path file = card_ / "once.txt";
  // A folder despite its name. Creating one gives a single create, whereas a written file would
  // add modifies and spoil the count.
  fs::create_directory(file);
  ASSERT_TRUE(wait_for(about(file)));
  // Waits for a second report and expects it not to come within the grace period.
  EXPECT_FALSE(wait_for(about(file), kGrace, 2));
  EXPECT_EQ(events_about(file).size(), 1u);
}

TEST_F(CardWatchersTest, OpeningAnotherRootStopsTheEarlierRootsReports) {
  open(card_);
  open(other_);
  const fs::path old_file = card_ / "old-root.txt";
  const fs::path new_file = other_ / "new-root.txt";
  // Made before the new root's folder, so a watcher still on the earlier root would have had time
  // to report it.
  fs::create_directory(old_file);
  fs::create_directory(new_file);
  ASSERT_TRUE(wait_for(about(new_file)));
  EXPECT_FALSE(wait_for(about(old_file), kGrace));
  for (const auto& event : all_events()) EXPECT_EQ(event.payload["pocket_path"], other_.string());

  // The earlier root is watched again once it is opened again.
  open(card_);
  const fs::path back = card_ / "back.txt";
  fs::create_directory(back);
  // Shows that stopping a root is not final; its watcher starts anew on the next open.
  ASSERT_TRUE(wait_for(about(back)));
}

// What a copy cut short on a card without unnamed files leaves: a file in our
// temporary pattern beside its target. The next run removes it when the card
// is opened; a temporary file of this run is left to its writer.
TEST_F(CardWatchersTest, OpeningACardRemovesTheTemporaryFilesOfAnEarlierRun) {
  const fs::path saves = card_ / "Saves" / "gb";
  fs::create_directories(saves);
  write_file(saves / "game.sav", "save");
  // The three temporary names share one pattern, so age is all that separates this file and the
  // folder from the one that must stay.
  const fs::path stale = saves / ".tessary-tmp-Abc123Def456";
  const fs::path stale_folder = card_ / ".tessary-tmp-zip-Abc123Def456";
  const fs::path current = saves / ".tessary-tmp-Zyx987Wvu654";
  write_file(stale, std::string(1 << 20, 'p'));
  fs::create_directories(stale_folder / "Cores");
  write_file(stale_folder / "Cores" / "x.bin");
  write_file(current, "being written");
  const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Set after the contents are written, because writing moves the modification time. An hour back
  // places both before this run, while the third file keeps its fresh time.
  fs::last_write_time(stale, earlier);
  fs::last_write_time(stale_folder, earlier);

  open(card_);
  // The removals are reported like other changes, and waiting for them ensures that the cleaning
  // has reached both before their absence is checked.
  ASSERT_TRUE(wait_for(about(stale)));
  ASSERT_TRUE(wait_for(about(stale_folder)));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale_folder));
  EXPECT_TRUE(fs::exists(current));
  EXPECT_TRUE(fs::exists(saves / "game.sav"));
}

}  // namespace
}  // namespace tessary
