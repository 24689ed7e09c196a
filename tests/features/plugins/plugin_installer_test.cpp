/*
 * Checks that plug-ins are installed, kept and updated from the releases of a code-hosting
 * service, here played by an https server on loopback. A test publishes releases there, calls
 * update_plugins through list() or failure(), then compares the result, the files on disk and the
 * exact requests the server saw. The request log is what proves where the token went and whether
 * anything was downloaded. One test goes through the bound command instead, and the last one
 * covers address parsing without a server.
 */
#include "features/plugins/plugin_installer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

#include "commands/plugins.h"
#include "fakes/fake_app.h"
#include "fakes/loopback_server.h"
#include "fakes/temp_folder.h"
#include "features/plugins/plugin_environment.h"
#include "features/plugins/repository_address.h"
#include "support/digest.h"

namespace tessary::plugins {
namespace {

namespace fs = std::filesystem;
using tessary::testing::LoopbackServer;
using tessary::testing::TestCertificate;
using nlohmann::json;
using tessary::testing::path_present;
using tessary::testing::read_file;
using tessary::testing::write_file;

// The code-hosting service over https on loopback: releases by repository,
// files by path, and every request with its Authorization header.
class ReleaseServer {
 public:
  // Handlers are set up before the server starts. They run on the server's threads, so each takes
  // the mutex before it touches the shared members.
  explicit ReleaseServer(const TestCertificate& certificate) : loopback(certificate) {
    loopback.on_request([this](const httplib::Request& req) {
      std::lock_guard lock(mutex);
      // A request without a token is recorded with an empty header value, so its entry ends in a
      // space, as in "/files/owner/repo/plugin.json ".
      requests.push_back(req.path + " " + req.get_header_value("Authorization"));
    });
    loopback->Get(R"(/repos/([^/]+)/([^/]+)/releases/latest)", [this](const httplib::Request& req,
                                                                      httplib::Response& res) {
      std::lock_guard lock(mutex);
      const std::string repository = req.matches[1].str() + "/" + req.matches[2].str();
      // Refuses only requests that carry a token, so that a second try without it can succeed.
      if (forbidden_with_token && req.has_header("Authorization")) {
        res.status = 403;
        return;
      }
      auto found = releases.find(repository);
      if (found == releases.end()) {
        res.status = 404;
        return;
      }
      res.set_content(found->second.dump(), "application/json");
    });
    loopback->Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      // The key is the path after /files/, for instance "owner/repo/plugin.wasm".
      auto found = files.find(req.matches[1].str());
      if (found == files.end()) {
        res.status = 404;
        // The 404 has a body, so an installer that ignored the status would save this page as the
        // module.
        res.set_content("<html>Not Found</html>", "text/html");
        return;
      }
      res.set_content(found->second, "application/octet-stream");
    });
    loopback.start();
  }
  // The server stops before the members its handlers use go.
  ~ReleaseServer() { loopback.stop(); }

  // The host can be given as "localhost" to reach the same server under a second name, which makes
  // a redirect count as one to another host.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return loopback.url(path, "https", host);
  }

  // A release of `repository` whose assets are files served under its name.
  void publish(const std::string& repository, const std::string& tag, const std::string& module,
               const std::string& info = R"({"name":"Tester","description":"Tries things","allowed_hosts":[]})") {
    std::lock_guard lock(mutex);
    // Publishing again replaces files and release together. Tests that need a broken release
    // change these maps afterwards.
    files[repository + "/plugin.wasm"] = module;
    files[repository + "/plugin.json"] = info;
    releases[repository] = {{"tag_name", tag},
                            {"assets",
                             {{{"name", "plugin.wasm"}, {"browser_download_url", url("/files/" + repository + "/plugin.wasm")}},
                              {{"name", "plugin.json"},
                               {"browser_download_url", url("/files/" + repository + "/plugin.json")}}}}};
  }

  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    // Hands over the log and empties it, so each check covers only the requests since the one
    // before.
    return std::exchange(requests, {});
  }

  LoopbackServer loopback;
  std::mutex mutex;
  std::map<std::string, json> releases;
  std::map<std::string, std::string> files;
  std::vector<std::string> requests;
  bool forbidden_with_token = false;
};

// The certificate is declared before the server because the server is built from it, and the
// settings are filled last because they need the server's address.
class PluginInstallerTest : public ::testing::Test {
 protected:
  PluginInstallerTest() : folder("plugin-installer"), server(certificate) {
    settings.data_dir = folder.path() / "data";
    settings.api_base = server.url("");
    // Addresses in the tests are written for github.com, while the lookups go to api_base on
    // loopback.
    settings.web_host = "github.com";
    // Only this name may receive the token; "localhost" is left out on purpose for the redirect
    // test.
    settings.token_hosts = {"127.0.0.1"};
    settings.ca_file = certificate.cert_path();
  }

  // A failed call is reported here and gives an empty list, so a test that expects an empty list
  // does not pass because of an error. The error text is only read when the check fails.
  std::vector<InstalledPlugin> list(const std::vector<std::string>& addresses,
                                    const std::optional<std::string>& token = std::nullopt) {
    auto listed = update_plugins(addresses, token, settings);
    EXPECT_TRUE(listed.has_value()) << listed.error().text();
    return listed ? *listed : std::vector<InstalledPlugin>{};
  }
  std::string failure(const std::vector<std::string>& addresses) {
    auto listed = update_plugins(addresses, std::nullopt, settings);
    // A call that succeeds gives "listed", which matches none of the expected errors.
    return listed ? "listed" : listed.error().text();
  }
  fs::path plugin(const std::string& id) const { return settings.data_dir / id; }

  tessary::testing::TempFolder folder;
  TestCertificate certificate;
  ReleaseServer server;
  InstallSettings settings;
};

TEST_F(PluginInstallerTest, InstallsThenKeepsThenUpdatesAPlugin) {
  server.publish("owner/repo", "v1.2", "module one");
  const auto first = list({"https://github.com/owner/repo"});
  ASSERT_EQ(first.size(), 1u);
  // A logo_url that plugin.json leaves out is listed as null.
  EXPECT_EQ(tessary::json::to_text(first[0]),
            R"({"id":"owner-repo","version":"v1.2","name":"Tester","github_url":"https://github.com/owner/repo",)"
            R"("logo_url":null,"description":"Tries things"})");
  EXPECT_EQ(read_file(plugin("owner-repo") / "plugin.wasm"), "module one");
  EXPECT_EQ(read_file(plugin("owner-repo") / "metadata.json"),
            "{\n  \"version\": \"v1.2\",\n  \"github_url\": \"https://github.com/owner/repo\",\n  \"sha256\": \"" +
                digest::sha256_hex("module one") + "\"\n}");
  EXPECT_TRUE(fs::is_directory(plugin("owner-repo") / "host"));
  // The order is fixed: the lookup, then plugin.json, then the module.
  EXPECT_EQ(server.seen(), (std::vector<std::string>{"/repos/owner/repo/releases/latest ",
                                                     "/files/owner/repo/plugin.json ",
                                                     "/files/owner/repo/plugin.wasm "}));

  // Current: one lookup. The same address twice is handled twice.
  EXPECT_EQ(list({"owner/repo", "owner/repo"}).size(), 2u);
  // No file is fetched when the tag and the module's digest both match what metadata.json records.
  EXPECT_EQ(server.seen(), (std::vector<std::string>{"/repos/owner/repo/releases/latest ",
                                                     "/repos/owner/repo/releases/latest "}));

  // A tag that differs in any way, or a module changed on disk, is installed again.
  server.publish("owner/repo", "1.2", "module two");
  // Going from "v1.2" to "1.2" installs again: tags are compared for equality, not ranked by
  // version.
  EXPECT_EQ(list({"owner/repo"}).at(0).version, "1.2");
  EXPECT_EQ(read_file(plugin("owner-repo") / "plugin.wasm"), "module two");
  // The tag is still current, so only the digest in metadata.json can give this change away.
  write_file(plugin("owner-repo") / "plugin.wasm", "changed by hand");
  list({"owner/repo"});
  EXPECT_EQ(read_file(plugin("owner-repo") / "plugin.wasm"), "module two");
  // Temporary files must not be left behind in the plug-in's folder after the installs above.
  for (const auto& entry : fs::directory_iterator(plugin("owner-repo"))) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tessary-tmp-")) << entry.path();
  }
}

TEST_F(PluginInstallerTest, SendsTheTokenOnlyToTheLookupAndRetriesA403WithoutIt) {
  server.publish("owner/repo", "v1", "module");
  list({"owner/repo"}, "s3cret");
  EXPECT_EQ(server.seen(), (std::vector<std::string>{"/repos/owner/repo/releases/latest Bearer s3cret",
                                                     "/files/owner/repo/plugin.json ",
                                                     "/files/owner/repo/plugin.wasm "}));

  server.forbidden_with_token = true;
  EXPECT_EQ(list({"owner/repo"}, "s3cret").size(), 1u);
  // The copy is current, so the retried lookup is the last request.
  EXPECT_EQ(server.seen(), (std::vector<std::string>{"/repos/owner/repo/releases/latest Bearer s3cret",
                                                     "/repos/owner/repo/releases/latest "}));

  // A token that is no header value is not sent at all.
  EXPECT_EQ(list({"owner/repo"}, "bad\ntoken").size(), 1u);
  EXPECT_EQ(server.seen(), std::vector<std::string>{"/repos/owner/repo/releases/latest "});
}

TEST_F(PluginInstallerTest, ARedirectToAnotherHostLosesTheToken) {
  server.publish("owner/repo", "v1", "module");
  server.loopback->Get("/moved/repos/owner/repo/releases/latest", [&](const httplib::Request&, httplib::Response& res) {
    // The target is the same server under a name that is not in token_hosts.
    res.set_redirect(server.url("/repos/owner/repo/releases/latest", "localhost"), 302);
  });
  settings.api_base = server.url("/moved");
  EXPECT_EQ(list({"owner/repo"}, "s3cret").size(), 1u);
  const auto seen = server.seen();
  // Downloads follow the two lookups, so only the first two entries are compared.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "/moved/repos/owner/repo/releases/latest Bearer s3cret");
  EXPECT_EQ(seen[1], "/repos/owner/repo/releases/latest ");
}

TEST_F(PluginInstallerTest, SkipsReleasesItCannotInstallAndKeepsTheOlderCopy) {
  server.publish("owner/kept", "v1", "old module");
  list({"owner/kept"});
  const auto kept_before = tessary::testing::snapshot_of(plugin("owner-kept"));

  // v2 of "kept" lost its module; the others are broken in their own ways.
  server.publish("owner/kept", "v2", "new module");
  // The v2 release still lists the module, but fetching it now gives a 404.
  server.files.erase("owner/kept/plugin.wasm");
  // Valid JSON that lacks allowed_hosts, which is enough for the release to be skipped.
  server.publish("owner/bad-json", "v1", "module", R"({"name":"no hosts"})");
  // 2048 bytes, twice the limit of 1024 set below; the other modules stay well under it.
  server.publish("owner/too-big", "v1", std::string(2048, 'x'));
  server.publish("owner/plain", "v1", "module");
  // The module's address is plain http. The last check of this test shows that it was not even
  // requested.
  server.releases["owner/plain"]["assets"][0]["browser_download_url"] =
      server.loopback.url("/files/owner/plain/plugin.wasm", "http");
  server.releases["owner/no-assets"] = {{"tag_name", "v1"}, {"assets", json::array()}};
  settings.max_module_bytes = 1024;
  server.seen();

  // Skipped releases do not fail the call: it succeeds with an empty list. "owner/kept" is missing
  // from the list too, although its v1 copy stays on disk untouched.
  EXPECT_TRUE(list({"owner/kept", "owner/bad-json", "owner/too-big", "owner/plain", "owner/no-assets",
                    "owner/unpublished"})
                  .empty());
  EXPECT_EQ(tessary::testing::snapshot_of(plugin("owner-kept")), kept_before);
  for (const char* id : {"owner-bad-json", "owner-too-big", "owner-plain"}) {
    EXPECT_FALSE(path_present(plugin(id) / "plugin.wasm")) << id;
    EXPECT_FALSE(path_present(plugin(id) / "metadata.json")) << id;
  }
  // A release without assets leaves an empty folder behind, while a repository without a release
  // leaves none. is_empty() would throw if the folder did not exist.
  EXPECT_TRUE(fs::is_empty(plugin("owner-no-assets")));
  EXPECT_FALSE(path_present(plugin("owner-unpublished")));
  for (const auto& request : server.seen()) EXPECT_EQ(request.find("owner/plain/plugin.wasm"), std::string::npos);
}

TEST_F(PluginInstallerTest, EndsTheCallOnTransportAndLocalFailures) {
  server.publish("owner/repo", "v1", "module");
  list({"owner/repo"});
  // Tag and module are still current, so plugin.json is read from disk and not fetched again; its
  // absence ends the whole call.
  fs::remove(plugin("owner-repo") / "plugin.json");
  EXPECT_EQ(failure({"owner/repo"}), "No such file or directory (os error 2)");

  write_file(plugin("owner-repo") / "plugin.json", "{");
  // The first 26 characters are the fixed part of the message.
  EXPECT_EQ(failure({"owner/repo"}).substr(0, 26), "Failed to parse JSON file ");

  // Nothing is expected to listen on port 1, so the connection itself fails. Unlike a 404, that
  // ends the call with an error.
  settings.api_base = "https://127.0.0.1:1";
  EXPECT_NE(failure({"owner/repo"}).find("error sending request"), std::string::npos);
  settings.api_base = server.loopback.url("", "http");
  EXPECT_NE(failure({"owner/repo"}).find("only https is spoken"), std::string::npos);
  // Succeeds even though api_base is still the refused http address, since with no addresses there
  // is nothing to look up.
  EXPECT_EQ(list({}).size(), 0u);
}

// Both "a-b/c" and "a/b-c" turn into the id "a-b-c". The first one installed keeps it and the
// second is left out of the list, so one repository cannot overwrite another's plug-in.
TEST_F(PluginInstallerTest, AnIdBelongsToTheRepositoryThatHasIt) {
  server.publish("a-b/c", "v1", "first module");
  server.publish("a/b-c", "v1", "second module");
  EXPECT_EQ(list({"a-b/c", "a/b-c"}).size(), 1u);
  EXPECT_EQ(read_file(plugin("a-b-c") / "plugin.wasm"), "first module");
  EXPECT_EQ(list({"https://github.com/a-b/c"}).size(), 1u);  // the same repository by another address
}

// The command takes its hosts from the hosts settings and its folder from the data folder.
TEST_F(PluginInstallerTest, TheCommandAnswersTheInstalledPlugins) {
  server.publish("owner/repo", "v3", "module",
                 R"({"name":"Tester","logo_url":"https://example.com/logo.png","allowed_hosts":["example.com"]})");
  // Set before the application is built, so that the data folder is the temporary one.
  tessary::testing::ScopedEnv xdg("XDG_DATA_HOME", (folder.path() / "xdg").string());
  HostSettings hosts;
  hosts.code_hosting_api = server.url("");
  hosts.code_hosting = "https://github.com";
  platform::testing::FakeApp fake(hosts);
  auto env = std::make_shared<PluginEnvironment>();
  env->ca_file = certificate.cert_path();
  fake.app->manage(env);
  std::map<std::string, CommandBody> table;
  bind_plugin_commands(table);
  CommandContext ctx{fake.context.get(), std::make_shared<TessaryState>(), nullptr, "main"};
  // "not an address" has no slash and is passed over without failing the command. A null token
  // means that none is sent.
  const json args = {{"pluginUrls", {"https://github.com/owner/repo", "not an address"}}, {"githubToken", nullptr}};
  auto reply = table.at("list_and_install_plugins")(ctx, CommandArgs(args));
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->dump(),
            R"([{"id":"owner-repo","version":"v3","name":"Tester","github_url":"https://github.com/owner/repo",)"
            R"("logo_url":"https://example.com/logo.png","description":null}])");
  EXPECT_TRUE(fs::exists(folder.path() / "xdg/dev.tessary.test/owner-repo/plugin.wasm"));
}

// Shows that scheme and host are optional and matched without regard to case, that the owner and
// repository keep theirs, and that further path parts are dropped. An empty part, a backslash or
// ".." gives no repository, since the two names later form a folder name.
TEST(RepositoryAddress, ReadsOwnerAndRepositoryFromTheAddressForms) {
  using Parsed = std::optional<Repository>;
  const std::vector<std::pair<std::string, Parsed>> cases = {
      {"https://github.com/owner/repo", Repository{"owner", "repo"}},
      {"http://github.com/owner/repo/tree/main", Repository{"owner", "repo"}},
      {"github.com/owner/repo", Repository{"owner", "repo"}},
      {"owner/repo", Repository{"owner", "repo"}},
      {"https://www.GitHub.com/owner/repo/", Repository{"owner", "repo"}},
      {"HTTPS://GITHUB.COM/Owner/Repo", Repository{"Owner", "Repo"}},
      {"https://https://github.com/github.com/owner/repo", Repository{"owner", "repo"}},
      {"owner", std::nullopt},
      {"owner/", std::nullopt},
      {"/owner/repo", std::nullopt},
      {"own\\er/repo", std::nullopt},
      {"..//repo", std::nullopt},
      {"../repo", std::nullopt},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(parse_repository_address(address, "github.com"), expected) << address;
  }
  EXPECT_EQ(web_host_of("https://github.com"), "github.com");
  // A port stays part of the host.
  EXPECT_EQ(web_host_of("https://127.0.0.1:8443"), "127.0.0.1:8443");
}

}  // namespace
}  // namespace tessary::plugins
