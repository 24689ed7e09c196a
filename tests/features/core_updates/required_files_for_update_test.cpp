/*
 * Checks which required files an update still has to fetch or copy for one core. The fixture puts
 * a core and two loose files at the card root; each test adds data.json, instance files or files
 * already in place, then runs the search and examines the list. The search holds a semaphore
 * permit while it works, and the tests confirm that it is given back on success and on failure
 * alike.
 */
#include "features/core_updates/required_files_for_update.h"

#include <gtest/gtest.h>

#include "update_fixture.h"

namespace tessary::core_updates {
namespace {

using testing::TempCard;

class RequiredFilesForUpdateTest : public ::testing::Test {
 protected:
  // The platform id "alpha" decides where the files belong, under Assets/alpha. The copies at the
  // root are what the search can report as FoundAtRoot.
  RequiredFilesForUpdateTest() {
    card.write("Cores/Amber.Alpha/core.json", testing::core_json("Amber", "Alpha", "alpha"));
    card.write("x.bin", "root copy");
    card.write("y.bin", "root copy of y");
  }

  // Takes the only permit and hands it over by move, so a later try_acquire succeeds only if the
  // search has released it.
  std::vector<CoreRequiredFile> find() {
    UpdateRequiredFilesRequest request{nullptr, "Amber.Alpha", card.root(), "", false, hash_cache};
    return find_required_files_for_update(std::move(request), SemaphorePermit::acquire(semaphore));
  }

  TempCard card;
  std::shared_ptr<SharedHashCache> hash_cache = std::make_shared<SharedHashCache>();
  std::shared_ptr<CoreSemaphore> semaphore = std::make_shared<CoreSemaphore>(1);
};

// Both data.json and game.json lead to Assets/alpha/common/x.bin, and the path must be listed
// once.
TEST_F(RequiredFilesForUpdateTest, KeepsTheFirstFileOfEachPath) {
  card.write("Cores/Amber.Alpha/data.json", testing::data_json({"x.bin", "y.bin", "save.sav"}));
  // Names the data.json file again, with an MD5 the data slot does not give.
  card.write("Assets/alpha/Amber.Alpha/game.json",
             R"({"instance":{"data_path":"","data_slots":[{"id":1,"filename":"x.bin","md5":"0123456789abcdef0123456789abcdef"}]}})");
  card.write("Assets/alpha/common/y.bin", "root copy of y");

  const std::vector<CoreRequiredFile> files = find();
  // y.bin is already on the card; the save is never listed.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].core_id, "Amber.Alpha");
  EXPECT_EQ(files[0].file.name, "x.bin");
  EXPECT_EQ(files[0].file.path, "Assets/alpha/common/x.bin");
  // The entry from data.json came first and has no MD5, so an empty value here proves that the
  // instance file's entry did not replace it.
  EXPECT_FALSE(files[0].file.md5.has_value());
  EXPECT_TRUE(files[0].file.status.is<file_status::FoundAtRoot>());
  EXPECT_TRUE(semaphore->try_acquire());  // the permit came back
}

// A data path of "/" must not leave a doubled slash or an absolute path in the result; x.bin still
// resolves to a plain path under common.
TEST_F(RequiredFilesForUpdateTest, InstanceFilesInCommonItselfAreInstalledFromTheRoot) {
  card.write("Cores/Amber.Alpha/data.json", testing::data_json({"y.bin"}));
  // "/" is the data path the packager writes for games directly in common.
  card.write("Assets/alpha/Amber.Alpha/game.json",
             R"({"instance":{"data_path":"/","data_slots":[{"id":1,"filename":"x.bin"}]}})");
  card.write("Assets/alpha/common/y.bin", "root copy of y");
  const std::vector<CoreRequiredFile> files = find();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].file.name, "x.bin");
  EXPECT_EQ(files[0].file.path, "Assets/alpha/common/x.bin");
  EXPECT_TRUE(files[0].file.status.is<file_status::FoundAtRoot>());
}

// The caller gets an empty list and no error value, so the log line is the one sign that the
// search failed.
TEST_F(RequiredFilesForUpdateTest, AFailureGivesNoFilesAndIsLogged) {
  testing::LogRecorder log;
  EXPECT_TRUE(find().empty());  // no data.json
  EXPECT_EQ(log.count("[tessary::commands::update][ERROR]"), 1u);
  EXPECT_TRUE(semaphore->try_acquire());
}

}  // namespace
}  // namespace tessary::core_updates
