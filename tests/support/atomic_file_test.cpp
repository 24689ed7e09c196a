/*
 * Checks that a file replaced through AtomicFile and its helpers holds either its old content or
 * the whole new one. The tests write or copy into a temporary folder and end the operation by a
 * commit, by dropping the object, by an error or by killing the process. Then they read the target
 * and list the folder to find leftovers. The size limit and the kill are tried in a child process,
 * since they would hit the whole test program.
 */
#include "support/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::read_file;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // The directory iterator gives no fixed order, so sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

mode_t permissions_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Keeps the set-user-ID, set-group-ID and sticky bits along with the nine ordinary ones.
  return info.st_mode & 07777;
}

TEST(AtomicFile, CommitPutsTheWholeFileInPlaceAndLeavesNothingElse) {
  for (const bool target_exists : {false, true}) {
    TempFolder folder("atomic_file");
    const fs::path target = folder.path() / "game.sav";
    if (target_exists) write_file(target, "old content that is longer");
    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file.has_value()) << file.error().text();
    ASSERT_TRUE(file->append(std::string_view("new ")).has_value());
    // Offset 4 is where the appended "new " ends, so the two calls together give "new save".
    ASSERT_TRUE(file->write_at(4, "save").has_value());
    // Until the commit the old state stands.
    EXPECT_EQ(read_file(target), target_exists ? "old content that is longer" : "");
    // commit is called on an rvalue: it uses up the file object, which must not be written to
    // afterwards.
    ASSERT_TRUE(std::move(*file).commit().has_value());
    EXPECT_EQ(read_file(target), "new save") << target_exists;
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"game.sav"}) << target_exists;
  }
}

TEST(AtomicFile, DroppedUncommittedLeavesTheTargetAndNoTemporaryFile) {
  TempFolder folder("atomic_file");
  const fs::path target = folder.path() / "game.sav";
  write_file(target, "old");
  {
    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->append(std::string_view("half of the new")).has_value());
  }
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"game.sav"});
}

TEST(AtomicFile, SealedFilesWaitUnderOurTemporaryNameUntilCommitted) {
  TempFolder folder("atomic_file");
  const fs::path first = folder.path() / "a.bin";
  const fs::path second = folder.path() / "b.bin";
  std::vector<SealedFile> sealed;
  for (const auto& target : {first, second}) {
    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->append(std::string_view(target.filename().string())).has_value());
    // Sealing finishes a file under its temporary name while the target stays untouched, so a
    // whole set can be prepared before the first one appears.
    auto done = std::move(*file).seal();
    ASSERT_TRUE(done.has_value()) << done.error().text();
    sealed.push_back(std::move(*done));
  }
  const auto waiting = names_in(folder.path());
  ASSERT_EQ(waiting.size(), 2u);
  for (const auto& name : waiting) EXPECT_TRUE(name.starts_with(".tessary-tmp-")) << name;

  ASSERT_TRUE(std::move(sealed[0]).commit().has_value());
  sealed.pop_back();  // dropped: its file goes
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(read_file(first), "a.bin");
}

TEST(AtomicFile, CopyKeepsThePermissionsItIsToldToAndRefusesFolders) {
  TempFolder folder("atomic_file");
  const fs::path source = folder.path() / "source.bin";
  // The mode is set after the content, since a write can clear the set-user-ID bit.
  write_file(source, std::string(3 << 20, 'c'));  // several copy chunks
  ::chmod(source.c_str(), 04751);
  // This umask strips group and other permissions from new files, so 04751 survives just when the
  // copy sets the mode itself. The mask 0777 drops the set-user-ID bit, which gives 0751. The
  // umask belongs to the whole process, so it is put back right after the copies.
  const mode_t old_umask = ::umask(077);
  ASSERT_TRUE(copy_file_atomically(source, folder.path() / "all.bin").has_value());
  ASSERT_TRUE(copy_file_atomically(source, folder.path() / "plain.bin", 0777).has_value());
  ::umask(old_umask);
  EXPECT_EQ(read_file(folder.path() / "all.bin"), read_file(source));
  EXPECT_EQ(permissions_of(folder.path() / "all.bin"), 04751u);
  EXPECT_EQ(permissions_of(folder.path() / "plain.bin"), 0751u);

  auto refused = copy_file_atomically(folder.path(), folder.path() / "copy");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "Is a directory (os error 21)");
}

// 0 when an 8 KiB write under a 4 KiB file-size limit fails as it should.
int write_under_a_size_limit(const fs::path& target) {
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with error 27 instead.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit cut{4096, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &cut);
  auto written = write_file_atomically(target, std::string(8192, 'n'));
  return !written && written.error().text() == "File too large (os error 27)" ? 0 : 1;
}

// Half a copy arrives through the fifo, then the process dies in the middle of it.
void copy_and_die_half_way(const fs::path& fifo, const fs::path& target) {
  std::thread feeder([&] {
    // Waits here until the copy opens the read end.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    // The write end stays open after this 1 MiB, so the copy sees no end of file and is still
    // waiting for more when the kill arrives.
    const std::string half(1 << 20, 'h');
    (void)!::write(fd, half.data(), half.size());
    ::usleep(200'000);
    ::kill(::getpid(), SIGKILL);
  });
  (void)copy_file_atomically(fifo, target);
  feeder.join();
  // Reached if the kill did not end the process; the test then fails, as it expects death by
  // SIGKILL.
  std::_Exit(0);
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileWhole) {
  TempFolder folder("atomic_file");
  const fs::path target = folder.path() / "big.bin";
  write_file(target, "old");
  // In a child, as the file-size limit is process-wide.
  EXPECT_EXIT(std::_Exit(write_under_a_size_limit(target)), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"big.bin"});
}

TEST(AtomicFile, AProcessKilledWhileCopyingLeavesTheTargetAndNothingElse) {
  TempFolder folder("atomic_file");
  const fs::path source = folder.path() / "source.fifo";
  const fs::path target = folder.path() / "target.sav";
  ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
  write_file(target, "old");
  // SIGKILL lets no destructor run, so the absence of a temporary file cannot be owed to cleanup
  // code in the process.
  EXPECT_EXIT(copy_and_die_half_way(source, target), ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"source.fifo", "target.sav"}));
}

TEST(AtomicFile, AMissingFolderIsAnError) {
  TempFolder folder("atomic_file");
  // create does not make missing folders; it reports the error at once, before any content is
  // given.
  auto file = AtomicFile::create(folder.path() / "missing" / "file.bin");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessary
