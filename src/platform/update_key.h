#pragma once

namespace tessary::platform {

// The release key (minisign, base64 of the public-key file): every published
// update is signed with its secret half, which only the release process holds.
inline constexpr const char* kReleaseUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0ZCRjMyQTVFMTg3NEREQQpSV1RhVFlmaHBUSy9QejF6U2VrcFNnTEFiRkZKdTI0VjBoQU9YYWJLSHpiVDlLVjRsQ29oY1dWMgo=";

}  // namespace tessary::platform
