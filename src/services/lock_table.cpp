#include "services/lock_table.h"

namespace tessary {

struct LockTable::Node {
  FileLock lock;
  std::shared_ptr<Node> parent;  // null for the root only
  std::string name;              // this node's key among its parent's children
  std::map<std::string, std::weak_ptr<Node>, std::less<>> children;
};

LockTable::LockTable() : root_(std::make_shared<Node>()) {}

LockTable::~LockTable() = default;

// Made under the table's lock; no node may be let go while that lock is held,
// since its last holder takes the lock to leave the table.
std::shared_ptr<LockTable::Node> LockTable::new_node(const std::shared_ptr<Node>& parent, std::string_view name) {
  ++size_;
  return std::shared_ptr<Node>(new Node{{}, parent, std::string(name), {}}, [this](Node* node) { leave(node); });
}

void LockTable::leave(Node* node) {
  // A node that goes lets its parent go when it was the parent's last holder:
  // the nodes of a deep path leave one after the other here, not nested.
  thread_local std::vector<Node*>* leaving = nullptr;
  if (leaving) {
    leaving->push_back(node);
    return;
  }
  std::vector<Node*> queue{node};
  leaving = &queue;
  while (!queue.empty()) {
    Node* gone = queue.back();
    queue.pop_back();
    {
      std::lock_guard lock(mutex_);
      auto& siblings = gone->parent->children;
      // Someone may have put a new node under the name in the meantime: keep that one.
      if (auto it = siblings.find(gone->name); it != siblings.end() && it->second.expired()) siblings.erase(it);
      --size_;
    }
    delete gone;
  }
  leaving = nullptr;
}

std::vector<std::shared_ptr<FileLock>> LockTable::locks_of(std::span<const std::string> parts) {
  std::vector<std::shared_ptr<FileLock>> locks;
  locks.reserve(parts.size());
  std::lock_guard lock(mutex_);
  std::shared_ptr<Node> at = root_;
  for (const std::string& name : parts) {
    auto [entry, added] = at->children.try_emplace(name);
    std::shared_ptr<Node> child = entry->second.lock();
    if (!child) {
      child = new_node(at, name);
      entry->second = child;
    }
    locks.emplace_back(child, &child->lock);
    at = std::move(child);  // the one before stays held by `locks`
  }
  return locks;
}

std::vector<std::shared_ptr<FileLock>> LockTable::existing_locks_of(std::span<const std::string> parts) const {
  std::vector<std::shared_ptr<FileLock>> locks;
  std::lock_guard lock(mutex_);
  std::shared_ptr<Node> at = root_;
  for (const std::string& name : parts) {
    auto entry = at->children.find(name);
    if (entry == at->children.end()) break;
    std::shared_ptr<Node> child = entry->second.lock();
    if (!child) break;
    locks.emplace_back(child, &child->lock);
    at = std::move(child);
  }
  return locks;
}

size_t LockTable::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

}  // namespace tessary
