#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::plugins {

// A plug-in's own network requests through the host interface.
struct HttpPolicy {
  std::vector<std::string> allowed_hosts;
  uint64_t max_response_bytes = 50 << 20;
  std::chrono::milliseconds timeout{60000};
};

// Kept between requests: what http_status_code answers.
struct HttpState {
  int32_t status = 0;
};

// Whether `host` matches one of the patterns: "*" is any run of characters
// (dots too), "?" one character, "[...]" a class; case matters; a pattern
// that is not a valid glob is compared as it is.
bool host_allowed(std::string_view host, const std::vector<std::string>& patterns);

// Performs the request described by the framework's request JSON
// ({"url", "headers", "method"}) with `body` when given: the response body
// (any status), or the text the call fails with.
std::expected<std::string, std::string> http_request(std::string_view request_json,
                                                     std::optional<std::string_view> body, const HttpPolicy& policy,
                                                     HttpState& state);

}  // namespace tessary::plugins
