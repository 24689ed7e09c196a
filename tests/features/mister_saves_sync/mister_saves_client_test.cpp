/*
 * Tests MisterSavesClient over real loopback connections, first against a scripted FTP server and
 * then against vsftpd. A scripted test sets the server's answers, lets Connected log in, calls
 * client operations and compares both their results and the exact commands the server received.
 * That command list is what shows that refused input never reached the wire. The server has to be
 * running, with its login answers set, before Connected is built, because that connects at once;
 * answers for later commands may be changed while the session is open.
 */
#include "features/mister_saves_sync/mister_saves_client.h"

#include <netdb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/ftp_servers.h"
#include "support/digest.h"

namespace tessary::mister_saves_sync {
namespace {

using testing::ScriptedFtpServer;
using Answer = ScriptedFtpServer::Answer;
using Lines = std::vector<std::string>;

// Silent servers are given up on soon; everything else has time to spare on a busy machine.
constexpr std::chrono::milliseconds kSoon(400);
constexpr std::chrono::milliseconds kPatient(10'000);

// A client that has already tried to log in, with the outcome in ok and the progress lines in log.
// Of the two timeouts, the first covers the time up to the greeting and the second the replies to
// later commands.
struct Connected {
  explicit Connected(const std::string& password = "secret", FtpTimeouts timeouts = {kPatient, kPatient})
      : client("127.0.0.1", "root", password, timeouts) {
    // Connecting happens in the constructor body because ok and log are declared after client:
    // they do not exist yet while client is being initialised, and the callback writes to log.
    ok = client.connect([this](std::string line) { log.push_back(std::move(line)); });
  }
  MisterSavesClient client;
  bool ok = false;
  Lines log;
};

// Builds the string from the iterator range, so NUL bytes are kept and binary content can be
// compared as text.
std::string bytes_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(MisterSavesClientTest, ConnectLogsEachWayALoginEnds) {
  // Both lists are compared in full: log is what the user gets to see, received is what was sent.
  // An empty script leaves the server with its default answers, which accept the login.
  struct Case {
    std::string name;
    std::string greeting;
    std::function<void(ScriptedFtpServer&)> script;
    std::string password;
    bool connected;
    Lines log;
    Lines received;
  };
  const std::string connecting = "Connecting to 127.0.0.1:21...";
  // A 230 after USER completes the login, so no PASS may follow. In a multi-line reply the code is
  // removed from the first and last line and the lines are joined with \n, as the 120 case shows.
  // The password with a line break fails after USER: sent as it is, its second line would reach
  // the server as a DELE command.
  const std::vector<Case> cases = {
      {"user and password", "220 Ready", {}, "secret", true, {connecting, "Connected!"},
       {"USER root", "PASS secret"}},
      {"230 on USER: no PASS", "220 Ready", [](auto& s) { s.on("USER", "230 Welcome"); }, "secret", true,
       {connecting, "Connected!"}, {"USER root"}},
      {"530 on PASS", "220 Ready", [](auto& s) { s.on("PASS", "530 Login incorrect."); }, "wrong", false,
       {connecting, "Error: Invalid response: [530] Login incorrect."}, {"USER root", "PASS wrong"}},
      {"USER refused", "220 Ready", [](auto& s) { s.on("USER", "421 Too many users"); }, "secret", false,
       {connecting, "Error: Invalid response: [421] Too many users"}, {"USER root"}},
      {"multi-line greeting", "220-Welcome\r\n220-to the MiSTer\r\n220 Ready", {}, "secret", true,
       {connecting, "Connected!"}, {"USER root", "PASS secret"}},
      {"greeting other than 220", "120-Busy\r\nback soon\r\n120 Try later", {}, "secret", false,
       {connecting, "Error: Invalid response: [120] Busy\nback soon\nTry later"}, {}},
      {"greeting without a code", "Hello", {}, "secret", false,
       {connecting, "Error: Response contains an invalid syntax"}, {}},
      {"silent server", "", {}, "secret", false, {connecting, "Error: Connection error: future timed out"}, {}},
      {"password with a line break", "220 Ready", {}, "pw\r\nDELE x", false,
       {connecting, "Error: Refused to send PASS: its argument holds CR, LF or NUL"}, {"USER root"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFtpServer server(c.greeting);
    // Calling an empty std::function throws, so cases without a script must be skipped here.
    if (c.script) c.script(server);
    // Only the server that never greets is given up on soon.
    Connected session(c.password, {c.greeting.empty() ? kSoon : kPatient, kPatient});
    EXPECT_EQ(session.ok, c.connected);
    EXPECT_EQ(session.log, c.log);
    EXPECT_EQ(server.received(), c.received);
  }
}

// No scripted server is started in this test, so nothing is expected to listen on port 21 of the
// loopback address and the second case is refused.
TEST(MisterSavesClientTest, ConnectFailuresBeforeAnyServerAreLogged) {
  addrinfo* found = nullptr;
  // Asks the resolver for its own verdict on a host with a port in it, since the wording of that
  // error depends on the system. The lookup has to fail, and a failed lookup leaves no address
  // list to free.
  const int status = ::getaddrinfo("127.0.0.1:2121", "21", nullptr, &found);
  ASSERT_NE(status, 0);
  struct Case {
    std::string host;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:2121", std::string("Error: ") + ::gai_strerror(status)},
      {"127.0.0.1", "Error: Connection error: Connection refused (os error 111)"},
  };
  for (const auto& c : cases) {
    MisterSavesClient client(c.host, "root", "secret", {kSoon, kPatient});
    Lines log;
    EXPECT_FALSE(client.connect([&](std::string line) { log.push_back(std::move(line)); }));
    EXPECT_EQ(log, (Lines{"Connecting to " + c.host + ":21...", c.error}));
  }
}

// connect is deliberately not called. The server is running all the same, so an operation that
// opened a connection by itself would show up in the received commands.
TEST(MisterSavesClientTest, EveryOperationNeedsAConnection) {
  ScriptedFtpServer server;
  MisterSavesClient client("127.0.0.1", "root", "secret");
  const std::string path = "/media/fat/saves/GBA/Game.srm";
  EXPECT_EQ(client.ping().error().text(), "ftp_stream not active");
  EXPECT_EQ(client.list_platforms().error().text(), "ftp_stream not active");
  EXPECT_EQ(client.find_save("Game.sav", {"GBA"}).error().text(), "ftp_stream not active");
  EXPECT_EQ(client.modified_ms(path).error().text(), "ftp_stream not active");
  EXPECT_EQ(client.read_file(path).error().text(), "ftp_stream not active");
  EXPECT_EQ(client.write_file(path, {}).error().text(), "ftp_stream not active");
  EXPECT_TRUE(server.received().empty());
}

TEST(MisterSavesClientTest, PlatformsAreTheLastComponentsOfTheRootListing) {
  ScriptedFtpServer server;
  // Servers differ in how they answer NLST, so full paths, bare names, backslashes and trailing
  // slashes are mixed. Of the seven entries, ".." and "/" have no usable last component and are
  // dropped. The other five keep the server's order, and the repeated GBA is not merged.
  server.list({{"/media/fat/saves",
                {"/media/fat/saves/GBA", "SNES", "/media/fat/saves/..", "C:\\saves\\PSX", "/media/fat/saves/NES/",
                 "/", "/media/fat/saves/GBA"}}});
  Connected session;
  ASSERT_TRUE(session.ok);
  auto names = session.client.list_platforms();
  ASSERT_TRUE(names.has_value()) << names.error().text();
  EXPECT_EQ(*names, (Lines{"GBA", "SNES", "PSX", "NES", "GBA"}));
  // A listing takes two commands: PASV opens a data connection for it, then NLST names the folder.
  EXPECT_EQ(server.received_after_login(), (Lines{"PASV", "NLST /media/fat/saves"}));
}

// A save is looked up by its name without the last extension, so Game.sav on one side finds
// Game.srm on the other. A file without an extension, such as Other, is its own stem.
TEST(MisterSavesClientTest, FindSaveComparesStemsInThePlatformsOrder) {
  const std::map<std::string, Lines> tree = {
      {"/media/fat/saves", {"/media/fat/saves/GBA", "/media/fat/saves/SNES", "/media/fat/saves/NES"}},
      {"/media/fat/saves/GBA", {"/media/fat/saves/GBA/Game.srm", "/media/fat/saves/GBA/Other"}},
      {"/media/fat/saves/SNES", {"/media/fat/saves/SNES/Game.sav", "/media/fat/saves/SNES/.hidden"}},
      {"/media/fat/saves/NES", {"/media/fat/saves/NES/..", "/media/fat/saves/NES/a.b.sav"}},
  };
  // An absent found is a search that worked but had no match, which is different from an error.
  // The listed folders show which platforms the client really asked for.
  struct Case {
    std::string file;
    Lines platforms;
    std::optional<std::string> found;
    Lines listed;  // folders listed after the saves root
  };
  // The order of the platforms argument decides between two matches, not the order of the root
  // listing. A match does not cut the listing short: with GBA and SNES both folders are listed
  // although GBA already matches. Platforms missing from the root listing, such as N64 or the
  // lowercase gba, are passed over without a command, and stems are case-sensitive too.
  const std::vector<Case> cases = {
      {"Game.sav", {"GBA"}, "/media/fat/saves/GBA/Game.srm", {"GBA"}},
      {"Game.sav", {"GBA", "SNES"}, "/media/fat/saves/GBA/Game.srm", {"GBA", "SNES"}},
      {"Game.sav", {"SNES", "GBA"}, "/media/fat/saves/SNES/Game.sav", {"SNES", "GBA"}},
      {"Game.sav", {"N64", "SNES"}, "/media/fat/saves/SNES/Game.sav", {"SNES"}},
      {"Game.sav", {"gba"}, std::nullopt, {}},
      {"game.sav", {"GBA", "SNES"}, std::nullopt, {"GBA", "SNES"}},
      {"Game.sav", {}, std::nullopt, {}},
      {"Other.srm", {"GBA"}, "/media/fat/saves/GBA/Other", {"GBA"}},
      {".hidden", {"SNES"}, "/media/fat/saves/SNES/.hidden", {"SNES"}},
      {"a.b.srm", {"NES"}, "/media/fat/saves/NES/a.b.sav", {"NES"}},
      {"..", {"NES"}, "/media/fat/saves/NES/..", {"NES"}},  // two missing stems are equal
      {"Game.sav", {"GBA", "GBA"}, "/media/fat/saves/GBA/Game.srm", {"GBA", "GBA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " in " + ::testing::PrintToString(c.platforms));
    ScriptedFtpServer server;
    server.list(tree);
    Connected session;
    ASSERT_TRUE(session.ok);
    auto found = session.client.find_save(c.file, c.platforms);
    ASSERT_TRUE(found.has_value()) << found.error().text();
    EXPECT_EQ(*found, c.found);
    // The saves root is listed first in each case, even when the platforms argument is empty.
    Lines expected = {"PASV", "NLST /media/fat/saves"};
    for (const auto& folder : c.listed) {
      expected.push_back("PASV");
      expected.push_back("NLST /media/fat/saves/" + folder);
    }
    EXPECT_EQ(server.received_after_login(), expected);
  }
}

// A folder that cannot be listed must not look like a folder without the save, otherwise a caller
// would take an existing save for a missing one. The refusal is therefore returned as the result
// of the search.
TEST(MisterSavesClientTest, AFailingListingEndsTheSearch) {
  ScriptedFtpServer server;
  server.list({{"/media/fat/saves", {"/media/fat/saves/GBA", "/media/fat/saves/SNES"}},
               {"/media/fat/saves/SNES", {"/media/fat/saves/SNES/Game.srm"}}});
  server.on("NLST", [](ScriptedFtpServer&, const std::string& folder) {
    // An Answer holds the first reply, the data to send, whether an upload is to be received, and
    // the reply that closes the transfer. The root is answered with GBA alone, so GBA is the
    // folder whose listing is refused.
    if (folder == "/media/fat/saves") return Answer{"150 Listing", "/media/fat/saves/GBA\r\n", false, "226 Done"};
    return Answer{"550 Permission denied"};
  });
  Connected session;
  ASSERT_TRUE(session.ok);
  EXPECT_EQ(session.client.find_save("Game.sav", {"GBA", "SNES"}).error().text(),
            "Invalid response: [550] Permission denied");
}

// The client changes into the folder and then asks for the bare file name. The fraction .678 in
// the reply is dropped, so the result ends in full seconds.
TEST(MisterSavesClientTest, ModificationTimeIsReadInTheFilesFolder) {
  ScriptedFtpServer server;
  server.on("MDTM", "213 20240102030405.678");
  Connected session;
  ASSERT_TRUE(session.ok);
  auto ms = session.client.modified_ms("/media/fat/saves/GBA/Game.srm");
  ASSERT_TRUE(ms.has_value()) << ms.error().text();
  EXPECT_EQ(*ms, 1'704'164'645'000u);
  EXPECT_EQ(server.received_after_login(), (Lines{"CWD /media/fat/saves/GBA", "MDTM Game.srm"}));

  // A new answer for a command replaces the previous one, also on a session that is already open.
  server.on("MDTM", "213 yesterday");
  EXPECT_EQ(session.client.modified_ms("/media/fat/saves/GBA/Game.srm").error().text(),
            "Response contains an invalid syntax");
  server.on("MDTM", "550 No such file");
  EXPECT_EQ(session.client.modified_ms("/media/fat/saves/GBA/Game.srm").error().text(),
            "Invalid response: [550] No such file");
  // MDTM is still scripted to say "No such file", so receiving the folder's text proves that the
  // refused CWD ended the call.
  server.on("CWD", "550 No such folder");
  EXPECT_EQ(session.client.modified_ms("/media/fat/saves/N64/Game.srm").error().text(),
            "Invalid response: [550] No such folder");
}

TEST(MisterSavesClientTest, DataGoesToTheControlPeerWhateverPasvAnnounces) {
  ScriptedFtpServer server;
  server.on("PASV", [](ScriptedFtpServer& s, const std::string&) { return Answer{s.passive("10,9,8,7")}; });
  server.on("RETR", [](ScriptedFtpServer&, const std::string&) {
    // The explicit length of 9 counts the NUL in the middle (4 + 1 + 4); without it the string
    // would end after "save". Save files are binary, so such bytes must come through.
    return Answer{"150 Opening", std::string("save\0data", 9), false, "226 Done"};
  });
  Connected session;
  ASSERT_TRUE(session.ok);
  auto bytes = session.client.read_file("/media/fat/saves/GBA/Game.srm");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
  EXPECT_EQ(bytes_text(*bytes), std::string("save\0data", 9));
  EXPECT_EQ(server.received_after_login(), (Lines{"CWD /media/fat/saves/GBA", "TYPE I", "PASV", "RETR Game.srm"}));
}

TEST(MisterSavesClientTest, UploadsSendEveryByteThenWaitForTheEnd) {
  ScriptedFtpServer server;
  // The flag set to true makes the server take in the upload, which stored() returns afterwards.
  // The closing 226 has to be read before write_file reports success, since only then has the
  // server confirmed the transfer.
  server.on("STOR", [](ScriptedFtpServer&, const std::string&) {
    return Answer{"150 Ok to send data", std::nullopt, true, "226 Transfer complete"};
  });
  Connected session;
  ASSERT_TRUE(session.ok);
  std::vector<uint8_t> bytes(300'000);
  // Multiplying by 7 runs through all 256 byte values before the pattern repeats, for example 37 *
  // 7 = 259, stored as 3. Zero bytes and line breaks thus occur throughout the upload, and lost or
  // swapped bytes change the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  auto written = session.client.write_file("/media/fat/saves/GBA/New.sav", bytes);
  ASSERT_TRUE(written.has_value()) << written.error().text();
  EXPECT_EQ(server.stored(), bytes_text(bytes));
  EXPECT_EQ(server.received_after_login(), (Lines{"CWD /media/fat/saves/GBA", "TYPE I", "PASV", "STOR New.sav"}));

  // Here the server turns the upload down at once, and its refusal has to be returned even though
  // a data connection was already arranged.
  server.on("STOR", "553 Could not create file.");
  EXPECT_EQ(session.client.write_file("/media/fat/saves/GBA/New.sav", bytes).error().text(),
            "Invalid response: [553] Could not create file.");
}

// Failures at different stages of a transfer share one requirement: the error names what the
// server did, and the session can be used afterwards.
TEST(MisterSavesClientTest, BadServerAnswersAreErrorsOfTheirOwn) {
  struct Case {
    std::string name;
    std::function<void(ScriptedFtpServer&)> script;
    std::function<std::string(MisterSavesClient&)> call;
    std::string error;
  };
  // Two operations are enough to reach the stages: a listing covers PASV, NLST and the closing
  // reply, a download covers TYPE and the size limit.
  const auto listing = [](MisterSavesClient& c) { return c.list_platforms().error().text(); };
  const auto download = [](MisterSavesClient& c) { return c.read_file("/media/fat/saves/GBA/Big.sav").error().text(); };
  const std::vector<Case> cases = {
      {"malformed PASV", [](auto& s) { s.on("PASV", "227 Entering Passive Mode (1,2,3)"); }, listing,
       "Invalid address: Entering Passive Mode (1,2,3)"},
      {"PASV refused", [](auto& s) { s.on("PASV", "425 No passive mode"); }, listing,
       "Invalid response: [425] No passive mode"},
      {"NLST refused", [](auto& s) { s.on("NLST", "450 Busy"); }, listing, "Invalid response: [450] Busy"},
      {"transfer ends badly",
       [](auto& s) {
         s.on("NLST", [](ScriptedFtpServer&, const std::string&) {
           // The data arrives in full, yet the closing 426 says that the transfer was aborted. The
           // listing must be given up, because it may be incomplete.
           return Answer{"150 Listing", "GBA\r\n", false, "426 Connection closed; transfer aborted"};
         });
       },
       listing, "Invalid response: [426] Connection closed; transfer aborted"},
      {"TYPE refused", [](auto& s) { s.on("TYPE", "504 Not here"); }, download, "Invalid response: [504] Not here"},
      {"download past 64 MiB",
       [](auto& s) {
         s.on("RETR", [](ScriptedFtpServer&, const std::string&) {
           // One byte more than the limit, so the refusal is tested right at the boundary.
           return Answer{"150 Opening", std::string(kMaxTransferBytes + 1, 'x'), false, "226 Done"};
         });
       },
       download, "Refused: RETR \"Big.sav\" sends more than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFtpServer server;
    c.script(server);
    Connected session;
    ASSERT_TRUE(session.ok);
    EXPECT_EQ(c.call(session.client), c.error);
    // The control connection still answers.
    EXPECT_TRUE(session.client.ping().has_value());
  }
}

// The reply to a timed out command may still arrive later and would then be taken for the answer
// to the next command. For that reason the client does not go on using the connection after a
// timeout.
TEST(MisterSavesClientTest, ASilentServerTimesOutAndTheConnectionStaysBroken) {
  ScriptedFtpServer server;
  // An empty answer makes the server accept the command and say nothing.
  server.on("NOOP", "");
  Connected session("secret", {kPatient, kSoon});
  ASSERT_TRUE(session.ok);
  const std::string timed_out = "Connection error: Connection timed out (os error 110)";
  EXPECT_EQ(session.client.ping().error().text(), timed_out);
  // The server would now answer, so a second timeout message can only come from the client
  // remembering that the connection is broken.
  server.on("NOOP", "200 Late but here");
  EXPECT_EQ(session.client.ping().error().text(), timed_out);
  EXPECT_EQ(session.client.list_platforms().error().text(), timed_out);
  // Two pings and a listing were requested, but only the first NOOP was sent.
  EXPECT_EQ(server.received_after_login(), (Lines{"NOOP"}));
}

TEST(MisterSavesClientTest, PathsOutsideTheSavesOrWithLineBreaksSendNothing) {
  ScriptedFtpServer server;
  Connected session;
  ASSERT_TRUE(session.ok);
  // A path must name a file below a folder of the saves root. The root itself, a trailing slash,
  // "." and ".." are refused, as is a relative path; /media/fat/saves/GBA/../../x.sav, for
  // example, would end up as /media/fat/x.sav. The NUL case is built with an explicit length, as
  // the string would otherwise stop at that byte.
  const std::vector<std::string> paths = {
      "/etc/passwd",
      "/media/fat/saves",
      "/media/fat/saves/",
      "/media/fat/saves/GBA/",
      "/media/fat/saves/GBA/.",
      "/media/fat/saves/../../../etc/passwd",
      "/media/fat/saves/GBA/../../x.sav",
      "media/fat/saves/GBA/Game.srm",
      "/media/fat/saves/GBA/Game.srm\r\nDELE /media/fat/saves/GBA/Other.srm",
      std::string("/media/fat/saves/GBA/Game\0.srm", 31),
      "",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    // All three operations run while the list is built, before the first check, so reading,
    // writing and asking for the time are held to the same rule.
    for (const auto& error : {session.client.modified_ms(path).error().text(),
                              session.client.read_file(path).error().text(),
                              session.client.write_file(path, {}).error().text()}) {
      EXPECT_TRUE(error.starts_with("Not a MiSTer save path: ")) << error;
      // The message quotes the path, so its line breaks must not appear in it as they are;
      // otherwise one error would spread over several lines.
      EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
    }
  }
  // Not even a CWD may go out: the path has to be judged as a whole before its folder part is
  // used.
  EXPECT_EQ(server.received_after_login(), Lines{});
}

// The odd name comes from the server's own listing and is also requested, so it gets past the
// check that a platform exists. It is stopped when the folder's NLST is prepared, before the PASV
// that would go with it.
TEST(MisterSavesClientTest, NamesWithLineBreaksAreRefusedBeforeAnyCommand) {
  ScriptedFtpServer server;
  server.list({{"/media/fat/saves", {"/media/fat/saves/GBA\rDELE x"}}});
  Connected session;
  ASSERT_TRUE(session.ok);
  EXPECT_EQ(session.client.find_save("Game.sav", {"GBA\rDELE x"}).error().text(),
            "Refused to send NLST: its argument holds CR, LF or NUL");
  EXPECT_EQ(server.received_after_login(), (Lines{"PASV", "NLST /media/fat/saves"}));
}

using MisterSavesClientOnVsftpdTest = testing::WithVsftpd<>;

TEST_F(MisterSavesClientOnVsftpdTest, ListsFindsReadsAndWritesSaves) {
  // The time is given in seconds here, while modified_ms returns milliseconds, hence the same
  // number with three more zeros below.
  server->add("GBA/Game.srm", "gba save", 1'704'164'645);
  server->add("SNES/Game.srm", "snes save");
  MisterSavesClient client("127.0.0.1", "anonymous", "any");
  Lines log;
  ASSERT_TRUE(client.connect([&](std::string line) { log.push_back(std::move(line)); })) << log.back();

  auto names = client.list_platforms();
  ASSERT_TRUE(names.has_value()) << names.error().text();
  // The order in which a real server lists folders is not fixed, so the names are sorted before
  // they are compared.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (Lines{"GBA", "SNES"}));

  // vsftpd answers NLST of a folder with full paths, which later calls rely on.
  auto found = client.find_save("Game.sav", {"GBA", "SNES"});
  ASSERT_TRUE(found.has_value()) << found.error().text();
  ASSERT_EQ(*found, std::optional<std::string>("/media/fat/saves/GBA/Game.srm"));
  // The first star unwraps the expected, the second the optional inside it; both were checked just
  // above.
  EXPECT_EQ(client.modified_ms(**found).value(), 1'704'164'645'000u);
  EXPECT_EQ(bytes_text(client.read_file(**found).value()), "gba save");

  const std::string replaced = "new gba save";
  ASSERT_TRUE(client.write_file(**found, std::vector<uint8_t>(replaced.begin(), replaced.end())).has_value());
  EXPECT_EQ(server->content("GBA/Game.srm"), replaced);
  // Writing also creates a file that does not exist yet, provided its folder does.
  ASSERT_TRUE(client.write_file("/media/fat/saves/SNES/Other.sav", std::vector<uint8_t>{1, 2, 3}).has_value());
  EXPECT_EQ(server->content("SNES/Other.sav"), "\x01\x02\x03");

  EXPECT_TRUE(client.ping().has_value());
  // A missing platform folder is an error and is not created along the way, so a wrong platform
  // name leaves no trace on the server.
  EXPECT_FALSE(client.write_file("/media/fat/saves/N64/Game.sav", {}).has_value());
  EXPECT_FALSE(std::filesystem::exists(server->saves() / "N64"));
  EXPECT_EQ(client.find_save("Missing.sav", {"GBA", "SNES"}).value(), std::nullopt);
}

// A run under a strict umask (as some root shells have) made the tree
// unreadable to the FTP user, and every listing came back empty.
TEST(MisterSavesClientOnVsftpdUmaskTest, TheServerShowsItsSavesWhateverTheUmask) {
  // Skips instead of failing where the process lacks the rights to run the server.
  if (!testing::PrivateNetwork::can_run_vsftpd()) GTEST_SKIP() << "vsftpd needs root";
  // The mask 077 removes all access for group and others from newly created files. It applies to
  // the whole process, so it is put back right after the setup and before the first ASSERT, which
  // could leave the function early and pass the strict mask on to later tests.
  const mode_t before = ::umask(077);
  // The optional lets the server be constructed after the mask is set and still live until the end
  // of the test.
  std::optional<testing::VsftpdServer> server;
  server.emplace();
  server->add("GBA/Game.srm", "gba save");
  ::umask(before);
  MisterSavesClient client("127.0.0.1", "anonymous", "any");
  Lines log;
  ASSERT_TRUE(client.connect([&](std::string line) { log.push_back(std::move(line)); })) << log.back();
  // The saves must be visible as well as the server reachable: an unreadable tree would give an
  // empty list here, not an error.
  EXPECT_EQ(client.list_platforms().value(), Lines{"GBA"});
  auto found = client.find_save("Game.sav", {"GBA"});
  ASSERT_TRUE(found.has_value()) << found.error().text();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(bytes_text(client.read_file(**found).value()), "gba save");
}

}  // namespace
}  // namespace tessary::mister_saves_sync
