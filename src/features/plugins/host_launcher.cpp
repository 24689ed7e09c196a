/*
 * Runs one thread that starts plug-in hosts, either for a caller waiting on a future or ahead of
 * time as a spare. launch() takes a live spare or queues a request, and both paths set want_spare_
 * so that serve() refills the slot afterwards. One mutex guards the queue, the spare and the
 * flags.
 */
#include "features/plugins/host_launcher.h"

#include <pthread.h>

namespace tessary::plugins {

HostLauncher::HostLauncher(std::filesystem::path executable)
    : executable_(std::move(executable)), thread_([this] { serve(); }) {}

HostLauncher::~HostLauncher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HostLauncher::serve() {
  pthread_setname_np(pthread_self(), "plugin-hosts");
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !requests_.empty() || (want_spare_ && !spare_); });
    if (stopping_) break;
    if (!requests_.empty()) {
      std::promise<Started> request = std::move(requests_.front());
      requests_.pop_front();
      // Starting a process is slow, so the lock is released and callers can queue more meanwhile.
      lock.unlock();
      request.set_value(PluginProcess::spawn(executable_));
      lock.lock();
      continue;
    }
    // Cleared before the attempt, so a failed start is not repeated until launch() or prepare()
    // asks again.
    want_spare_ = false;
    lock.unlock();
    auto spawned = PluginProcess::spawn(executable_);
    lock.lock();
    if (spawned) spare_ = std::move(*spawned);
  }
  // Callers still block on these futures, so each gets an answer before the thread ends.
  for (auto& request : requests_) request.set_value(std::unexpected(Error::message("the application is ending")));
  // Moved out so that the spare's destructor, which kills and waits, runs after the unlock.
  std::unique_ptr<PluginProcess> spare = std::move(spare_);
  lock.unlock();
}

std::expected<std::unique_ptr<PluginProcess>, Error> HostLauncher::launch() {
  std::future<Started> started;
  {
    std::lock_guard lock(mutex_);
    want_spare_ = true;
    // A spare that died while waiting is dropped below and a new host requested.
    if (spare_ && !spare_->kill_switch()->exited()) {
      std::unique_ptr<PluginProcess> ready = std::move(spare_);
      changed_.notify_all();
      return ready;
    }
    spare_.reset();
    requests_.emplace_back();
    started = requests_.back().get_future();
  }
  changed_.notify_all();
  return started.get();
}

void HostLauncher::prepare() {
  {
    std::lock_guard lock(mutex_);
    want_spare_ = true;
  }
  changed_.notify_all();
}

}  // namespace tessary::plugins
