#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tessary {

// One shared value of each type, reached from any thread. The platform's
// services keep theirs here as the features do, so the store sits below both.
class SharedValues {
 public:
  // Keeps the first value of a type and returns false for later ones.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tessary
