/*
 * Lets a test act as both the user and the page of a running install task. A test writes files
 * below the temporary folder, calls start_task, then drops paths or sends events. What the task
 * emits reaches PageRecorder, which stores it and sends back the next queued answer. Waits sleep
 * on the recorder's condition variable until the wanted event has come, and its mutex guards the
 * records and answers shared between the test and the threads that deliver events.
 */
#pragma once

// A fixture card in a temporary folder, an application without a display,
// a recorder that plays the page, and the zips the tests feed in.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_app.h"
#include "fakes/temp_folder.h"
#include "features/install_zip/payloads.h"
#include "features/install_zip/zip_install_task.h"
#include "services/file_locks.h"
#include "services/tessary_state.h"

namespace tessary::install_zip::testing {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using namespace std::chrono_literals;

struct ZipItem {
  enum class Kind { File, Folder, Link };
  std::string name;
  std::string content;  // the target for a link
  Kind kind = Kind::File;
};

inline ZipItem folder_entry(std::string name) { return {std::move(name), "", ZipItem::Kind::Folder}; }
inline ZipItem link_entry(std::string name, std::string target) {
  return {std::move(name), std::move(target), ZipItem::Kind::Link};
}

// A zip made by libarchive, which stores any name it is given.
inline std::string zip_bytes(const std::vector<ZipItem>& items) {
  // The finished zip has to fit into this buffer of 1 MiB (1 << 20 bytes), which libarchive does
  // not enlarge. used tells how much of it is filled.
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const auto& item : items) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (item.kind) {
      case ZipItem::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size belongs to the entry's header, so it has to be set before archive_write_header.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case ZipItem::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case ZipItem::Kind::Link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
    }
    archive_write_header(writer, entry);
    if (item.kind == ZipItem::Kind::File) archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the zip's central directory and so moves used on; the string must be built
  // after it.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

inline std::string core_json(const std::string& author, const std::string& shortname,
                             const std::vector<std::string>& platforms) {
  // nlohmann::json sorts its keys, so equal arguments give equal text and a test can compare an
  // installed file with a second call.
  nlohmann::json core = {{"core",
                          {{"magic", "APF_VER_1"},
                           {"metadata", {{"platform_ids", platforms}, {"shortname", shortname}, {"author", author},
                                         {"version", "1.0"}}},
                           {"framework", {{"target_product", "Device"}, {"version_required", "1.1"}}},
                           {"cores", nlohmann::json::array()}}}};
  return core.dump();
}

// Plays the page: records the zip-install events in order and answers each
// question with the next answer queued for its kind; a question without one
// stays open.
class PageRecorder {
 public:
  struct Seen {
    std::string name;
    std::string payload;  // compact JSON as sent
  };

  explicit PageRecorder(platform::Application& app) : app_(app) {
    for (const char* name : {kInstallZipEvent, kReplaceConfirmRequest, kInstallZipFinished, kDownloadProgress}) {
      ids_.push_back(app_.listen(name, [this](const platform::Event& event) { on_event(event); }));
    }
  }
  ~PageRecorder() {
    for (auto id : ids_) app_.unlisten(id);
  }

  void answer_install(ojson answer) { queue(install_answers_, std::move(answer)); }
  void answer_replace(ojson answer) { queue(replace_answers_, std::move(answer)); }

  // The page sends an event of its own.
  void send(const std::string& event, const ojson& payload) {
    auto reply = std::make_shared<platform::testing::RecordingReply>();
    // Goes in as a message from the window main, the way a page would emit it. Plain
    // nlohmann::json sorts the payload's keys, so the order written in a test does not reach the
    // application.
    app_.handle_message("main", nlohmann::json{{"kind", "emit"}, {"event", event}, {"payload", payload}}, reply);
  }

  // count is the total since the recorder was made, not since the last wait: after one finished
  // install, the next one is awaited with 2.
  bool wait_for_finished(size_t count = 1) { return wait([&] { return count_of(kInstallZipFinished) >= count; }); }
  bool wait_for_event(const std::string& name, size_t count = 1) {
    return wait([&] { return count_of(name) >= count; });
  }
  bool wait_for_question(size_t count = 1) {
    return wait([&] { return questions_ >= count; });
  }

  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<std::string> payloads(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& s : seen()) {
      if (s.name == name) out.push_back(s.payload);
    }
    return out;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& s : seen()) out.push_back(s.name);
    return out;
  }
  // The progress values of the install's progress reports, in order.
  std::vector<std::pair<uint64_t, uint64_t>> progress() {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& payload : payloads(kInstallZipEvent)) {
      const auto value = nlohmann::json::parse(payload);
      // Questions travel under the same event name with a null progress and are left out.
      if (value["progress"].is_object()) out.emplace_back(value["progress"]["max"], value["progress"]["value"]);
    }
    return out;
  }

 private:
  void queue(std::deque<ojson>& answers, ojson answer) {
    std::lock_guard lock(mutex_);
    answers.push_back(std::move(answer));
  }

  // Called from wait's predicate with mutex_ already held, so it reads seen_ directly; going
  // through seen() would lock the mutex a second time.
  size_t count_of(const std::string& name) {
    size_t n = 0;
    for (const auto& s : seen_) n += s.name == name ? 1 : 0;
    return n;
  }

  template <class Ready>
  bool wait(Ready ready) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first sleep, so an event that came earlier is not missed.
    // After 20 s without it the wait returns false, and the test can fail rather than hang.
    return changed_.wait_for(lock, 20s, ready);
  }

  void on_event(const platform::Event& event) {
    // Filled under the lock but sent after it is released, since an event that the answer sets off
    // may come back into on_event and lock the same mutex.
    std::optional<std::pair<std::string, ojson>> reply;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back({event.name, event.payload.dump()});
      // Progress reports share this event's name; a files array is what makes it a question.
      const bool install_question = event.name == kInstallZipEvent && event.payload["files"].is_array();
      const bool replace_question = event.name == kReplaceConfirmRequest;
      if (install_question || replace_question) ++questions_;
      // For other events this picks the replace queue, but the next check keeps it from being
      // touched.
      auto& answers = install_question ? install_answers_ : replace_answers_;
      if ((install_question || replace_question) && !answers.empty()) {
        reply.emplace(install_question ? kInstallConfirmation : kReplaceConfirmResponse, std::move(answers.front()));
        answers.pop_front();
      }
      changed_.notify_all();
    }
    if (reply) send(reply->first, reply->second);
  }

  platform::Application& app_;
  std::vector<platform::EventId> ids_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
  std::deque<ojson> install_answers_;
  std::deque<ojson> replace_answers_;
  size_t questions_ = 0;
};

inline ojson allow(std::vector<std::string> paths, bool handle_moved_files = false, bool delete_missing = false) {
  return ojson{{"type", "InstallConfirmation"},
               {"paths", std::move(paths)},
               {"handle_moved_files", handle_moved_files},
               {"allow", true},
               {"delete_missing", delete_missing}};
}
// Has no delete_missing, unlike allow(), so the reader of this payload has to do without that key.
inline ojson decline() {
  return ojson{{"type", "InstallConfirmation"}, {"paths", ojson::array()}, {"handle_moved_files", false},
               {"allow", false}};
}
inline ojson replace_answer(bool allowed) { return ojson{{"type", "ReplaceConfirmation"}, {"allow", allowed}}; }

class ZipInstallTest : public ::testing::Test {
 protected:
  ZipInstallTest() {
    card = base / "card";
    temp_parent = base / "tmp";
    fs::create_directories(card);
    fs::create_directories(temp_parent);
    write("card/Analogue_Pocket.json", R"({"name":"card"})");
    *state->pocket_path.write() = card;
  }
  // The task stops before the temporary folder goes.
  ~ZipInstallTest() override { task.reset(); }

  // The delay and the temporary folder are set here whatever the caller passes. Waiting for the
  // listeners matters: a drop or an event sent before they are in place would be lost.
  void start_task(ZipInstallSettings settings = {}) {
    settings.start_delay = 0ms;
    settings.temp_parent = temp_parent;
    task = ZipInstallTask::start(*fake.context, state, std::move(settings));
    task->wait_until_listening();
  }

  void drop(std::vector<std::string> paths) { fake.app->handle_drop("main", std::move(paths)); }
  void install_core(const ojson& info) { page.send(kInstallCoreEvent, info); }

  // Paths relative to the temporary folder.
  void write(const std::string& relative, const std::string& content) { tessary::testing::write_file(base / relative, content); }
  std::string read(const std::string& relative) const { return tessary::testing::read_file(base / relative); }
  bool present(const std::string& relative) const { return tessary::testing::path_present(base / relative); }
  // Every entry below the card with its content.
  std::map<std::string, std::string> snapshot() const {
    // A map sorted by path, so two snapshots compare equal whatever order the directory walk
    // takes.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(card)) {
      const std::string name = fs::relative(entry.path(), card).string();
      entries[name] = entry.is_directory() ? "<dir>" : read("card/" + name);
    }
    return entries;
  }
  bool temp_parent_is_empty() const { return fs::is_empty(temp_parent); }

  // A writer waiting on the path's lock makes new reads of it fail at once.
  bool locked_for_writing(const fs::path& path) {
    auto lock = get_file_lock(*state, path);
    // The shared lock fails while a writer holds the path. If it succeeds it is given back at
    // once, so that the check does not hold up the task.
    if (!lock->try_lock_shared()) return true;
    lock->unlock_shared();
    return false;
  }

  // The order of these fields matters. base is taken from folder, and page needs fake.app; members
  // go in reverse, so page takes off its listeners while the application still exists.
  tessary::testing::TempFolder folder{"zip_install_test"};
  fs::path base = folder.path();
  fs::path card;
  fs::path temp_parent;
  platform::testing::FakeApp fake;
  std::shared_ptr<TessaryState> state = std::make_shared<TessaryState>();
  PageRecorder page{*fake.app};
  std::shared_ptr<ZipInstallTask> task;
};

}  // namespace tessary::install_zip::testing
