#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "features/mister_saves_sync/ftp_reply.h"
#include "support/error.h"
#include "support/unique_fd.h"

namespace tessary::mister_saves_sync {

struct FtpTimeouts {
  // Opening the control connection and reading its greeting.
  std::chrono::milliseconds connect{10'000};
  // Waiting for any one reply, and for any data while a transfer is silent.
  std::chrono::milliseconds reply{30'000};
};

// What a listing or a download may hold: saves are small.
inline constexpr size_t kMaxTransferBytes = size_t{64} << 20;

// A logged-in FTP control connection. Data connections are passive and go
// to the control connection's peer, whatever address the server announces.
// Once the control connection fails (a time-out, the server gone, a reply
// that cannot be read) it is closed and every later call answers that error.
class FtpConnection {
 public:
  // Connects and reads the greeting (220) within the connect limit.
  static std::expected<FtpConnection, Error> open(const sockaddr_storage& address, socklen_t length,
                                                  FtpTimeouts timeouts);

  // USER, then PASS when the server asks for it (331).
  std::expected<void, Error> login(std::string_view user, std::string_view password);
  std::expected<void, Error> noop();
  std::expected<void, Error> change_folder(std::string_view folder);
  std::expected<void, Error> binary_type();
  // NLST of a folder: the listing's non-empty lines in the server's order.
  std::expected<std::vector<std::string>, Error> name_list(std::string_view folder);
  // RETR of a name in the current folder; refused past kMaxTransferBytes.
  std::expected<std::vector<uint8_t>, Error> retrieve(std::string_view name);
  // STOR of a name in the current folder.
  std::expected<void, Error> store(std::string_view name, std::span<const uint8_t> bytes);
  // MDTM of a name in the current folder, in milliseconds since 1970.
  std::expected<uint64_t, Error> modification_ms(std::string_view name);

 private:
  FtpConnection(UniqueFd socket, FtpTimeouts timeouts) : socket_(std::move(socket)), timeouts_(timeouts) {}

  std::expected<FtpReply, Error> command(std::string_view verb, std::string_view argument = {});
  std::expected<void, Error> expect(std::string_view verb, std::string_view argument, std::initializer_list<int> codes);
  std::expected<FtpReply, Error> read_reply(std::chrono::steady_clock::time_point deadline);
  std::expected<std::string, Error> read_line(std::chrono::steady_clock::time_point deadline);
  // A control connection failure: remembered, and the socket closed.
  Error broken(Error error);

  std::expected<UniqueFd, Error> open_passive();
  // Sends the transfer command on a new data connection and waits for its
  // preliminary reply (125 or 150).
  std::expected<UniqueFd, Error> begin_transfer(std::string_view verb, std::string_view argument);
  // Reads the end-of-transfer reply (226 or 250); `failure` wins over it.
  std::expected<void, Error> end_transfer(std::optional<Error> failure);
  std::expected<std::vector<uint8_t>, Error> receive_all(std::string_view verb, std::string_view argument);

  UniqueFd socket_;
  FtpTimeouts timeouts_;
  std::string pending_;  // received bytes not yet taken as lines
  std::optional<Error> broken_;
  bool connecting_ = false;  // a time-out now is the connect limit's
};

}  // namespace tessary::mister_saves_sync
