/*
 * Runs the install task against HTTP and HTTPS servers on the loopback address, then checks both
 * ends: the requests the servers noted and the events the page recorded. Install requests go in
 * through the page, the task fetches the zip, and a question follows once the zip has been read.
 * An answer is therefore queued before the request that leads to its question. Finished events add
 * up over a test, so later waits ask for a higher count.
 */
#include <gtest/gtest.h>

// The download tests need cpp-httplib's loopback server; its pkg-config
// flags define this and come with its library.
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include "fakes/loopback_server.h"
#include "features/install_zip/zip_install_fixture.h"

namespace tessary::install_zip::testing {
namespace {

using tessary::testing::LoopbackServer;
using tessary::testing::TestCertificate;

// Serves one zip and notes the Authorization header of each request.
struct ZipServer {
  explicit ZipServer(std::string zip) : body(std::move(zip)) { serve(); }
  ZipServer(std::string zip, const TestCertificate& certificate) : loopback(certificate), body(std::move(zip)) {
    serve();
  }
  // The server stops before the members its handlers use go.
  ~ZipServer() { loopback.stop(); }
  void serve() {
    loopback->Get("/core.zip", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // Handlers run on the server's threads while the test reads the list through seen(). body
        // does not change after construction, so it needs no lock.
        std::lock_guard lock(mutex);
        authorization.push_back(req.has_header("Authorization") ? req.get_header_value("Authorization") : "<none>");
      }
      res.set_content(body, "application/zip");
    });
    loopback->Get("/missing.zip", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    loopback.start();
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return authorization;
  }

  // Declared first and so destroyed last, after body, mutex and authorization. That is why the
  // destructor stops it by hand.
  LoopbackServer loopback;
  std::string body;
  std::mutex mutex;
  std::vector<std::string> authorization;
};

TEST_F(ZipInstallTest, InstallCoreDownloadsAsksAndInstallsWithProgress) {
  TestCertificate certificate;
  ZipServer server(zip_bytes({folder_entry("Cores/"),
                              {"Cores/New.Core/core.json", core_json("New", "Core", {"gb"})},
                              {"Assets/gb/new/a.bin", "new bios"},
                              {"Platforms/gb.json", "new platform"}}), certificate);
  // Three things to tell apart later: a file with the new one's name under the same platform, one
  // under another platform, and a platform file that exists just as an archived copy.
  write("card/Assets/gb/old/a.bin", "old bios");
  write("card/Assets/nes/a.bin", "nes bios");
  write("card/Platforms/_archive/gb.json", "archived platform");
  ZipInstallSettings settings;
  settings.code_hosting_hosts = {"127.0.0.1"};
  settings.ca_file = certificate.cert_path();
  start_task(settings);

  // The folder entry Cores/ is left out of the paths. The true asks for moved files to be handled,
  // which is what removes the old a.bin; delete_missing keeps its default of false.
  page.answer_install(allow({"Cores/New.Core/core.json", "Assets/gb/new/a.bin", "Platforms/gb.json"}, true));
  const std::string url = server.loopback.url("/core.zip", "https");
  install_core({{"core_name", "New.Core"}, {"zip_url", url}, {"github_token", "s3cret"}});
  ASSERT_TRUE(page.wait_for_finished());

  EXPECT_EQ(server.seen(), std::vector<std::string>{"Bearer s3cret"});
  const auto downloads = page.payloads(kDownloadProgress);
  ASSERT_FALSE(downloads.empty());
  EXPECT_EQ(downloads.back(), ojson({{"type", "DownloadProgress"},
                                     {"url", url},
                                     {"downloaded", server.body.size()},
                                     {"total_size", server.body.size()}})
                                  .dump());
  // gb.json counts as existing although the card holds it just under _archive.
  EXPECT_EQ(page.payloads(kInstallZipEvent).front(),
            R"({"type":"InstallZipEvent","title":"Install Core","files":[)"
            R"({"path":"Cores/","exists":false},{"path":"Cores/New.Core/core.json","exists":false},)"
            R"({"path":"Assets/gb/new/a.bin","exists":false},{"path":"Platforms/gb.json","exists":true}],)"
            R"("progress":null})");
  EXPECT_EQ(page.payloads(kInstallZipEvent)[1],
            R"({"type":"InstallZipEvent","title":"Installing Core...","files":null,"progress":{"max":3,"value":0}})");
  using Progress = std::vector<std::pair<uint64_t, uint64_t>>;
  // Three allowed files give four reports, from 0 of 3 to 3 of 3. The parentheses keep the commas
  // inside the braces from splitting the macro's arguments.
  EXPECT_EQ(page.progress(), (Progress{{3, 0}, {3, 1}, {3, 2}, {3, 3}}));
  EXPECT_EQ(page.payloads(kInstallZipFinished), std::vector<std::string>{R"({"type":"ZipInstallFinished","error":null})"});

  EXPECT_EQ(read("card/Cores/New.Core/core.json"), core_json("New", "Core", {"gb"}));
  EXPECT_EQ(read("card/Assets/gb/new/a.bin"), "new bios");
  EXPECT_FALSE(present("card/Assets/gb/old/a.bin")) << "the older copy of a moved file goes";
  EXPECT_EQ(read("card/Assets/nes/a.bin"), "nes bios") << "another platform's file of that name stays";
  // The new content replaces the archived copy, and no second copy appears at the active path, so
  // an archived platform stays archived.
  EXPECT_EQ(read("card/Platforms/_archive/gb.json"), "new platform");
  EXPECT_FALSE(present("card/Platforms/gb.json"));
  EXPECT_TRUE(temp_parent_is_empty());
}

TEST_F(ZipInstallTest, TheTokenGoesOnlyToTheCodeHostingHostOverHttps) {
  TestCertificate certificate;
  const std::string zip = zip_bytes({{"a.txt", "a"}});
  ZipServer tls(zip, certificate);
  ZipServer plain(zip);
  ZipInstallSettings settings;
  settings.code_hosting_hosts = {"127.0.0.1"};
  settings.ca_file = certificate.cert_path();
  start_task(settings);

  // Both names reach this same server, but localhost is not in code_hosting_hosts, so the redirect
  // leaves the listed host. This handler notes nothing; the header is recorded when /core.zip is
  // asked for.
  tls.loopback->Get("/elsewhere", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(tls.loopback.url("/core.zip", "https", "localhost"), 302);
  });
  const std::vector<std::string> urls = {
      tls.loopback.url("/core.zip", "https", "127.0.0.1"),  // the code-hosting host
      tls.loopback.url("/core.zip", "https", "localhost"),  // another host
      tls.loopback.url("/elsewhere", "https", "127.0.0.1"), // sent on to another host
      plain.loopback.url("/core.zip", "http", "127.0.0.1"), // the right host, but in the clear
  };
  for (size_t i = 0; i < urls.size(); ++i) {
    // The zip is fetched before the question is asked, so declining is enough to see which header
    // was sent.
    page.answer_install(decline());
    install_core({{"core_name", "A.B"}, {"zip_url", urls[i]}, {"github_token", "s3cret"}});
    ASSERT_TRUE(page.wait_for_finished(i + 1)) << urls[i];
  }
  page.answer_install(decline());
  install_core({{"core_name", "A.B"}, {"zip_url", urls[0]}, {"github_token", nullptr}});
  ASSERT_TRUE(page.wait_for_finished(urls.size() + 1));

  // The TLS server sees four requests for /core.zip: the listed host with the token, localhost
  // without, the redirected one without, and the last install, whose token was null. The fourth
  // address went to the plain server.
  EXPECT_EQ(tls.seen(), (std::vector<std::string>{"Bearer s3cret", "<none>", "<none>", "<none>"}));
  EXPECT_EQ(plain.seen(), std::vector<std::string>{"<none>"});
}

TEST_F(ZipInstallTest, FailedDownloadsEndWithOneFinishedEvent) {
  ZipServer server(zip_bytes({{"a.txt", "a"}}));
  LoopbackServer not_a_zip;
  not_a_zip->Get("/core.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("plain text", "text/plain");
  });
  not_a_zip.start();
  start_task();

  struct Case {
    std::string url;
    std::string starts_with;
  };
  const std::vector<Case> cases = {
      {server.loopback.url("/missing.zip"), "Unable to download ZIP:\n404 Not Found"},
      {"ftp://127.0.0.1/core.zip", "Unable to download ZIP:\nbuilder error"},
      {not_a_zip.url("/core.zip"), "Unable to install core:\n"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    install_core({{"core_name", "A.B"}, {"zip_url", cases[i].url}});
    ASSERT_TRUE(page.wait_for_finished(i + 1)) << cases[i].url;
  }
  const auto seen = page.seen();
  ASSERT_EQ(seen.size(), cases.size() + 1) << "one download report for the text body, then only the three ends";
  const auto finished = page.payloads(kInstallZipFinished);
  ASSERT_EQ(finished.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto error = nlohmann::json::parse(finished[i])["error"].get<std::string>();
    EXPECT_TRUE(error.starts_with(cases[i].starts_with)) << error;
  }
  EXPECT_EQ(finished[0], R"({"type":"ZipInstallFinished","error":"Unable to download ZIP:\n404 Not Found"})");
}

TEST_F(ZipInstallTest, ADownloadPastTheSizeLimitIsRefused) {
  LoopbackServer server;
  // Declares far more than it sends: nothing may be set aside for that.
  server->Get("/claims.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Length", "1099511627776");
    // size_t{1} << 40 is 1099511627776, the same as the header. The provider gives no bytes, so
    // the expected refusal has to come from the declared length.
    res.set_content_provider(size_t{1} << 40, "application/zip",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
  });
  server->Get("/endless.zip", [](const httplib::Request&, httplib::Response& res) {
    // With chunked encoding no length is declared, so the limit has to act on the bytes received:
    // two chunks make 8192, and the third makes 12288, past 10000. The stream stops when a write
    // fails because the client has gone.
    res.set_chunked_content_provider("application/zip", [](size_t, httplib::DataSink& sink) {
      return sink.write(std::string(4096, 'z').data(), 4096);
    });
  });
  server.start();
  ZipInstallSettings settings;
  settings.max_zip_bytes = 10000;
  start_task(settings);

  for (const char* path : {"/claims.zip", "/endless.zip"}) {
    install_core({{"core_name", "A.B"}, {"zip_url", server.url(path)}});
  }
  ASSERT_TRUE(page.wait_for_finished(2));
  EXPECT_EQ(page.payloads(kInstallZipFinished),
            std::vector<std::string>(
                2, R"({"type":"ZipInstallFinished","error":"Unable to download ZIP:\nthe zip is larger than 10000 bytes"})"));
  for (const auto& payload : page.payloads(kDownloadProgress)) {
    EXPECT_LE(nlohmann::json::parse(payload)["downloaded"].get<uint64_t>(), 10000u);
  }
}

TEST_F(ZipInstallTest, ACancelOfTheDownloadEndsAStalledOneAtOnceWithoutAnError) {
  LoopbackServer server;
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  // 500 bytes of 100 kB, then nothing until the test ends.
  server->Get("/stalls.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "application/zip", [&](size_t offset, size_t, httplib::DataSink& sink) {
      // offset is the number of bytes sent so far: the first call sends 500, the next comes with
      // offset 500 and waits. Returning false then gives up the response.
      if (offset == 0) return sink.write(std::string(500, 'z').data(), 500);
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return released; });
      return false;
    });
  });
  server.start();
  start_task();

  const std::string url = server.url("/stalls.zip");
  install_core({{"core_name", "A.B"}, {"zip_url", url}});
  // The cancel must meet a running download, so wait until the first bytes have been reported.
  ASSERT_TRUE(page.wait_for_event(kDownloadProgress));
  // Another address, or a payload that does not read, stops nothing.
  page.send(kCancelDownload, {{"url", server.url("/other.zip")}});
  page.send(kCancelDownload, {{"address", url}});
  page.send(kCancelDownload, {{"url", url}});
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(page.wait_for_finished());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10)) << "not the 30 s of a stall";
  EXPECT_EQ(page.payloads(kInstallZipFinished), std::vector<std::string>{R"({"type":"ZipInstallFinished","error":null})"});
  EXPECT_TRUE(page.payloads(kInstallZipEvent).empty());
  {
    // The handler waits without a time limit, so it has to be released here before the test ends;
    // the flag is set under the lock so that the wake-up is not missed.
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();

  // The next download is not stopped by the cancel that came before it.
  ZipServer next(zip_bytes({{"a.txt", "a"}}));
  page.answer_install(decline());
  install_core({{"core_name", "A.B"}, {"zip_url", next.loopback.url("/core.zip")}});
  ASSERT_TRUE(page.wait_for_finished(2));
  EXPECT_EQ(page.payloads(kInstallZipEvent).size(), 1u);
}

TEST_F(ZipInstallTest, InstallCorePayloadsThatDoNotReadAreIgnored) {
  ZipServer server(zip_bytes({{"a.txt", "a"}}));
  start_task();
  install_core({{"core_name", "A.B"}});
  install_core({{"core_name", 1}, {"zip_url", server.loopback.url("/core.zip")}});
  page.answer_install(decline());
  install_core({{"zip_url", server.loopback.url("/core.zip")}, {"core_name", "A.B"}, {"extra", true}});
  ASSERT_TRUE(page.wait_for_finished());
  // The one request comes from the payload with the extra field, which is read all the same.
  EXPECT_EQ(server.seen().size(), 1u);
}

}  // namespace
}  // namespace tessary::install_zip::testing

#else

// A plain TEST, since the fixture header is not included on this side of the #if. The skip shows
// in the results.
TEST(ZipDownload, NeedsTheLoopbackServerLibrary) {
  GTEST_SKIP() << "cpp-httplib (pkg-config cpp-httplib) is not linked into this test program";
}

#endif
