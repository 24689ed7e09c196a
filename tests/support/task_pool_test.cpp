/*
 * Checks that a task pool never runs more threads than its cap, and that a thread which cannot
 * start is reported as an error. The first test blocks its tasks on a shared condition, counts
 * them under one mutex, then releases them. The second starves a child process of room for a
 * thread.
 */
#include "support/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "fakes/address_space.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, PastTheCapTasksWaitForAThreadInsteadOfStartingMore) {
  constexpr size_t kCap = 4;
  constexpr int kTasks = 40;
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int running = 0;
  int finished = 0;
  int most_at_once = 0;
  std::set<std::thread::id> threads;
  {
    // The counters and the mutex are declared outside this block so that they outlive the pool and
    // the tasks that refer to them.
    TaskPool pool(10s, kCap);
    for (int i = 0; i < kTasks; ++i) {
      ASSERT_TRUE(pool.spawn([&] {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        most_at_once = std::max(most_at_once, ++running);
        changed.notify_all();
        // Waiting frees the mutex but keeps the thread occupied, so the first four tasks hold all
        // four threads until released is set.
        changed.wait(lock, [&] { return released; });
        --running;
        ++finished;
        changed.notify_all();
      }));
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running == static_cast<int>(kCap); }));
    // Passes when 50 ms go by without a fifth task; most_at_once would still catch one that came
    // later.
    EXPECT_FALSE(changed.wait_for(lock, 50ms, [&] { return running > static_cast<int>(kCap); }));
    released = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return finished == kTasks; }));
  }
  EXPECT_EQ(most_at_once, static_cast<int>(kCap));
  // Four thread ids for 40 tasks: the 36 waiting tasks ran on the threads already started.
  EXPECT_EQ(threads.size(), kCap);
}

TEST(TaskPoolDeathTest, AThreadThatCannotStartIsAnErrorAndTheTaskDoesNotRun) {
  // This style starts the test program afresh for the child, so using up the address space does
  // not touch the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the exit code reaches the parent: 0 when all checks hold, 1 when one fails, 2 when the
  // shortage could not be set up.
  EXPECT_EXIT(
      {
        TaskPool pool;
        if (!testing::leave_no_room_for_a_thread()) std::_Exit(2);
        std::atomic<bool> ran = false;
        auto spawned = pool.spawn([&] { ran = true; });
        const bool ok = !spawned && !ran &&
                        spawned.error().text() ==
                            "unable to start a thread for the task: Resource temporarily unavailable (os error 11)";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessary
