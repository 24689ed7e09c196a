/*
 * Moves length-prefixed frames over a stream socket and packs their bodies field by field. Channel
 * relies on send_all() and receive_all(), which loop because a stream may take or give fewer bytes
 * than asked. A BodyReader consumes its view from the front, so fields must be read in the order
 * they were written, as decode_load() mirrors encode(). The views it returns point into the
 * frame's body, which must outlive them.
 */
#include "features/plugins/host_protocol.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "support/json_record.h"

namespace tessary::plugins::protocol {

TESSARY_RECORD(Manifest, config, allowed_hosts, host_functions, log_level, max_var_bytes, max_http_response_bytes,
               http_timeout_ms, max_memory_pages, max_kernel_pages)

namespace {

std::expected<void, Error> send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    // Of 10 bytes with 6 taken, the last 4 go in the next round.
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return {};
}

// False at the end of the stream before the first byte.
std::expected<bool, Error> receive_all(int fd, char* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::recv(fd, into + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    if (got == 0) {
      if (done == 0) return false;
      // The stream ended partway, say after 3 of the 5 header bytes.
      return std::unexpected(Error::message("closed"));
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

std::expected<void, Error> Channel::write(Kind kind, std::string_view body) const {
  // This limit also keeps the cast to 32 bits below lossless.
  if (body.size() > kMaxBody) return std::unexpected(Error::message("frame too large"));
  char header[5];
  const uint32_t size = static_cast<uint32_t>(body.size());
  // A body of 300 bytes gives 2C 01 00 00 on a little-endian machine, followed by the kind.
  std::memcpy(header, &size, 4);
  header[4] = static_cast<char>(kind);
  if (auto sent = send_all(fd_, std::string_view(header, 5)); !sent) return sent;
  return send_all(fd_, body);
}

std::expected<Frame, Error> Channel::read() const {
  char header[5];
  auto got = TRY(receive_all(fd_, header, 5));
  if (!got) return std::unexpected(Error::message("closed"));
  uint32_t size = 0;
  std::memcpy(&size, header, 4);
  // Checked before the body is allocated, since the length field could ask for almost 4 GiB.
  if (size > kMaxBody) return std::unexpected(Error::message("frame too large"));
  Frame frame{static_cast<Kind>(header[4]), std::string(size, '\0')};
  if (size > 0) {
    auto body = TRY(receive_all(fd_, frame.body.data(), size));
    // The header promised a body, so even an end before its first byte is an error here.
    if (!body) return std::unexpected(Error::message("closed"));
  }
  return frame;
}

BodyWriter& BodyWriter::u8(uint8_t value) {
  body_.push_back(static_cast<char>(value));
  return *this;
}

BodyWriter& BodyWriter::u32(uint32_t value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  body_.append(bytes, 4);
  return *this;
}

// "ab" becomes 02 00 00 00 61 62.
BodyWriter& BodyWriter::bytes(std::string_view value) {
  u32(static_cast<uint32_t>(value.size()));
  body_.append(value);
  return *this;
}

BodyWriter& BodyWriter::rest(std::string_view value) {
  body_.append(value);
  return *this;
}

std::optional<uint8_t> BodyReader::u8() {
  if (body_.empty()) return std::nullopt;
  const auto value = static_cast<uint8_t>(body_.front());
  body_.remove_prefix(1);
  return value;
}

// With fewer than four bytes left, nothing is consumed.
std::optional<uint32_t> BodyReader::u32() {
  if (body_.size() < 4) return std::nullopt;
  uint32_t value = 0;
  std::memcpy(&value, body_.data(), 4);
  body_.remove_prefix(4);
  return value;
}

// When the length exceeds what is left, its four bytes are already consumed, so the caller must
// give up on the body.
std::optional<std::string_view> BodyReader::bytes() {
  auto size = u32();
  if (!size || *size > body_.size()) return std::nullopt;
  const std::string_view value = body_.substr(0, *size);
  body_.remove_prefix(*size);
  return value;
}

// Leaves the reader empty, so a second call gives an empty view.
std::string_view BodyReader::rest() { return std::exchange(body_, {}); }

// Folders travel as bytes beside the manifest: a card path need not be UTF-8.
std::string encode(const LoadRequest& request) {
  BodyWriter out;
  out.bytes(json::to_text(request.manifest));
  out.u32(static_cast<uint32_t>(request.folders.size()));
  for (const auto& folder : request.folders) out.bytes(folder.guest_name).bytes(folder.host_path.native());
  // The module has no length of its own, so nothing can be added after it.
  out.rest(request.module);
  return out.body();
}

std::expected<LoadRequest, Error> decode_load(std::string_view body) {
  BodyReader in(body);
  auto manifest_text = in.bytes();
  if (!manifest_text) return std::unexpected(Error::message("malformed load request"));
  auto manifest = json::from_text<Manifest>(*manifest_text);
  if (!manifest) return std::unexpected(Error::message(manifest.error().message));
  LoadRequest request{std::move(*manifest), {}, {}};
  auto count = in.u32();
  if (!count) return std::unexpected(Error::message("malformed load request"));
  // A count larger than the pairs present fails at the first missing one, because bytes() then
  // gives nothing.
  for (uint32_t i = 0; i < *count; ++i) {
    auto guest = in.bytes();
    auto host = in.bytes();
    if (!guest || !host) return std::unexpected(Error::message("malformed load request"));
    request.folders.push_back({std::string(*guest), std::filesystem::path(std::string(*host))});
  }
  request.module = std::string(in.rest());
  return request;
}

}  // namespace tessary::plugins::protocol
