#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace tessary {

class AppContext;
class CardWatcher;

// The watchers of the current card root. At most one root is watched: opening
// the root that is already watched keeps its watcher (so changes are reported
// once), and opening another root stops the earlier root's watcher first.
class CardWatchers {
 public:
  CardWatchers() = default;
  ~CardWatchers();
  CardWatchers(const CardWatchers&) = delete;
  CardWatchers& operator=(const CardWatchers&) = delete;

  // Watches `root` for `app` unless it is watched already. The file watches
  // are in place when this returns, so no change made afterwards is missed.
  void watch(AppContext& app, const std::filesystem::path& root);

  // Stops the running watcher and waits for its thread. Call before the
  // application it emits to goes away.
  void stop_all();

  static CardWatchers& shared();

 private:
  std::mutex mutex_;
  std::unique_ptr<CardWatcher> current_;
};

// Starts (or keeps) the watcher of `root`: every change under it is sent as
// "pocket-fs-event", and once a second the root is looked up; when it is gone,
// "pocket-connection" {"connected": false} is sent, "Exited?" printed, and the
// watcher ends.
void watch_pocket_connection(AppContext& app, const std::filesystem::path& root);

}  // namespace tessary
