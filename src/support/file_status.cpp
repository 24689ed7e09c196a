/*
 * Answers questions about paths from stat and lstat results, treating a failed call as "no".
 */
#include "support/file_status.h"

#include <sys/stat.h>

namespace tessary {

namespace fs = std::filesystem;

bool exists(const fs::path& path, Links links) {
  struct stat info {};
  return (links == Links::Follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0;
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  // An inode number is unique only within one device, so both numbers have to match.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace tessary
