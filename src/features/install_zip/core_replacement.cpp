/*
 * Carries the files of earlier cores over to a newly installed one, after the page has agreed.
 * replace_previous_cores picks the earlier cores that are on the card, asks one question for all
 * of them and hands each to replace_one. That pairs the old data folders with the new ones, lets
 * move_folder_files take the files across, and only then deletes the old core folder. The first
 * failure ends the whole run, and what was moved by then stays moved.
 */
#include "features/install_zip/core_replacement.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "features/install_zip/card_folders.h"
#include "features/install_zip/installed_cores.h"
#include "features/install_zip/log.h"
#include "services/file_locks.h"
#include "support/card_path.h"
#include "support/file_status.h"

namespace tessary::install_zip {

namespace fs = std::filesystem;

namespace {

bool same_place(const fs::path& a, const fs::path& b) { return lock_key(a) == lock_key(b) || same_file(a, b); }

struct CoreNames {
  std::string author;
  std::string platform_id;
  std::string shortname;

  std::string id() const { return fmt::format("{}.{}", author, shortname); }
  // These names become parts of folder paths, so one such as ".." would point at another folder.
  bool plain() const {
    return is_plain_folder_name(author) && is_plain_folder_name(platform_id) && is_plain_folder_name(shortname);
  }
};

struct DataFolder {
  std::string relative;
  bool shared;  // the platform's "common" folder
};

// Assets, shared assets, saves, shared saves, settings: in the order they are moved.
std::vector<DataFolder> data_folders(const CoreNames& core) {
  // replace_one pairs the lists of two cores by index, so every core must get the same entries in
  // the same order.
  return {
      {fmt::format("Assets/{}/{}", core.platform_id, core.id()), false},
      {fmt::format("Assets/{}/common", core.platform_id), true},
      {fmt::format("Saves/{}/{}", core.platform_id, core.id()), false},
      {fmt::format("Saves/{}/common", core.platform_id), true},
      {fmt::format("Settings/{}", core.id()), false},
  };
}

// The place on the card, or nothing when a link leads it off the card: the
// names come from the cores' own files.
std::optional<fs::path> card_place(const CardFolders& card, const std::string& relative) {
  auto joined = card.place(relative);
  if (!joined) {
    logger()->warn("Not touching {}: {}", relative, joined.error().text());
    return std::nullopt;
  }
  return *joined;
}

bool used_by_another_core(const std::vector<InstalledCore>& installed, const std::string& folder_name,
                          const std::string& platform_id) {
  return std::ranges::any_of(installed, [&](const InstalledCore& core) {
    // The core being replaced does not count as another user of its own platform.
    return core.folder_name != folder_name && std::ranges::find(core.platform_ids, platform_id) != core.platform_ids.end();
  });
}

std::expected<void, Error> replace_one(ZipInstallPage& page, const CardFolders& card, const CoreNames& earlier,
                                       const CoreNames& replacement, const std::vector<InstalledCore>& installed) {
  auto sent = page.send(InstallZipEvent{fmt::format("Replacing core {}", earlier.id()), std::nullopt,
                                        InstallZipProgress{100, 1}});
  if (!sent) return sent;

  const auto from = data_folders(earlier);
  const auto to = data_folders(replacement);
  for (size_t i = 0; i < from.size(); ++i) {
    const auto source = card_place(card, from[i].relative);
    const auto destination = card_place(card, to[i].relative);
    // A pair with a place off the card is left out, and the remaining pairs still go on.
    if (!source || !destination) continue;
    const Transfer how = from[i].shared && used_by_another_core(installed, earlier.id(), earlier.platform_id)
                             ? Transfer::Copy
                             : Transfer::Move;
    if (auto moved = move_folder_files(*source, *destination, how); !moved) return moved;
  }

  const auto old_folder = card_place(card, "Cores/" + earlier.id());
  const auto new_folder = card_place(card, "Cores/" + replacement.id());
  // An earlier core with the same author and shortname has the new core's folder, and deleting it
  // would delete the core just installed.
  if (!old_folder || !new_folder || same_place(*old_folder, *new_folder)) return {};
  struct stat info {};
  // remove_all reports no error for a missing path, so this is what turns a vanished folder into a
  // failure.
  if (::lstat(old_folder->c_str(), &info) != 0) return std::unexpected(Error::io(errno));
  std::error_code error;
  fs::remove_all(*old_folder, error);
  if (error) return std::unexpected(Error::io(error));
  return {};
}

}  // namespace

std::expected<void, Error> move_folder_files(const fs::path& source, const fs::path& destination, Transfer how) {
  if (same_place(source, destination)) return {};
  if (!exists(source, Links::Follow)) return {};

  // The list is complete before the first change, because files added or removed during a walk may
  // or may not turn up in it.
  std::vector<fs::path> files;
  std::error_code error;
  fs::recursive_directory_iterator walk(source, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    std::error_code type_error;
    // The entry itself is looked at, so a symbolic link is left out even when it leads to a file.
    const auto status = walk->symlink_status(type_error);
    if (!type_error && fs::is_regular_file(status)) files.push_back(walk->path());
  }

  for (const auto& file : files) {
    // With source "Saves/p/a.b", the file "Saves/p/a.b/x/1.sav" goes to "x/1.sav" below the
    // destination.
    const fs::path target = destination / file.lexically_relative(source);
    fs::create_directories(target.parent_path(), error);
    if (error) return std::unexpected(Error::io(error));
    // A destination reached through a link back into the source holds the very same file.
    if (same_file(file, target)) continue;
    if (auto copied = copy_replacing(file, target); !copied) return copied;
    // The source goes only after its copy is in place, so a failure leaves the file in at least
    // one of the folders.
    if (how == Transfer::Move && ::unlink(file.c_str()) != 0) return std::unexpected(Error::io(errno));
  }
  return {};
}

std::expected<void, Error> replace_previous_cores(ZipInstallPage& page, const CardFolders& card,
                                                  const CoreSummary& new_core,
                                                  const std::vector<CoreUpdateDetails>& previous) {
  const CoreNames replacement{new_core.author, new_core.platform_id, new_core.shortname};
  if (!replacement.plain()) return {};

  std::vector<CoreNames> installed_earlier;
  std::vector<std::string> names;
  for (const auto& entry : previous) {
    const CoreNames earlier{entry.author, entry.platform_id, entry.shortname};
    names.push_back(earlier.id());
    // The question lists all previous names, but only cores with a core.json on the card are
    // replaced.
    if (earlier.plain() && exists(card.core(earlier.id()) / "core.json", Links::Follow)) {
      installed_earlier.push_back(earlier);
    }
  }
  if (installed_earlier.empty()) return {};

  auto answer = TRY(page.request_confirmation(ReplaceConfirmEvent{names}));
  const auto* confirmation = std::get_if<ReplaceConfirmation>(&answer);
  if (!confirmation) return std::unexpected(Error::message("Wrong replace_confirm payload"));
  if (!confirmation->allow) return {};

  // Read once before the loop, so an earlier core already replaced still counts as a user of its
  // platform.
  const auto installed = list_installed_cores(card.cores());
  for (const auto& earlier : installed_earlier) {
    if (auto replaced = replace_one(page, card, earlier, replacement, installed); !replaced) return replaced;
  }
  return {};
}

}  // namespace tessary::install_zip
