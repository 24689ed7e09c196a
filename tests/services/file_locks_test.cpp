/*
 * Checks how read and write guards on paths exclude one another, how long locks stay in the shared
 * table, and how paths are turned into keys. A write guard on a folder holds off readers and
 * writers of what is inside, while a read guard on a folder does not wait for a writer below it.
 * Threaded tests hold one guard, start a thread that wants another, and check that it waits or
 * gets through. Later tests compare table size and heap use while guards are held and after they
 * go. The last ones call the path functions directly, without threads.
 */
#include "services/file_locks.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessary {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls until `done` holds or the bound passes; says whether it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  // The condition is tested before the clock, so it is tried at least once even with a bound of
  // zero.
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool eventually(const std::atomic<bool>& flag, std::chrono::milliseconds bound) {
  return eventually([&flag] { return flag.load(); }, bound);
}

// A wait with kLong ends as soon as the condition holds, so its length costs nothing when the code
// works. A kShort wait runs its full time in that case, and so it is kept small.
constexpr auto kLong = 10s;   // for what must happen
constexpr auto kShort = 50ms;  // for what must not happen yet

class FileLocksTest : public ::testing::Test {
 protected:
  // Null means that the table holds no lock for this path.
  std::shared_ptr<FileLock> entry(const fs::path& path) { return find_file_lock(state_, path); }

  // True once a writer holds or waits for the path's own lock.
  bool writer_on(const fs::path& path) {
    // A refused shared lock shows a writer, as readers do not refuse each other. A lock that was
    // obtained is released at once, so that the probe itself does not hold up the writer it looks
    // for.
    auto lock = entry(path);
    if (!lock) return false;
    if (!lock->try_lock_shared()) return true;
    lock->unlock_shared();
    return false;
  }

  // Called from several threads, hence the mutex. Tests read the list only after joining them.
  void record(std::string what) {
    std::lock_guard lock(order_mutex_);
    order_.push_back(std::move(what));
  }

  // Each test has its own state, so the table starts empty and exact sizes can be expected.
  TessaryState state_;
  std::mutex order_mutex_;
  std::vector<std::string> order_;
};

TEST_F(FileLocksTest, WriterOfFolderHoldsOffReaderOfFileInside) {
  // The optional lets the test release the guard at a chosen moment, while the other thread is
  // still waiting.
  std::optional<PathWriteGuard> writer(std::in_place, state_, "/card/Assets");
  EXPECT_EQ(get_file_lock(state_, "/card/Assets/gb/a.gb"), entry("/card/Assets"));

  std::atomic<bool> read{false};
  std::thread reader([&] {
    PathReadGuard guard(state_, "/card/Assets/gb/a.gb");
    read = true;
  });
  EXPECT_FALSE(eventually(read, kShort));
  writer.reset();
  // The join returns only if releasing the folder let the reader in; a lost wake-up would hang
  // here.
  reader.join();
  EXPECT_TRUE(read);
}

struct WriterPair {
  const char* first;
  const char* second;
};

// Lets a failing case be named by its two paths.
void PrintTo(const WriterPair& pair, std::ostream* out) { *out << pair.first << " then " << pair.second; }

class NestedWriters : public FileLocksTest, public ::testing::WithParamInterface<WriterPair> {};

TEST_P(NestedWriters, SecondWaitsForFirst) {
  std::optional<PathWriteGuard> first(std::in_place, state_, GetParam().first);
  std::atomic<bool> written{false};
  std::thread second([&] {
    PathWriteGuard guard(state_, GetParam().second);
    written = true;
  });
  EXPECT_FALSE(eventually(written, kShort));
  first.reset();
  second.join();
  EXPECT_TRUE(written);
}

TEST_P(NestedWriters, ArrivingTogetherNeverOverlap) {
  // Both threads wait for each other here, so that neither gets through its rounds before the
  // other has begun.
  std::latch start(2);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  auto work = [&](const char* path) {
    start.arrive_and_wait();
    for (int i = 0; i < 300; ++i) {
      PathWriteGuard guard(state_, path);
      const int now = ++inside;
      int seen = most.load();
      // Raises the maximum to `now` unless another thread has already stored as much; a failed
      // exchange reloads `seen`. Two writers inside at once would make `now` 2, and that value
      // stays in `most` until the final check.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::yield();  // widen the window an overlap would show in
      // Must come before the guard is released at the end of the scope, or the next writer could
      // be counted together with this one.
      --inside;
    }
  };
  std::thread a(work, GetParam().first);
  std::thread b(work, GetParam().second);
  a.join();
  b.join();
  EXPECT_EQ(most.load(), 1);
}

// The same file twice, folder before file, file before folder, and a folder and file spelled with
// extra slashes and a dot. The last pair overlaps only once both paths are normalized.
INSTANTIATE_TEST_SUITE_P(Paths, NestedWriters,
                         ::testing::Values(WriterPair{"/card/Saves/gb/a.sav", "/card/Saves/gb/a.sav"},
                                         WriterPair{"/card/Saves", "/card/Saves/gb/a.sav"},
                                         WriterPair{"/card/Saves/gb/a.sav", "/card/Saves"},
                                         WriterPair{"/card/Saves//gb/", "/card/./Saves/gb/a.sav"}));

TEST_F(FileLocksTest, WriterOfFolderWaitsForReaderOfFileInside) {
  std::optional<PathReadGuard> reader(std::in_place, state_, "/card/Assets/gb/a.gb");
  std::atomic<bool> written{false};
  std::thread writer([&] {
    PathWriteGuard guard(state_, "/card/Assets");
    written = true;
  });
  // Waits until the writer is seen at the folder's lock. Otherwise the next check could pass just
  // because the thread had not started.
  ASSERT_TRUE(eventually([&] { return writer_on("/card/Assets"); }, kLong));
  EXPECT_FALSE(written);
  reader.reset();
  writer.join();
  EXPECT_TRUE(written);
}

TEST_F(FileLocksTest, WaitingWriterGoesBeforeLaterReaders) {
  std::optional<PathReadGuard> early_reader(std::in_place, state_, "/card/Assets/a.gb");
  std::thread writer([&] {
    PathWriteGuard guard(state_, "/card/Assets");
    record("writer");
  });
  // The writer has to be queued before the late reader starts, or there would be no order to test.
  ASSERT_TRUE(eventually([&] { return writer_on("/card/Assets"); }, kLong));

  std::atomic<bool> started{false};
  std::thread late_reader([&] {
    started = true;
    PathReadGuard guard(state_, "/card/Assets/b.gb");
    record("reader");
  });
  ASSERT_TRUE(eventually(started, kLong));
  // The condition is never true, so this is a plain 50 ms wait. It is needed because `started` is
  // set before the guard is asked for.
  eventually([] { return false; }, kShort);  // let the late reader reach the lock
  // Until now the early reader has kept the writer out. A late reader able to pass the queued
  // writer would already have recorded itself first.
  early_reader.reset();
  writer.join();
  late_reader.join();
  EXPECT_EQ(order_, (std::vector<std::string>{"writer", "reader"}));
}

TEST_F(FileLocksTest, SiblingWritersGoOnTogether) {
  PathWriteGuard first(state_, "/card/Assets/gb/a.gb");
  std::atomic<bool> written{false};
  std::thread second([&] {
    PathWriteGuard guard(state_, "/card/Assets/gb/b.gb");
    written = true;
  });
  // The first guard is still held, so sharing the parent folders does not make two writers wait
  // for each other.
  EXPECT_TRUE(eventually(written, kLong));
  second.join();
}

TEST_F(FileLocksTest, ReaderOfFolderIsNotHeldOffByWriterBelow) {
  PathWriteGuard writer(state_, "/card/Assets/gb/a.gb");
  std::atomic<bool> read{false};
  std::thread reader([&] {
    PathReadGuard guard(state_, "/card/Assets");
    read = true;
  });
  // A read guard on a folder therefore does not keep files inside it from being written meanwhile.
  EXPECT_TRUE(eventually(read, kLong));
  reader.join();
}

TEST_F(FileLocksTest, ReadersShareAPath) {
  PathReadGuard first(state_, "/card/Assets/gb/a.gb");
  std::atomic<bool> read{false};
  std::thread second([&] {
    PathReadGuard guard(state_, "/card/Assets/gb/a.gb");
    read = true;
  });
  EXPECT_TRUE(eventually(read, kLong));
  second.join();
}

TEST_F(FileLocksTest, GetFileLockKeepsOneLockPerPath) {
  // Keeping this pointer keeps the entry in the table, so the later calls can be compared with the
  // same lock.
  auto lock = get_file_lock(state_, "/card/Assets/a.gb");
  EXPECT_EQ(get_file_lock(state_, "/card/Assets/a.gb"), lock);
  EXPECT_EQ(get_file_lock(state_, "/card//Assets/./a.gb"), lock);
  EXPECT_NE(get_file_lock(state_, "/card/assets/a.gb"), lock);

  PathReadGuard reader(state_, "/card/Assets");  // readers do not make a lock held
  EXPECT_EQ(get_file_lock(state_, "/card/Assets/a.gb"), lock);
}

TEST_F(FileLocksTest, GetFileLockGivesTheHeldLockOfTheNearestAncestor) {
  std::optional<PathWriteGuard> writer(std::in_place, state_, "/card/Saves");
  auto given = get_file_lock(state_, "/card/Saves/gb/a.sav");
  EXPECT_EQ(given, entry("/card/Saves"));
  std::atomic<bool> read{false};
  std::thread reader([&] {
    // Locks the returned lock directly, without a guard. As it belongs to the folder, this waits
    // for the folder's writer although the path asked for was a file.
    std::shared_lock guard(*given);
    read = true;
  });
  EXPECT_FALSE(eventually(read, kShort));
  writer.reset();
  reader.join();
  EXPECT_TRUE(read);
}

// "/card/<n>" followed by `depth` components "/d".
fs::path deep_path(int n, size_t depth) {
  // The path has depth + 3 components, counting the root: deep_path(7, 2) is "/card/7/d/d", that
  // is "/", "card", "7", "d", "d".
  std::string path = "/card/" + std::to_string(n);
  for (size_t i = 0; i < depth; ++i) path += "/d";
  return path;
}

TEST_F(FileLocksTest, LocksLeaveTheTableWithTheirLastHolderAndMemoryGoesBack) {
  const auto in_use = [] { return mallinfo2().uordblks; };
  const size_t before = in_use();
  // Each path has a thousand ancestors of a thousand bytes on average: kept
  // entries would hold about 100 MB at the end.
  for (int n = 0; n < 100; ++n) {
    const fs::path path = deep_path(n, 1000);
    {
      PathWriteGuard writer(state_, path);
      // 1000 components "d" plus "/", "card" and the number. The exact count also shows that
      // nothing from earlier rounds is left.
      EXPECT_EQ(state_.lock_table.size(), 1003u);
    }
    { PathReadGuard reader(state_, path); }
    (void)get_file_lock(state_, path);
  }
  EXPECT_TRUE(state_.lock_table.empty());
  // One MiB leaves room for small allocations that stay, yet is far below what kept entries would
  // take.
  EXPECT_LT(in_use(), before + (1u << 20));

  auto held = get_file_lock(state_, "/card/Saves");
  EXPECT_EQ(entry("/card/Saves"), held) << "a lock stays while its caller holds it";
  held.reset();
  EXPECT_TRUE(state_.lock_table.empty());
}

// The table keeps one small node per component of a held path, not a copy of
// every ancestor's whole path: twice the components take about twice the memory.
TEST_F(FileLocksTest, AHeldPathTakesMemoryInProportionToItsComponents) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator is not the one mallinfo2 reports on";
#endif
  // The path is built before the first reading, so only the guard and its table entries are
  // counted. The guard goes on return, so the next call starts with an empty table.
  const auto held_bytes = [this](size_t depth) {
    const fs::path path = deep_path(0, depth);
    const size_t before = mallinfo2().uordblks;
    PathWriteGuard writer(state_, path);
    EXPECT_EQ(state_.lock_table.size(), depth + 3);
    return mallinfo2().uordblks - before;
  };
  const size_t thousand = held_bytes(1000);
  const size_t two_thousand = held_bytes(2000);
  // The limit is 2.5 times, a little above the expected double. With whole paths copied, both the
  // number of entries and their average length would double, giving about four times the memory.
  EXPECT_LT(two_thousand, thousand * 5 / 2) << thousand << " bytes for 1000 components, " << two_thousand << " for 2000";
  EXPECT_LT(two_thousand / 2000, 1024u) << "bytes per component";
  EXPECT_TRUE(state_.lock_table.empty());
}

TEST_F(FileLocksTest, APathLongerThanTheSystemAllowsIsHeldThroughAnAncestor) {
  const fs::path path = deep_path(0, 10'000);  // 20 KB
  std::optional<PathWriteGuard> writer(std::in_place, state_, path);
  // Each component takes at least two bytes, "/d", so a path below PATH_MAX has about half as many
  // components. With a PATH_MAX of 4096 the bound is 2050, against 10003 components in the full
  // path.
  EXPECT_LE(state_.lock_table.size(), size_t{PATH_MAX / 2 + 2});
  EXPECT_LT(lock_key(path).native().size(), size_t{PATH_MAX});
  std::atomic<bool> read{false};
  std::thread reader([&] {
    PathReadGuard guard(state_, path);
    read = true;
  });
  // Both guards shorten the path to the same key, so they still meet at one lock.
  EXPECT_FALSE(eventually(read, kShort)) << "the writer still excludes readers of the path";
  writer.reset();
  reader.join();
  EXPECT_TRUE(state_.lock_table.empty());
}

TEST(LockKey, ComparesComponentByComponent) {
  const std::vector<std::pair<fs::path, fs::path>> cases = {
      {"/card//Assets/", "/card/Assets"}, {"/card/./Assets/.", "/card/Assets"}, {"Assets/gb/", "Assets/gb"},
      {"./Assets", "Assets"},             {"", ""},                             {"/", "/"},
      {"/card/Assets", "/card/Assets"},
  };
  // Compares the stored text, because comparing fs::path values ignores repeated slashes:
  // "/card//Assets" equals "/card/Assets" even when it was not normalized.
  for (const auto& [path, key] : cases) EXPECT_EQ(lock_key(path).native(), key.native()) << path;
  EXPECT_NE(lock_key("/card/Assets"), lock_key("/card/assets"));
}

struct AncestorCase {
  std::vector<fs::path> paths;
  std::optional<fs::path> expected;
};

// A single path, or one repeated, is its own ancestor, file name included. Absolute paths share at
// least "/", while relative ones may share nothing, which gives no value and not an empty path.
TEST(CommonAncestorPath, DeepestSharedFolder) {
  const std::vector<AncestorCase> cases = {
      {{"/card/Assets/gb/common/a.gb", "/card/Assets/nes/b.nes"}, fs::path("/card/Assets")},
      {{"/card/Assets/gb/a.gb"}, fs::path("/card/Assets/gb/a.gb")},
      {{}, std::nullopt},
      {{"Assets/gb/a.gb", "/card/Assets/gb/a.gb"}, std::nullopt},
      {{"Assets/a.gb", "Saves/a.sav"}, std::nullopt},
      {{"/card/Assets", "/card/Assets/gb/a.gb"}, fs::path("/card/Assets")},
      {{"/card/Assets/gb/a.gb", "/card/Assets/gb/a.gb", "/card/Assets/gb/b.gb"}, fs::path("/card/Assets/gb")},
      {{"/card/Assets/", "/card/./Assets//gb"}, fs::path("/card/Assets")},
      {{"/card/Assets/a", "/card/assets/a"}, fs::path("/card")},
      {{"/card/a", "/other/b"}, fs::path("/")},
      {{"", "Assets"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // All cases fail at the same line, so the trace tells which paths were being tried.
    SCOPED_TRACE(::testing::PrintToString(c.paths));
    EXPECT_EQ(common_ancestor_path(c.paths), c.expected);
  }
}

}  // namespace
}  // namespace tessary
