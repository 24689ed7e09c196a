/*
 * Runs jobs through register_job, the get_active_jobs and stop_job commands, and job_status, all
 * sharing the job table of one TessaryState. A job is listed while a reference to its handle
 * lives, unless a later job takes over its id. Stopping sets the job's flag and marks its entry,
 * and releasing the last reference removes the entry. A status query for an id without an entry
 * answers Stopping, which the tests also use to see that a job is gone.
 */
#include "commands/jobs.h"
#include "services/job_table.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace tessary {
namespace {

class JobTableTest : public ::testing::Test {
 protected:
  CommandReply invoke(CommandReply (*body)(const CommandContext&, const CommandArgs&), nlohmann::json args) {
    // The arguments sit in a member so they outlive the call, in case CommandArgs or the reply
    // refers to them.
    held_args_ = std::move(args);
    return body(ctx_, CommandArgs(held_args_));
  }
  // Spelled out as an object, because a default json value is null.
  CommandReply active_jobs() { return invoke(get_active_jobs, nlohmann::json::object()); }
  CommandReply stop(const std::string& id) { return invoke(stop_job, {{"jobId", id}}); }

  JobTableTest() { ctx_.state = state_; }

  std::shared_ptr<TessaryState> state_ = std::make_shared<TessaryState>();
  CommandContext ctx_;
  nlohmann::json held_args_;
};

TEST_F(JobTableTest, NoRunningJobListsEmpty) {
  auto reply = active_jobs();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->dump(), "[]");
}

TEST_F(JobTableTest, JobIsListedRunningThenStoppingThenGone) {
  auto job = register_job(state_->job_table, "install-1");
  EXPECT_EQ(active_jobs()->dump(), R"([{"id":"install-1","status":"Running"}])");
  EXPECT_EQ(job_status(*state_->job_table, "install-1"), JobStatus::Running);
  EXPECT_FALSE(job->stop_flag()->load());

  auto stopped = stop("install-1");
  ASSERT_TRUE(stopped.has_value());
  EXPECT_TRUE(stopped->is_null());
  EXPECT_TRUE(job->stop_flag()->load());
  EXPECT_EQ(job_status(*state_->job_table, "install-1"), JobStatus::Stopping);
  EXPECT_EQ(active_jobs()->dump(), R"([{"id":"install-1","status":"Stopping"}])");

  // A second stop is no error while the entry is still listed.
  auto again = stop("install-1");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->is_null());

  job.reset();
  EXPECT_EQ(active_jobs()->dump(), "[]");
}

TEST_F(JobTableTest, EntryStaysWhileAnyReferenceLives) {
  auto job = register_job(state_->job_table, "a");
  auto worker_copy = job;
  job.reset();
  EXPECT_EQ(job_status(*state_->job_table, "a"), JobStatus::Running);
  worker_copy.reset();
  EXPECT_EQ(job_status(*state_->job_table, "a"), JobStatus::Stopping);
}

TEST_F(JobTableTest, StoppingAMissingJobFails) {
  auto other = register_job(state_->job_table, "Job");
  auto reply = stop("job");  // ids compare case by case
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().text(), "Stopping missing task");
  EXPECT_EQ(job_status(*state_->job_table, "Job"), JobStatus::Running);
  EXPECT_EQ(job_status(*state_->job_table, "never"), JobStatus::Stopping);
}

TEST_F(JobTableTest, LaterRegistrationUnderTheSameIdTakesTheEntry) {
  // Two handles, one entry: registering again takes over the entry, but each handle keeps its own
  // flag, so the stop reaches the later job alone.
  auto earlier = register_job(state_->job_table, "x");
  auto later = register_job(state_->job_table, "x");
  ASSERT_TRUE(stop("x").has_value());
  EXPECT_TRUE(later->stop_flag()->load());
  EXPECT_FALSE(earlier->stop_flag()->load());
  EXPECT_EQ(active_jobs()->dump(), R"([{"id":"x","status":"Stopping"}])");
}

TEST_F(JobTableTest, EarlierJobEndingLeavesTheLaterJobsEntry) {
  auto earlier = register_job(state_->job_table, "x");
  auto later = register_job(state_->job_table, "x");
  // The release must check that the entry is its own; removing by id alone would drop the later
  // job from the list.
  earlier.reset();
  EXPECT_EQ(job_status(*state_->job_table, "x"), JobStatus::Running);
  ASSERT_TRUE(stop("x").has_value());
  EXPECT_TRUE(later->stop_flag()->load());
  later.reset();
  EXPECT_EQ(active_jobs()->dump(), "[]");
}

TEST_F(JobTableTest, LaterJobEndingStopsTheEarlierAtItsNextCheck) {
  auto earlier = register_job(state_->job_table, "x");
  auto later = register_job(state_->job_table, "x");
  later.reset();
  // The earlier job still holds its handle but has lost its entry, so it reads Stopping although
  // nobody called stop.
  EXPECT_EQ(job_status(*state_->job_table, "x"), JobStatus::Stopping);
  EXPECT_EQ(active_jobs()->dump(), "[]");
}

TEST_F(JobTableTest, ReleaseOnAnotherThreadWaitsForTheTableAndRemoves) {
  auto job = register_job(state_->job_table, "bg");
  std::latch started(1);
  std::thread worker;
  {
    auto listing = state_->job_table->read();  // the release must wait for this reader
    // The thread takes over the last reference, so the removal happens there.
    worker = std::thread([&started, job = std::move(job)]() mutable {
      started.count_down();
      job.reset();
    });
    // Without the latch the check below could pass merely because the thread had not started.
    started.wait();
    EXPECT_EQ(listing->count("bg"), 1u);
  }
  // Joined once the reader is gone; a join inside the block would deadlock, with the worker
  // waiting for the table.
  worker.join();
  EXPECT_EQ(job_status(*state_->job_table, "bg"), JobStatus::Stopping);
}

}  // namespace
}  // namespace tessary
