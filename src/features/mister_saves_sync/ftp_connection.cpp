/*
 * Runs an FTP session over non-blocking sockets, with poll supplying every wait and its deadline.
 * Control traffic goes through command, which sends one line and then has read_reply assemble the
 * answer from the lines read_line cuts out of pending_. A transfer is a fixed sequence:
 * begin_transfer opens the data connection and sends the verb, the bytes flow, the data connection
 * is closed, and end_transfer takes the closing reply. Failures of the control connection go
 * through broken, which makes later calls fail at once; an unwelcome reply code or a failed data
 * connection is only returned, and the session stays usable.
 */
#include "features/mister_saves_sync/ftp_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "support/card_path.h"
#include "support/log.h"

namespace tessary::mister_saves_sync {

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Neither a reply nor the wait for one may grow without bound.
constexpr size_t kMaxReplyBytes = 64 * 1024;
// Upper limit of one send, and the size of the buffer that data connections are read into.
constexpr size_t kChunk = 64 * 1024;
// Not an OS error: the server closed the connection.
constexpr int kClosedByServer = 0;

auto logger() { return log::target("tessary::mister_saves_sync"); }

// A deadline already past must give 0, because poll takes a negative time-out as "wait for ever".
// The upper clamp keeps the cast to int from overflowing.
int milliseconds_left(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
}

// 0 once the socket is ready (or has failed: the next call says how), ETIMEDOUT
// when the deadline passes first, else the OS error.
int wait_for(int fd, short events, Deadline deadline) {
  // A signal only restarts the wait. The time left is computed again on each pass, so repeated
  // signals cannot push the deadline back.
  for (;;) {
    pollfd ready{fd, events, 0};
    const int result = ::poll(&ready, 1, milliseconds_left(deadline));
    if (result > 0) return 0;
    if (result == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

// The socket is non-blocking, so connect normally answers EINPROGRESS and the deadline is enforced
// by wait_for instead of by the system's own, much longer limit.
std::expected<UniqueFd, int> connect_socket(const sockaddr* address, socklen_t length, Deadline deadline) {
  UniqueFd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(errno);
  if (::connect(fd.get(), address, length) == 0) return fd;
  if (errno != EINPROGRESS) return std::unexpected(errno);
  if (const int waited = wait_for(fd.get(), POLLOUT, deadline); waited != 0) return std::unexpected(waited);
  // Writable means only that the attempt is over, not that it succeeded. SO_ERROR holds the
  // outcome, for example ECONNREFUSED.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return std::unexpected(errno);
  if (error != 0) return std::unexpected(error);
  return fd;
}

// Some bytes, 0 at the end of the stream.
std::expected<size_t, int> receive_some(int fd, std::span<char> buffer, Deadline deadline) {
  for (;;) {
    // Reads first and waits only when nothing is there, so bytes that have already arrived cost no
    // poll.
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(errno);
    if (const int waited = wait_for(fd, POLLIN, deadline); waited != 0) return std::unexpected(waited);
  }
}

// Each chunk sent gives the next one a new `patience`.
std::expected<void, int> send_all(int fd, std::span<const uint8_t> bytes, std::chrono::milliseconds patience) {
  Deadline deadline = Clock::now() + patience;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a connection the peer has closed into EPIPE; without it
    // SIGPIPE would end the process by default. A partial send is normal, so only the bytes
    // accepted are dropped from the span.
    const ssize_t sent = ::send(fd, bytes.data(), std::min(bytes.size(), kChunk), MSG_NOSIGNAL);
    if (sent >= 0) {
      bytes = bytes.subspan(static_cast<size_t>(sent));
      deadline = Clock::now() + patience;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(errno);
    if (const int waited = wait_for(fd, POLLOUT, deadline); waited != 0) return std::unexpected(waited);
  }
  return {};
}

// kClosedByServer is 0, which is no errno value, so it must be caught before Error::io is asked
// for a text.
Error connection_error(int os_error) {
  if (os_error == kClosedByServer) return Error::message("Connection error: the server closed the connection");
  return Error::message("Connection error: " + Error::io(os_error).text());
}

// No command may carry a line end or NUL: the server would read it as more commands.
std::optional<Error> refuse_line_breaks(std::string_view verb, std::string_view argument) {
  // The length 3 is given explicitly because a string_view made from the bare literal would stop
  // at the NUL and leave it out of the search.
  if (argument.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) return std::nullopt;
  // The argument is not shown: it may be the password.
  return Error::message(fmt::format("Refused to send {}: its argument holds CR, LF or NUL", verb));
}

std::string address_text(const std::array<uint8_t, 4>& host) {
  return fmt::format("{}.{}.{}.{}", host[0], host[1], host[2], host[3]);
}

bool is_one_of(int code, std::initializer_list<int> codes) { return std::ranges::find(codes, code) != codes.end(); }

}  // namespace

// One deadline covers both the TCP connect and the greeting: with a 10 s limit, a connect that
// takes 4 s leaves 6 s for the greeting. Any greeting code but 220 is an error.
std::expected<FtpConnection, Error> FtpConnection::open(const sockaddr_storage& address, socklen_t length,
                                                        FtpTimeouts timeouts) {
  const Deadline deadline = Clock::now() + timeouts.connect;
  const auto connect_error = [](int os_error) {
    if (os_error == ETIMEDOUT) return Error::message("Connection error: future timed out");
    return connection_error(os_error);
  };
  auto socket = connect_socket(reinterpret_cast<const sockaddr*>(&address), length, deadline);
  if (!socket) return std::unexpected(connect_error(socket.error()));
  FtpConnection connection(std::move(*socket), timeouts);
  // While this is set, read_line words a time-out as the connect limit's, the same text
  // connect_error gives above. It is cleared before the connection is handed out, so later
  // time-outs are reported as ordinary ones.
  connection.connecting_ = true;
  auto greeting = connection.read_reply(deadline);
  connection.connecting_ = false;
  if (!greeting) return std::unexpected(greeting.error());
  if (greeting->code != 220) return std::unexpected(invalid_response(*greeting));
  return connection;
}

// Hands the error back so that callers can record and return it in one expression. Replacing
// socket_ leaves -1 behind, which is why read_reply and command test broken_ before they touch the
// socket.
Error FtpConnection::broken(Error error) {
  broken_ = error;
  socket_ = UniqueFd(-1);
  return error;
}

// One recv may bring several lines or part of one. The first full line is returned and the rest
// stays in pending_ for the next call, so no received byte is lost between replies. A bare LF ends
// a line as well as CR LF does.
std::expected<std::string, Error> FtpConnection::read_line(Deadline deadline) {
  for (;;) {
    if (const size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (line.ends_with('\r')) line.pop_back();
      return line;
    }
    // Reached only when pending_ holds no line end, so this bounds a single unfinished line.
    // read_reply bounds the sum of the lines.
    if (pending_.size() > kMaxReplyBytes) return std::unexpected(broken(invalid_syntax()));
    char buffer[4096];
    auto got = receive_some(socket_.get(), buffer, deadline);
    // A read of 0 bytes is the end of the stream. It is turned into an error here because a reply
    // is still owed; an unfinished line in pending_ is not returned.
    if (got && *got == 0) got = std::unexpected(kClosedByServer);
    if (!got) {
      if (connecting_ && got.error() == ETIMEDOUT) {
        return std::unexpected(broken(Error::message("Connection error: future timed out")));
      }
      return std::unexpected(broken(connection_error(got.error())));
    }
    pending_.append(buffer, *got);
  }
}

// The deadline is for the whole reply and is not renewed per line, so a server sending one line at
// a time gets no extra waiting time.
std::expected<FtpReply, Error> FtpConnection::read_reply(Deadline deadline) {
  if (broken_) return std::unexpected(*broken_);
  ReplyAssembler assembler;
  for (;;) {
    auto line = TRY(read_line(deadline));
    switch (assembler.add_line(line)) {
      case ReplyAssembler::Step::NeedMore:
        // A multi-line reply that never reaches its last line would otherwise grow without end.
        if (assembler.reply().text.size() > kMaxReplyBytes) return std::unexpected(broken(invalid_syntax()));
        break;
      case ReplyAssembler::Step::Done: return assembler.reply();
      case ReplyAssembler::Step::Malformed: return std::unexpected(broken(invalid_syntax()));
    }
  }
}

// Sends "VERB argument" and reads exactly one reply, which keeps commands and replies in step.
// With an empty argument the space is left out too, giving "NOOP\r\n".
std::expected<FtpReply, Error> FtpConnection::command(std::string_view verb, std::string_view argument) {
  if (broken_) return std::unexpected(*broken_);
  // A refusal does not go through broken: nothing has been sent, so the connection is still in
  // step.
  if (auto refused = refuse_line_breaks(verb, argument)) return std::unexpected(*refused);
  std::string line(verb);
  if (!argument.empty()) {
    line += ' ';
    line += argument;
  }
  line += "\r\n";
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  if (auto sent = send_all(socket_.get(), bytes, timeouts_.reply); !sent) {
    return std::unexpected(broken(connection_error(sent.error())));
  }
  // The reply's time starts after the send, so a slow send does not eat into it.
  return read_reply(Clock::now() + timeouts_.reply);
}

// For commands of which only the code matters. A code outside the list is returned as an error
// with the server's text, but the connection stays open because the reply was read in full.
std::expected<void, Error> FtpConnection::expect(std::string_view verb, std::string_view argument,
                                                 std::initializer_list<int> codes) {
  auto reply = TRY(command(verb, argument));
  if (!is_one_of(reply.code, codes)) return std::unexpected(invalid_response(reply));
  return {};
}

std::expected<void, Error> FtpConnection::login(std::string_view user, std::string_view password) {
  auto reply = TRY(command("USER", user));
  // 230 straight after USER means the server wants no password, and PASS is then not sent.
  if (reply.code == 230) return {};
  if (reply.code != 331) return std::unexpected(invalid_response(reply));
  return expect("PASS", password, {230});
}

std::expected<void, Error> FtpConnection::noop() { return expect("NOOP", {}, {200}); }

std::expected<void, Error> FtpConnection::change_folder(std::string_view folder) {
  return expect("CWD", folder, {200, 250});
}

std::expected<void, Error> FtpConnection::binary_type() { return expect("TYPE", "I", {200}); }

std::expected<uint64_t, Error> FtpConnection::modification_ms(std::string_view name) {
  auto reply = TRY(command("MDTM", name));
  if (reply.code != 213) return std::unexpected(invalid_response(reply));
  return parse_modification_ms(reply.text);
}

// Asks for a passive port and connects to it. Failing to reach that port is returned without
// broken, since the control connection has done nothing wrong.
std::expected<UniqueFd, Error> FtpConnection::open_passive() {
  auto reply = TRY(command("PASV"));
  if (reply.code != 227) return std::unexpected(invalid_response(reply));
  auto announced = TRY(parse_passive_address(reply.text));

  // Only the port is taken: a server must not send us to another host.
  sockaddr_storage peer{};
  // In and out: getpeername replaces the buffer's size with the real length of the address, which
  // connect_socket needs below.
  socklen_t length = sizeof peer;
  if (::getpeername(socket_.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return std::unexpected(broken(connection_error(errno)));
  }
  if (peer.ss_family == AF_INET) {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(peer);
    // A different announced host is only logged. The connection below uses the peer's address in
    // either case.
    if (std::memcmp(&ipv4.sin_addr, announced.host.data(), 4) != 0) {
      char shown[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &ipv4.sin_addr, shown, sizeof shown);
      logger()->info("PASV announced {}; the data connection goes to the server's address {}",
                     address_text(announced.host), shown);
    }
    ipv4.sin_port = htons(announced.port);
  } else if (peer.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6&>(peer).sin6_port = htons(announced.port);
  }
  // The data connection gets a connect limit of its own, counted from here.
  auto data = connect_socket(reinterpret_cast<const sockaddr*>(&peer), length, Clock::now() + timeouts_.connect);
  if (!data) return std::unexpected(connection_error(data.error()));
  return std::move(*data);
}

// The data connection is opened before the verb is sent, because the server answers 125 or 150
// only for a transfer it can start. On any other code the returned error drops the data
// connection, and no closing reply is awaited.
std::expected<UniqueFd, Error> FtpConnection::begin_transfer(std::string_view verb, std::string_view argument) {
  if (broken_) return std::unexpected(*broken_);
  // Refused before PASV, so that nothing at all is sent.
  if (auto refused = refuse_line_breaks(verb, argument)) return std::unexpected(*refused);
  auto data = TRY(open_passive());
  auto reply = TRY(command(verb, argument));
  if (!is_one_of(reply.code, {125, 150})) return std::unexpected(invalid_response(reply));
  return data;
}

std::expected<void, Error> FtpConnection::end_transfer(std::optional<Error> failure) {
  // Read even when the transfer has already failed. Otherwise the reply would stay queued, and the
  // next command would take it for its own.
  auto reply = read_reply(Clock::now() + timeouts_.reply);
  if (failure) return std::unexpected(*failure);
  if (!reply) return std::unexpected(reply.error());
  if (!is_one_of(reply->code, {226, 250})) return std::unexpected(invalid_response(*reply));
  return {};
}

// Shared by NLST and RETR. Errors on the data connection are kept in `failure` instead of being
// returned at once, so that end_transfer still gets to read the closing reply.
std::expected<std::vector<uint8_t>, Error> FtpConnection::receive_all(std::string_view verb,
                                                                      std::string_view argument) {
  auto data = TRY(begin_transfer(verb, argument));
  std::vector<uint8_t> bytes;
  std::optional<Error> failure;
  std::vector<char> buffer(kChunk);
  for (;;) {
    // The deadline is new for each read: it limits silence, not the length of the whole transfer.
    auto got = receive_some(data.get(), buffer, Clock::now() + timeouts_.reply);
    if (!got) {
      failure = connection_error(got.error());
      break;
    }
    if (*got == 0) break;
    // Tested before the bytes are added, so the result never exceeds the limit; exactly 64 MiB is
    // still accepted.
    if (bytes.size() + *got > kMaxTransferBytes) {
      failure = Error::message(
          fmt::format("Refused: {} {} sends more than 64 MiB", verb, quoted_text(argument)));
      break;
    }
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  // Closed before the closing reply is awaited. After an early break the server may still be
  // sending, and the close is what makes it stop and answer.
  data.close();
  TRY(end_transfer(std::move(failure)));
  return bytes;
}

std::expected<std::vector<std::string>, Error> FtpConnection::name_list(std::string_view folder) {
  auto bytes = TRY(receive_all("NLST", folder));
  std::vector<std::string> lines;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // A last line without a line end still counts.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::expected<std::vector<uint8_t>, Error> FtpConnection::retrieve(std::string_view name) {
  return receive_all("RETR", name);
}

// A failed send does not return early: the data connection is closed and the closing reply read in
// any case. An empty span sends no bytes and goes straight to the close.
std::expected<void, Error> FtpConnection::store(std::string_view name, std::span<const uint8_t> bytes) {
  auto data = TRY(begin_transfer("STOR", name));
  std::optional<Error> failure;
  if (auto sent = send_all(data.get(), bytes, timeouts_.reply); !sent) failure = connection_error(sent.error());
  // The end of the data connection is the end of the file.
  if (data.close() != 0 && !failure) failure = connection_error(errno);
  return end_transfer(std::move(failure));
}

}  // namespace tessary::mister_saves_sync
