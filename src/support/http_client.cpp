/*
 * Sends HTTP requests through libcurl and turns text bodies into UTF-8. send checks the request
 * and then runs one Hop per address, following redirects itself; a Hop's callbacks gather status
 * and headers, pass body blocks to the caller's sink and note in stop_ why they ended a transfer.
 * fetch reduces a failure to its Error, and fetch_all collects the body up to a limit. decode_text
 * works on a finished response. The default CA file is shared without a lock, so
 * set_default_ca_file belongs before requests on other threads.
 */
#include "support/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "support/card_path.h"

namespace tessary::http {

namespace {

std::string& default_ca_file() {
  static std::string file;
  return file;
}

using Clock = std::chrono::steady_clock;

constexpr long kBlockSize = 64 * 1024;

void global_init() {
  // curl_global_init may not be safe to run in two threads at once, so call_once lets one caller
  // do it while the others wait.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned parameter matters: std::tolower is undefined for the negative values a plain char
  // can have.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Line ends are stripped only at the back, where a header line from libcurl carries its CR LF; a
  // bare "\r\n" therefore becomes empty.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none. An https address
  // without a port and one with 443 then give the same port, so they compare as one origin.
  if (curl_url_get(url, part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// An absolute URL taken apart; the scheme and host in lower case.
struct ParsedUrl {
  std::string text;  // normalised
  std::string scheme;
  std::string host;
  std::string port;
};

// Takes `text` apart, resolving it against `base` when one is given, as a Location header may be
// relative. Gives nothing when either text does not parse.
std::optional<ParsedUrl> parse_url(std::string_view text, const std::string* base = nullptr) {
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  if (base != nullptr && curl_url_set(url.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) return std::nullopt;
  const std::string owned(text);
  // Set on a handle that already holds the base, a relative text is resolved by libcurl.
  // Unsupported schemes are let through so that callers can reject them with a message of their
  // own.
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto full = url_part(url.get(), CURLUPART_URL);
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!full || !scheme) return std::nullopt;
  return ParsedUrl{*full, lower(*scheme), lower(url_part(url.get(), CURLUPART_HOST).value_or("")),
                   url_part(url.get(), CURLUPART_PORT).value_or("")};
}

// The test that addresses must pass before a request is made to them, the first one and redirect
// targets alike.
bool allowed_scheme(const ParsedUrl& url) { return (url.scheme == "http" || url.scheme == "https") && !url.host.empty(); }

bool is_redirect_status(long status) {
  // 300 and 304 are left out: they are handed to the caller as ordinary responses.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that carry credentials leave with the origin they were meant for.
bool is_credential_header(std::string_view name) {
  return equals_ignoring_case(name, "authorization") || equals_ignoring_case(name, "cookie") ||
         equals_ignoring_case(name, "proxy-authorization");
}

// Loopback never goes through a proxy, whatever the environment says.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      list = std::string(value) + "," + list;
      break;
    }
  }
  return list;
}

Failure failure(FailureKind kind, bool started, std::string text) {
  return Failure{kind, started, Error::message(std::move(text))};
}

// One request to one address; a redirect is the caller's to follow.
class Hop {
 public:
  // None means that libcurl ended the transfer by itself. The other values are set by a callback
  // just before it makes libcurl abort, so the transfer's code is then only an echo of that
  // decision.
  enum class Stop { None, Caller, Cancel, Stall, Redirect };

  // `method` and `body` may differ from the request's after a redirect that turns into a GET.
  Hop(const Request& request, const BodySink& sink, const ParsedUrl& url, const std::string& method,
      const std::optional<std::string>& body)
      : request_(request), sink_(sink), url_(url), method_(method), body_(body) {}

  // CURLE_OK or the transfer's error; stop() tells whether we ended it.
  CURLcode perform(const std::vector<Header>& headers) {
    EasyHandle easy(curl_easy_init());
    if (!easy) return CURLE_FAILED_INIT;
    CURL* handle = easy.get();
    // detail() looks at the first character to tell whether libcurl left a message, and the array
    // has no initial value.
    error_buffer_[0] = '\0';

    HeaderList list;
    auto add_header = [&list](const std::string& line) {
      // The append returns the head of the list, usually the same pointer as before. The old owner
      // must let go first, or reset would free the list it is about to hold. On failure the old
      // list stays owned.
      curl_slist* grown = curl_slist_append(list.get(), line.c_str());
      if (grown != nullptr) {
        (void)list.release();
        list.reset(grown);
      }
    };
    for (const auto& header : headers) add_header(header.name + ": " + header.value);
    // Both ends are included: 0 and 99 ask for 100 bytes.
    if (request_.range) add_header(fmt::format("Range: bytes={}-{}", request_.range->first, request_.range->second));

    const std::string no_proxy = no_proxy_list();
    const std::string user_agent = fmt::format("Tessary/{}", TESSARY_VERSION);
    // libcurl copies string options like this one. The header list and the request body are not
    // copied and have to live until the transfer is over.
    curl_easy_setopt(handle, CURLOPT_URL, url_.text.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects must come back to send, which checks the target and chooses the headers for it.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host being contacted; with the line above it also
    // has to chain to a trusted authority.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // The request's own CA file wins over the process-wide one. With neither, libcurl's built-in
    // choice applies.
    const std::string& ca_file = request_.ca_file.empty() ? default_ca_file() : request_.ca_file;
    if (!ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for timeouts, which would hit the whole process when
    // several threads are running.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kBlockSize);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.connect_timeout.count()));
    // This limits the transfer from start to finish, and zero means no limit. Silence in the
    // middle is handled separately by still_wanted.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.total_timeout.count()));
    if (method_ == "HEAD") {
      // Setting only the method name to HEAD would leave libcurl waiting for a body that never
      // comes.
      curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (method_ != "GET") {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    // These three methods send a body even when none was given, so the server sees a length of
    // zero instead of no length.
    if (body_ || method_ == "POST" || method_ == "PUT" || method_ == "PATCH") {
      const std::string_view body = body_ ? std::string_view(*body_) : std::string_view();
      // The explicit size lets a body hold NUL bytes; without it libcurl would measure the text
      // with strlen.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      // This option turns the request into a POST, but a name set through CURLOPT_CUSTOMREQUEST
      // above still goes out, so PUT stays PUT. The pointer leads into the body held by send,
      // which does not change while the transfer runs.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
      // Sent at once: no "Expect: 100-continue" round trip.
      add_header("Expect:");
    }
    // Attached only after the last add_header call, since the first append to an empty list
    // creates its head.
    if (list) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Hop::on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Hop::on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    // Progress reporting is off by default, and without this line on_progress would not be called.
    // libcurl calls it even while no data arrives, which is what lets cancelling and the stall
    // limit work on a silent connection.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Hop::on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);

    // The stall clock starts here; left at its default time point, it could make the first
    // progress call report a stall.
    last_activity_ = Clock::now();
    return curl_easy_perform(handle);
  }

  Stop stop() const { return stop_; }
  bool headers_done() const { return headers_done_; }
  Response& response() { return response_; }
  // Prefers the specific message from the transfer and falls back to the general text for the
  // code.
  std::string detail(CURLcode code) const {
    return error_buffer_[0] != '\0' ? std::string(error_buffer_) : std::string(curl_easy_strerror(code));
  }

 private:
  // A request without a cancel flag cannot be cancelled.
  bool cancelled() const { return request_.cancel != nullptr && request_.cancel->load(std::memory_order_relaxed); }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    // libcurl takes a return value other than the number of bytes offered as an order to abort, so
    // 0 stands for "stop".
    return static_cast<Hop*>(self)->header_line(std::string_view(data, size * count)) ? size * count : 0;
  }
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    return static_cast<Hop*>(self)->body_block(std::string_view(data, size * count)) ? size * count : 0;
  }
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Here the meaning is reversed: a non-zero value aborts the transfer.
    return static_cast<Hop*>(self)->still_wanted() ? 0 : 1;
  }

  // Receives one complete line per call, the status line and the closing blank line among them. A
  // false result ends the transfer, with stop_ already set.
  bool header_line(std::string_view line) {
    last_activity_ = Clock::now();
    if (line.starts_with("HTTP/")) {
      start_response(line);
      return true;
    }
    if (trim(line).empty()) return end_of_headers();
    // A line that starts with a blank continues the previous value, so "a" followed by " b"
    // becomes "a b". Without an earlier header there is nothing to extend, and the line is treated
    // like any other.
    if ((line.front() == ' ' || line.front() == '\t') && !response_.headers.empty()) {
      response_.headers.back().value += " ";
      response_.headers.back().value += trim(line);
      return true;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    // Only the first colon separates, so a value that is itself a URL keeps its own.
    response_.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    return true;
  }

  // "HTTP/1.1 404 Not Found": every status line starts a response afresh,
  // so interim 1xx answers leave nothing behind.
  void start_response(std::string_view line) {
    response_ = Response{};
    headers_done_ = false;
    line = trim(line);
    const auto first_space = line.find(' ');
    if (first_space == std::string_view::npos) return;
    std::string_view rest = line.substr(first_space + 1);
    const auto second_space = rest.find(' ');
    // An HTTP/2 status line has no reason: for "HTTP/2 200" there is no second space, the whole
    // rest is the code, and the reason becomes "OK" from the table below.
    const std::string_view code = rest.substr(0, second_space);
    long status = 0;
    for (char c : code) {
      // A code that is not a number leaves the status at 0.
      if (c < '0' || c > '9') return;
      status = status * 10 + (c - '0');
    }
    response_.status = status;
    if (second_space != std::string_view::npos) response_.reason = std::string(trim(rest.substr(second_space + 1)));
    if (response_.reason.empty()) response_.reason = std::string(canonical_reason(status));
  }

  // Decides at the blank line what becomes of the response. An interim one is waited out, a
  // redirect to follow stops the hop, and the rest is offered to on_response. Redirects come
  // before that call, so the caller is not shown answers that send goes on to follow.
  bool end_of_headers() {
    if (response_.status >= 100 && response_.status < 200) return true;
    headers_done_ = true;
    response_.final_url = url_.text;
    // A redirect status without a Location has nowhere to go and is delivered as a normal
    // response.
    if (request_.follow_redirects && is_redirect_status(response_.status) && response_.header("Location")) {
      stop_ = Stop::Redirect;
      // Ends the transfer here, so the redirect's own body is not downloaded.
      return false;
    }
    if (request_.on_response && !request_.on_response(response_)) {
      stop_ = Stop::Caller;
      return false;
    }
    return true;
  }

  bool body_block(std::string_view block) {
    last_activity_ = Clock::now();
    // Tested per block as well as in the progress callback, so that a cancel takes effect before
    // another block reaches the sink.
    if (cancelled()) {
      stop_ = Stop::Cancel;
      return false;
    }
    // Only the body of the final response counts; blocks that come before its headers are complete
    // are dropped.
    if (!headers_done_ || block.empty()) return true;
    if (!sink_(block)) {
      stop_ = Stop::Caller;
      return false;
    }
    // The time the sink took (a card slow to take a block) is ours, not the server's silence.
    last_activity_ = Clock::now();
    return true;
  }

  // Asked regularly by libcurl during the transfer, including while connecting. A stall limit of
  // zero turns the silence test off.
  bool still_wanted() {
    if (cancelled()) {
      stop_ = Stop::Cancel;
      return false;
    }
    if (request_.stall_timeout.count() > 0 && Clock::now() - last_activity_ > request_.stall_timeout) {
      stop_ = Stop::Stall;
      return false;
    }
    return true;
  }

  // These are references into send's variables, so a Hop must not outlive the loop turn that made
  // it.
  const Request& request_;
  const BodySink& sink_;
  const ParsedUrl& url_;
  const std::string& method_;
  const std::optional<std::string>& body_;
  Response response_;
  bool headers_done_ = false;
  Stop stop_ = Stop::None;
  Clock::time_point last_activity_;
  // libcurl writes up to CURL_ERROR_SIZE bytes here without being told the size, so the array must
  // not be smaller.
  char error_buffer_[CURL_ERROR_SIZE];
};

// Turns libcurl's code into a Failure, for transfers that no callback stopped. Whether the headers
// had arrived decides both the `started` flag and the wording, so a timeout before them reads
// "error sending request" and one after them "request or response body error".
Failure transfer_failure(CURLcode code, const Hop& hop, const std::string& url) {
  const bool started = hop.headers_done();
  const std::string detail = hop.detail(code);
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return failure(FailureKind::Refused, false, fmt::format("builder error for url ({}): {}", url, detail));
    case CURLE_OPERATION_TIMEDOUT:
      return failure(FailureKind::Timeout, started,
                     started ? fmt::format("request or response body error for url ({}): operation timed out", url)
                             : fmt::format("error sending request for url ({}): operation timed out", url));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      // The same codes after the headers are no longer a failure to connect, so they fall through
      // to the body error below.
      if (!started) {
        return failure(FailureKind::Connect, false,
                       fmt::format("error sending request for url ({}): error trying to connect: {}", url, detail));
      }
      break;
    default:
      break;
  }
  if (started) {
    return failure(FailureKind::Body, true, fmt::format("request or response body error for url ({}): {}", url, detail));
  }
  return failure(FailureKind::Other, false, fmt::format("error sending request for url ({}): {}", url, detail));
}

// Rebuilt for each hop. The caller's credential headers go only to the first address's origin,
// while the bearer token follows its own rule: https and a listed host, whether or not the origin
// has changed.
std::vector<Header> hop_headers(const Request& request, const ParsedUrl& url, bool same_origin) {
  std::vector<Header> headers;
  for (const auto& header : request.headers) {
    if (!same_origin && is_credential_header(header.name)) continue;
    headers.push_back(header);
  }
  if (request.bearer_token && url.scheme == "https") {
    // The port plays no part here. `url.host` is already in lower case, so only the listed name
    // needs lowering.
    const bool listed = std::any_of(request.token_hosts.begin(), request.token_hosts.end(),
                                    [&](const std::string& host) { return lower(host) == url.host; });
    if (listed) headers.push_back({"Authorization", "Bearer " + *request.bearer_token});
  }
  return headers;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& header : headers) {
    // For a header that came more than once, the first one wins.
    if (equals_ignoring_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::optional<uint64_t> Response::content_length() const {
  const auto text = header("Content-Length");
  if (!text || text->empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The number must fill the whole text. "12x", "-1" and a value too large for 64 bits give
  // nothing, just like a missing header.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

std::string Response::status_text() const {
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

bool is_fetchable_url(std::string_view url) {
  const auto parsed = parse_url(url);
  return parsed && allowed_scheme(*parsed);
}

bool is_token(std::string_view text) {
  // Together with letters and digits, these are the characters HTTP allows in a token. Space,
  // colon and line ends are not among them, so a name cannot end early or run into its value.
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kMarks.find(c) != std::string_view::npos;
  });
}

// The length of 3 is spelled out because the NUL would otherwise end the literal and drop out of
// the search.
bool is_header_value(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// Returns what is wrong with the request, or nothing when it may be sent. The messages name the
// header concerned but leave out its value and the token, so these do not end up in an error text.
std::optional<std::string> malformed_request(const Request& request) {
  if (!is_token(request.method)) return fmt::format("the method {} is not an HTTP token", quoted_text(request.method));
  for (const auto& header : request.headers) {
    if (!is_token(header.name)) return fmt::format("the header name {} is not an HTTP token", quoted_text(header.name));
    if (!is_header_value(header.value)) {
      return fmt::format("the value of the header {} holds CR, LF or NUL", quoted_text(header.name));
    }
  }
  if (request.bearer_token && !is_header_value(*request.bearer_token)) return "the token holds CR, LF or NUL";
  return std::nullopt;
}

// Redirects are followed here rather than by libcurl so that each hop is
// checked: the scheme, and whether the token and credentials may go along.
std::expected<Response, Failure> send(const Request& request, const BodySink& sink) {
  // Has to come before the first transfer; later calls cost almost nothing.
  global_init();
  // libcurl writes method and headers out as they are: CR or LF would start
  // another header (one that the credential stripping of redirects never sees).
  if (auto fault = malformed_request(request)) {
    return std::unexpected(failure(FailureKind::Refused, false, fmt::format("builder error for url ({}): {}", request.url, *fault)));
  }
  auto first = parse_url(request.url);
  if (!first) return std::unexpected(failure(FailureKind::Refused, false,
                                             fmt::format("builder error for url ({}): URL is not valid", request.url)));
  if (!allowed_scheme(*first)) {
    return std::unexpected(failure(FailureKind::Refused, false,
                                   fmt::format("builder error for url ({}): URL scheme is not allowed", first->text)));
  }

  // Address, method and body change along the chain of redirects, while `request` and `first` stay
  // as they were.
  ParsedUrl current = *first;
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  for (int redirects = 0;; ++redirects) {
    // Compared with the first address and not the previous one, so credential headers are left out
    // on a foreign host and sent again if the chain returns to its origin.
    const bool same_origin =
        current.scheme == first->scheme && current.host == first->host && current.port == first->port;
    Hop hop(request, sink, current, method, body);
    const CURLcode code = hop.perform(hop_headers(request, current, same_origin));
    // The stop reason is looked at before `code`, since a stop of our own shows up there only as a
    // write or callback error.
    switch (hop.stop()) {
      case Hop::Stop::Caller:
        // A stop asked for by the caller is a success: the response holds status and headers, and
        // the sink has had part of the body at most.
        return std::move(hop.response());
      case Hop::Stop::Cancel:
        return std::unexpected(failure(FailureKind::Cancelled, hop.headers_done(),
                                       fmt::format("error sending request for url ({}): operation was cancelled",
                                                   current.text)));
      case Hop::Stop::Stall:
        return std::unexpected(failure(
            FailureKind::Timeout, hop.headers_done(),
            hop.headers_done() ? fmt::format("request or response body error for url ({}): operation timed out",
                                             current.text)
                               : fmt::format("error sending request for url ({}): operation timed out", current.text)));
      case Hop::Stop::Redirect:
        break;
      case Hop::Stop::None:
        if (code != CURLE_OK) return std::unexpected(transfer_failure(code, hop, current.text));
        return std::move(hop.response());
    }

    // With a limit of 5, five redirects are followed and the sixth fails; with 0 the first one
    // already fails.
    if (redirects + 1 > request.max_redirects) {
      return std::unexpected(failure(FailureKind::Redirect, false,
                                     fmt::format("error following redirect for url ({}): too many redirects",
                                                 current.text)));
    }
    // The header is certain to exist, because end_of_headers sets Redirect only after finding it.
    const std::string location = *hop.response().header("Location");
    auto next = parse_url(location, &current.text);
    if (!next || !allowed_scheme(*next)) {
      return std::unexpected(failure(FailureKind::Redirect, false,
                                     fmt::format("error following redirect for url ({}): URL scheme is not allowed",
                                                 next ? next->text : location)));
    }
    // The caller's veto sees the resolved absolute address and not the possibly relative Location
    // text.
    if (request.allow_redirect && !request.allow_redirect(next->text)) {
      return std::unexpected(failure(FailureKind::Redirect, false,
                                     fmt::format("error following redirect for url ({}): {}", next->text,
                                                 request.redirect_refusal)));
    }
    // As browsers do: 303 always, and 301 or 302 after a POST, go on as a GET without the body.
    const long status = hop.response().status;
    // 307 and 308 keep method and body, as does a 301 answer to a PUT. A HEAD stays a HEAD even on
    // 303, so that no body is fetched for it.
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.reset();
    }
    // The hop of this turn refers to `current`, so nothing may be read from it after this
    // assignment.
    current = std::move(*next);
  }
}

std::optional<UrlOrigin> url_origin(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  // Parsed a second time because ParsedUrl does not keep the user and password; either of them
  // alone counts as credentials.
  UrlHandle handle(curl_url());
  bool credentials = false;
  if (handle && curl_url_set(handle.get(), CURLUPART_URL, parsed->text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    credentials = url_part(handle.get(), CURLUPART_USER).has_value() || url_part(handle.get(), CURLUPART_PASSWORD).has_value();
  }
  return UrlOrigin{parsed->scheme, parsed->host, parsed->port, credentials};
}

void set_default_ca_file(std::string ca_file) { default_ca_file() = std::move(ca_file); }

std::expected<Response, Error> fetch(const Request& request, const BodySink& sink) {
  auto sent = send(request, sink);
  // The failure's kind and its `started` flag are dropped here; callers that need them use send.
  if (!sent) return std::unexpected(std::move(sent.error().error));
  return std::move(*sent);
}

std::expected<std::pair<Response, std::string>, Error> fetch_all(const Request& request, size_t max_bytes) {
  std::string body;
  bool too_large = false;
  auto response = TRY(fetch(request, [&](std::string_view block) {
    // The body never grows beyond the limit, so the subtraction cannot wrap. With a limit of 10
    // and 8 bytes held, a block of 2 fits and a block of 3 stops the transfer.
    if (block.size() > max_bytes - body.size()) {
      too_large = true;
      return false;
    }
    body.append(block);
    return true;
  }));
  // Stopping from the sink comes back as a normal response, so only this flag tells a body that
  // was cut off from a complete one.
  if (too_large) {
    return std::unexpected(Error::message(
        fmt::format("response body for url ({}) is larger than {} bytes", response.final_url, max_bytes)));
  }
  return std::pair{std::move(response), std::move(body)};
}

Error status_error(const Response& response) {
  // Meant for statuses that the caller already regards as errors: 404 gives "HTTP status client
  // error (404 Not Found)", and anything from 500 up says "server".
  const char* side = response.status >= 500 ? "server" : "client";
  return Error::message(
      fmt::format("HTTP status {} error ({}) for url ({})", side, response.status_text(), response.final_url));
}

// Supplies the reason when a status line has none. An unlisted status gives an empty text, and
// status_text then shows the number alone. The views point at literals and stay valid.
std::string_view canonical_reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

// Percent-encodes one path segment byte by byte, so "a b/c" becomes "a%20b%2Fc" and the slash does
// not start a new segment. A character of several UTF-8 bytes gives one escape per byte.
std::string path_segment(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    // Without the cast, a byte above 0x7F could be formatted as a negative number.
    out += unreserved ? std::string(1, c) : fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  // Both names consist of unreserved characters and pass the loop unchanged, so their dots are
  // escaped here to keep them from standing as plain dot segments.
  if (out == ".") return "%2E";
  if (out == "..") return "%2E%2E";
  return out;
}


namespace {

enum class Charset { Utf8, Utf16Le, Utf16Be, Windows1252 };

// The labels a browser maps to each decoder; ISO-8859-1 and ASCII are read
// as Windows-1252, as browsers do.
Charset charset_for_label(std::string_view label) {
  // Labels are matched without regard to case or surrounding blanks. A plain "utf-16" means
  // little-endian, and an unknown label falls back to UTF-8.
  const std::string name = lower(trim(label));
  for (const char* utf16le : {"utf-16", "utf-16le", "ucs-2", "unicode", "csunicode", "iso-10646-ucs-2", "unicodefeff"}) {
    if (name == utf16le) return Charset::Utf16Le;
  }
  for (const char* utf16be : {"utf-16be", "unicodefffe"}) {
    if (name == utf16be) return Charset::Utf16Be;
  }
  for (const char* latin : {"windows-1252", "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1", "iso88591", "iso_8859-1",
                            "iso_8859-1:1987", "latin1", "l1", "cp819", "ibm819", "csisolatin1", "iso-ir-100",
                            "us-ascii", "ascii", "ansi_x3.4-1968"}) {
    if (name == latin) return Charset::Windows1252;
  }
  return Charset::Utf8;
}

// Finds the first charset parameter of the Content-Type header: `text/html; charset="ascii"` gives
// ascii without its quotes. The media type itself is passed over because it has no equals sign.
std::optional<std::string> content_type_charset(const Response& response) {
  const auto content_type = response.header("Content-Type");
  if (!content_type) return std::nullopt;
  std::string_view rest(*content_type);
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    const std::string_view param = trim(rest.substr(0, semicolon));
    // Moves on before the `continue` below, or a parameter that does not match would be examined
    // forever.
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    const auto equals = param.find('=');
    if (equals == std::string_view::npos || !equals_ignoring_case(trim(param.substr(0, equals)), "charset")) continue;
    std::string_view value = trim(param.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::nullopt;
}

// Appends one code point as one to four bytes: 0x20AC gives E2 82 AC. The callers must not pass
// surrogates, which have no UTF-8 form; decode_utf16 replaces unpaired ones first.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Converts UTF-16 to UTF-8 and does not fail: a surrogate without its partner becomes one
// replacement character, and so does an odd byte at the end.
std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit_at = [&](size_t at) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return little_endian ? (b << 8 | a) : (a << 8 | b);
  };
  size_t at = 0;
  // A unit needs two bytes, so the loop stops while a single last byte is still unread.
  while (at + 1 < bytes.size()) {
    const char32_t unit = unit_at(at);
    at += 2;
    if (unit < 0xD800 || unit > 0xDFFF) {
      append_utf8(out, unit);
      continue;
    }
    if (unit <= 0xDBFF && at + 1 < bytes.size()) {
      const char32_t low = unit_at(at);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        at += 2;
        // Each half carries 10 bits above 0x10000: D83D and DE00 give 0x10000 + (0x3D << 10) +
        // 0x200, which is 0x1F600.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    // Only the first unit is used up here, so a normal character after a lone high surrogate is
    // still decoded on the next turn.
    append_utf8(out, kReplacement);
  }
  if (at < bytes.size()) append_utf8(out, kReplacement);
  return out;
}

std::string decode_windows_1252(std::string_view bytes) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The table covers 0x80 to 0x9F, where the byte and its code point can differ. Elsewhere they
    // are equal, so 0xE9 is U+00E9 and comes out as C3 A9.
    append_utf8(out, byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte);
  }
  return out;
}

}  // namespace

std::string decode_text(const Response& response, std::string_view body) {
  // A byte order mark outranks the charset in the header and is removed from the text. The header
  // is asked only when there is no mark, and UTF-8 is assumed when it names no charset.
  if (body.starts_with("\xEF\xBB\xBF")) return lossy_utf8(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return decode_utf16(body.substr(2), true);
  if (body.starts_with("\xFE\xFF")) return decode_utf16(body.substr(2), false);
  const auto label = content_type_charset(response);
  switch (label ? charset_for_label(*label) : Charset::Utf8) {
    case Charset::Utf16Le: return decode_utf16(body, true);
    case Charset::Utf16Be: return decode_utf16(body, false);
    case Charset::Windows1252: return decode_windows_1252(body);
    case Charset::Utf8: break;
  }
  return lossy_utf8(body);
}

}  // namespace tessary::http
