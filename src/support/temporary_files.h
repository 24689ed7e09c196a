#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tessary {

// Every temporary file and folder of ours is named ".tessary-tmp-", an
// optional label and a hyphen, then 12 random letters and digits: hidden from
// the page's listings, never taken for a save or a backup, and recognised as
// ours when a run cleans up after an earlier one that was cut short.
inline constexpr std::string_view kTemporaryPrefix = ".tessary-tmp-";

std::string temporary_name(std::string_view label = {});
bool is_temporary_name(std::string_view name);

// When this run began: temporary files older than it belong to a run that ended.
std::chrono::system_clock::time_point run_started();

// A new, private (0700) folder in `parent` in the pattern above, removed with
// everything in it when the object goes, also after a failure.
class TemporaryFolder {
 public:
  static std::expected<TemporaryFolder, Error> create(const std::filesystem::path& parent, std::string_view label = {});

  TemporaryFolder(TemporaryFolder&& other) noexcept;
  TemporaryFolder& operator=(TemporaryFolder&&) = delete;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Removes our temporary files and folders in `folder` (and, when
// `recursive`, in every folder below it, links not followed) whose
// modification time lies before `older_than`. Gives how many were removed;
// what cannot be read or removed is left alone. `keep_going`, when given, is
// asked now and then and ends the work early when it says no.
size_t remove_stale_temporaries(const std::filesystem::path& folder, bool recursive,
                                std::chrono::system_clock::time_point older_than = run_started(),
                                const std::function<bool()>& keep_going = {});

}  // namespace tessary
