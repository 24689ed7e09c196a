/*
 * Walks a folder tree one path per call, using a stack of open directory iterators instead of
 * recursion. A folder just yielded is remembered and opened on the following call, so its contents
 * come right after it.
 */
#include "features/instance_packager/common_walk.h"

#include <sys/stat.h>

#include "support/card_path.h"

namespace tessary::instance_packager {

namespace fs = std::filesystem;

bool is_hidden(std::string_view name) { return !name.empty() && name.front() == '.' && is_valid_utf8(name); }

CommonWalk::CommonWalk(fs::path root) : root_(std::move(root)) {}

std::optional<fs::path> CommonWalk::next() {
  if (root_pending_) {
    root_pending_ = false;
    struct stat info {};
    if (::stat(root_.c_str(), &info) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) enter_next_ = root_;
    return root_;
  }
  if (enter_next_) {
    std::error_code error;
    fs::directory_iterator it(*enter_next_, error);
    if (!error) open_.push_back(std::move(it));
    enter_next_.reset();
  }
  while (!open_.empty()) {
    fs::directory_iterator& it = open_.back();
    if (it == fs::directory_iterator()) {
      open_.pop_back();
      continue;
    }
    // Copied before the increment, which changes what the iterator refers to.
    const fs::directory_entry entry = *it;
    std::error_code error;
    it.increment(error);
    if (error) open_.back() = fs::directory_iterator();  // the rest of this folder cannot be read
    if (is_hidden(entry.path().filename().native())) continue;
    std::error_code unknown;
    // is_directory() follows links, so the symlink test is what keeps linked folders, and loops
    // through them, out of the walk.
    if (entry.is_directory(unknown) && !entry.is_symlink(unknown)) enter_next_ = entry.path();
    return entry.path();
  }
  return std::nullopt;
}

}  // namespace tessary::instance_packager
