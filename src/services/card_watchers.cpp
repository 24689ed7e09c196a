#include "services/card_watchers.h"

#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "services/app_context.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/file_status.h"
#include "support/log.h"
#include "support/temporary_files.h"
#include "support/unique_fd.h"

namespace tessary {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

ordered_json change_kind(const char* name, const char* kind) { return {{name, {{"kind", kind}}}}; }

ordered_json rename_kind(const char* mode) { return {{"modify", {{"kind", "rename"}, {"mode", mode}}}}; }

// Reports changes anywhere below a folder: inotify watches one folder at a
// time, so every folder gets its own watch, also those that appear later.
class InotifyTree {
 public:
  using Report = std::function<void(const fs::path& path, ordered_json kind, std::optional<uint32_t> tracker)>;

  static std::expected<std::unique_ptr<InotifyTree>, Error> open(const fs::path& root) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::io(errno));
    std::unique_ptr<InotifyTree> tree(new InotifyTree(fd));
    // The root itself may be a link to the card; folders below it are not followed.
    const int wd = ::inotify_add_watch(fd, root.c_str(), kWatchMask);
    if (wd < 0) return std::unexpected(Error::io(errno));
    tree->folders_[wd] = root;
    tree->add_below(root, nullptr);
    return tree;
  }

  int fd() const { return fd_.get(); }

  // Reads every pending notification and reports the changes in order.
  void drain(const Report& report) {
    std::map<uint32_t, fs::path> moved_out;  // folder renames still waiting for their new name
    for (;;) {
      const ssize_t length = ::read(fd_.get(), buffer_.data(), buffer_.size());
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) break;
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer_.data() + at);
        handle(*event, report, moved_out);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // Moved out of the tree: its watches would report under names that no longer exist.
    for (const auto& [tracker, folder] : moved_out) forget(folder);
  }

 private:
  explicit InotifyTree(int fd) : fd_(fd), buffer_(64 * 1024) {}

  void handle(const inotify_event& event, const Report& report, std::map<uint32_t, fs::path>& moved_out) {
    if (event.mask & IN_Q_OVERFLOW) return;  // a watcher error: dropped
    if (event.mask & IN_IGNORED) {
      folders_.erase(event.wd);
      return;
    }
    // A watched folder's own changes arrive again, with its name, from its parent.
    if (event.len == 0) return;
    auto folder = folders_.find(event.wd);
    if (folder == folders_.end()) return;
    const fs::path path = folder->second / event.name;
    const bool is_folder = event.mask & IN_ISDIR;

    if (event.mask & IN_CREATE) {
      report(path, change_kind("create", "any"), std::nullopt);
      if (is_folder) add_tree(path, &report);
    } else if (event.mask & IN_DELETE) {
      report(path, change_kind("remove", "any"), std::nullopt);
    } else if (event.mask & IN_MOVED_FROM) {
      report(path, rename_kind("from"), event.cookie);
      if (is_folder) moved_out[event.cookie] = path;
    } else if (event.mask & IN_MOVED_TO) {
      report(path, rename_kind("to"), event.cookie);
      if (!is_folder) return;
      if (auto from = moved_out.find(event.cookie); from != moved_out.end()) {
        rename_folders(from->second, path);
        moved_out.erase(from);
      } else {
        add_tree(path, nullptr);
      }
    } else if (event.mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) {
      report(path, change_kind("modify", "any"), std::nullopt);
    }
  }

  bool add_folder(const fs::path& folder) {
    const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), kWatchMask | IN_DONT_FOLLOW);
    if (wd < 0) return false;
    folders_[wd] = folder;
    return true;
  }

  void add_tree(const fs::path& folder, const Report* report) {
    if (add_folder(folder)) add_below(folder, report);
  }

  // Watches the folders below `top`. With `report`, entries that appeared
  // before their folder was watched are reported as created.
  void add_below(const fs::path& top, const Report* report) {
    std::vector<fs::path> pending{top};
    while (!pending.empty()) {
      const fs::path folder = std::move(pending.back());
      pending.pop_back();
      std::error_code error;
      for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (report) (*report)(it->path(), change_kind("create", "any"), std::nullopt);
        std::error_code type_error;
        if (it->is_directory(type_error) && !it->is_symlink(type_error) && add_folder(it->path())) {
          pending.push_back(it->path());
        }
      }
    }
  }

  void forget(const fs::path& top) {
    for (auto it = folders_.begin(); it != folders_.end();) {
      if (!is_within(top, it->second)) {
        ++it;
        continue;
      }
      ::inotify_rm_watch(fd_.get(), it->first);
      it = folders_.erase(it);
    }
  }

  void rename_folders(const fs::path& from, const fs::path& to) {
    for (auto& [wd, folder] : folders_) {
      if (!is_within(from, folder)) continue;
      const fs::path rest = folder.lexically_relative(from);
      folder = rest == "." ? to : to / rest;
    }
  }

  UniqueFd fd_;
  std::vector<char> buffer_;
  std::unordered_map<int, fs::path> folders_;
};

// A payload that cannot be written (a name that is not Unicode) is not sent;
// nothing may escape into the watcher's thread.
void emit_quietly(AppContext& app, const char* event, const ordered_json& payload) {
  try {
    (void)app.emit(event, payload);
  } catch (const std::exception&) {
  }
}

ordered_json fs_event_payload(const std::string& root_text, const fs::path& path, ordered_json kind,
                              std::optional<uint32_t> tracker) {
  ordered_json attrs = ordered_json::object();
  if (tracker) attrs["tracker"] = *tracker;
  ordered_json change;
  change["type"] = std::move(kind);
  change["paths"] = ordered_json::array({path.string()});
  change["attrs"] = std::move(attrs);
  ordered_json payload;
  payload["events"] = ordered_json::array({std::move(change)});
  payload["pocket_path"] = root_text;
  return payload;
}

// A file being written gives one notification per write, tens of thousands
// for a large download, and the page, which re-reads on any of them after
// 10 ms, spent seconds of its thread taking them all. A path's modification
// goes out at once, and those that follow it within kModifyWindow as one at
// the window's end; any other change sends the held ones first, so the order
// of changes is kept and the last write is always told.
constexpr auto kModifyWindow = std::chrono::milliseconds(100);

class ModifyCoalescer {
 public:
  using Clock = std::chrono::steady_clock;
  using Send = std::function<void(const fs::path&, ordered_json, std::optional<uint32_t>)>;

  explicit ModifyCoalescer(Send send) : send_(std::move(send)) {}

  void report(const fs::path& path, ordered_json kind, std::optional<uint32_t> tracker) {
    const auto now = Clock::now();
    if (kind.contains("modify") && kind["modify"]["kind"] == "any") {
      auto [window, opened] = windows_.try_emplace(path, Window{now + kModifyWindow, false});
      if (opened) {
        send_(path, std::move(kind), tracker);
      } else {
        window->second.held = true;
      }
      return;
    }
    flush_all();
    send_(path, std::move(kind), tracker);
  }

  // Sends what is due; a window that held nothing closes.
  void flush_due() {
    const auto now = Clock::now();
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (it->second.ends > now) {
        ++it;
        continue;
      }
      if (it->second.held) {
        send_(it->first, change_kind("modify", "any"), std::nullopt);
        it->second = Window{now + kModifyWindow, false};
        ++it;
      } else {
        it = windows_.erase(it);
      }
    }
  }

  // When flush_due has work next, if ever.
  std::optional<Clock::time_point> next_due() const {
    std::optional<Clock::time_point> next;
    for (const auto& [path, window] : windows_) {
      if (!next || window.ends < *next) next = window.ends;
    }
    return next;
  }

 private:
  struct Window {
    Clock::time_point ends;
    bool held;
  };

  void flush_all() {
    for (const auto& [path, window] : windows_) {
      if (window.held) send_(path, change_kind("modify", "any"), std::nullopt);
    }
    windows_.clear();
  }

  Send send_;
  std::map<fs::path, Window> windows_;
};

bool stop_requested(int stop_fd) {
  pollfd stop{stop_fd, POLLIN, 0};
  return ::poll(&stop, 1, 0) > 0;
}

// The watcher's thread: first our temporary files that an earlier run left
// on the card, then file changes as they come, and the root looked up once a
// second until it is gone or the watcher is stopped.
void run_watcher(AppContext& app, const fs::path& root, InotifyTree& tree, int stop_fd) {
  using clock = std::chrono::steady_clock;
  const std::string root_text = root.string();
  const size_t removed = remove_stale_temporaries(root, true, run_started(), [&] { return !stop_requested(stop_fd); });
  if (removed > 0) log::target("tessary::checks")->info("Removed {} temporary files left by an earlier run", removed);
  ModifyCoalescer changes([&](const fs::path& path, ordered_json kind, std::optional<uint32_t> tracker) {
    emit_quietly(app, "pocket-fs-event", fs_event_payload(root_text, path, std::move(kind), tracker));
  });
  const InotifyTree::Report report = [&](const fs::path& path, ordered_json kind, std::optional<uint32_t> tracker) {
    changes.report(path, std::move(kind), tracker);
  };
  auto next_check = clock::now() + std::chrono::seconds(1);
  for (;;) {
    const auto wake = std::min(next_check, changes.next_due().value_or(next_check));
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - clock::now()) +
                      std::chrono::milliseconds(1);
    pollfd fds[] = {{tree.fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<int64_t>(0, wait.count())));
    if (ready < 0 && errno != EINTR) {
      log::target("tessary::checks")->error("Watching {} failed: {}", root_text, Error::io(errno).text());
      return;
    }
    if (ready > 0 && fds[1].revents) return;
    if (ready > 0 && (fds[0].revents & POLLIN)) tree.drain(report);
    changes.flush_due();
    if (clock::now() < next_check) continue;
    if (exists(root, Links::Follow)) {
      next_check = clock::now() + std::chrono::seconds(1);
      continue;
    }
    emit_quietly(app, "pocket-connection", ordered_json{{"connected", false}});
    std::fputs("Exited?\n", stdout);
    std::fflush(stdout);
    return;
  }
}

}  // namespace

// One watched root: the thread and the eventfd that wakes it to stop.
class CardWatcher {
 public:
  CardWatcher(AppContext& app, fs::path root, std::unique_ptr<InotifyTree> tree,
              std::shared_ptr<UniqueFd> stop_fd)
      : app_(&app), root_text_(root.string()), stop_fd_(std::move(stop_fd)), ended_(std::make_shared<std::atomic<bool>>()) {
    // The thread owns what it uses, so that it can be let go when it has to stop itself.
    thread_ = std::thread([&app, root = std::move(root), tree = std::move(tree), stop_fd = stop_fd_, ended = ended_] {
      run_watcher(app, root, *tree, stop_fd->get());
      ended->store(true);
    });
  }
  ~CardWatcher() { stop(); }
  CardWatcher(const CardWatcher&) = delete;
  CardWatcher& operator=(const CardWatcher&) = delete;

  bool watches(const AppContext& app, const std::string& root_text) const {
    return app_ == &app && root_text_ == root_text && !ended_->load();
  }

  void stop() {
    if (!thread_.joinable()) return;
    ::eventfd_write(stop_fd_->get(), 1);
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // stopped from one of its own event listeners
    } else {
      thread_.join();
    }
  }

 private:
  AppContext* app_;
  std::string root_text_;
  std::shared_ptr<UniqueFd> stop_fd_;
  std::shared_ptr<std::atomic<bool>> ended_;
  std::thread thread_;
};

CardWatchers::~CardWatchers() { stop_all(); }

void CardWatchers::watch(AppContext& app, const fs::path& root) {
  std::lock_guard lock(mutex_);
  if (current_ && current_->watches(app, root.string())) return;
  current_.reset();

  const auto logger = log::target("tessary::checks");
  logger->info("Watching files and folders at {}....", root.string());
  auto tree = InotifyTree::open(root);
  if (!tree) {
    logger->error("Could not watch {}: {}", root.string(), tree.error().text());
    return;
  }
  auto stop_fd = std::make_shared<UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (stop_fd->get() < 0) {
    logger->error("Could not watch {}: {}", root.string(), Error::io(errno).text());
    return;
  }
  current_ = std::make_unique<CardWatcher>(app, root, std::move(*tree), std::move(stop_fd));
}

void CardWatchers::stop_all() {
  std::unique_ptr<CardWatcher> stopping;
  {
    std::lock_guard lock(mutex_);
    stopping = std::move(current_);
  }
}

CardWatchers& CardWatchers::shared() {
  static CardWatchers watchers;
  return watchers;
}

void watch_pocket_connection(AppContext& app, const fs::path& root) {
  CardWatchers::shared().watch(app, root);
}

}  // namespace tessary
