#pragma once

// The loopback HTTP(S) server of the native tests: cpp-httplib, whose
// pkg-config flags define CPPHTTPLIB_OPENSSL_SUPPORT and come with its
// library; test files check that macro before using this header.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/temp_folder.h"

namespace tessary::testing {

// A self-signed certificate for "localhost" and 127.0.0.1 in a folder of its
// own, as "cert.pem" and "key.pem"; clients trust it as their CA file.
class TestCertificate {
 public:
  TestCertificate() : folder_("tessary-tls") {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert, extension, -1);
      X509_EXTENSION_free(extension);
    }
    X509_sign(cert, key, EVP_sha256());
    FILE* out = std::fopen(cert_path().c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(key_path().c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  std::string cert_path() const { return (folder_.path() / "cert.pem").string(); }
  std::string key_path() const { return (folder_.path() / "key.pem").string(); }

 private:
  TempFolder folder_;
};

// The library's server code is built without ThreadSanitizer, and the first
// request it parses fills function-local statics (the known methods, the range
// patterns) behind a guard TSan cannot see: another worker reading them later
// shows as a race. Parsing one request on this thread before any server
// thread exists fills them where every later thread is ordered after it.
class FirstRequestParsed : private httplib::Server {
 public:
  FirstRequestParsed() {
    Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("0123", "text/plain"); });
    Bytes request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-1\r\n\r\n");
    bool closed = false;
    process_request(request, true, closed, [](httplib::Request&) {});
  }

 private:
  class Bytes : public httplib::Stream {
   public:
    explicit Bytes(std::string in) : in_(std::move(in)) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
      size = std::min(size, in_.size() - read_);
      std::memcpy(ptr, in_.data() + read_, size);
      read_ += size;
      return static_cast<ssize_t>(size);
    }
    using httplib::Stream::write;
    ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
      ip = "127.0.0.1";
      port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
      ip = "127.0.0.1";
      port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

   private:
    std::string in_;
    size_t read_ = 0;
  };
};

// An in-process server on a free loopback port, plain or, given a
// certificate, https: register routes, then start(). It keeps the method,
// path and "Range" header of every request it receives.
class LoopbackServer {
 public:
  LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}
  explicit LoopbackServer(const TestCertificate& certificate)
      : LoopbackServer(
            std::make_unique<httplib::SSLServer>(certificate.cert_path().c_str(), certificate.key_path().c_str()),
            "https") {}
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& operator*() { return *server_; }
  httplib::Server* operator->() { return server_.get(); }

  // Called with every request before it is routed; register before start().
  void on_request(std::function<void(const httplib::Request&)> observer) { observers_.push_back(std::move(observer)); }

  void start() {
    static const FirstRequestParsed first_request;
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the loop runs would be lost, and the join would hang.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    ending = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  // The server's own scheme unless another is asked for.
  std::string url(const std::string& path = "", const std::string& scheme = "",
                  const std::string& host = "127.0.0.1") const {
    return (scheme.empty() ? scheme_ : scheme) + "://" + host + ":" + std::to_string(port_) + path;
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
  size_t request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

  std::atomic<bool> ending = false;

 private:
  LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
      : server_(std::move(server)), scheme_(std::move(scheme)) {
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req.method + " " + req.path + " " + req.get_header_value("Range"));
      }
      for (const auto& observer : observers_) observer(req);
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::vector<std::function<void(const httplib::Request&)>> observers_;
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
