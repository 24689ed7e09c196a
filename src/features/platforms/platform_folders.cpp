/*
 * Loads the JSON files and images of the platforms into maps keyed by file stem. Both loaders work
 * alike: list_candidates picks the files, load_all runs a load for each in parallel, and the
 * results are put into the map on the calling thread. A file that cannot be loaded is left out and
 * does not fail the rest. The reader and opener passed in are called from several threads at once
 * and must allow that.
 */
#include "features/platforms/platform_folders.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "features/platforms/log.h"
#include "support/card_path.h"
#include "support/read_file.h"
#include "support/run_bounded.h"

namespace tessary::platforms {

namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 5;
constexpr std::chrono::milliseconds kBackoffStep{5};
constexpr size_t kLoadsAtOnce = 64;

// A file that another program holds for a moment is tried again after 5,
// 10, 15 and 20 ms.
template <class Attempt>
auto with_retry(const Attempt& attempt) -> decltype(attempt()) {
  for (int tried = 1;; ++tried) {
    auto result = attempt();
    // The fifth failure is returned without another wait, so a file that stays blocked costs 50 ms
    // of sleep in all.
    if (result || tried == kAttempts) return result;
    std::this_thread::sleep_for(kBackoffStep * tried);
  }
}

struct Candidate {
  std::string id;
  fs::path path;
};

// Plain files directly in `folder` with exactly this extension, in listing
// order; links are not followed, so nothing outside the card is read.
std::expected<std::vector<Candidate>, Error> list_candidates(const fs::path& folder, std::string_view extension,
                                                            bool skip_dot_ids) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::unexpected(Error::io(error));
  std::vector<Candidate> found;
  // A failure while listing ends the listing; what was found so far is kept.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code kind_error;
    // is_regular_file follows links, so links have to be sorted out before it is asked.
    if (it->is_symlink(kind_error) || !it->is_regular_file(kind_error) || kind_error) continue;
    const fs::path& path = it->path();
    if (path.extension() != extension) continue;
    std::string id = path.stem().native();
    // The stem becomes the map key. With skip_dot_ids a file such as "._snes.json", whose stem is
    // "._snes", is left out.
    if (!is_valid_utf8(id) || (skip_dot_ids && id.starts_with('.'))) continue;
    found.push_back({std::move(id), path});
  }
  return found;
}

// Loads every candidate on up to 64 threads and keeps the results in listing order.
template <class Value, class Load>
std::vector<std::optional<Value>> load_all(const std::vector<Candidate>& candidates, const Load& load) {
  // Sized before the loads start, so each one writes to its own slot and needs no lock. Slot i
  // belongs to candidate i, whatever order the loads finish in.
  std::vector<std::optional<Value>> loaded(candidates.size());
  run_bounded(candidates.size(), kLoadsAtOnce, [&](size_t i) {
    try {
      loaded[i] = load(candidates[i]);
    } catch (const std::exception&) {
      // A failing load only loses its own entry.
    }
  });
  return loaded;
}

std::optional<PlatformData> load_platform_json(const Candidate& file, const TextReader& read) {
  // Only the reading is repeated. Text that was read but does not parse is reported at once, on
  // standard output instead of in the log.
  auto text = with_retry([&] { return read(file.path); });
  if (!text) {
    logger()->debug("Failed to read {} after {} attempts: {}", plain_path(file.path), kAttempts, text.error().text());
    return std::nullopt;
  }
  auto data = parse_platform_file(*text);
  if (!data) {
    fmt::print("Failed to parse JSON {}: {}\n", plain_path(file.path), data.error().message);
    std::fflush(stdout);
    return std::nullopt;
  }
  return std::move(*data);
}

std::optional<std::vector<uint8_t>> load_platform_image(const Candidate& file, const ImageOpener& open) {
  auto in = with_retry([&] { return open(file.path); });
  if (!in) {
    logger()->debug("Failed to open {} after {} attempts: {}", file.id, kAttempts, in.error().text());
    return std::nullopt;
  }
  // The retries cover the opening alone; an image that opens but fails while being read is dropped
  // without a log line.
  auto bytes = read_rest<std::vector<uint8_t>>(*in);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::expected<std::ifstream, Error> open_directly(const fs::path& path) {
  // A stream does not say why it failed to open, so the reason is taken from errno. Clearing it
  // first keeps an older error from being reported, and EIO stands in when nothing was set.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return std::unexpected(Error::io(errno != 0 ? errno : EIO));
  return in;
}

std::expected<PlatformMap, Error> collect_platform_data(const fs::path& folder, const TextReader& read) {
  std::error_code error;
  // A missing folder counts as no platforms, while one that exists but cannot be listed is
  // returned as an error.
  if (!fs::is_directory(folder, error)) return PlatformMap{};
  auto candidates = TRY(list_candidates(folder, ".json", true));
  auto loaded = load_all<PlatformData>(candidates, [&](const Candidate& file) { return load_platform_json(file, read); });
  PlatformMap platforms;
  for (size_t i = 0; i < loaded.size(); ++i) {
    if (loaded[i]) platforms.insert_or_assign(candidates[i].id, std::move(*loaded[i]));
  }
  return platforms;
}

ImageMap load_platform_images(const fs::path& folder, const ImageOpener& open) {
  // Unlike in collect_platform_data, a folder that cannot be listed is no error here: it is logged
  // and gives an empty map.
  auto candidates = list_candidates(folder, ".bin", false);
  if (!candidates) {
    logger()->debug("No _images directory found or unreadable: {}", candidates.error().text());
    return {};
  }
  auto loaded = load_all<std::vector<uint8_t>>(*candidates,
                                             [&](const Candidate& file) { return load_platform_image(file, open); });
  ImageMap images;
  for (size_t i = 0; i < loaded.size(); ++i) {
    if (loaded[i]) images.insert_or_assign((*candidates)[i].id, std::move(*loaded[i]));
  }
  return images;
}

}  // namespace tessary::platforms
