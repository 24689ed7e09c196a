// The platform listings on a card with 300 platforms and 300 images of
// 20 KiB, cold (no file cache yet) and warm, beside `cat` of the same files;
// a 64 MiB firmware download from a loopback server beside `curl -o` and
// `md5sum`, and the download's peak memory.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/bench_util.h"
#include "bench/registry.h"
#include "commands/command_context.h"
#include "commands/firmware.h"
#include "commands/platforms.h"
#include "services/hash_cache.h"
#include "support/digest.h"
#include "support/log.h"
#include "tests/fakes/fake_app.h"
#include "tests/fakes/temp_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::peak_rss_kib;
using bench::seconds_since;
using bench::TempFolder;

// Runs the application's own command bodies in this process, through a table like the one Commands
// fills, and sets their times beside command-line tools doing similar work on the same data. The
// listings benchmark makes a card on disk and compares with cat; the firmware benchmark serves a
// generated file over loopback and compares with curl followed by md5sum. Both keep the best of
// kRounds rounds, which drops rounds slowed by other work on the machine. Their return values
// report missed targets as well as failures.
constexpr int kPlatforms = 300;
constexpr size_t kImageSize = size_t{20} << 10;
constexpr uint64_t kFirmwareSize = uint64_t{64} << 20;
constexpr int kRounds = 3;

struct Card {
  fs::path root;
  std::vector<fs::path> platform_files;
  std::vector<fs::path> image_files;
};

bool make_card(const fs::path& root, Card& card) {
  card.root = root;
  std::error_code error;
  fs::create_directories(root / "Platforms/_images", error);
  if (error) return false;
  std::string image(kImageSize, '\0');
  for (int i = 0; i < kPlatforms; ++i) {
    const fs::path platform = root / "Platforms" / fmt::format("platform_{:03}.json", i);
    // Doubled braces come out of fmt as single ones. Platform 20, for example, gets Maker 3 and
    // the year 1990.
    std::ofstream(platform) << fmt::format(
        R"({{"platform":{{"category":"Console","name":"Platform {}","manufacturer":"Maker {}","year":{}}}}})", i,
        i % 17, 1970 + i % 50);
    // The first byte equals the platform number modulo 256, so neighbouring images differ, while
    // platform 256 has the same bytes as platform 0.
    for (size_t b = 0; b < image.size(); ++b) image[b] = static_cast<char>((b * 31 + static_cast<size_t>(i)) & 0xFF);
    const fs::path file = root / "Platforms/_images" / fmt::format("platform_{:03}.bin", i);
    std::ofstream(file, std::ios::binary) << image;
    card.platform_files.push_back(platform);
    card.image_files.push_back(file);
  }
  return true;
}

// One cat process reads the whole list, so the cost of starting it is paid once and not for each
// file. The command line is put together before the clock starts.
double timed_cat(const std::vector<fs::path>& files) {
  std::string command = "cat";
  for (const auto& file : files) command += " '" + file.string() + "'";
  command += " > /dev/null";
  const auto start = Clock::now();
  return std::system(command.c_str()) == 0 ? seconds_since(start) : -1;
}

// True when the ratio meets the target.
bool print_against(const char* what, double ours, const char* reference_name, double reference, double limit) {
  // Both times arrive in seconds and are printed in milliseconds. A ratio equal to the limit still
  // meets it: with a limit of 3.0 and a reference of 2 ms, up to 6 ms passes.
  const double ratio = ours / reference;
  std::printf("  %-46s %8.2f ms\n", what, ours * 1e3);
  std::printf("  %-46s %8.2f ms\n", reference_name, reference * 1e3);
  std::printf("  ratio %.2f (target <= %.2f) %s\n", ratio, limit, ratio <= limit ? "met" : "missed");
  return ratio <= limit;
}

class Commands {
 public:
  // Each object starts with its own state and an empty hash cache, so a new Commands carries over
  // nothing that an earlier one kept in those. The card's root must be in the state before a
  // command runs.
  explicit Commands(const fs::path& card_root) : fake_() {
    *state_->pocket_path.write() = card_root;
    ctx_.app = fake_.context.get();
    ctx_.state = state_;
    ctx_.hash_cache = std::make_shared<SharedHashCache>();
    bind_platform_commands(table_);
    bind_firmware_commands(table_);
  }

  // Seconds for the body and the reply's text, as the page receives it; negative on failure.
  double timed(const char* name, const nlohmann::json& args, size_t* reply_bytes = nullptr) {
    const CommandArgs reader(args);
    const auto start = Clock::now();
    auto reply = table_.at(name)(ctx_, reader);
    if (!reply) {
      std::printf("  %s failed: %s\n", name, reply.error().text().c_str());
      return -1;
    }
    // Turning the reply into text belongs to the measured time; for the images this text is large.
    const std::string text = reply->dump();
    const double seconds = seconds_since(start);
    if (reply_bytes) *reply_bytes = text.size();
    return seconds;
  }

  // Returns the reply itself, for a caller that has to look at its value and does its own timing.
  std::expected<nlohmann::ordered_json, CommandError> call(const char* name, const nlohmann::json& args) {
    const CommandArgs reader(args);
    return table_.at(name)(ctx_, reader);
  }

 private:
  // ctx_ holds a plain pointer into this object, so it is declared first and is destroyed after
  // ctx_.
  platform::testing::FakeApp fake_;
  std::shared_ptr<TessaryState> state_ = std::make_shared<TessaryState>();
  CommandContext ctx_;
  std::map<std::string, CommandBody> table_;
};

int platform_listings() {
  TempFolder folder;
  Card card;
  if (folder.path().empty() || !make_card(folder.path() / "card", card)) {
    std::printf("  cannot build the fixture card\n");
    return 1;
  }
  log::configure({.file = {}, .standard_output = false});
  // Points the user's cache folder into the temporary one, which keeps the benchmark away from the
  // real cache and lets each round delete it.
  const testing::ScopedEnv cache_home("XDG_CACHE_HOME", (folder.path() / "cache").string());
  // Everything is read once, so both sides start from the page cache.
  if (timed_cat(card.platform_files) < 0 || timed_cat(card.image_files) < 0) return 1;

  // The large start values give way to the first measured time in std::min.
  double data_cold = 1e9, data_warm = 1e9, images_cold = 1e9, images_warm = 1e9, cat_data = 1e9, cat_images = 1e9;
  size_t images_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::error_code ignored;
    fs::remove_all(folder.path() / "cache", ignored);
    // Start-up makes the application's cache folder; the file cache goes inside it.
    fs::create_directories(folder.path() / "cache/dev.tessary.test", ignored);
    // A new object for each round, together with the deleted cache folder, makes the first call of
    // each command a cold one. The second call must follow on the same object, with the folder
    // left in place, to measure the warm case.
    Commands commands(card.root);
    const double data_first = commands.timed("all_platform_data", nlohmann::json::object());
    const double data_second = commands.timed("all_platform_data", nlohmann::json::object());
    const double images_first = commands.timed("all_platform_images", nlohmann::json::object(), &images_bytes);
    const double images_second = commands.timed("all_platform_images", nlohmann::json::object());
    const double cat_json = timed_cat(card.platform_files);
    const double cat_bin = timed_cat(card.image_files);
    if (data_first < 0 || data_second < 0 || images_first < 0 || images_second < 0 || cat_json < 0 || cat_bin < 0) {
      return 1;
    }
    data_cold = std::min(data_cold, data_first);
    data_warm = std::min(data_warm, data_second);
    images_cold = std::min(images_cold, images_first);
    images_warm = std::min(images_warm, images_second);
    cat_data = std::min(cat_data, cat_json);
    cat_images = std::min(cat_images, cat_bin);
  }
  std::printf("  %d platform files, %d images of %zu KiB (reply text %.1f MB), best of %d\n", kPlatforms, kPlatforms,
              kImageSize >> 10, images_bytes / 1e6, kRounds);
  bool met = print_against("all_platform_data, first call", data_cold, "cat of the platform files", cat_data, 3.0);
  // With &= the comparison on the right is run and printed even after an earlier miss, which &&
  // would skip.
  met &= print_against("all_platform_data, second call", data_warm, "cat of the platform files", cat_data, 3.0);
  met &= print_against("all_platform_images, empty file cache", images_cold, "cat of the images", cat_images, 20.0);
  met &= print_against("all_platform_images, file cache full", images_warm, "cat of the images", cat_images, 15.0);
  return met ? 0 : 1;
}

// The firmware file: a block repeated with a prime period, never held whole.
class Pattern {
 public:
  static constexpr size_t kPeriod = 65521;
  Pattern() : bytes_(2 * kPeriod) {
    // The product alone would repeat after 256 bytes; adding i / 251 shifts it, so byte 0 is 0 but
    // byte 256 is 1. Writing each byte twice, one period apart, lets at() return an unbroken view
    // from any offset.
    for (size_t i = 0; i < kPeriod; ++i) bytes_[i] = bytes_[i + kPeriod] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  }
  // Returns at most one period, so a longer request is met in several pieces.
  std::string_view at(uint64_t offset, size_t length) const {
    return {bytes_.data() + offset % kPeriod, std::min(length, kPeriod)};
  }
  // Digests the same bytes that the server will send, piece by piece, to give the command the
  // checksum it is called with.
  std::string md5(uint64_t length) const {
    digest::Md5 md5;
    for (uint64_t offset = 0; offset < length;) {
      const auto piece = at(offset, static_cast<size_t>(std::min<uint64_t>(length - offset, kPeriod)));
      md5.update(piece);
      offset += piece.size();
    }
    return digest::to_hex(md5.finish());
  }

 private:
  std::vector<char> bytes_;
};

int firmware_download() {
  if (std::system("command -v curl > /dev/null && command -v md5sum > /dev/null") != 0) {
    std::printf("  curl or md5sum is missing\n");
    return 1;
  }
  TempFolder folder;
  const fs::path card = folder.path() / "card";
  fs::create_directories(card);
  log::configure({.file = {}, .standard_output = false});
  const Pattern pattern;
  const std::string md5 = pattern.md5(kFirmwareSize);

  httplib::Server server;
  server.Get("/firmware.bin", [&](const httplib::Request&, httplib::Response& res) {
    // The library calls this provider again with a new offset until the whole length is sent, so
    // writing one piece per call is enough.
    res.set_content_provider(kFirmwareSize, "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               const auto piece = pattern.at(offset, std::min<size_t>(length, 65536));
                               return sink.write(piece.data(), piece.size());
                             });
  });
  // Binding comes before the listener thread so that the port is known here; the wait below then
  // holds the first download back until the server runs.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = fmt::format("http://127.0.0.1:{}/firmware.bin", port);

  Commands commands(card);
  const nlohmann::json args = {{"url", url}, {"md5", md5}, {"fileName", "pocket_firmware.bin"}};
  double ours = 1e9;
  double reference = 1e9;
  uint64_t growth_kib = 0;
  // Failures in the loop set this and break instead of returning, because the server must be
  // stopped and the thread joined first: destroying a joinable std::thread ends the program.
  int status = 0;
  for (int round = 0; round < kRounds && status == 0; ++round) {
    // "5" resets the peak, so that only this download counts.
    std::ofstream("/proc/self/clear_refs") << "5";
    const uint64_t before = peak_rss_kib();
    auto start = Clock::now();
    auto reply = commands.call("download_firmware", args);
    const double seconds = seconds_since(start);
    // Time keeps its best round but memory its worst, so one round with a large peak is enough to
    // miss the target. The server shares this process, and its buffers count too.
    growth_kib = std::max(growth_kib, peak_rss_kib() - before);
    // A reply without an error is not enough; its value must be true.
    if (!reply || *reply != true) {
      std::printf("  download_firmware failed: %s\n", reply ? reply->dump().c_str() : reply.error().text().c_str());
      status = 1;
      break;
    }
    ours = std::min(ours, seconds);

    const fs::path curl_file = folder.path() / "curl.bin";
    // md5sum follows curl because the command is given a checksum as well, which makes the two
    // sides do comparable work.
    const std::string command = fmt::format("curl -s -o '{}' '{}' && md5sum '{}' > /dev/null", curl_file.string(), url,
                                            curl_file.string());
    start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::printf("  curl or md5sum failed\n");
      status = 1;
      break;
    }
    reference = std::min(reference, seconds_since(start));
  }
  // stop() makes listen_after_bind return, without which the join would wait for ever.
  server.stop();
  listener.join();
  if (status != 0) return status;
  std::printf("  64 MiB from loopback, best of %d (ours also flushes the file to the disk before its rename)\n",
              kRounds);
  std::printf("  %-46s %8.3f s\n", "download_firmware", ours);
  std::printf("  %-46s %8.3f s\n", "curl -o, then md5sum", reference);
  const bool fast = ours / reference <= 1.5;
  // The growth is in KiB, so 32 * 1024 is 32 MiB; exactly that much already misses.
  const bool small = growth_kib < 32 * 1024;
  std::printf("  ratio %.2f (target <= 1.50) %s\n", ours / reference, fast ? "met" : "missed");
  std::printf("  peak memory growth during the download %.1f MiB (target < 32 MiB) %s\n", growth_kib / 1024.0,
              small ? "met" : "missed");
  return fast && small ? 0 : 1;
}

const bench::Register listings("platforms: data and images of 300 platforms beside cat", platform_listings);
const bench::Register download("firmware: 64 MiB download beside curl and md5sum, and its peak memory",
                               firmware_download);

}  // namespace
}  // namespace tessary
