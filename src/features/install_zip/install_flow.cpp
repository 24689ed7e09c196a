/*
 * Installs the zip entries that the page chose onto the card. install_zip_archive checks the
 * archive's entries, then install_under_card_lock takes the card's lock, asks the page and turns
 * the answer into relative paths. install_chosen_paths unpacks everything, then removes older
 * copies, copies the chosen paths and replaces earlier cores, in that order. The path list keeps
 * its length until the copying is done, with an empty place for a refused path, so progress counts
 * match the page's choice. A failed copy ends the install, while failures in removing older copies
 * or replacing cores are only printed or logged.
 */
#include "features/install_zip/install_flow.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <set>
#include <vector>

#include "features/core_json_files/core_json.h"
#include "features/install_zip/card_folders.h"
#include "features/install_zip/core_replacement.h"
#include "features/install_zip/installed_cores.h"
#include "features/install_zip/log.h"
#include "features/install_zip/updaters_json.h"
#include "features/install_zip/zip_entries.h"
#include "services/file_locks.h"
#include "support/card_path.h"
#include "support/file_status.h"
#include "support/temporary_files.h"

namespace tessary::install_zip {

namespace fs = std::filesystem;

namespace {

// Chosen paths that are absolute or climb with ".." are passed over.
std::vector<std::optional<fs::path>> plain_paths(const std::vector<std::string>& chosen) {
  std::vector<std::optional<fs::path>> paths;
  for (const auto& text : chosen) paths.push_back(plain_relative_path(text));
  return paths;
}

// The file names that the data slots of the installed cores name, leaving
// out the cores this zip installs: older copies of those files are theirs.
std::set<std::string> names_other_cores_use(const CardFolders& card,
                                            const std::vector<std::optional<fs::path>>& paths) {
  std::set<std::string> installing;
  for (const auto& path : paths) {
    if (!path) continue;
    std::vector<fs::path> parts(path->begin(), path->end());
    // "Cores/a.b/core.json" gives "a.b", the form in which list_installed_cores reports a folder.
    if (parts.size() >= 2 && parts[0] == "Cores") installing.insert(parts[1].native());
  }
  std::set<std::string> names;
  for (const auto& core : list_installed_cores(card.cores())) {
    if (installing.contains(core.folder_name)) continue;
    names.insert(core.slot_file_names.begin(), core.slot_file_names.end());
  }
  return names;
}

// Going up from the path, the first one whose parent is a top folder that
// holds per-core or per-platform folders.
std::optional<fs::path> moved_file_scope(const fs::path& relative) {
  std::vector<fs::path> parts(relative.begin(), relative.end());
  // The longest match wins: "Assets/p/a.b/x.rom" has no such parent at four or three parts and
  // gives "Assets/p" at two, while "Cores/a.b/bits/x.bin" gives "Cores/a.b". A path without such a
  // folder, like "Saves/p/x.sav", gives nothing, so no older copies are searched for.
  for (size_t length = parts.size(); length >= 2; --length) {
    const fs::path& parent = parts[length - 2];
    if (parent == "Cores" || parent == "Input" || parent == "Interact" || parent == "Assets") {
      fs::path scope;
      for (size_t i = 0; i < length; ++i) scope /= parts[i];
      return scope;
    }
  }
  return std::nullopt;
}

void remove_moved_files(const CardFolders& card, const fs::path& unpacked,
                        const std::vector<std::optional<fs::path>>& paths) {
  const auto protected_names = names_other_cores_use(card, paths);
  for (const auto& path : paths) {
    // Only a file that the zip really holds can have older copies; a chosen folder or a path
    // missing from the archive is passed over.
    if (!path || !is_file_at(unpacked / *path)) continue;
    const std::string name = path->filename().native();
    // Names are compared without their folders, so one slot of another core naming "x.rom"
    // protects every "x.rom".
    if (!is_valid_utf8(name) || protected_names.contains(name)) continue;
    const auto scope = moved_file_scope(*path);
    if (!scope) continue;
    auto folder = card.place(scope->native());
    if (!folder) continue;
    const fs::path target = card.root() / *path;
    for (const auto& found : find_files_named(*folder, name)) {
      // The file at the chosen path itself is no older copy and is left for the copying step.
      if (lock_key(found) == lock_key(target) || same_file(found, target)) continue;
      // A copy that cannot be removed does not stop the install.
      if (::unlink(found.c_str()) != 0) fmt::print("File Moving error {}\n", Error::io(errno).text());
    }
  }
}

// Where a chosen path goes on the card, or nothing when that is off the card.
// Asked again for each path as the copying goes: an archived platform file
// copied earlier in the list redirects a later one.
std::optional<fs::path> card_target(const CardFolders& card, const fs::path& relative) {
  auto target = card.place(relative.native());
  if (!target) return std::nullopt;
  // Both places are checked: the plain one before archived_platform_path is asked, and the
  // archived one because it is a different path that a link could lead elsewhere.
  const auto archived_place = archived_platform_path(card, relative);
  if (!archived_place) return *target;
  auto archived = card.place(archived_place->native());
  if (!archived) return std::nullopt;
  return *archived;
}

std::expected<void, Error> copy_one(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return std::unexpected(Error::io(error));
  if (is_folder_at(source)) {
    // The caller has passed over targets that are folders, so a name already taken here is
    // something else and gives an error.
    if (::mkdir(target.c_str(), 0777) != 0) return std::unexpected(Error::io(errno));
    return {};
  }
  return copy_replacing(source, target);
}

std::expected<void, Error> copy_chosen_paths(const CardFolders& card, const fs::path& unpacked,
                                             const std::vector<std::optional<fs::path>>& paths, bool delete_missing,
                                             ZipInstallPage& page, const std::string& title) {
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!paths[i]) continue;
    const auto target = card_target(card, *paths[i]);
    if (!target) continue;
    // Nothing is copied or deleted over a folder on the card, and no progress is sent for it.
    if (is_folder_at(*target)) continue;
    const fs::path source = unpacked / *paths[i];
    struct stat info {};
    // A path the archive did not yield is an error, unless delete_missing is set: then the card's
    // file at that path is deleted instead.
    if (::lstat(source.c_str(), &info) == 0) {
      if (auto copied = copy_one(source, *target); !copied) return copied;
    } else if (!delete_missing) {
      return std::unexpected(Error::io(errno));
    } else if (is_file_at(*target) && ::unlink(target->c_str()) != 0) {
      fmt::print("Failed to delete corrupt file {}: {}\n", quoted_path(*target), Error::io(errno).text());
    }
    // With three paths and the second refused, the page gets 1 of 3 and then 3 of 3.
    auto sent = page.send(InstallZipEvent{title, std::nullopt, InstallZipProgress{paths.size(), i + 1}});
    if (!sent) return sent;
  }
  return {};
}

void skip_replacement(const fs::path& core_folder, const std::string& reason) {
  logger()->warn("Skipping core replacement for {}: {}", plain_path(core_folder), reason);
}

void replace_earlier_cores(const CardFolders& card, const std::vector<std::optional<fs::path>>& paths,
                           ZipInstallPage& page) {
  std::vector<fs::path> chosen;
  for (const auto& path : paths) {
    if (path) chosen.push_back(*path);
  }
  for (const auto& folder : find_core_json_entry(chosen)) {
    auto core_folder = card.place(folder.native());
    if (!core_folder) continue;
    // Read from the card, not from the unpacked folder, so the copying must be over by now.
    auto updaters = read_updaters_json(*core_folder);
    if (!updaters) {
      skip_replacement(*core_folder, updaters.error().text());
      continue;
    }
    // Two cases end here without a warning: no updaters record at all, or one that names no
    // previous cores.
    if (!*updaters || !(*updaters)->previous) continue;
    auto core = read_core_json(*core_folder);
    if (!core) {
      skip_replacement(*core_folder, core.error().text());
      continue;
    }
    auto summary = summarise_core_json(std::move(*core));
    if (!summary) {
      skip_replacement(*core_folder, summary.error().text());
      continue;
    }
    // The new core is already on the card, so a failure here is logged and the next folder still
    // gets its turn.
    if (auto replaced = replace_previous_cores(page, card, *summary, *(*updaters)->previous); !replaced) {
      logger()->warn("Core replacement for {} stopped: {}", plain_path(*core_folder), replaced.error().text());
    }
  }
}

// Unpacks the whole archive into a temporary folder that is gone again
// when this returns, and works the chosen paths from there.
std::expected<void, Error> install_chosen_paths(const zip::ZipReader& archive, const CardFolders& card,
                                                const InstallConfirmation& confirmation,
                                                const std::vector<std::optional<fs::path>>& paths,
                                                const std::string& progress_title, InstallPlace& place) {
  auto unpacked = TRY(TemporaryFolder::create(place.temp_parent, "zip_install"));
  // All entries are unpacked before the card is changed, so a failed extraction leaves the card as
  // it was.
  if (auto extracted = archive.extract_all(unpacked.path()); !extracted) return extracted;

  if (confirmation.handle_moved_files) remove_moved_files(card, unpacked.path(), paths);
  auto copied = copy_chosen_paths(card, unpacked.path(), paths, confirmation.delete_missing, place.page,
                                  progress_title);
  if (!copied) return copied;
  replace_earlier_cores(card, paths, place.page);
  return {};
}

// Declined or installed, the card root stays locked from the question to the end.
std::expected<void, Error> install_under_card_lock(const zip::ZipReader& archive, const InstallTitles& titles,
                                                   const CardFolders& card, InstallPlace& place) {
  PathWriteGuard card_lock(place.state, card.root());

  std::vector<InstallZipFile> files;
  for (const auto& entry : archive.entries()) files.push_back(zip_entry_target(card, entry));
  auto answer =
      TRY(place.page.request_confirmation(InstallZipEvent{titles.confirmation, std::move(files), std::nullopt}));
  // A replace answer arriving on the install event gives null here.
  const auto* confirmation = std::get_if<InstallConfirmation>(&answer);
  if (!confirmation) return std::unexpected(Error::message("Wrong install_confirm type"));
  if (!confirmation->allow) return {};

  const auto paths = plain_paths(confirmation->paths);
  // Reports 0 before the unpacking, which sends no progress of its own.
  auto sent = place.page.send(InstallZipEvent{titles.progress, std::nullopt, InstallZipProgress{paths.size(), 0}});
  if (!sent) return sent;
  return install_chosen_paths(archive, card, *confirmation, paths, titles.progress, place);
}

}  // namespace

std::expected<void, Error> install_zip_archive(const zip::ZipReader& archive, const InstallTitles& titles,
                                               const CardFolders& card, InstallPlace& place) {
  // This comes before the lock and the question, so a refused archive never reaches the page as a
  // choice.
  if (auto plain = check_entries_are_plain(archive); !plain) return plain;
  if (auto done = install_under_card_lock(archive, titles, card, place); !done) return done;
  // Sent once the card is free again, so that the page's next commands do not wait on us.
  return place.page.send(ZipInstallFinished{});
}

}  // namespace tessary::install_zip
