#pragma once

#include <filesystem>

namespace tessary {

// Whether a test of a path that ends in a symbolic link asks about what the
// link leads to (Follow) or about the link itself (DontFollow).
enum class Links { Follow, DontFollow };

// Something is at `path`: its metadata can be read. Any failure counts as
// "no", a missing path as much as one that cannot be searched. A link that
// leads nowhere is there only with DontFollow.
bool exists(const std::filesystem::path& path, Links links);

// Both paths lead to the same file or folder: same device and inode, links
// followed; "no" when either cannot be read. Paths that differ only by letter
// case on a card's file system count as the same, which a comparison of names
// cannot see, and so do two names of the same pipe or device.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tessary
