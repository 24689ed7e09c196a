/*
 * Tests, writes and reads one file for the page. Both readers join the path to the card, take a
 * read guard, open the file through open_card_file and read it to its end; they differ in the
 * reply, checked text or a binary node. save_file takes an absolute path and a write guard, and
 * makes missing parent folders first. file_exists takes either kind of path and no guard.
 */
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "commands/files_bodies.h"
#include "commands/files_io.h"
#include "services/app_context.h"
#include "services/file_cache.h"
#include "services/file_locks.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/read_file.h"

namespace tessary::files {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// The page checks folders off the card with file_exists too (the backup
// folders), so an absolute path is taken as it is; an existence check
// reads nothing. A relative one stays on the card.
std::expected<fs::path, Error> path_to_test(const fs::path& root, const std::string& argument) {
  if (fs::path(argument).is_absolute()) return absolute_path_argument(argument);
  return join_card_path(root, argument);
}

// The card file, or its copy in the file cache when the cache folder is known.
std::expected<std::ifstream, Error> open_card_file(const CommandContext& ctx, const fs::path& file) {
  struct stat info {};
  // On Linux a folder can be opened for reading and fails only at the first read, so it is refused
  // up front. A failed stat is not reported here; the opening below gives its own error.
  if (::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::unexpected(Error::io(EISDIR));
  if (ctx.app) {
    // Once a cache folder is known, this result is final: an error is returned, not followed by a
    // direct open.
    if (auto cache_dir = ctx.app->paths().cache_dir()) return open_through_file_cache(file, *cache_dir);
  }
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) return std::unexpected(Error::io(errno));
  return in;
}

// For failures after the file was opened; each reader has its own text for a failed open.
CommandError failed_to_read(const fs::path& file) { return CommandError::text("failed to read file: " + quoted_path(file)); }

}  // namespace

CommandReply file_exists(const CommandContext& ctx, const CommandArgs& args) {
  const std::string path = args.string("path");
  logger()->trace("Command: file_exists - {}", path);
  auto root = ctx.state->pocket_path.read();
  auto full = TRY(path_to_test(*root, path));
  struct stat info {};
  if (::stat(full.c_str(), &info) == 0) return true;
  // stat follows links, so a link whose target is gone also counts as missing. Other failures
  // leave the question open and are errors, for example ENOTDIR when the path runs through a file.
  if (errno == ENOENT) return false;
  return std::unexpected(Error::io(errno));
}

CommandReply save_file(const CommandContext& ctx, const CommandArgs& args) {
  const std::string path = args.string("path");
  // Storage that the span below may point into, so it has to outlive the write.
  std::vector<uint8_t> converted;
  const std::span<const uint8_t> buffer = args.bytes("buffer", converted);
  logger()->debug("Command: save_file - {}", path);
  auto full = TRY(absolute_path_argument(path));

  PathWriteGuard guard(*ctx.state, full);
  std::error_code error;
  // The new content is first written to a temporary file beside the target, so the parent has to
  // exist by then.
  fs::create_directories(full.parent_path(), error);
  if (error) return std::unexpected(Error::io(error));
  TRY(replace_file_contents(full, buffer));
  return true;
}

CommandReply read_text_file(const CommandContext& ctx, const CommandArgs& args) {
  const std::string path = args.string("path");
  logger()->debug("Command: read_text_file - {}", path);
  auto root = ctx.state->pocket_path.read();
  auto full = TRY(join_card_path(*root, path));

  PathReadGuard guard(*ctx.state, full);
  auto in = open_card_file(ctx, full);
  if (!in) return std::unexpected(CommandError::text("no file found: " + quoted_path(full)));
  auto content = read_rest<std::string>(*in);
  // The reply is a JSON string and has to be UTF-8, so other content is refused here instead of
  // failing when the reply is written out.
  if (!content || !is_valid_utf8(*content)) return std::unexpected(failed_to_read(full));
  return json(std::move(*content));
}

CommandReply read_binary_file(const CommandContext& ctx, const CommandArgs& args) {
  const std::string path = args.string("path");
  logger()->debug("Command: read_binary_file - {}", path);
  auto root = ctx.state->pocket_path.read();
  auto full = TRY(join_card_path(*root, path));

  PathReadGuard guard(*ctx.state, full);
  auto in = open_card_file(ctx, full);
  if (!in) return std::unexpected(CommandError::text("No file found: " + plain_path(full)));
  auto content = read_rest<std::vector<uint8_t>>(*in);
  if (!content) return std::unexpected(failed_to_read(full));
  // A binary node: the page receives a typed array, other callers an array of numbers.
  return json::binary(std::move(*content));
}

}  // namespace tessary::files
