/*
 * Runs the self-updater against a loopback https server, with keys and signatures made by the
 * minisign tool. The fixture starts the server, makes a key, writes an old executable and starts
 * an application that points at all three. A test publishes a manifest, asks for a check, and then
 * has the download installed; the check has to come first, since the install takes the release it
 * found. The results are read from the envelopes and from the installed file. All of it is
 * compiled only when cpp-httplib is built with OpenSSL, and running it needs the minisign and
 * base64 tools.
 */
#include <gtest/gtest.h>

// cpp-httplib's pkg-config flags define this, and come with its library.
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include <httplib.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "fakes/loopback_server.h"
#include "platform/minisign.h"
#include "platform/self_update.h"
#include "service_fixture.h"

namespace tessary::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Encodes with the system's base64 tool into a file beside the source and reads that back. -w0
// keeps the text on one line. The path is put between single quotes for the shell, so it must not
// contain one.
std::string base64_of(const fs::path& path) {
  const std::string command = "base64 -w0 '" + path.string() + "' > '" + path.string() + ".b64'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return tessary::testing::read_file(path.string() + ".b64");
}

// A key pair made by the minisign tool itself, so that the format is the one
// the release process writes.
struct SigningKey {
  // Holds the key files and each signed payload, and so has to live as long as sign() is used.
  tessary::testing::TempFolder dir{"tessary-update-key"};
  std::string public_key;

  // -W makes a key without a password, so that neither this command nor the later signing stops to
  // ask for one. public_key is the base64 text of the whole key file, its comment line included.
  SigningKey() {
    const std::string command = "minisign -G -W -p '" + (dir.path() / "key.pub").string() + "' -s '" +
                                (dir.path() / "key.sec").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    public_key = base64_of(dir.path() / "key.pub");
  }
  // The base64 text of the signature file of `bytes`; `legacy` signs the data, not its hash.
  std::string sign(const std::string& bytes, bool legacy = false) const {
    const fs::path file = dir.path() / "payload";
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // minisign reads them.
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                                (dir.path() / "key.sec").string() + "' -m '" + file.string() +
                                "' -t 'tessary test' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // minisign puts the signature beside the payload under the added ending .minisig. Each call
    // writes the same payload file anew, so only the returned text outlasts the next call.
    return base64_of(file.string() + ".minisig");
  }
};

// A loopback https release server with a certificate of the test's own.
class ReleaseServer {
 public:
  // The routes are set before the server starts. Their handlers run on the server's threads while
  // the test changes what is served, which is why both sides take the mutex.
  ReleaseServer() {
    server_->Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++manifest_requests_;
      res.status = manifest_status_;
      // A 204 answer carries no body by the HTTP standard.
      if (manifest_status_ != 204) res.set_content(manifest_, "application/json");
    });
    server_->Get("/download/tessary", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(executable_, "application/octet-stream");
    });
    server_.start();
  }

  fs::path certificate() const { return certificate_.cert_path(); }
  std::string url(const std::string& path) const { return server_.url(path); }
  // A JSON string is sent as its bare text and any other value is serialised. That lets a test
  // serve a body that is not JSON: json("not json") goes out without quotes.
  void publish(json manifest, int status = 200) {
    std::lock_guard lock(mutex_);
    manifest_ = manifest.is_string() ? manifest.get<std::string>() : manifest.dump();
    manifest_status_ = status;
  }
  void serve_executable(std::string bytes) {
    std::lock_guard lock(mutex_);
    executable_ = std::move(bytes);
  }
  // Tells a test whether the manifest was asked for at all, which an error envelope alone would
  // not show.
  int manifest_requests() {
    std::lock_guard lock(mutex_);
    return manifest_requests_;
  }

 private:
  // Guards the served manifest, its status, the executable's bytes and the request count.
  std::mutex mutex_;
  std::string manifest_ = "{}";
  int manifest_status_ = 200;
  std::string executable_;
  int manifest_requests_ = 0;
  // Last, so that the server stops before what its handlers use goes.
  tessary::testing::TestCertificate certificate_;
  // Built from certificate_, which therefore has to be declared before it.
  tessary::testing::LoopbackServer server_{certificate_};
};

// A leading v is accepted and build data after a plus is ignored. Numeric pre-release parts
// compare as numbers, so beta.2 is before beta.10, and a word ranks above a number, so alpha is
// after 1. Two parts only, or a leading zero as in 07.2.1, make the version invalid, and the
// comparison gives no value.
TEST(UpdateVersions, AreComparedAsSemanticVersions) {
  const std::tuple<const char*, const char*, std::optional<int>> cases[] = {
      {"7.2.1", "7.2.1", 0},          {"7.2.2", "7.2.1", 1},          {"7.10.0", "7.9.9", 1},
      {"v8.0.0", "7.2.1", 1},         {"7.2.0", "7.2.1", -1},         {"7.3.0-beta.1", "7.3.0", -1},
      {"7.3.0-beta.2", "7.3.0-beta.10", -1}, {"7.3.0-alpha", "7.3.0-1", 1}, {"7.3.0-a.1", "7.3.0-a", 1},
      {"7.2.1+build.5", "7.2.1", 0},  {"7.2", "7.2.1", std::nullopt}, {"07.2.1", "7.2.1", std::nullopt},
      {"seven", "7.2.1", std::nullopt},
  };
  for (const auto& [a, b, expected] : cases) EXPECT_EQ(compare_versions(a, b), expected) << a << " vs " << b;
}

// Members are built in the order written: the server before its certificate's path goes into the
// environment, the folder before the path inside it. `services` comes last, so the application is
// destroyed before the server, the key and the folder.
struct Updater : ::testing::Test {
  ReleaseServer server;
  SigningKey key;
  tessary::testing::TempFolder install{"tessary-installed"};
  fs::path executable = install.path() / "tessary";
  tessary::testing::ScopedEnv ca{"TESSARY_AUTOMATION_CA_FILE", server.certificate().string()};
  std::unique_ptr<testing::ServiceApp> services;

  Updater() {
    std::ofstream(executable, std::ios::binary) << "old executable";
    fs::permissions(executable, fs::perms(0755));
    start_application(server.url("/latest.json"));
  }
  // Can be called again to start afresh with another endpoint or key; without a key the fixture's
  // own is used.
  void start_application(const std::string& endpoint, const std::string& public_key = {}) {
    const std::string trusted = public_key.empty() ? key.public_key : public_key;
    // The lambda holds references to the arguments and to `trusted`. That works because the
    // fixture calls it during construction and does not keep it.
    services = std::make_unique<testing::ServiceApp>([&](AppConfig& config) {
      config.automation = true;
      config.hosts.update_manifest = endpoint;
      config.update_public_key = trusted;
      // Read when the application starts, so a test that changes `executable` has to start it
      // again.
      config.executable = executable;
    });
  }
  std::string invoke(const std::string& command) { return services->invoke(command); }

  // Describes one platform only; `target` is its key in the platforms object, so another name
  // makes a release this machine cannot use.
  json manifest(const std::string& version, const std::string& signature, const std::string& target = "linux-x86_64") {
    return {{"version", version},
            {"notes", "Faster cores"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{target, {{"signature", signature}, {"url", server.url("/download/tessary")}}}}}};
  }
  // Publishes `bytes` as version 7.3.0 with `signature`.
  void release(const std::string& bytes, const std::string& signature) {
    server.serve_executable(bytes);
    server.publish(manifest("7.3.0", signature));
  }
};

TEST_F(Updater, ACheckAnswersANewerReleaseAndNothingOtherwise) {
  server.publish(manifest("7.3.0", "sig"));
  json update = json::parse(invoke("plugin:updater|check"))["ok"];
  EXPECT_EQ(update["available"], true);
  EXPECT_EQ(update["currentVersion"], "7.2.1");
  EXPECT_EQ(update["version"], "7.3.0");
  EXPECT_EQ(update["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(update["body"], "Faster cores");
  EXPECT_EQ(update["rawJson"], manifest("7.3.0", "sig"));

  // Both fields are optional: the check still succeeds and answers them as null.
  json no_notes = manifest("7.3.0", "sig");
  no_notes.erase("notes");
  no_notes.erase("pub_date");
  server.publish(no_notes);
  update = json::parse(invoke("plugin:updater|check"))["ok"];
  EXPECT_TRUE(update["body"].is_null());
  EXPECT_TRUE(update["date"].is_null());

  // None of these is newer than 7.2.1; the release candidate 7.2.1-rc.1 comes before the release
  // itself. The answer is null and not an error.
  for (const char* version : {"7.2.1", "7.2.0", "7.2.1-rc.1", "6.9.9"}) {
    server.publish(manifest(version, "sig"));
    EXPECT_EQ(invoke("plugin:updater|check"), testing::ok(nullptr)) << version;
  }
  // A server may also say by status 204 that there is nothing to offer.
  server.publish("", 204);
  EXPECT_EQ(invoke("plugin:updater|check"), testing::ok(nullptr));
  // The bundle kind's key is taken when the plain target is missing.
  server.publish(manifest("7.3.0", "sig", "linux-x86_64-bin"));
  EXPECT_EQ(json::parse(invoke("plugin:updater|check"))["ok"]["version"], "7.3.0");
}

// The failures range from a manifest without this platform to a server error. In the last case the
// body is valid JSON without a version, but the status is reported, so it is judged before the
// body.
TEST_F(Updater, AFailedCheckSaysWhy) {
  const std::tuple<json, int, std::string> cases[] = {
      {manifest("7.3.0", "sig", "windows-x86_64"), 200,
       R"(None of the fallback platforms `["linux-x86_64","linux-x86_64-bin"]` were found in the response `platforms` object)"},
      {json("not json"), 200, "the response is not JSON"},
      {json{{"notes", "x"}}, 200, "missing field `version`"},
      {json{{"version", "next"}, {"platforms", json::object()}}, 200, "`next` is not a semantic version"},
      {json{{"version", "7.3.0"}, {"platforms", {{"linux-x86_64", {{"url", "u"}}}}}}, 200,
       "platform `linux-x86_64`: missing field `signature`"},
      {json("{}"), 500, "HTTP status server error (500 Internal Server Error) for url (" + server.url("/latest.json") + ")"},
  };
  for (const auto& [body, status, error] : cases) {
    server.publish(body, status);
    EXPECT_EQ(invoke("plugin:updater|check"), testing::err(error)) << body;
  }
  // None of the failed checks leaves a release behind that could be installed.
  EXPECT_EQ(invoke("plugin:updater|download_and_install"), testing::err("no update is available to install"));
}

TEST_F(Updater, APlainHttpEndpointIsNeverAsked) {
  std::string endpoint = server.url("/latest.json");
  // Replaces the five letters of "https", leaving the rest of the address and its port as they
  // were.
  endpoint.replace(0, 5, "http");
  start_application(endpoint);
  EXPECT_EQ(invoke("plugin:updater|check"),
            testing::err("the update endpoint " + endpoint + " does not use https"));
  // The error alone could also come after a request; the count shows that none was sent.
  EXPECT_EQ(server.manifest_requests(), 0);
}

TEST_F(Updater, AnUpdateSignedWithTheKeyReplacesTheExecutableInBothSignatureForms) {
  for (bool legacy : {false, true}) {
    // The contents differ in each round, so the second cannot pass on the file left by the first.
    // The three zero bytes at the end would be lost if the data were treated as a C string
    // anywhere on the way.
    const std::string bytes = std::string("new executable ") + (legacy ? "legacy" : "prehashed") + std::string(3, '\0');
    release(bytes, key.sign(bytes, legacy));
    // The running application still calls itself 7.2.1 after the first round, so the same version
    // is offered again.
    ASSERT_EQ(json::parse(invoke("plugin:updater|check"))["ok"]["version"], "7.3.0");
    EXPECT_EQ(invoke("plugin:updater|download_and_install"), testing::ok(nullptr));
    EXPECT_EQ(tessary::testing::read_file(executable), bytes);
    // The new file has to be executable as the old one was.
    EXPECT_EQ(fs::status(executable).permissions(), fs::perms(0755));
  }
  // Nothing else is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(install.path()), fs::directory_iterator()), 1);
}

TEST_F(Updater, AnyOtherUpdateLeavesTheExecutableUntouched) {
  SigningKey other;
  const std::string bytes = "new executable";
  const std::string good = key.sign(bytes);
  std::string broken = good;
  // Changes one character in the middle and picks A or B so that it always differs from the one it
  // replaces.
  broken[broken.size() / 2] = broken[broken.size() / 2] == 'A' ? 'B' : 'A';
  // Served bytes, signature and the start of the expected error. The text for a foreign key goes
  // on with more than is compared here. For the broken signature any error will do, since the
  // wording depends on which part the changed character falls in.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"new executable, tampered", good, "the update's signature does not match its contents"},
      {bytes, other.sign(bytes), "the update was signed with key "},
      {bytes, "", "the update signature is not a minisign signature"},
      {bytes, "bm90IGEgc2lnbmF0dXJl", "the update signature is not a minisign signature"},
      {bytes, broken, ""},
  };
  for (const auto& [served, signature, error] : cases) {
    release(served, signature);
    // The check succeeds even with a bad signature; it is the install that verifies it.
    ASSERT_EQ(json::parse(invoke("plugin:updater|check"))["ok"]["version"], "7.3.0");
    const std::string envelope = invoke("plugin:updater|download_and_install");
    EXPECT_NE(envelope.find("\"err\":\"" + error), std::string::npos) << envelope;
    EXPECT_EQ(tessary::testing::read_file(executable), "old executable");
  }
  // A refused download leaves no partial file beside the executable either.
  EXPECT_EQ(std::distance(fs::directory_iterator(install.path()), fs::directory_iterator()), 1);
}

TEST_F(Updater, AnExecutableThatCannotBeReplacedFailsCleanly) {
  // The folder "gone" does not exist. The release itself is signed correctly, so the failure can
  // only come from putting the file in place.
  executable = install.path() / "gone" / "tessary";
  start_application(server.url("/latest.json"));
  const std::string bytes = "new executable";
  release(bytes, key.sign(bytes));
  ASSERT_EQ(json::parse(invoke("plugin:updater|check"))["ok"]["version"], "7.3.0");
  const std::string envelope = invoke("plugin:updater|download_and_install");
  EXPECT_NE(envelope.find("\"err\":\"cannot replace " + executable.string()), std::string::npos) << envelope;
  // The updater must not create the missing folder on its way to the error.
  EXPECT_FALSE(fs::exists(install.path() / "gone"));
}

// A key that cannot be parsed is reported by a result without a value, not by a key that then
// fails to match.
TEST(UpdateKeys, AKeyThatIsNotAMinisignKeyIsRefused) {
  for (const char* key : {"", "bm90IGEga2V5", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldTYQo="}) {
    EXPECT_FALSE(parse_minisign_public_key(key).has_value()) << key;
  }
}

}  // namespace
}  // namespace tessary::platform

#endif
