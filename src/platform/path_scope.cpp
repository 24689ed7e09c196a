/*
 * Decides whether a path lies in the allowed folders and outside the denied ones. Folders and
 * requested paths go through the same link resolution and are then compared component by
 * component. A request meets the denials first, then the allowances, and is refused if nothing
 * matches. The mutex guards both pattern lists, and links are resolved before it is taken, so slow
 * file system calls do not hold it.
 */
#include "platform/path_scope.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "support/card_path.h"

namespace tessary::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;

// A trailing slash yields an empty part, which is dropped, so "/data/app/" and "/data/app" give
// the same list.
std::vector<std::string> components_of(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  return parts;
}

void push_front_components(std::deque<std::string>& rest, const fs::path& path) {
  const auto parts = components_of(path);
  rest.insert(rest.begin(), parts.begin(), parts.end());
}

}  // namespace

PathPattern::PathPattern(const fs::path& folder, Below below) : components_(components_of(folder)), below_(below) {}

bool PathPattern::matches(const fs::path& path) const {
  const auto parts = components_of(path);
  if (parts.size() < components_.size()) return false;
  // Whole components are compared, so a pattern for /data/app does not match /data/apple.
  for (size_t i = 0; i < components_.size(); ++i) {
    if (parts[i] != components_[i]) return false;
  }
  // For the folder /a/b, the path /a/b/c has one extra component and /a/b/c/d has two, which only
  // AnyDepth accepts.
  const size_t extra = parts.size() - components_.size();
  switch (below_) {
    case Below::Nothing: return extra == 0;
    case Below::OneLevel: return extra == 1;
    case Below::AnyDepth: return true;
  }
  return false;
}

// `done` is the part already resolved and `rest` the components still to be walked; a link puts
// its target's components at the front of `rest`, so links within targets are followed too.
std::expected<fs::path, Error> resolve_links(const fs::path& path) {
  if (!path.is_absolute()) return std::unexpected(Error::message(fmt::format("path must be absolute: {}", path.string())));
  std::deque<std::string> rest;
  push_front_components(rest, path);
  fs::path done = "/";
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // Applied to the resolved part: if /a/link points to /x/y, then /a/link/.. becomes /x and
      // not /a. At the root it stays at the root.
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    // Every component is looked at, also after a missing one: ".." may lead
    // back into folders that exist.
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0) {
      // A missing entry is kept as written, but other failures, such as a folder that may not be
      // searched, end the resolution.
      if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(Error::io(errno));
      done = std::move(next);
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      done = std::move(next);
      continue;
    }
    // Bounds the links followed for one path, so a loop such as a to b to a ends with ELOOP at the
    // 41st.
    if (++links > kMaxLinks) return std::unexpected(Error::io(ELOOP));
    std::error_code error;
    const fs::path target = fs::read_symlink(next, error);
    if (error) return std::unexpected(Error::io(error));
    // A relative target continues from the folder that holds the link, which `done` still names
    // because `next` was not taken over.
    if (target.is_absolute()) done = "/";
    push_front_components(rest, target);
  }
  return done;
}

void PathScope::add(std::vector<PathPattern>& patterns, const fs::path& folder, PathPattern::Below below) {
  auto resolved = resolve_links(folder.lexically_normal());
  std::lock_guard lock(mutex_);
  // A folder that cannot be resolved still gets its pattern, in the normalised spelling.
  patterns.emplace_back(resolved ? *resolved : folder.lexically_normal(), below);
}

void PathScope::allow(const fs::path& folder, PathPattern::Below below) { add(allowed_, folder, below); }

void PathScope::deny(const fs::path& folder, PathPattern::Below below) {
  // Must run before the lock below: add takes the same mutex, which is not recursive.
  add(denied_, folder, below);
  // Also as written, in case the folder becomes a link later.
  std::lock_guard lock(mutex_);
  denied_.emplace_back(folder.lexically_normal(), below);
}

std::expected<fs::path, Error> PathScope::admit(const fs::path& path) const {
  // The patterns would compare the whole text while the system calls stop at
  // a NUL: "hosts.json\0" would pass the denial and open hosts.json.
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(Error::message(fmt::format("Path {} is not valid", quoted_text(path.native()))));
  }
  auto forbidden = [&] { return Error::message(fmt::format("forbidden path: {}", path.string())); };
  if (!path.is_absolute()) return std::unexpected(forbidden());
  auto resolved = resolve_links(path);
  if (!resolved) return std::unexpected(forbidden());
  std::lock_guard lock(mutex_);
  for (const auto& pattern : denied_) {
    // A denial applies to either spelling, resolved or as asked, while an allowance below counts
    // only for the resolved one.
    if (pattern.matches(*resolved) || pattern.matches(path.lexically_normal())) return std::unexpected(forbidden());
  }
  for (const auto& pattern : allowed_) {
    // The resolved path is returned so that the caller can open the one that was judged.
    if (pattern.matches(*resolved)) return *resolved;
  }
  return std::unexpected(forbidden());
}

}  // namespace tessary::platform
