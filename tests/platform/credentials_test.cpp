/*
 * Runs the credential commands against a real keyring on a private session bus. TestBus starts one
 * dbus-daemon for the whole program and puts its address in the environment. Each test then starts
 * its own keyring daemon in temporary folders, waits until it answers on that bus, and sends
 * commands through invoke(). Both daemons are Child processes, which end with the object that owns
 * them or with the test program.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "service_fixture.h"

namespace tessary::platform {
namespace {

using nlohmann::json;

// Starts `argv` with `input` on its standard input and its standard output
// on a pipe; the child dies with the test.
struct Child {
  // -1 stands for no process, and likewise for no pipe in output; stop() and the destructor check
  // for it.
  pid_t pid = -1;
  int output = -1;

  Child(const std::vector<std::string>& argv, const std::string& input) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      // execvp wants an array of char* that ends in a null pointer. It does not change the
      // strings, so the const_cast is harmless.
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The input goes out in one write. Closing the pipe right after it gives the child its end of
    // input.
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    output = out[0];
  }
  // Reads single bytes, so nothing after the newline is taken from the pipe. It blocks until a
  // line or the end of output comes, and callers use that to wait for the child.
  std::string read_line() const {
    std::string line;
    char c;
    while (::read(output, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // A test may stop a child that the destructor stops again. Without the reset, the second call
    // would signal a process id that the system may have given to another process.
    pid = -1;
  }
  ~Child() {
    stop();
    if (output >= 0) ::close(output);
  }
};

// A session bus of the test's own, without activation (so nothing else
// answers for the Secret Service), kept for the whole test program: GDBus
// keeps its first session connection for good.
struct TestBus {
  // Declared before daemon and so destroyed after it: the daemon is stopped while the folder with
  // its socket still exists.
  tessary::testing::TempFolder folder{"tessary-secret-bus"};
  std::unique_ptr<Child> daemon;
  std::string address;

  TestBus() {
    const auto config = folder.path() / "bus.conf";
    // With unix:dir the daemon picks a socket name inside the folder itself. The policy lets any
    // client own any name, which the keyring needs to claim org.freedesktop.secrets.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder.path().string()
                          << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    daemon = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(),
                                                              "--nofork", "--print-address=1", "--syslog-only"},
                                     "");
    // The daemon prints its address on standard output, so this also waits for it to come up. If
    // it cannot start, the line is empty, which the first test asserts against.
    address = daemon->read_line();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  static TestBus& shared() {
    static TestBus bus;
    return bus;
  }
};

// An unlocked keyring of the test's own on the test bus.
class SecretServiceFixture : public testing::ServiceFixture {
 protected:
  // The order matters: the folder must exist before the environment names it, and the shared bus
  // must have set its address before the keyring starts, because the child inherits both.
  SecretServiceFixture()
      : bus_home("tessary-secret-run"),
        runtime("XDG_RUNTIME_DIR", bus_home.path().string()),
        address(TestBus::shared().address) {
    // A runtime folder has to belong to its owner alone, mode 0700.
    std::filesystem::permissions(bus_home.path(), std::filesystem::perms::owner_all);
    // The keyring keeps its files under XDG_DATA_HOME, the fixture's temporary home.
    keyring = std::make_unique<Child>(
        std::vector<std::string>{"gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"},
        "test-password");
    // The child runs at once, but its name appears on the bus only later; commands sent before
    // that would find no store.
    wait_for_secret_service();
  }
  // This body runs before the members are destroyed, so the connection is dropped while the
  // keyring is still up.
  ~SecretServiceFixture() override {
    // The next test's keyring is another daemon: libsecret must not keep talking to this one.
    secret_service_disconnect();
  }

  // Makes up to 100 tries with 50 ms between them, about five seconds plus the time the probes
  // take. It is a method of its own because FAIL() returns from its function, which a constructor
  // does not allow.
  void wait_for_secret_service() {
    for (int i = 0; i < 100; ++i) {
      const std::string probe = "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                "org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets >/dev/null 2>&1";
      // dbus-send exits with 0 only if the name has an owner, so success means that the keyring
      // has claimed it.
      if (std::system(probe.c_str()) == 0) return;
      ::usleep(50'000);
    }
    FAIL() << "the keyring never answered on the test's bus";
  }

  tessary::testing::TempFolder bus_home;
  tessary::testing::ScopedEnv runtime;
  std::string address;
  // The last member, so destroyed first: the keyring ends before its folder and environment go.
  std::unique_ptr<Child> keyring;
};

using Credentials = SecretServiceFixture;

// A name that was never set reads as null rather than as an error, a second set replaces the
// first, and deleting twice succeeds both times. The other name keeps its secret throughout.
TEST_F(Credentials, SecretsAreStoredReadReplacedAndDeletedInTheKeyring) {
  ASSERT_FALSE(address.empty());
  EXPECT_EQ(invoke("plugin:credentials|get", {{"name", "github-token-atom"}}), testing::ok(nullptr));
  EXPECT_EQ(invoke("plugin:credentials|set", {{"name", "github-token-atom"}, {"secret", "ghp_first"}}),
            testing::ok(nullptr));
  EXPECT_EQ(invoke("plugin:credentials|set", {{"name", "mister_creds"}, {"secret", "p4ss word"}}),
            testing::ok(nullptr));
  EXPECT_EQ(invoke("plugin:credentials|set", {{"name", "github-token-atom"}, {"secret", "ghp_second"}}),
            testing::ok(nullptr));
  EXPECT_EQ(invoke("plugin:credentials|get", {{"name", "github-token-atom"}}), testing::ok("ghp_second"));
  EXPECT_EQ(invoke("plugin:credentials|get", {{"name", "mister_creds"}}), testing::ok("p4ss word"));

  EXPECT_EQ(invoke("plugin:credentials|delete", {{"name", "github-token-atom"}}), testing::ok(nullptr));
  EXPECT_EQ(invoke("plugin:credentials|delete", {{"name", "github-token-atom"}}), testing::ok(nullptr));
  EXPECT_EQ(invoke("plugin:credentials|get", {{"name", "github-token-atom"}}), testing::ok(nullptr));
  EXPECT_EQ(invoke("plugin:credentials|get", {{"name", "mister_creds"}}), testing::ok("p4ss word"));

  // Nothing of the secrets lands in the application's own folders.
  for (const auto& root : {data_dir(), config_dir(), cache_dir()}) {
    if (!std::filesystem::exists(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path());
      const std::string text((std::istreambuf_iterator<char>(file)), {});
      EXPECT_EQ(text.find("p4ss word"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(Credentials, WithoutAKeyringNothingIsStoredAndThePageIsTold) {
  // stop() waits for the process to end, so the store is really gone before the next command. The
  // bus has no activation that could start another.
  keyring->stop();
  const std::string stored = invoke("plugin:credentials|set", {{"name", "mister_creds"}, {"secret", "hunter2"}});
  EXPECT_NE(stored.find("the credential store is unavailable"), std::string::npos) << stored;
  EXPECT_NE(stored.find("the secret was not stored"), std::string::npos) << stored;
  // The error goes to the page, so it must not repeat the secret.
  EXPECT_EQ(stored.find("hunter2"), std::string::npos) << stored;
  // Reading fails too instead of giving null, so a missing keyring can be told from a missing
  // secret.
  EXPECT_NE(invoke("plugin:credentials|get", {{"name", "mister_creds"}}).find("\"err\""), std::string::npos);
  // Walks the whole temporary home, since a fallback copy could land outside the application's own
  // folders.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path());
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << entry.path();
  }
}

// Missing, empty, mistyped and null values each give an error.
TEST_F(Credentials, BadArgumentsAreRefusedBeforeTheStoreIsAsked) {
  const std::pair<std::string, json> cases[] = {
      {"plugin:credentials|get", json::object()},
      {"plugin:credentials|get", {{"name", ""}}},
      {"plugin:credentials|set", {{"name", "mister_creds"}}},
      {"plugin:credentials|set", {{"name", 7}, {"secret", "x"}}},
      {"plugin:credentials|delete", {{"name", nullptr}}},
  };
  for (const auto& [command, args] : cases) {
    EXPECT_NE(invoke(command, args).find("\"err\""), std::string::npos) << command << " " << args;
  }
  EXPECT_EQ(invoke("plugin:credentials|set", {{"name", "mister_creds"}}),
            testing::err("invalid args `secret` for command `set`: command set missing required key secret"));
  // The keyring is running in this test, so null shows that none of the refused calls stored
  // anything under the name.
  EXPECT_EQ(invoke("plugin:credentials|get", {{"name", "mister_creds"}}), testing::ok(nullptr));
}

}  // namespace
}  // namespace tessary::platform
