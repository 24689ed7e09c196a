#include "app/file_locks.h"

#include <algorithm>

namespace tessary {

namespace fs = std::filesystem;

namespace {

// The path's components without "." and the empty name of a trailing separator.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

fs::path join(const std::vector<fs::path>& parts, size_t count) {
  fs::path joined;
  for (size_t i = 0; i < count; ++i) joined /= parts[i];
  return joined;
}

// The keys from the top down to the path itself. Relative paths all start at
// the empty path, so that a lock of the empty path covers them.
std::vector<fs::path> key_chain(const fs::path& path) {
  const std::vector<fs::path> parts = components(path);
  std::vector<fs::path> chain;
  if (!path.has_root_path()) chain.emplace_back();
  for (size_t i = 1; i <= parts.size(); ++i) chain.push_back(join(parts, i));
  return chain;
}

// The locks of every key, created where missing and never replaced, so that
// everyone who asks for a path meets the same lock.
std::vector<std::shared_ptr<FileLock>> locks_for(LockTable& table, const std::vector<fs::path>& keys) {
  std::vector<std::shared_ptr<FileLock>> locks;
  {
    auto entries = table.read();
    for (const fs::path& key : keys) {
      auto it = entries->find(key);
      if (it == entries->end()) break;
      locks.push_back(it->second);
    }
  }
  if (locks.size() == keys.size()) return locks;
  locks.clear();
  auto entries = table.write();
  for (const fs::path& key : keys) {
    auto [it, inserted] = entries->try_emplace(key, nullptr);
    if (inserted) it->second = std::make_shared<FileLock>();
    locks.push_back(it->second);
  }
  return locks;
}

// Takes the chain from the top down, so that guards never wait in a cycle.
std::vector<std::shared_ptr<FileLock>> acquire(TessaryState& state, const fs::path& path, bool write) {
  std::vector<std::shared_ptr<FileLock>> locks = locks_for(state.lock_table, key_chain(path));
  for (size_t i = 0; i < locks.size(); ++i) {
    if (write && i + 1 == locks.size()) {
      locks[i]->lock();
    } else {
      locks[i]->lock_shared();
    }
  }
  return locks;
}

void release(std::vector<std::shared_ptr<FileLock>>& locks, bool write) {
  for (size_t i = locks.size(); i-- > 0;) {
    if (write && i + 1 == locks.size()) {
      locks[i]->unlock();
    } else {
      locks[i]->unlock_shared();
    }
  }
}

}  // namespace

fs::path lock_key(const fs::path& path) { return key_chain(path).back(); }

std::shared_ptr<FileLock> get_file_lock(TessaryState& state, const fs::path& path) {
  const std::vector<fs::path> chain = key_chain(path);
  {
    auto entries = state.lock_table.read();
    for (auto key = chain.rbegin(); key != chain.rend(); ++key) {
      auto it = entries->find(*key);
      if (it == entries->end()) continue;
      if (!it->second->try_lock_shared()) return it->second;
      it->second->unlock_shared();
    }
  }
  return locks_for(state.lock_table, {chain.back()}).front();
}

std::optional<fs::path> common_ancestor_path(const std::vector<fs::path>& paths) {
  if (paths.empty()) return std::nullopt;
  std::vector<fs::path> common = components(paths.front());
  for (size_t i = 1; i < paths.size(); ++i) {
    const std::vector<fs::path> parts = components(paths[i]);
    const auto [mismatch, ignored] = std::mismatch(common.begin(), common.end(), parts.begin(), parts.end());
    common.erase(mismatch, common.end());
    if (common.empty()) return std::nullopt;
  }
  return join(common, common.size());
}

struct PathReadGuard::Held {
  std::vector<std::shared_ptr<FileLock>> locks;
};

PathReadGuard::PathReadGuard(TessaryState& state, const fs::path& path)
    : held_(std::make_unique<Held>(Held{acquire(state, path, false)})) {}

PathReadGuard::PathReadGuard(PathReadGuard&&) noexcept = default;

PathReadGuard::~PathReadGuard() {
  if (held_) release(held_->locks, false);
}

struct PathWriteGuard::Held {
  std::vector<std::shared_ptr<FileLock>> locks;
};

PathWriteGuard::PathWriteGuard(TessaryState& state, const fs::path& path)
    : held_(std::make_unique<Held>(Held{acquire(state, path, true)})) {}

PathWriteGuard::PathWriteGuard(PathWriteGuard&&) noexcept = default;

PathWriteGuard::~PathWriteGuard() {
  if (held_) release(held_->locks, true);
}

}  // namespace tessary
