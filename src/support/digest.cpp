/*
 * Computes MD5, SHA-256 and CRC-32 values over memory and whole files. Md5 and Sha256 each own an
 * OpenSSL context that takes data through update and is closed once by finish, while CRC-32 is a
 * plain number handed from call to call. The file functions share one reading loop,
 * for_each_chunk, and give it a lambda that feeds the running digest. TRY leaves them on a read
 * error before finish is reached, so a result stands for the complete file.
 */
#include "support/digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <openssl/evp.h>
#include <zlib.h>

#include "support/unique_fd.h"

namespace tessary::digest {

namespace {

// Large enough that read calls cost nothing beside the digest, small enough
// to stay in the processor's cache between the copy and the digest.
constexpr size_t kChunkSize = 256 * 1024;

// Feeds the file to `consume` chunk by chunk; any read failure fails the whole
// run, so no digest of part of a file ever leaves here.
template <class Consume>
std::expected<void, Error> for_each_chunk(const std::filesystem::path& path, Consume&& consume) {
  // O_CLOEXEC keeps the descriptor from leaking into a program started by another thread
  // meanwhile.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(Error::io(errno));
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  // The buffer is left uninitialised on purpose: read fills it, and only the bytes it reports are
  // passed on.
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.get(), kChunkSize);
    if (got < 0) {
      // A signal arrived before any data was read, so nothing is lost by asking again.
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    // Zero means end of file. An empty file gets here at once without a call to `consume`, and so
    // yields the digest of no data.
    if (got == 0) return {};
    consume(std::span<const uint8_t>(buffer.get(), static_cast<size_t>(got)));
  }
}

// A view over the same characters, not a copy; the text must outlive it.
std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

// One OpenSSL digest context; each digest class holds one.
struct EvpContext {
  EVP_MD_CTX* ctx = nullptr;
  EvpContext(const EVP_MD* type, const char* name) : ctx(EVP_MD_CTX_new()) {
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, type, nullptr) != 1) {
      // A constructor that throws gets no destructor call, so the context is freed here. Freeing
      // null is allowed, which covers a failed EVP_MD_CTX_new too.
      EVP_MD_CTX_free(ctx);
      throw std::runtime_error(std::string(name) + " is not available from OpenSSL");
    }
  }
  ~EvpContext() { EVP_MD_CTX_free(ctx); }
  EvpContext(const EvpContext&) = delete;
  EvpContext& operator=(const EvpContext&) = delete;

  void update(std::span<const uint8_t> data) {
    // An empty span may carry a null pointer, and adding no bytes leaves the digest as it was.
    if (!data.empty()) EVP_DigestUpdate(ctx, data.data(), data.size());
  }
  template <size_t N>
  std::array<uint8_t, N> finish() {
    // N must be the digest's full length, since OpenSSL writes that many bytes whatever the array
    // holds: 16 for MD5, 32 for SHA-256.
    std::array<uint8_t, N> out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, out.data(), &length);
    return out;
  }
};

struct Md5::Context : EvpContext {
  Context() : EvpContext(EVP_md5(), "MD5") {}
};

Md5::Md5() : context_(std::make_unique<Context>()) {}
// Defined here, where Context is complete, because unique_ptr needs the whole type to delete it.
Md5::~Md5() = default;
void Md5::update(std::span<const uint8_t> data) { context_->update(data); }
void Md5::update(std::string_view data) { update(as_bytes(data)); }
Md5Bytes Md5::finish() { return context_->finish<16>(); }

struct Sha256::Context : EvpContext {
  Context() : EvpContext(EVP_sha256(), "SHA-256") {}
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
void Sha256::update(std::span<const uint8_t> data) { context_->update(data); }
void Sha256::update(std::string_view data) { update(as_bytes(data)); }
Sha256Bytes Sha256::finish() { return context_->finish<32>(); }

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    // The high half comes first: 0x4f gives index 4 and then 15, so "4f".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

std::string md5_hex(std::string_view data) {
  Md5 md5;
  md5.update(data);
  return to_hex(md5.finish());
}

std::string sha256_hex(std::string_view data) {
  Sha256 sha256;
  sha256.update(data);
  return to_hex(sha256.finish());
}

uint32_t crc32(std::span<const uint8_t> data, uint32_t previous) {
  // crc32_z takes a size_t length, so a large span is not cut down to zlib's 32-bit uInt.
  return static_cast<uint32_t>(::crc32_z(previous, data.data(), data.size()));
}

uint32_t crc32(std::string_view data, uint32_t previous) { return crc32(as_bytes(data), previous); }

std::expected<std::string, Error> md5_file_hex(const std::filesystem::path& path) {
  Md5 md5;
  TRY(for_each_chunk(path, [&](std::span<const uint8_t> chunk) { md5.update(chunk); }));
  return to_hex(md5.finish());
}

std::expected<uint32_t, Error> crc32_file(const std::filesystem::path& path) {
  uint32_t crc = 0;
  // The value so far seeds the next chunk, which makes the result the same as one pass over the
  // joined chunks.
  TRY(for_each_chunk(path, [&](std::span<const uint8_t> chunk) { crc = crc32(chunk, crc); }));
  return crc;
}

std::expected<Md5AndCrc32, Error> md5_hex_and_crc32_file(const std::filesystem::path& path) {
  Md5 md5;
  uint32_t crc = 0;
  TRY(for_each_chunk(path, [&](std::span<const uint8_t> chunk) {
    md5.update(chunk);
    crc = crc32(chunk, crc);
  }));
  return Md5AndCrc32{to_hex(md5.finish()), crc};
}

}  // namespace tessary::digest
