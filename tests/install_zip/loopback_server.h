/*
 * Gives the download tests a real HTTP server on loopback and a certificate to serve TLS with. A
 * test may pass in its own server object, adds routes through operator->, calls start(), and then
 * builds addresses with url(), which holds the bound port only once start() has run. The
 * certificate writes both of its PEM files while it is constructed, so its paths can go straight
 * to a TLS server or client.
 */
#pragma once

// Loopback servers for the download tests: cpp-httplib, built with the
// flags its pkg-config file gives (they define CPPHTTPLIB_OPENSSL_SUPPORT).
#include <httplib.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace tessary::install_zip::testing {

namespace fs = std::filesystem;

// An in-process server on a free loopback port; register routes, then start().
class Loopback {
 public:
  // Owned through the base class, so a TLS server derived from httplib::Server fits as well as the
  // plain default.
  explicit Loopback(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {}
  ~Loopback() {
    server_->stop();
    // No thread exists if start() was never called or could not bind, and joining one then would
    // throw.
    if (thread_.joinable()) thread_.join();
  }
  httplib::Server* operator->() { return server_.get(); }

  void start() {
    // Binding happens on the calling thread, so the port is known before the loop's thread exists.
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  std::string url(const std::string& path, const std::string& scheme = "http",
                  const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A self-signed certificate for "localhost" and 127.0.0.1, trusted by the
// task through its ca_file setting.
class TestCertificate {
 public:
  explicit TestCertificate(const fs::path& folder) : folder_(folder) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // X.509 counts versions from zero: 2 means v3, the version that allows extensions.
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
      // X509_add_ext appends a copy (-1 means at the end), so the extension is still ours to free.
      X509_add_ext(cert, extension, -1);
      X509_EXTENSION_free(extension);
    }
    // Signing covers the fields and extensions set above, so it has to come last.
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
  std::string cert_path() const { return (folder_ / "cert.pem").string(); }
  std::string key_path() const { return (folder_ / "key.pem").string(); }

 private:
  fs::path folder_;
};

}  // namespace tessary::install_zip::testing
