#pragma once

#include <condition_variable>
#include <mutex>
#include <shared_mutex>

namespace tessary {

// A read/write lock that serves a waiting writer before readers that arrive
// after it (glibc's shared_mutex prefers readers and can starve writers).
// Meets the SharedMutex requirements: use std::shared_lock / std::unique_lock.
class RwLock {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    ++waiting_writers_;
    writer_gate_.wait(guard, [this] { return !writer_ && readers_ == 0; });
    --waiting_writers_;
    writer_ = true;
  }
  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (writer_ || readers_ > 0) return false;
    writer_ = true;
    return true;
  }
  void unlock() {
    std::lock_guard guard(mutex_);
    writer_ = false;
    writer_gate_.notify_one();
    reader_gate_.notify_all();
  }
  void lock_shared() {
    std::unique_lock guard(mutex_);
    reader_gate_.wait(guard, [this] { return !writer_ && waiting_writers_ == 0; });
    ++readers_;
  }
  bool try_lock_shared() {
    std::lock_guard guard(mutex_);
    if (writer_ || waiting_writers_ > 0) return false;
    ++readers_;
    return true;
  }
  void unlock_shared() {
    std::lock_guard guard(mutex_);
    if (--readers_ == 0) writer_gate_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable reader_gate_;
  std::condition_variable writer_gate_;
  unsigned readers_ = 0;
  unsigned waiting_writers_ = 0;
  bool writer_ = false;
};

// A value behind its own RwLock; read() and write() hand out guards that
// hold the lock for as long as they live.
template <class T>
class RwValue {
 public:
  RwValue() = default;
  explicit RwValue(T value) : value_(std::move(value)) {}

  class ReadGuard {
   public:
    explicit ReadGuard(const RwValue& owner) : lock_(owner.lock_), value_(&owner.value_) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    std::shared_lock<RwLock> lock_;
    const T* value_;
  };

  class WriteGuard {
   public:
    explicit WriteGuard(RwValue& owner) : lock_(owner.lock_), value_(&owner.value_) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<RwLock> lock_;
    T* value_;
  };

  ReadGuard read() const { return ReadGuard(*this); }
  WriteGuard write() { return WriteGuard(*this); }

 private:
  mutable RwLock lock_;
  T value_{};
};

}  // namespace tessary
