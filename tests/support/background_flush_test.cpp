#include "support/background_flush.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fakes/temp_folder.h"

namespace tessary {
namespace {

using testing::TempFolder;

TEST(BackgroundFlush, FlushesAsAskedWhileTheWriterGoesOnAndEndsClean) {
  TempFolder folder("background_flush");
  const auto path = folder.path() / "file";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    BackgroundFlush flush(fd);
    const std::string block(1 << 16, 'x');
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
      flush.request();
    }
    EXPECT_TRUE(flush.finish().has_value());
    // A second finish has nothing left to wait for.
    EXPECT_TRUE(flush.finish().has_value());
  }
  ::close(fd);
  EXPECT_EQ(std::filesystem::file_size(path), 200u << 16);
}

// The system reports a failed write-back to one flush of a descriptor only:
// the failure must reach the owner through finish(), not be lost on the thread.
TEST(BackgroundFlush, AFailedFlushIsReportedByFinish) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  BackgroundFlush flush(pipe_ends[1]);
  flush.request();
  const auto finished = flush.finish();
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().os_error(), EINVAL);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

TEST(BackgroundFlush, NeverAskedItEndsAtOnceWithoutFailure) {
  BackgroundFlush flush(-1);
  EXPECT_TRUE(flush.finish().has_value());
}

}  // namespace
}  // namespace tessary
