/*
 * Performs a plug-in's HTTP request within the limits of its policy. The request JSON is read
 * first, then the URL's host is matched against the allowed patterns, and only then is anything
 * sent; a redirect target goes through the same match. The body is gathered up to a byte cap, and
 * the status is left in the state shared between requests.
 */
#include "features/plugins/plugin_http.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "support/error.h"
#include "support/http_client.h"

namespace tessary::plugins {

namespace {

// The character class at `pattern[i]` ("[...]", "[!...]", ranges "a-z");
// sets `end` past it, or returns nullopt when the class never closes.
std::optional<bool> class_matches(std::string_view pattern, size_t i, char c, size_t& end) {
  size_t j = i + 1;
  const bool negated = j < pattern.size() && pattern[j] == '!';
  if (negated) ++j;
  bool matched = false;
  // A "]" straight after the opening is an ordinary member, so "[]a]" matches "]" or "a".
  bool first = true;
  for (; j < pattern.size() && (first || pattern[j] != ']'); ++j, first = false) {
    // A "-" just before the closing "]" makes no range, so "[a-]" matches "a" or "-".
    if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
      matched = matched || (c >= pattern[j] && c <= pattern[j + 2]);
      j += 2;
    } else {
      matched = matched || c == pattern[j];
    }
  }
  if (j >= pattern.size()) return std::nullopt;
  // For "[!a-c]x" from index 0, the range is taken at 2, the loop stops on the "]" at 5 and `end`
  // becomes 6.
  end = j + 1;
  return matched != negated;
}

bool valid_glob(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '[') continue;
    // Only whether the class closes matters here, so the character tested is arbitrary.
    size_t end = 0;
    if (!class_matches(pattern, i, 'a', end)) return false;
    i = end - 1;
  }
  return true;
}

// Iterative glob with backtracking to the last "*".
bool glob_matches(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  std::optional<std::pair<size_t, size_t>> star;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        // Remembers the pattern position just past the star and the text position where its run
        // ends, at first an empty run; a later star replaces an earlier one.
        star = {++p, t};
        continue;
      }
      if (c == '?') {
        ++p, ++t;
        continue;
      }
      if (c == '[') {
        size_t end = 0;
        if (class_matches(pattern, p, text[t], end).value_or(false)) {
          p = end, ++t;
          continue;
        }
      } else if (c == text[t]) {
        ++p, ++t;
        continue;
      }
    }
    if (!star) return false;
    // Lets the star take one more character and retries from there: with "*.com" on "a.b.com", the
    // "." at 1 matches, "c" fails against "b", and the match succeeds once the star holds "a.b".
    p = star->first;
    t = ++star->second;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct PluginRequest {
  std::string url;
  std::vector<http::Header> headers;
  std::string method = "GET";
};

// The framework's request JSON: unknown fields are refused.
std::expected<PluginRequest, std::string> read_request(std::string_view text) {
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::unexpected(std::string("invalid http request"));
  PluginRequest request;
  for (const auto& [key, field] : value.items()) {
    if (key == "url" && field.is_string()) {
      request.url = field.get<std::string>();
    } else if (key == "headers" && field.is_object()) {
      for (const auto& [name, header] : field.items()) {
        if (!header.is_string()) return std::unexpected(fmt::format("invalid http request: header {}", name));
        request.headers.push_back({name, header.get<std::string>()});
      }
    } else if (key == "method" && (field.is_string() || field.is_null())) {
      if (field.is_string()) request.method = field.get<std::string>();
    } else {
      return std::unexpected(fmt::format("invalid http request: field `{}`", key));
    }
  }
  // Presence is enough: a `url` that is not a string was refused in the loop.
  if (!value.contains("url")) return std::unexpected(std::string("invalid http request: missing field `url`"));
  std::transform(request.method.begin(), request.method.end(), request.method.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return request;
}

}  // namespace

// With no patterns, any_of is false and every host is refused.
bool host_allowed(std::string_view host, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [host](const std::string& pattern) {
    return valid_glob(pattern) ? glob_matches(pattern, host) : pattern == host;
  });
}

std::expected<std::string, std::string> http_request(std::string_view request_json,
                                                     std::optional<std::string_view> body, const HttpPolicy& policy,
                                                     HttpState& state) {
  // Cleared first, so that after a failed request the state does not still show the status of the
  // one before.
  state.status = 0;
  auto request = TRY(read_request(request_json));
  const auto origin = http::url_origin(request.url);
  if (!origin || (origin->scheme != "http" && origin->scheme != "https") || origin->host.empty()) {
    return std::unexpected(fmt::format("Invalid URL: {}", request.url));
  }
  if (!host_allowed(origin->host, policy.allowed_hosts)) {
    return std::unexpected(fmt::format("HTTP request to {} is not allowed", request.url));
  }

  http::Request outgoing;
  outgoing.method = request.method;
  outgoing.url = request.url;
  outgoing.headers = std::move(request.headers);
  if (body) outgoing.body = std::string(*body);
  outgoing.total_timeout = policy.timeout;
  // A redirect may not lead to a host the plug-in was not given.
  outgoing.allow_redirect = [&policy](std::string_view next) {
    const auto target = http::url_origin(next);
    return target && host_allowed(target->host, policy.allowed_hosts);
  };
  outgoing.redirect_refusal = "the host is not allowed";

  std::string received;
  bool too_big = false;
  auto response = http::fetch(outgoing, [&](std::string_view block) {
    // `received` never grows past the cap, so the subtraction cannot wrap: with a cap of 10 and 8
    // bytes held, a block of 3 exceeds the 2 left and nothing of it is kept.
    if (block.size() > policy.max_response_bytes - received.size()) {
      too_big = true;
      return false;
    }
    received.append(block);
    return true;
  });
  // Tested before the response, so stopping at the cap is reported as such, whatever fetch
  // returned for the broken-off transfer.
  if (too_big) {
    return std::unexpected(
        fmt::format("HTTP response exceeds the configured maximum number of bytes: {}", policy.max_response_bytes));
  }
  if (!response) return std::unexpected(response.error().text());
  state.status = static_cast<int32_t>(response->status);
  return received;
}

}  // namespace tessary::plugins
