/*
 * Checks the ownership rules of UniqueFd on real pipes: closing at the end of a scope, moving, an
 * explicit close, and release. Each test hands the raw ends of a Pipe to UniqueFd objects and then
 * asks the kernel through is_open whether a number is still in use.
 */
#include "support/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tessary {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Has no destructor, so it only remembers the numbers; whoever takes an end must close it. The
// numbers can still be asked about after that.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read_end = ends[0];
    write_end = ends[1];
  }
};

TEST(UniqueFd, ClosesWhatItOwnsWhenItGoesOutOfScope) {
  const Pipe pipe;
  {
    UniqueFd reader(pipe.read_end);
    UniqueFd writer(pipe.write_end);
    EXPECT_EQ(reader.get(), pipe.read_end);
    EXPECT_TRUE(is_open(pipe.read_end));
  }
  EXPECT_FALSE(is_open(pipe.read_end));
  EXPECT_FALSE(is_open(pipe.write_end));
}

TEST(UniqueFd, MovingHandsOverTheDescriptorAndMoveAssignmentClosesTheOldOne) {
  const Pipe pipe;
  UniqueFd reader(pipe.read_end);
  UniqueFd moved(std::move(reader));
  EXPECT_EQ(reader.get(), -1);
  EXPECT_EQ(moved.get(), pipe.read_end);
  EXPECT_TRUE(is_open(pipe.read_end));

  UniqueFd target(pipe.write_end);
  // target owns the write end here and must close it when it takes over the read end, or that
  // descriptor would leak.
  target = std::move(moved);
  EXPECT_FALSE(is_open(pipe.write_end));
  EXPECT_EQ(target.get(), pipe.read_end);
  EXPECT_EQ(moved.get(), -1);
  EXPECT_TRUE(is_open(pipe.read_end));
}

TEST(UniqueFd, CloseReportsItsResultAndLeavesNothingForTheDestructor) {
  const Pipe pipe;
  UniqueFd reader(pipe.read_end);
  UniqueFd writer(pipe.write_end);
  EXPECT_EQ(reader.close(), 0);
  EXPECT_EQ(reader.get(), -1);
  EXPECT_FALSE(is_open(pipe.read_end));

  // A second close has nothing to close and says so.
  EXPECT_EQ(reader.close(), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(UniqueFd, ReleaseGivesUpTheDescriptorWithoutClosingIt) {
  const Pipe pipe;
  int released = -1;
  {
    UniqueFd reader(pipe.read_end);
    UniqueFd writer(pipe.write_end);
    released = reader.release();
    EXPECT_EQ(reader.get(), -1);
  }
  EXPECT_EQ(released, pipe.read_end);
  EXPECT_TRUE(is_open(released));
  EXPECT_FALSE(is_open(pipe.write_end));
  ::close(released);
}

}  // namespace
}  // namespace tessary
