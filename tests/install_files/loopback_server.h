#pragma once

// cpp-httplib's pkg-config flags define CPPHTTPLIB_OPENSSL_SUPPORT and come
// with its library; test files check it before using this server.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessary::testing {

// An in-process server on a free loopback port: register routes, then start().
// It keeps the "Range" header of every request it receives.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.method + " " + req.path + " " + req.get_header_value("Range"));
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~LoopbackServer() {
    ending = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server* operator->() { return &server_; }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost, and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Handlers that wait poll this, so that the server can stop.
  void wait(std::chrono::milliseconds at_most) const {
    using namespace std::chrono_literals;
    for (auto waited = 0ms; waited < at_most && !ending; waited += 10ms) std::this_thread::sleep_for(10ms);
  }

  // "GET /path bytes=0-99", in the order received.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::atomic<bool> ending = false;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// Bytes that differ at every offset of a range, so misplaced blocks show.
inline std::string test_pattern(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return out;
}

}  // namespace tessary::testing
