#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "features/mister_saves_sync/ftp_connection.h"
#include "support/error.h"

namespace tessary::mister_saves_sync {

// Where `connect` writes its progress lines.
using LogLine = std::function<void(std::string line)>;

// The MiSTer's saves over FTP on port 21. Build it, call connect once before
// sharing it, then the other operations in any order; each holds the
// connection for its whole run, so they never interleave on the wire.
class MisterSavesClient {
 public:
  static constexpr uint16_t kPort = 21;

  // No I/O. The password goes into PASS and nowhere else.
  MisterSavesClient(std::string host, std::string user, std::string password, FtpTimeouts timeouts = {});

  // Connects and logs in; the reasons of a failure go to `log` as "Error: " lines.
  bool connect(const LogLine& log);

  std::expected<void, Error> ping();
  // The entries of the saves root, in the server's order.
  std::expected<std::vector<std::string>, Error> list_platforms();
  // The first listed file, over the platforms in the given order, whose stem
  // is the stem of `file_name`; platforms the saves root does not list are skipped.
  std::expected<std::optional<std::string>, Error> find_save(std::string_view file_name,
                                                             const std::vector<std::string>& platforms);
  std::expected<uint64_t, Error> modified_ms(std::string_view path);
  std::expected<std::vector<uint8_t>, Error> read_file(std::string_view path);
  std::expected<void, Error> write_file(std::string_view path, std::span<const uint8_t> bytes);

 private:
  // The stored connection, or "ftp_stream not active"; the mutex must be held.
  std::expected<FtpConnection*, Error> stream();
  std::expected<std::vector<std::string>, Error> list_platforms_locked();
  // The connection standing in the folder of a save path (in binary mode
  // when asked), and the file's name there.
  struct InFolder {
    FtpConnection* ftp;
    std::string name;
  };
  std::expected<InFolder, Error> enter_folder(std::string_view path, bool binary);

  const std::string host_;
  const std::string user_;
  const std::string password_;
  const FtpTimeouts timeouts_;
  std::mutex mutex_;
  std::optional<FtpConnection> stream_;
};

}  // namespace tessary::mister_saves_sync
