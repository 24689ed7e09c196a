#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/rw_lock.h"

namespace tessary {

// One lock per card path; it guards nothing but itself.
using FileLock = RwLock;

// The per-path locks as a tree with one node per path component, so that
// finding the locks of a path and all its ancestors costs one small step per
// component, not a copy and a comparison of every ancestor's whole path. A
// node lives while anyone holds its lock or a lock below it (each node keeps
// its parent), and leaves the tree with its last holder, so the table stays
// as small as the work under way.
class LockTable {
 public:
  LockTable();
  ~LockTable();
  LockTable(const LockTable&) = delete;
  LockTable& operator=(const LockTable&) = delete;

  // The locks of a chain of components, from the first one down to the
  // last, each made where it is missing. Everyone who asks for a chain while
  // one of its locks is held meets the same lock there.
  std::vector<std::shared_ptr<FileLock>> locks_of(std::span<const std::string> parts);

  // The locks that exist along the chain, from the top down to the first
  // component that has none; nothing is made.
  std::vector<std::shared_ptr<FileLock>> existing_locks_of(std::span<const std::string> parts) const;

  // The number of locks in the table.
  size_t size() const;
  bool empty() const { return size() == 0; }

 private:
  struct Node;
  std::shared_ptr<Node> new_node(const std::shared_ptr<Node>& parent, std::string_view name);
  void leave(Node* node);

  mutable std::mutex mutex_;
  std::shared_ptr<Node> root_;  // holds no lock of its own; its children are the first components
  size_t size_ = 0;
};

}  // namespace tessary
