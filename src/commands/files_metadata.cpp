#include <fmt/format.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <thread>

#include "commands/files.h"
#include "commands/files_bodies.h"
#include "commands/files_io.h"
#include "services/hash_cache.h"
#include "support/card_path.h"
#include "support/error.h"

namespace tessary::files {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr size_t kMaxLookupsInFlight = 100;

size_t lookup_threads() {
  const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::min(kMaxLookupsInFlight, processors);
}

}  // namespace

CommandReply get_folder_size(const CommandContext&, const CommandArgs& args) {
  const std::string folder = args.string("folder");
  logger()->debug("Command: get_folder_size - {}", folder);
  auto root = TRY(absolute_path_argument(folder));

  unsigned __int128 total = 0;
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // A link to a file counts with its target's length; folders add nothing.
    std::error_code entry_error;
    if (!fs::is_regular_file(fs::status(it->path(), entry_error))) continue;
    const auto size = fs::file_size(it->path(), entry_error);
    if (!entry_error) total += size;
  }
  return folder_size_json(total);
}

CommandReply find_mtime_for_files(const CommandContext&, const CommandArgs& args) {
  const std::vector<std::string> texts = args.strings("fullFilePaths");
  logger()->debug("Command: find_mtime_for_files - {}", texts.size());
  std::vector<fs::path> paths;
  paths.reserve(texts.size());
  for (const auto& text : texts) {
    auto path = TRY(absolute_path_argument(text));
    paths.push_back(std::move(path));
  }

  std::vector<std::optional<uint64_t>> times(paths.size());
  run_bounded(paths.size(), lookup_threads(), [&](size_t i) {
    auto seconds = get_mtime_secs(paths[i]);
    if (seconds) {
      times[i] = *seconds;
      return;
    }
    // One write per line, so that lines of parallel lookups do not mix.
    const std::string line = fmt::format("Error processing {}: {}\n", paths[i].string(), seconds.error().text());
    std::fwrite(line.data(), 1, line.size(), stderr);
  });

  json reply = json::array();
  for (const auto& seconds : times) reply.push_back(seconds ? json(*seconds) : json(nullptr));
  return reply;
}

CommandReply get_file_metadata_mtime_only(const CommandContext& ctx, const CommandArgs& args) {
  const std::string file_path = args.string("filePath");
  logger()->trace("Command: get_file_metadata_mtime_only");
  auto root = ctx.state->pocket_path.read();
  auto full = TRY(join_card_path(*root, file_path));
  auto seconds = TRY(get_mtime_secs(full));
  return seconds;
}

CommandReply get_file_metadata(const CommandContext& ctx, const CommandArgs& args) {
  const std::string file_path = args.string("filePath");
  logger()->trace("Command: get_file_metadata");
  auto root = ctx.state->pocket_path.read();
  auto full = TRY(join_card_path(*root, file_path));

  // The digest comes first: it is keyed on the modification time, which it reads.
  auto crc32 = TRY(crc32_for_file(full, ctx.hash_cache));
  auto seconds = TRY(get_mtime_secs(full));

  json metadata;
  metadata["timestamp_secs"] = seconds;
  metadata["crc32"] = crc32;
  return metadata;
}

}  // namespace tessary::files

namespace tessary {

nlohmann::ordered_json folder_size_json(unsigned __int128 bytes) {
  if (bytes <= std::numeric_limits<uint64_t>::max()) return static_cast<uint64_t>(bytes);
  // Beyond 64 bits the JSON writer holds no integer; the page reads every
  // number as a double anyway, so the nearest double is what it would get.
  return static_cast<double>(bytes);
}

}  // namespace tessary
