/*
 * Checks that commands which write a file wait for a reader of it. The main thread takes a read
 * guard on a save, starts a command on a second thread, and probes the command's lock until a
 * writer is queued. The old content must still be there at that point. Once the guard's scope
 * ends, the command can finish, and the new content must be in place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/files_test_fixture.h"
#include "services/file_locks.h"

namespace tessary::testing {
namespace {

using nlohmann::json;

class LocksTest : public FilesTest {
 protected:
  // A writer waiting on the path's lock makes new reads of it fail at once.
  bool writer_waits_on(const fs::path& path) {
    auto lock = get_file_lock(*state, path);
    if (!lock->try_lock_shared()) return true;
    // Without this the probe itself would keep the writer out.
    lock->unlock_shared();
    return false;
  }

  bool wait_for_writer(const fs::path& path) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!writer_waits_on(path)) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

TEST_F(LocksTest, WritersWaitForAReaderOfTheFile) {
  const fs::path save = card / "Saves/gb/x.sav";
  struct Case {
    std::string command;
    json args;
    fs::path locked;  // the path whose lock the command writes under
  };
  // The bytes 78, 69, 87 spell NEW. The second case waits on the folder's lock although the guard
  // names a file in it, so a read guard must hold up writers of the folder too.
  const std::vector<Case> cases = {
      {"save_file", {{"path", save.string()}, {"buffer", {78, 69, 87}}}, save},
      {"save_multiple_files", {{"paths", {"Saves/gb/x.sav", "Saves/gb/y.sav"}}, {"data", {{78, 69, 87}, {1}}}},
       card / "Saves/gb"},
      {"copy_files",
       {{"copies", json::array({json::array({(outside / "new.txt").string(), save.string()})})}},
       save},
  };
  write("outside/new.txt", "NEW");
  for (const auto& c : cases) {
    write("card/Saves/gb/x.sav", "old");
    std::optional<CommandReply> reply;
    std::thread writer;
    {
      // The guard's block ends before the join: joining inside it would wait for a writer that is
      // itself waiting for the guard.
      PathReadGuard reading(*state, save);
      writer = std::thread([&] { reply = call(c.command, c.args); });
      ASSERT_TRUE(wait_for_writer(c.locked)) << c.command;
      EXPECT_EQ(read("card/Saves/gb/x.sav"), "old") << c.command;
    }
    writer.join();
    ASSERT_TRUE(reply && reply->has_value()) << c.command;
    EXPECT_EQ(read("card/Saves/gb/x.sav"), "NEW") << c.command;
  }
}

}  // namespace
}  // namespace tessary::testing
