#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// Ed25519 signatures in the minisign format, as the release process signs
// each update with its secret key.
namespace tessary::platform {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// `encoded` is the base64 text of a whole public-key file ("untrusted
// comment: ..." and the key line).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view encoded);

// `encoded_signature` is the base64 text of a whole signature file. Both the
// prehashed ("ED", BLAKE2b-512 of the data) and the legacy ("Ed") forms are
// accepted; the trusted comment's global signature must match as well.
std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view encoded_signature,
                                                 const MinisignPublicKey& public_key);

}  // namespace tessary::platform
