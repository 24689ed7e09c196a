/*
 * Checks Ed25519 signatures in the minisign format with libsodium. Keys and signatures arrive as
 * base64 text of a whole file, which is decoded into lines, and then the payload lines are decoded
 * from base64 a second time. The parsed public key is what verification needs: first its id must
 * equal the one in the signature, then the signature over the data must hold, and last the one
 * over the trusted comment. Any failed step ends with an error text, and success carries no value.
 */
#include "platform/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace tessary::platform {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Gives nothing when the text is not wholly base64; line ends inside it are skipped.
std::optional<std::vector<uint8_t>> base64_bytes(std::string_view text) {
  // libsodium takes no null buffer, and an empty vector's data() may be one.
  if (text.empty()) return std::vector<uint8_t>{};
  // Four characters decode to at most three bytes, so the text's own length is always room enough.
  std::vector<uint8_t> bytes(text.size());
  size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, libsodium reports success even if it stopped at a foreign
  // character, so the end must also be compared with the end of the text.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), "\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a decoded key or signature file, without line ends.
std::optional<std::vector<std::string>> file_lines(std::string_view encoded) {
  auto bytes = base64_bytes(encoded);
  if (!bytes) return std::nullopt;
  std::vector<std::string> lines;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // A final line end adds no empty line: "a\r\nb\n" gives "a" and "b". Empty lines in between are
  // kept, since callers pick lines by position.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string hex_key_id(const uint8_t* id) {
  // minisign shows the id as a little-endian 64-bit number.
  std::string text;
  // The highest byte comes first: the bytes 01 02 03 04 05 06 07 08 are shown as 0807060504030201.
  for (int i = 7; i >= 0; --i) text += fmt::format("{:02X}", id[i]);
  return text;
}

// sodium_init returns 1 when it has already run, so repeated calls are fine and only a negative
// result is a failure.
bool ensure_sodium() { return sodium_init() >= 0; }

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view encoded) {
  if (!ensure_sodium()) return std::unexpected(std::string("libsodium could not be initialised"));
  auto lines = file_lines(encoded);
  if (!lines || lines->size() < 2 || !(*lines)[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(std::string("the update public key is not a minisign public key"));
  }
  auto key = base64_bytes((*lines)[1]);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The size is tested
  // before the indexing, and the copies below rely on it.
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') {
    return std::unexpected(std::string("the update public key is not an Ed25519 minisign key"));
  }
  MinisignPublicKey parsed;
  std::memcpy(parsed.key_id.data(), key->data() + 2, 8);
  std::memcpy(parsed.key.data(), key->data() + 10, 32);
  return parsed;
}

std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view encoded_signature,
                                                 const MinisignPublicKey& public_key) {
  if (!ensure_sodium()) return std::unexpected(std::string("libsodium could not be initialised"));
  auto lines = file_lines(encoded_signature);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature; further lines are ignored.
  if (!lines || lines->size() < 4 || !(*lines)[0].starts_with(kUntrustedPrefix) ||
      !(*lines)[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(std::string("the update signature is not a minisign signature"));
  }
  auto signature = base64_bytes((*lines)[1]);
  auto global = base64_bytes((*lines)[3]);
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature itself; the
  // pointers below rely on this size.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected(std::string("the update signature is not a minisign signature"));
  }
  const uint8_t* algorithm = signature->data();
  const uint8_t* key_id = signature->data() + 2;
  const uint8_t* signed_bytes = signature->data() + 10;
  // The id only tells which key was meant and gives a clearer message; the proof is in the
  // signature checks that follow.
  if (std::memcmp(key_id, public_key.key_id.data(), 8) != 0) {
    return std::unexpected(fmt::format("the update was signed with key {}, not with the application's key {}",
                                       hex_key_id(key_id), hex_key_id(public_key.key_id.data())));
  }

  // The two forms differ only in the case of the second letter.
  const bool prehashed = algorithm[0] == 'E' && algorithm[1] == 'D';
  const bool legacy = algorithm[0] == 'E' && algorithm[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected(std::string("the update signature uses an unknown algorithm"));
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const uint8_t* message = reinterpret_cast<const uint8_t*>(data.data());
  size_t message_size = data.size();
  if (prehashed) {
    // In the prehashed form the signature covers the full-length digest, so the message is swapped
    // for it; the legacy form passes the data on unchanged.
    crypto_generichash(digest.data(), digest.size(), message, message_size, nullptr, 0);
    message = digest.data();
    message_size = digest.size();
  }
  if (crypto_sign_verify_detached(signed_bytes, message, message_size, public_key.key.data()) != 0) {
    return std::unexpected(std::string("the update's signature does not match its contents"));
  }

  // The trusted comment is signed together with the signature.
  const std::string_view comment = std::string_view((*lines)[2]).substr(kTrustedPrefix.size());
  // The signed message is the 64 signature bytes followed by the comment text without its prefix
  // or line end, which ties the comment to this one signature.
  std::vector<uint8_t> trusted(signed_bytes, signed_bytes + crypto_sign_BYTES);
  trusted.insert(trusted.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), trusted.data(), trusted.size(), public_key.key.data()) != 0) {
    return std::unexpected(std::string("the update signature's trusted comment does not match"));
  }
  return {};
}

}  // namespace tessary::platform
