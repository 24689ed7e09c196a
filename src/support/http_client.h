#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

namespace tessary::http {

struct Header {
  std::string name;
  std::string value;
};

struct Response;

struct Request {
  std::string method = "GET";
  std::string url;             // http or https only; anything else is refused
  std::vector<Header> headers;
  std::optional<std::string> body;                     // sent as it is; none for most requests
  std::optional<std::pair<uint64_t, uint64_t>> range;  // inclusive byte range
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds total_timeout{0};        // 0: no bound on the whole request
  std::chrono::milliseconds stall_timeout{30000};    // no byte for this long fails the request
  const std::atomic<bool>* cancel = nullptr;         // checked between received blocks
  bool follow_redirects = true;                      // http and https only
  int max_redirects = 10;
  // Asked before each redirect is followed; false ends the request with
  // "error following redirect for url (...): " and `redirect_refusal`.
  std::function<bool(std::string_view url)> allow_redirect;
  std::string redirect_refusal;
  // A secret sent as "Authorization: Bearer ..." only to these hosts, only
  // over https, and dropped when a redirect leads elsewhere. Never logged.
  std::optional<std::string> bearer_token;
  std::vector<std::string> token_hosts;
  // PEM certificates trusted instead of the system's (a private mirror); empty:
  // the process's default (see set_default_ca_file), else the system's.
  std::string ca_file;
  // Called once the final response's headers are in, before any body block;
  // returning false ends the transfer there (fetch then gives that response).
  std::function<bool(const Response&)> on_response;
};

struct Response {
  long status = 0;
  std::string reason;  // the reason phrase, e.g. "Not Found"; the standard one when the server sent none
  std::vector<Header> headers;
  std::string final_url;

  // The first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
  // "404 Not Found".
  std::string status_text() const;
  // The announced body length: nothing when the header is missing or not a plain decimal number.
  std::optional<uint64_t> content_length() const;
};

// Receives the body block by block; returning false stops the transfer
// (fetch then gives the response as far as it got: the caller knows why).
using BodySink = std::function<bool(std::string_view block)>;

// Certificates trusted instead of the system's by every request that names
// none of its own: the end-to-end tests' own authority. Set once at start-up,
// before any request is made.
void set_default_ca_file(std::string ca_file);

// Sends the request and streams the body into `sink`. Non-2xx statuses are
// not errors here: the caller reads `status`. Errors are transport failures
// (refused scheme, connection, time-outs, cancellation).
std::expected<Response, Error> fetch(const Request& request, const BodySink& sink);

// What kind of transport failure ended a request, for callers that retry some.
enum class FailureKind {
  Refused,    // not an http or https URL, or not a URL at all
  Connect,    // name resolution, connection or TLS set-up
  Timeout,    // the whole-request time-out or a stall
  Cancelled,  // the cancel flag was raised
  Redirect,   // too many redirects, or one to a refused place
  Body,       // the connection broke while the body was read
  Other,
};

struct Failure {
  FailureKind kind = FailureKind::Other;
  bool response_started = false;  // the final response's headers had arrived
  Error error;
};

// fetch with the failure classified.
std::expected<Response, Failure> send(const Request& request, const BodySink& sink);

// The whole body in memory, growing with the data; fails past `max_bytes`.
std::expected<std::pair<Response, std::string>, Error> fetch_all(const Request& request,
                                                                 size_t max_bytes = size_t{1} << 30);

// The error for a response whose status the caller refuses, as
// "HTTP status client error (404 Not Found) for url (...)".
Error status_error(const Response& response);

// "Not Found" for 404; empty for a status without a standard phrase.
std::string_view canonical_reason(long status);

// What an address's origin is, as the client reads it: scheme and host in
// lower case, the port ("443" when none is written for https).
struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::string port;
  bool credentials = false;  // a user name or password before the host
};
std::optional<UrlOrigin> url_origin(std::string_view url);

// True for an absolute http or https URL.
bool is_fetchable_url(std::string_view url);

// A method or header name as the protocol writes them: one token, nothing
// a request line or a header line could be broken with.
bool is_token(std::string_view text);
// A header value that stays one header: no CR, LF or NUL.
bool is_header_value(std::string_view text);
// What makes a request unsendable as it is written (its method, a header
// name or value), or nothing. Names the header but never shows a value: it
// may be a credential.
std::optional<std::string> malformed_request(const Request& request);

// Text as one path segment of a URL: every byte but the unreserved ones
// percent-encoded, and "." and ".." as "%2E" so that they name, not step.
std::string path_segment(std::string_view text);

// The body as UTF-8 text: a byte-order mark decides, else the charset of
// "Content-Type", else UTF-8; undecodable bytes become U+FFFD.
std::string decode_text(const Response& response, std::string_view body);

}  // namespace tessary::http
