/*
 * Installs single files with install_data_slot_file, from a loopback server or from a copy in the
 * card's root, and checks the outcome, the reported progress and the paths left under the card.
 * The server offers the same content on several routes, some of which misbehave, and a test picks
 * one through the url in its file record. Counters and flags shared with the handlers decide when
 * a body breaks off, goes silent or asks for a stop, so they are set before the install starts.
 * Most download tests cover both the single request and the ranged way, because the two fail at
 * different points. A derived fixture adds zip files and root copies.
 */
#include <gtest/gtest.h>

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "fakes/loopback_server.h"
#include "fakes/temp_folder.h"
#include "features/install_files/install_data_slot_file.h"
#include "features/turbo_downloads/data_parallel_pool.h"
#include "features/turbo_downloads/ranged_download.h"
#include "support/zip_writer.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::test_pattern;

constexpr const char* kTarget = "Assets/gb/common/bios.bin";
// Far enough in the past that a file just written cannot carry it by chance.
constexpr uint64_t kMtime = 1600000000;
// The silence that counts as a stall in these tests: short, yet far beyond the
// pauses a healthy loopback transfer has on a busy machine, which must never
// count as one.
constexpr auto kStall = 1500ms;

// Pads to eight lower-case hex digits, so leading zeros stay: 0xab1 becomes 00000ab1.
std::string crc_text(std::string_view bytes) {
  return fmt::format("{:08x}", crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

class InstallDataSlotFileTest : public ::testing::Test {
 protected:
  InstallDataSlotFileTest() {
    base = folder.path();
    // The card is a folder inside the temporary one, so a path that climbs out with ../ lands in
    // base, where a test can look for it.
    card = base / "card";
    fs::create_directories(card);
    serve_routes();
    server.start();
  }

  // Every route serves `content`, each misbehaving in its own way.
  void serve_routes() {
    // The library itself cuts this content down to a requested range and announces Accept-Ranges,
    // so a well-behaved route needs nothing more.
    auto whole = [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(content, "application/octet-stream");
    };
    server->Get("/plain.bin", whole);
    server->Get("/no-accept-ranges.bin", whole);
    // The library adds Accept-Ranges after the route handler has run, so the header can only be
    // taken away at this later point.
    server->set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/no-accept-ranges.bin") res.headers.erase("Accept-Ranges");
    });
    server->Get("/accept-ranges-none.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Accept-Ranges", "none");
      res.set_content(content, "application/octet-stream");
    });
    server->Get("/ignores-ranges.bin", [this](const httplib::Request& req, httplib::Response& res) {
      // With the parsed ranges gone the library sends the full body with status 200, as a server
      // without range support does. The handler gets a const request, hence the cast.
      const_cast<httplib::Request&>(req).ranges.clear();
      res.set_content(content, "application/octet-stream");
    });
    server->Get("/missing.bin", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server->Get("/empty.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "application/octet-stream");
    });
    // While `drops` lasts, a body breaks off after half of what was asked.
    // While `stalls` lasts, it goes silent there instead.
    server->Get("/faulty.bin", [this](const httplib::Request& req, httplib::Response& res) {
      // The probe for size and range support is answered plainly, so that it does not use up a
      // drop or a stall.
      if (req.method == "HEAD") return res.set_content(content, "application/octet-stream");
      // Decided at the first piece, and only for bodies long enough to break.
      struct Body {
        size_t sent = 0;
        bool drop = false;
        bool stall = false;
      };
      // The provider runs after this handler has returned, so the state of the body is shared with
      // it and not kept on the stack.
      auto body = std::make_shared<Body>();
      res.set_content_provider(content.size(), "application/octet-stream",
                               [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (body->sent == 0 && length >= 65536) {
                                   // The old value is compared, so with drops at 2 the calls see
                                   // 2, 1, 0 and just the first two break. The counter then goes
                                   // below zero, which is harmless because each case sets it anew.
                                   body->drop = drops.fetch_sub(1) > 0;
                                   body->stall = !body->drop && stalls.fetch_sub(1) > 0;
                                 }
                                 // The length is what remains, so the break comes once as much has
                                 // been sent as is left. For a range of 524288 bytes that is after
                                 // 16 pieces of 16384, with 262144 on either side.
                                 if ((body->drop || body->stall) && body->sent > 0 && body->sent >= length) {
                                   // The wait is four times the limit given to the client, 6 s
                                   // against 1.5 s, so the client gives up first.
                                   if (body->stall) server.wait(kStall * 4);
                                   // Returning false makes the library close the connection, which
                                   // leaves the body shorter than its announced length.
                                   return false;
                                 }
                                 const size_t piece = std::min<size_t>(length, 16384);
                                 body->sent += piece;
                                 // Set before the piece is written, so the client finds the flag
                                 // raised by the time the bytes arrive.
                                 if (stop_after_first_piece) stop = true;
                                 return sink.write(content.data() + offset, piece);
                               });
    });
  }

  struct Result {
    InstallOutcome outcome;
    // The sum of the progress items, kept apart from the bytes in the outcome so that the two can
    // be compared.
    uint64_t reported_bytes = 0;
  };

  Result install(const DataSlotFile& file, bool turbo, DownloadTimeouts timeouts = {}) {
    return install_from(server.url(), file, turbo, timeouts);
  }
  Result install_from(const std::string& archive_url, const DataSlotFile& file, bool turbo,
                      DownloadTimeouts timeouts = {}) {
    auto [sender, receiver] = make_install_progress_channel();
    Result result{install_data_slot_file(card, archive_url, file, sender, stop, turbo, timeouts)};
    { auto dropped = std::move(sender); }
    while (auto item = receiver.receive()) result.reported_bytes += std::get<ReceivedBytes>(*item).count;
    return result;
  }

  // A size or time that is not given stays unset in the record, so the install has nothing to
  // compare or apply for it.
  DataSlotFile archive_file(const std::string& url, std::optional<uint64_t> size = std::nullopt,
                            std::string crc32 = "", std::optional<uint64_t> mtime = std::nullopt) const {
    ArchiveInfo info{url, std::move(crc32), std::nullopt, std::nullopt};
    if (size) info.size = DecimalU64{*size};
    if (mtime) info.mtime = DecimalU64{*mtime};
    return DataSlotFile{"bios.bin", kTarget, true, file_status::MissingButOnArchive{info}, std::nullopt};
  }
  // Gives size, checksum and time together, so a completed install has passed the comparison with
  // the archive.
  DataSlotFile checked_file(const std::string& url) const {
    return archive_file(url, content.size(), crc_text(content), kMtime);
  }

  // Makes the parent folders and replaces an existing file. A relative path with ../ is not
  // stopped here, which one test uses to place a file outside the card.
  void write(const fs::path& relative, std::string_view bytes) {
    fs::create_directories((card / relative).parent_path());
    std::ofstream(card / relative, std::ios::binary) << bytes;
  }
  std::string read(const fs::path& relative) const {
    std::ifstream in(card / relative, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Everything under the card, so that a left-over partial file shows.
  std::set<std::string> card_files() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(card)) {
      // Folders are listed as well as files, which is why the expected sets name each level down
      // to the target.
      files.insert(fs::relative(entry.path(), card).string());
    }
    return files;
  }
  // Leaves out the HEAD probe, so that only requests for content are counted.
  std::vector<std::string> gets() const {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) {
      if (request.starts_with("GET")) out.push_back(request);
    }
    return out;
  }
  // Whole seconds only. If the file cannot be examined the zeroed struct gives 0, which matches no
  // expected time.
  uint64_t mtime_of(const fs::path& relative) const {
    struct stat info {};
    ::stat((card / relative).c_str(), &info);
    return static_cast<uint64_t>(info.st_mtim.tv_sec);
  }

  testing::TempFolder folder{"install_files_test"};
  fs::path base;
  fs::path card;
  // Seven ranges of 512 KiB and a short one on any machine.
  std::string content = test_pattern(3 * 1024 * 1024 + 123);
  // How many of the next long bodies on the faulty route are to break off. stalls works the same
  // way for silence, and a body that is dropped does not use up a stall.
  std::atomic<int> drops = 0;
  std::atomic<int> stalls = 0;
  std::atomic<bool> stop_after_first_piece = false;
  // Handed to each install and raised by the faulty route. Nothing lowers it again, so a test that
  // installs more than once has to do so.
  std::atomic<bool> stop = false;
  // Declared last and so destroyed first, before the content and counters that its handlers read.
  LoopbackServer server;
};

TEST_F(InstallDataSlotFileTest, DownloadsByteExactWithTheArchiveTime) {
  for (bool turbo : {false, true}) {
    SCOPED_TRACE(turbo ? "ranged" : "single");
    // The old file makes each round replace something, so the second one cannot pass on what the
    // first has left.
    write(kTarget, "old");
    auto result = install(checked_file("plain.bin"), turbo);
    // The streamed text is evaluated only when the check fails, so the absent error of a completed
    // install is not touched.
    ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Completed) << result.outcome.error->text();
    EXPECT_EQ(result.outcome.bytes, content.size());
    EXPECT_EQ(result.reported_bytes, content.size());
    EXPECT_TRUE(read(kTarget) == content);
    EXPECT_EQ(mtime_of(kTarget), kMtime);
    EXPECT_EQ(card_files(), (std::set<std::string>{"Assets", "Assets/gb", "Assets/gb/common", kTarget}));
  }
}

TEST_F(InstallDataSlotFileTest, RangedDownloadAsksForEachRangeOnce) {
  ASSERT_EQ(install(archive_file("plain.bin"), true).outcome.kind, InstallOutcome::Kind::Completed);
  std::multiset<std::string> expected;
  for (const auto& range : turbo_downloads::split_into_ranges(content.size(), turbo_downloads::parallel_parts())) {
    // The end goes into the header unchanged, so ranges include their last byte, as HTTP counts
    // them.
    expected.insert(fmt::format("GET /plain.bin bytes={}-{}", range.start, range.end));
  }
  const auto requests = server.requests();
  EXPECT_EQ(requests.front(), "HEAD /plain.bin ");
  // The ranges are fetched in parallel and arrive in any order. A multiset ignores the order but
  // still shows a range that was asked for twice.
  EXPECT_EQ(std::multiset<std::string>(requests.begin() + 1, requests.end()), expected);
}

TEST_F(InstallDataSlotFileTest, WithoutAnArchiveTimeTheFileKeepsItsWritingTime) {
  const auto before = static_cast<uint64_t>(std::time(nullptr));
  ASSERT_EQ(install(archive_file("plain.bin"), false).outcome.kind, InstallOutcome::Kind::Completed);
  // Both times are whole seconds, so a file written within the same second compares equal and must
  // be allowed.
  EXPECT_GE(mtime_of(kTarget), before);
}

TEST_F(InstallDataSlotFileTest, EmptyFileIsWritten) {
  for (bool turbo : {false, true}) {
    SCOPED_TRACE(turbo ? "ranged" : "single");
    // The listed size is an actual zero and not an unset one, and 00000000 is the CRC-32 of no
    // bytes, so an empty body has to pass both comparisons.
    auto result = install(archive_file("empty.bin", 0, "00000000"), turbo);
    ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Completed) << result.outcome.error->text();
    EXPECT_TRUE(fs::exists(card / kTarget));
    EXPECT_EQ(read(kTarget), "");
  }
}

// Failures that leave the old file as it was and no partial file beside it.
TEST_F(InstallDataSlotFileTest, FailedDownloadsLeaveTheOldFile) {
  struct Case {
    const char* name;
    DataSlotFile file;
    bool turbo;
    // Left empty where the message contains the measured values. The loop then checks only how the
    // text begins.
    std::string error;
  };
  const std::string base_url = server.url();
  const Case cases[] = {
      {"no Accept-Ranges", archive_file("no-accept-ranges.bin"), true, "API doesn't support \"Accept-Ranges\""},
      {"Accept-Ranges: none", archive_file("accept-ranges-none.bin"), true, "API doesn't support \"Accept-Ranges\""},
      {"404 ranged", archive_file("missing.bin"), true, "Error downloading file: 404 Not Found"},
      {"404 single", archive_file("missing.bin"), false,
       "HTTP status client error (404 Not Found) for url (" + base_url + "/missing.bin)"},
      {"CRC-32 differs, single", archive_file("plain.bin", content.size(), "deadbeef"), false, ""},
      {"CRC-32 differs, ranged", archive_file("plain.bin", content.size(), "deadbeef"), true, ""},
      {"size differs, single", archive_file("plain.bin", 1000, crc_text(content)), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that damage done by one case cannot hide in the next.
    write(kTarget, "old");
    auto result = install(c.file, c.turbo);
    ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Failed);
    if (!c.error.empty()) {
      EXPECT_EQ(result.outcome.error->text(), c.error);
    } else {
      EXPECT_TRUE(result.outcome.error->text().starts_with("plain.bin does not match the archive: it has "))
          << result.outcome.error->text();
    }
    EXPECT_EQ(read(kTarget), "old");
    EXPECT_EQ(card_files(), (std::set<std::string>{"Assets", "Assets/gb", "Assets/gb/common", kTarget}));
  }
}

TEST_F(InstallDataSlotFileTest, ListedSizeThatDiffersFailsBeforeAnyRangeIsFetched) {
  // One byte more than the server announces. The ranged way learns the length from its probe, so
  // it can fail before it fetches content.
  auto result = install(archive_file("plain.bin", content.size() + 1), true);
  ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Failed);
  EXPECT_TRUE(gets().empty());
  // Not even the target's folders may be made for a download that never began.
  EXPECT_FALSE(fs::exists(card / "Assets"));
}

TEST_F(InstallDataSlotFileTest, RangeAnsweredWithTheWholeFileIsNotStoredAsTheRange) {
  auto result = install(archive_file("ignores-ranges.bin"), true);
  ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Failed);
  const std::string& text = result.outcome.error->text();
  EXPECT_TRUE(text.starts_with("Range request for bytes ") && text.ends_with(" was answered with 200 OK")) << text;
  // Bytes of a refused answer must not reach the progress, or the count would run past the file.
  EXPECT_EQ(result.reported_bytes, 0u);
  EXPECT_FALSE(fs::exists(card / "Assets"));
}

TEST_F(InstallDataSlotFileTest, SingleDownloadNeedsNoRangeSupport) {
  // The routes that make a ranged download fail, here with full checks on size and checksum.
  for (const char* url : {"no-accept-ranges.bin", "accept-ranges-none.bin", "ignores-ranges.bin"}) {
    SCOPED_TRACE(url);
    auto result = install(checked_file(url), false);
    ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Completed) << result.outcome.error->text();
    EXPECT_TRUE(read(kTarget) == content);
  }
}

TEST_F(InstallDataSlotFileTest, BrokenRangesResumeFromTheFirstMissingByte) {
  struct Case {
    const char* name;
    int drops;
    int stalls;
  };
  for (const Case& c : {Case{"dropped", 2, 0}, Case{"stalled", 0, 1}}) {
    SCOPED_TRACE(c.name);
    drops = c.drops;
    stalls = c.stalls;
    // The server's list of requests grows over both cases, so each one looks only at what came
    // after this mark.
    const size_t requests_before = gets().size();
    auto result = install(checked_file("faulty.bin"), true, DownloadTimeouts{kStall});
    ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Completed) << result.outcome.error->text();
    EXPECT_TRUE(read(kTarget) == content);
    // The bytes that arrived before the break are kept and not fetched again, so they are reported
    // once.
    EXPECT_EQ(result.reported_bytes, content.size());

    const auto ranges = turbo_downloads::split_into_ranges(content.size(), turbo_downloads::parallel_parts());
    const auto all = gets();
    const std::vector<std::string> made(all.begin() + static_cast<long>(requests_before), all.end());
    // Each break costs exactly one more request. That holds even when a resumed request is the
    // next to be dropped, as both breaks then still add one each.
    EXPECT_EQ(made.size(), ranges.size() + static_cast<size_t>(c.drops + c.stalls))
        << fmt::format("{}", fmt::join(made, "\n"));
    // A resumed request starts inside a range, where the broken one stopped.
    const size_t resumed = std::count_if(made.begin(), made.end(), [&](const std::string& request) {
      return std::none_of(ranges.begin(), ranges.end(), [&](const auto& range) {
        // The dash after the start keeps a number from matching a longer one that begins with the
        // same digits.
        return request.starts_with(fmt::format("GET /faulty.bin bytes={}-", range.start));
      });
    });
    EXPECT_EQ(resumed, static_cast<size_t>(c.drops + c.stalls));
  }
}

// A single download has no ranges to resume, so the same faults that a ranged one survives end it
// here.
TEST_F(InstallDataSlotFileTest, SingleDownloadThatBreaksOffOrStallsFails) {
  struct Case {
    const char* name;
    int drops;
    int stalls;
    const char* error_end;
  };
  for (const Case& c : {Case{"dropped", 1, 0, ""}, Case{"stalled", 0, 1, "operation timed out"}}) {
    SCOPED_TRACE(c.name);
    drops = c.drops;
    stalls = c.stalls;
    write(kTarget, "old");
    auto result = install(checked_file("faulty.bin"), false, DownloadTimeouts{kStall});
    ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Failed);
    EXPECT_TRUE(result.outcome.error->text().starts_with("request or response body error for url ("))
        << result.outcome.error->text();
    EXPECT_TRUE(result.outcome.error->text().ends_with(c.error_end)) << result.outcome.error->text();
    // The outcome tells how much had arrived even though none of it was kept.
    EXPECT_GT(result.outcome.bytes, 0u);
    EXPECT_EQ(read(kTarget), "old");
    EXPECT_EQ(card_files(), (std::set<std::string>{"Assets", "Assets/gb", "Assets/gb/common", kTarget}));
  }
}

TEST_F(InstallDataSlotFileTest, StopEndsTheDownloadWithoutWritingAnything) {
  for (bool turbo : {false, true}) {
    SCOPED_TRACE(turbo ? "ranged" : "single");
    // The round before has left the flag raised, which would cancel this one before it received
    // anything.
    stop = false;
    stop_after_first_piece = true;
    auto result = install(checked_file("faulty.bin"), turbo);
    EXPECT_EQ(result.outcome.kind, InstallOutcome::Kind::Cancelled);
    // Bytes that came in before the stop are counted alike in the outcome and in the progress.
    EXPECT_EQ(result.outcome.bytes, result.reported_bytes);
    EXPECT_LT(result.outcome.bytes, content.size());
    // The card began empty and must stay so: neither a partial file nor a folder may remain.
    EXPECT_TRUE(card_files().empty());
  }
}

TEST_F(InstallDataSlotFileTest, OnlyHttpAndHttpsAreFetched) {
  write("secret.bin", "secret");
  for (const std::string& archive : {"file://" + card.string(), std::string("ftp://127.0.0.1")}) {
    SCOPED_TRACE(archive);
    for (bool turbo : {false, true}) {
      auto result = install_from(archive, archive_file("secret.bin"), turbo);
      ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Failed);
      EXPECT_TRUE(result.outcome.error->text().starts_with("builder error")) << result.outcome.error->text();
      EXPECT_FALSE(fs::exists(card / kTarget));
    }
  }
}

TEST_F(InstallDataSlotFileTest, StatusesWithoutAnActionTouchNothing) {
  const RootFile root = root_file::UnZipped{"bios.bin", 0, ""};
  const DataSlotFileStatus statuses[] = {file_status::Exists{}, file_status::RootNeedsUpdate{root},
                                         file_status::NotFound{}, file_status::NotChecked{}};
  for (const auto& status : statuses) {
    DataSlotFile file{"bios.bin", kTarget, true, status, std::nullopt};
    auto result = install(file, true);
    EXPECT_EQ(result.outcome.kind, InstallOutcome::Kind::Completed);
    // There is nothing to do for these statuses, and that counts as completed with zero bytes, not
    // as a failure.
    EXPECT_EQ(result.outcome.bytes, 0u);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(card_files().empty());
}

TEST_F(InstallDataSlotFileTest, PathThatLeavesTheCardIsRefused) {
  DataSlotFile file = checked_file("plain.bin");
  file.path = "../escape.bin";
  auto result = install(file, false);
  EXPECT_EQ(result.outcome.kind, InstallOutcome::Kind::Failed);
  // No request at all means that the path was checked before the download and not when the file
  // was written.
  EXPECT_TRUE(server.requests().empty());
  // The path resolves to the folder above the card, so this is where an escaped file would appear.
  EXPECT_FALSE(fs::exists(base / "escape.bin"));
}

// Takes the source from the card's root instead of the server. The inherited target stays the
// same, so the checks on old content and left-over files carry over.
class RootCopyTest : public InstallDataSlotFileTest {
 protected:
  DataSlotFile root_file(RootFile root) const {
    return DataSlotFile{"b.bin", kTarget, true, file_status::FoundAtRoot{std::move(root)}, std::nullopt};
  }
  // A failed assertion leaves only this helper and not the test that called it, which then goes on
  // without a complete zip.
  void write_zip(const std::string& name, const std::string& entry, const std::string& bytes) {
    auto writer = zip::ZipWriter::create(card / name);
    ASSERT_TRUE(writer);
    // Comes ahead of the wanted entry, so that taking the first one instead of looking up the name
    // would give the wrong bytes.
    ASSERT_TRUE(writer->add_bytes("other.bin", std::string_view("other"), {}));
    ASSERT_TRUE(writer->add_bytes(entry, std::string_view(bytes), {}));
    ASSERT_TRUE(writer->finish());
  }
};

TEST_F(RootCopyTest, PlainRootFileIsCopied) {
  write("b.bin", "root copy");
  write(kTarget, "old");
  auto result = install(root_file(root_file::UnZipped{"b.bin", 0, ""}), false);
  ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Completed) << result.outcome.error->text();
  // The nine characters of "root copy". A copy counts its bytes as a download does.
  EXPECT_EQ(result.outcome.bytes, 9u);
  EXPECT_EQ(read(kTarget), "root copy");
  // The root file is copied and not moved, so it has to be there afterwards.
  EXPECT_EQ(read("b.bin"), "root copy");
}

TEST_F(RootCopyTest, ZippedRootFileIsTakenOutOfItsZip) {
  const std::string bytes = test_pattern(100000);
  write_zip("roms.zip", "a/b.bin", bytes);
  // The folder inside the zip serves only to find the entry. The target path comes from the
  // record, so no folder named a appears on the card.
  auto result = install(root_file(root_file::Zipped{"roms.zip", "a/b.bin", 0, ""}), false);
  ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Completed) << result.outcome.error->text();
  EXPECT_TRUE(read(kTarget) == bytes);
  EXPECT_EQ(card_files(),
            (std::set<std::string>{"Assets", "Assets/gb", "Assets/gb/common", kTarget, "roms.zip"}));
}

TEST_F(RootCopyTest, FailedCopiesLeaveTheOldFile) {
  write_zip("roms.zip", "a/b.bin", "zipped");
  // Placed beside the card and readable, so the cases that point to it must fail because of where
  // it is and not because it is missing.
  write("../outside.bin", "outside");
  struct Case {
    const char* name;
    RootFile root;
    std::string error;
  };
  // The first two cases have fixed messages. The two that leave the card are only required to fail
  // and to change nothing.
  const Case cases[] = {
      {"missing root file", root_file::UnZipped{"gone.bin", 0, ""}, "No such file or directory (os error 2)"},
      {"entry not in the zip", root_file::Zipped{"roms.zip", "a/gone.bin", 0, ""},
       "Failed to copy a/gone.bin from zip to " + (card / kTarget).string()},
      {"root file off the card", root_file::UnZipped{"../outside.bin", 0, ""}, ""},
      {"zip off the card", root_file::Zipped{"../outside.bin", "a/b.bin", 0, ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(kTarget, "old");
    auto result = install(root_file(c.root), false);
    ASSERT_EQ(result.outcome.kind, InstallOutcome::Kind::Failed);
    if (!c.error.empty()) {
      EXPECT_EQ(result.outcome.error->text(), c.error);
    }
    EXPECT_EQ(read(kTarget), "old");
    // The zip is still there, and nothing half copied lies beside the target.
    EXPECT_EQ(card_files(),
              (std::set<std::string>{"Assets", "Assets/gb", "Assets/gb/common", kTarget, "roms.zip"}));
  }
}

}  // namespace
}  // namespace tessary

#else

// Reports a skip when the library is absent, so that the lack of these tests can be seen in the
// results.
TEST(InstallDataSlotFile, NeedsTheLoopbackServerLibrary) {
  GTEST_SKIP() << "cpp-httplib (pkg-config cpp-httplib) is not linked into this test program";
}

#endif
