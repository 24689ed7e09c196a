// The page's fetch of outside services, limited to the https origins of the
// host settings (the page's own origin then never depends on a host's CORS
// headers). A request is checked against the scope before any traffic and
// follows redirects only within it.
//
//   plugin:http|fetch             {clientConfig: {method?, url, headers?: [[name, value]], data?: bytes,
//                                  connectTimeout?: ms}}  -> rid
//   plugin:http|fetch_send        {rid} -> {status, statusText, url, headers: [[name, value]], rid}
//   plugin:http|fetch_read_body   {rid} -> {data: bytes, done}: all bytes read since the last call;
//                                 done with no data once the body is whole
//   plugin:http|fetch_cancel      {rid} -> null; a waiting send or read fails with "Request cancelled"
//   plugin:http|fetch_cancel_body {rid} -> null; the same for the body only
// Statuses 101, 103, 204, 205 and 304 have no body.
#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/application.h"
#include "platform/fetch_scope.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"
#include "support/http_client.h"

namespace tessary::platform {

namespace {

constexpr const char* kCancelled = "Request cancelled";
// The transfer waits while this much of the body is read but not yet taken by the page.
constexpr size_t kBufferedBodyBytes = size_t{8} << 20;

bool has_no_body(long status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

// One request from its creation to the end of its body.
struct PageFetch {
  http::Request request;
  std::atomic<bool> cancelled{false};

  std::mutex mutex;
  std::condition_variable changed;
  bool sent = false;
  std::optional<http::Response> response;
  std::deque<std::string> chunks;
  size_t buffered = 0;
  bool finished = false;
  std::optional<std::string> error;

  void cancel() {
    std::lock_guard lock(mutex);
    cancelled = true;
    changed.notify_all();
  }
};

class FetchTable {
 public:
  uint32_t add(std::shared_ptr<PageFetch> fetch) {
    std::lock_guard lock(mutex_);
    const uint32_t rid = next_++;
    fetches_.emplace(rid, std::move(fetch));
    return rid;
  }
  std::shared_ptr<PageFetch> find(uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = fetches_.find(rid);
    return it == fetches_.end() ? nullptr : it->second;
  }
  void remove(uint32_t rid) {
    std::lock_guard lock(mutex_);
    fetches_.erase(rid);
  }

 private:
  mutable std::mutex mutex_;
  uint32_t next_ = 1;
  std::map<uint32_t, std::shared_ptr<PageFetch>> fetches_;
};

std::expected<std::string, std::string> body_bytes(const nlohmann::json& data) {
  if (data.is_binary()) return std::string(data.get_binary().begin(), data.get_binary().end());
  if (data.is_string()) return data.get<std::string>();
  if (data.is_array()) {
    std::string bytes;
    for (const auto& value : data) {
      if (!value.is_number_unsigned() || value.get<uint64_t>() > 255) {
        return std::unexpected(std::string("invalid args `clientConfig` for command `fetch`: data is not bytes"));
      }
      bytes.push_back(static_cast<char>(value.get<uint64_t>()));
    }
    return bytes;
  }
  return std::unexpected(std::string("invalid args `clientConfig` for command `fetch`: data is not bytes"));
}

std::expected<http::Request, std::string> page_request(const ServiceArgs& args, const FetchScope& scope) {
  auto config = TRY(args.get<nlohmann::json>("clientConfig"));
  auto invalid = [](const std::string& why) {
    return std::unexpected(fmt::format("invalid args `clientConfig` for command `fetch`: {}", why));
  };
  if (!config.is_object() || !config.contains("url") || !config["url"].is_string()) {
    return invalid("missing field `url`");
  }
  http::Request request;
  request.url = config["url"].get<std::string>();
  if (!scope.allows(request.url)) {
    return std::unexpected(fmt::format("url not allowed on the configured scope: {}", request.url));
  }
  if (auto method = config.find("method"); method != config.end() && !method->is_null()) {
    if (!method->is_string() || method->get<std::string>().empty()) return invalid("`method` is not a text");
    request.method = method->get<std::string>();
  }
  if (auto headers = config.find("headers"); headers != config.end() && !headers->is_null()) {
    if (!headers->is_array()) return invalid("`headers` is not a list of pairs");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return invalid("`headers` is not a list of pairs");
      }
      request.headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
    }
  }
  if (auto data = config.find("data"); data != config.end() && !data->is_null()) {
    auto bytes = TRY(body_bytes(*data));
    request.body = std::move(bytes);
  }
  if (auto timeout = config.find("connectTimeout"); timeout != config.end() && !timeout->is_null()) {
    if (!timeout->is_number_unsigned()) return invalid("`connectTimeout` is not a number of milliseconds");
    request.connect_timeout = std::chrono::milliseconds(timeout->get<uint64_t>());
  }
  // Refused before the request exists: nothing reaches the wire.
  if (auto fault = http::malformed_request(request)) return invalid(*fault);
  request.redirect_refusal = "url not allowed on the configured scope";
  return request;
}

// The transfer, on a thread of its own: the body may stream for long.
void transfer(const std::shared_ptr<PageFetch>& fetch) {
  fetch->request.cancel = &fetch->cancelled;
  // Not the shared pointer: the request is the fetch's own, and send() below ends before it.
  fetch->request.on_response = [self = fetch.get()](const http::Response& response) {
    std::lock_guard lock(self->mutex);
    self->response = response;
    self->changed.notify_all();
    return !has_no_body(response.status);
  };
  auto result = http::send(fetch->request, [fetch](std::string_view block) {
    std::unique_lock lock(fetch->mutex);
    fetch->changed.wait(lock, [&] { return fetch->cancelled || fetch->buffered < kBufferedBodyBytes; });
    if (fetch->cancelled) return false;
    fetch->chunks.emplace_back(block);
    fetch->buffered += block.size();
    fetch->changed.notify_all();
    return true;
  });
  std::lock_guard lock(fetch->mutex);
  if (fetch->cancelled) {
    fetch->error = kCancelled;
  } else if (!result) {
    fetch->error = result.error().kind == http::FailureKind::Cancelled ? kCancelled : result.error().error.text();
  } else if (!fetch->response) {
    fetch->response = *result;
  }
  fetch->finished = true;
  fetch->changed.notify_all();
}

ServiceReply response_record(const http::Response& response, uint32_t rid) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::array();
  for (const auto& header : response.headers) headers.push_back({header.name, header.value});
  nlohmann::ordered_json record;
  record["status"] = response.status;
  record["statusText"] = response.reason.empty() ? std::string(http::canonical_reason(response.status)) : response.reason;
  record["url"] = response.final_url;
  record["headers"] = std::move(headers);
  record["rid"] = rid;
  return record;
}

std::expected<uint32_t, std::string> read_rid(const ServiceArgs& args) { return args.get<uint32_t>("rid"); }

}  // namespace

void register_http_service(Application& app) {
  auto scope = std::make_shared<FetchScope>(app.config().hosts);
  auto table = std::make_shared<FetchTable>();

  app.register_service_command("plugin:http|fetch", on_main_thread([scope, table](const ServiceArgs& args) -> ServiceReply {
    auto request = TRY(page_request(args, *scope));
    auto fetch = std::make_shared<PageFetch>();
    fetch->request = std::move(request);
    // The scope lives as long as the service; the request keeps it alive too.
    fetch->request.allow_redirect = [scope](std::string_view url) { return scope->allows(url); };
    return table->add(std::move(fetch));
  }));

  app.register_service_command("plugin:http|fetch_send", on_task_pool([table](const ServiceArgs& args) -> ServiceReply {
    auto rid = TRY(read_rid(args));
    auto fetch = table->find(rid);
    // A request that is gone was cancelled.
    if (!fetch) return std::unexpected(std::string(kCancelled));
    {
      std::lock_guard lock(fetch->mutex);
      if (fetch->cancelled) return std::unexpected(std::string(kCancelled));
      if (fetch->sent) return std::unexpected(fmt::format("request {} was sent already", rid));
      fetch->sent = true;
    }
    std::thread([fetch] { transfer(fetch); }).detach();
    std::unique_lock lock(fetch->mutex);
    fetch->changed.wait(lock, [&] { return fetch->cancelled || fetch->response || fetch->finished; });
    if (fetch->cancelled) return std::unexpected(std::string(kCancelled));
    if (!fetch->response) return std::unexpected(fetch->error.value_or(kCancelled));
    return response_record(*fetch->response, rid);
  }));

  app.register_service_command("plugin:http|fetch_read_body", on_task_pool([table](const ServiceArgs& args) -> ServiceReply {
    auto rid = TRY(read_rid(args));
    auto fetch = table->find(rid);
    if (!fetch) return std::unexpected(std::string(kCancelled));
    std::unique_lock lock(fetch->mutex);
    fetch->changed.wait(lock, [&] { return fetch->cancelled || !fetch->chunks.empty() || fetch->finished; });
    if (fetch->cancelled) return std::unexpected(std::string(kCancelled));
    nlohmann::ordered_json answer;
    if (!fetch->chunks.empty()) {
      // Everything read so far in one answer: each answer is a round trip through a page that may be busy.
      std::vector<uint8_t> data;
      data.reserve(fetch->buffered);
      for (const std::string& chunk : fetch->chunks) data.insert(data.end(), chunk.begin(), chunk.end());
      fetch->chunks.clear();
      fetch->buffered = 0;
      fetch->changed.notify_all();
      answer["data"] = nlohmann::ordered_json::binary(std::move(data));
      answer["done"] = false;
      return answer;
    }
    if (fetch->error) return std::unexpected(*fetch->error);
    lock.unlock();
    table->remove(rid);
    answer["data"] = nlohmann::ordered_json::binary({});
    answer["done"] = true;
    return answer;
  }));

  for (const char* command : {"plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
    app.register_service_command(command, on_main_thread([table](const ServiceArgs& args) -> ServiceReply {
      auto rid = TRY(read_rid(args));
      // Cancelling what has ended already is no error.
      if (auto fetch = table->find(rid)) fetch->cancel();
      table->remove(rid);
      return nullptr;
    }));
  }
}

}  // namespace tessary::platform
