#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/plugins/wasi_preview1.h"
#include "support/error.h"

// What the application and its plug-in host process say to each other over
// one socket. Each frame is a 32-bit little-endian body length, a kind byte
// and the body. The application asks (Load, Call); while a call runs the
// host may ask back (HostCall, answered by HostReturn) and log; every Load
// and Call gets exactly one answer.
namespace tessary::plugins::protocol {

enum class Kind : uint8_t {
  Load = 1,        // manifest, folders, module bytes
  Call = 2,        // export name, input bytes
  HostReturn = 3,  // ok byte, result bytes or error text
  Loaded = 16,
  LoadFailed = 17,  // error text
  CallDone = 18,    // ok byte, output bytes or error text
  HostCall = 19,    // function name, argument bytes
  Log = 20,         // level byte, text
};

// Levels as the framework numbers them; off is i32::MAX.
enum LogLevel : int32_t { kTrace = 0, kDebug = 1, kInfo = 2, kWarn = 3, kError = 4, kLogOff = 2147483647 };

struct Frame {
  Kind kind;
  std::string body;
};

// Bodies larger than this are refused on both sides.
inline constexpr uint32_t kMaxBody = 256u << 20;

// One end of the socket; blocking. Writes never raise SIGPIPE.
class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}

  std::expected<void, Error> write(Kind kind, std::string_view body) const;
  // Fails with the I/O error, or "closed" at the end of the stream.
  std::expected<Frame, Error> read() const;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// Bodies are built and read field by field: integers little-endian, byte
// strings with a 32-bit length, the last field as the rest of the body.
class BodyWriter {
 public:
  BodyWriter& u8(uint8_t value);
  BodyWriter& u32(uint32_t value);
  BodyWriter& bytes(std::string_view value);
  BodyWriter& rest(std::string_view value);
  const std::string& body() const { return body_; }

 private:
  std::string body_;
};

class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : body_(body) {}
  std::optional<uint8_t> u8();
  std::optional<uint32_t> u32();
  std::optional<std::string_view> bytes();
  std::string_view rest();

 private:
  std::string_view body_;
};

// What a plug-in is built with, beside its module bytes and folders.
struct Manifest {
  std::map<std::string, std::string> config;
  std::vector<std::string> allowed_hosts;
  // User host functions in "extism:host/user", each (i64) -> (i64).
  std::vector<std::string> host_functions;
  int32_t log_level = kInfo;
  uint64_t max_var_bytes = 1 << 20;
  uint64_t max_http_response_bytes = 50 << 20;
  uint64_t http_timeout_ms = 60000;
  // What a plug-in may take of the machine's memory, in 64 KiB pages: its own
  // linear memory (beyond it memory.grow answers -1) and the blocks that
  // alloc hands out from the framework's memory (beyond it alloc answers 0).
  // 1 GiB each, well under any machine the application runs on.
  uint64_t max_memory_pages = 16384;
  uint64_t max_kernel_pages = 16384;
};

struct LoadRequest {
  Manifest manifest;
  std::vector<wasi::Preopen> folders;
  std::string module;
};

std::string encode(const LoadRequest& request);
std::expected<LoadRequest, Error> decode_load(std::string_view body);

}  // namespace tessary::plugins::protocol
