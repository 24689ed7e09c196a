/*
 * Tells the page which files and folders lie below a path, as JSON arrays of text. list_folders
 * and list_files share list_one_level, which looks at direct entries and replies with bare names.
 * walkdir_list_files and find_cleanable_files go through walk_folder instead and reply with paths.
 * Text that is not valid UTF-8 is left out in all of them, because the JSON writer by default
 * throws on it.
 */
#include <sys/stat.h>

#include <cerrno>

#include "commands/files_bodies.h"
#include "commands/files_io.h"
#include "services/file_locks.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/folder_walk.h"

namespace tessary::files {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

enum class Listing { Files, Folders };

// Links count neither as files nor as folders. The first overload refuses just those two types, so
// sockets and devices pass as files; the second names the kinds it accepts.
bool is_plain_file(fs::file_type kind) { return kind != fs::file_type::directory && kind != fs::file_type::symlink; }
bool is_plain_file(EntryKind kind) { return kind == EntryKind::File || kind == EntryKind::Other; }

// A plain, case-sensitive suffix test that adds no dot of its own: "sav" accepts game.sav and also
// mysav, but not GAME.SAV. An empty list gives false, so a caller that means "no filter" has to
// test for that first.
bool ends_with_any(std::string_view text, const std::vector<std::string>& endings) {
  for (const auto& ending : endings) {
    if (text.ends_with(ending)) return true;
  }
  return false;
}

// macOS leaves both kinds behind on drives it has used: `._` companions of other files, and the
// Finder's .DS_Store. The first is matched by prefix, the second by its whole name.
bool is_cleanable_name(std::string_view name) { return name.starts_with("._") || name == ".DS_Store"; }

CommandReply list_one_level(const CommandContext& ctx, const CommandArgs& args, Listing listing) {
  const bool files = listing == Listing::Files;
  const std::string path = args.string("path");
  logger()->debug("Command: {} - {}", files ? "list_files" : "list_folders", path);
  auto root = ctx.state->pocket_path.read();
  auto full = TRY(join_card_path(*root, path));

  if (files) logger()->trace("list_files lock requested");
  // Taken before stat, so that the existence test and the listing run under the same guard.
  PathReadGuard guard(*ctx.state, full);
  if (files) logger()->trace("list_files lock granted");

  struct stat info {};
  if (::stat(full.c_str(), &info) != 0) {
    // A missing folder is an empty list for the page; other failures, such as denied access, are
    // errors.
    if (errno == ENOENT) return json::array();
    return std::unexpected(Error::io(errno));
  }
  std::error_code error;
  // A path that names a file passes the stat above and ends here with an error. The error_code
  // overload keeps the constructor from throwing.
  fs::directory_iterator it(full, error);
  if (error) return std::unexpected(Error::io(error));

  json names = json::array();
  // An error while reading further entries ends the listing with what was found.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code kind_error;
    // symlink_status does not follow links, so a link to a folder is not listed as a folder, nor a
    // link to a file as a file.
    const auto status = it->symlink_status(kind_error);
    if (kind_error) return std::unexpected(Error::io(kind_error));
    const bool keep = files ? is_plain_file(status.type()) : status.type() == fs::file_type::directory;
    if (!keep) continue;
    const std::string name = it->path().filename().string();
    if (is_hidden_name(name) || !is_valid_utf8(name)) continue;
    names.push_back(name);
  }
  return names;
}

}  // namespace

CommandReply walkdir_list_files(const CommandContext& ctx, const CommandArgs& args) {
  const std::string path = args.string("path");
  const std::vector<std::string> extensions = args.strings("extensions");
  // With offPocket the path is absolute and may lie outside the card; when the flag is missing the
  // path is joined to the card root.
  const bool off_pocket = args.optional_boolean("offPocket").value_or(false);
  logger()->debug("Command: walkdir_list_files - {}", path);
  auto root = ctx.state->pocket_path.read();
  auto walk_root = TRY(off_pocket ? absolute_path_argument(path) : join_trimmed_card_path(*root, path));

  PathReadGuard guard(*ctx.state, walk_root);
  json items = json::array();
  struct stat info {};
  // Every failure of stat gives an empty list here, not just a missing folder as in
  // list_one_level.
  if (::stat(walk_root.c_str(), &info) != 0) return items;

  // The cut leaves the slash in front: with the root /card/Assets (12 bytes), /card/Assets/gb/a.gb
  // is sent as /gb/a.gb.
  const size_t root_length = walk_root.native().size();
  walk_folder(walk_root, [&](const WalkEntry& entry) {
    if (!is_plain_file(entry.kind) || is_hidden_name(entry.name)) return WalkStep::Continue;
    // The endings are compared with the whole path, so one may contain a slash: "/core.json"
    // accepts only files with exactly that name. An empty list lets every file through.
    if (!extensions.empty() && !ends_with_any(entry.path, extensions)) return WalkStep::Continue;
    if (!is_valid_utf8(entry.path)) return WalkStep::Continue;
    // Entries are built by joining names to the root, so the root text is
    // their prefix; only that prefix is cut, so a folder deeper down that
    // happens to repeat it keeps its name.
    items.push_back(entry.path.substr(root_length));
    return WalkStep::Continue;
  });
  return items;
}

CommandReply list_folders(const CommandContext& ctx, const CommandArgs& args) {
  return list_one_level(ctx, args, Listing::Folders);
}

CommandReply list_files(const CommandContext& ctx, const CommandArgs& args) {
  return list_one_level(ctx, args, Listing::Files);
}

CommandReply find_cleanable_files(const CommandContext& ctx, const CommandArgs& args) {
  const std::string path = args.string("path");
  logger()->debug("Command: find_cleanable_files");
  auto root = ctx.state->pocket_path.read();
  auto full = TRY(join_card_path(*root, path));

  json found = json::array();
  walk_folder(full, [&](const WalkEntry& entry) {
    if (is_plain_file(entry.kind) && is_cleanable_name(entry.name) && is_valid_utf8(entry.path)) {
      // The path is kept whole here, card root included, unlike the shortened ones of
      // walkdir_list_files.
      found.push_back(entry.path);
    }
    return WalkStep::Continue;
  });
  return found;
}

}  // namespace tessary::files
