/*
 * Finds, reads and writes save files on a MiSTer through one FTP connection kept in stream_.
 * connect must succeed first; until then stream answers an error, and the calls built on it pass
 * that on. The listing and file calls hold the mutex for their whole run of commands, because the
 * server remembers the current folder and transfer type between them, and another call's CWD in
 * the middle would redirect the transfer. File access goes through enter_folder, which checks the
 * path before anything is sent.
 */
#include "features/mister_saves_sync/mister_saves_client.h"

#include <netdb.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "features/mister_saves_sync/mister_path.h"

namespace tessary::mister_saves_sync {

namespace {

struct ResolvedAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// The first address of "host:21", by the system resolver.
std::expected<ResolvedAddress, Error> resolve(const std::string& host) {
  // c_str() would end at the NUL, and a shorter name than the one given would be looked up.
  if (host.find('\0') != std::string::npos) return std::unexpected(Error::message("Name or service not known"));
  addrinfo hints{};
  // IPv4 and IPv6 are both accepted; the stream hint leaves out entries for other socket types.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), "21", &hints, &found);
  if (status != 0) return std::unexpected(Error::message(::gai_strerror(status)));
  // Frees the resolver's list on every return below, which is why the address is copied out of it.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
  if (!found) return std::unexpected(Error::message("No addresses found"));
  ResolvedAddress resolved;
  std::memcpy(&resolved.address, found->ai_addr, found->ai_addrlen);
  resolved.length = found->ai_addrlen;
  return resolved;
}

}  // namespace

MisterSavesClient::MisterSavesClient(std::string host, std::string user, std::string password, FtpTimeouts timeouts)
    : host_(std::move(host)), user_(std::move(user)), password_(std::move(password)), timeouts_(timeouts) {}

// Progress and errors go to `log`, and the result says only whether a logged-in connection exists.
// stream_ is replaced only after the login has succeeded, so a failed attempt leaves the earlier
// connection as it was.
bool MisterSavesClient::connect(const LogLine& log) {
  log(fmt::format("Connecting to {}:{}...", host_, kPort));
  auto address = resolve(host_);
  if (!address) {
    log("Error: " + address.error().text());
    return false;
  }
  auto connection = FtpConnection::open(address->address, address->length, timeouts_);
  if (connection) {
    if (auto logged_in = connection->login(user_, password_); !logged_in) connection = std::unexpected(logged_in.error());
  }
  if (!connection) {
    log("Error: " + connection.error().text());
    return false;
  }
  stream_.reset();
  stream_.emplace(std::move(*connection));
  log("Connected!");
  return true;
}

// The pointer leads into stream_ itself, so it must not be kept past the call that asked for it:
// connect destroys the object it points to.
std::expected<FtpConnection*, Error> MisterSavesClient::stream() {
  if (!stream_) return std::unexpected(Error::message("ftp_stream not active"));
  return &*stream_;
}

std::expected<void, Error> MisterSavesClient::ping() {
  std::lock_guard lock(mutex_);
  auto ftp = TRY(stream());
  return ftp->noop();
}

std::expected<std::vector<std::string>, Error> MisterSavesClient::list_platforms() {
  std::lock_guard lock(mutex_);
  return list_platforms_locked();
}

// The caller must hold mutex_. Kept apart from list_platforms so that find_save can list while it
// already holds the lock.
std::expected<std::vector<std::string>, Error> MisterSavesClient::list_platforms_locked() {
  auto ftp = TRY(stream());
  auto lines = TRY(ftp->name_list(kSavesRoot));
  std::vector<std::string> names;
  for (const auto& line : lines) {
    // Servers may list bare names or full paths, so "/media/fat/saves/SNES" becomes "SNES".
    // Entries "." and ".." give no component and are dropped.
    if (auto name = last_component(line, "/\\")) names.emplace_back(*name);
  }
  return names;
}

// Matches by stem, so "Game.srm" finds ".../Game.sav", and answers the line just as the server
// listed it. With several matches the first wins, in the order of `platforms` and then of the
// listing.
std::expected<std::optional<std::string>, Error> MisterSavesClient::find_save(
    std::string_view file_name, const std::vector<std::string>& platforms) {
  std::lock_guard lock(mutex_);
  auto listed = TRY(list_platforms_locked());
  auto ftp = TRY(stream());

  std::vector<std::string> lines;
  for (const auto& platform : platforms) {
    // Asking for a folder that does not exist could fail, and one failed listing ends the whole
    // search, so platforms the server did not list are skipped.
    if (std::ranges::find(listed, platform) == listed.end()) continue;
    auto found = TRY(ftp->name_list(fmt::format("{}/{}", kSavesRoot, platform)));
    lines.insert(lines.end(), found.begin(), found.end());
  }
  const auto wanted = file_stem(file_name);
  for (const auto& line : lines) {
    if (file_stem(line) == wanted) return line;
  }
  return std::nullopt;
}

// Sends CWD with the folder, so that later commands carry only the bare name. `binary` adds TYPE
// I, without which a server may convert line ends and damage a save.
std::expected<MisterSavesClient::InFolder, Error> MisterSavesClient::enter_folder(std::string_view path,
                                                                                bool binary) {
  auto ftp = TRY(stream());
  auto file = TRY(split_save_path(path));
  TRY(ftp->change_folder(file.folder));
  if (binary) {
    TRY(ftp->binary_type());
  }
  return InFolder{ftp, std::move(file.name)};
}

std::expected<uint64_t, Error> MisterSavesClient::modified_ms(std::string_view path) {
  std::lock_guard lock(mutex_);
  // No bytes are transferred for a time stamp, so the binary type is not requested.
  auto file = TRY(enter_folder(path, false));
  return file.ftp->modification_ms(file.name);
}

std::expected<std::vector<uint8_t>, Error> MisterSavesClient::read_file(std::string_view path) {
  std::lock_guard lock(mutex_);
  auto file = TRY(enter_folder(path, true));
  return file.ftp->retrieve(file.name);
}

std::expected<void, Error> MisterSavesClient::write_file(std::string_view path, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  auto file = TRY(enter_folder(path, true));
  return file.ftp->store(file.name, bytes);
}

}  // namespace tessary::mister_saves_sync
