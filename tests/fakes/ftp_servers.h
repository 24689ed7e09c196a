#pragma once

// FTP servers for the MiSTer tests, on 127.0.0.1 port 21 of a network of the
// test process's own (so that test programs run side by side): vsftpd with a
// temporary configuration, and a scripted server for replies vsftpd never gives.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_folder.h"
#include "support/unique_fd.h"

namespace tessary::testing {

inline void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Moves the test process into a network namespace of its own with loopback
// up, before any test starts a thread. Root does it directly; anyone else
// first takes a user namespace (as `unshare -rn` does).
class PrivateNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    real_root_ = ::geteuid() == 0 && in_first_user_namespace();
    if (::geteuid() == 0) {
      // A container may forbid new namespaces even to root: the FTP tests then cannot run here.
      if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace of our own: " << std::strerror(errno);
    } else {
      const uid_t uid = ::geteuid();
      const gid_t gid = ::getegid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        GTEST_SKIP() << "user namespaces are not allowed here; run as root or under unshare -rn: "
                     << std::strerror(errno);
      }
      write_text("/proc/self/setgroups", "deny");
      write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    ASSERT_EQ(::ioctl(fd.get(), SIOCGIFFLAGS, &request), 0) << std::strerror(errno);
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ASSERT_EQ(::ioctl(fd.get(), SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
  }

  // vsftpd changes to its own users: only real root can start it.
  static bool can_run_vsftpd() { return real_root_; }

 private:
  // Root of a user namespace (as under `unshare -r`) maps only itself.
  static bool in_first_user_namespace() {
    std::ifstream map("/proc/self/uid_map");
    uint64_t inside = 1, outside = 1, count = 0;
    map >> inside >> outside >> count;
    return inside == 0 && outside == 0 && count == 4294967295u;
  }

  static inline bool real_root_ = false;
};

inline ::testing::Environment* const kPrivateNetwork = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

inline sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

inline bool port_answers(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = loopback(port);
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// vsftpd on 127.0.0.1:21 with an anonymous, writable "/media/fat/saves"
// tree (anonymous logins take any password).
class VsftpdServer {
 public:
  VsftpdServer() : folder_("tessary-vsftpd") {
    const auto base = folder_.path();
    std::filesystem::create_directories(saves());
    std::filesystem::create_directories(base / "empty");
    // The FTP user must reach the tree whatever the umask of the test (a umask of
    // 077 left it unreadable, and every listing empty).
    for (auto folder = saves(); folder != base.parent_path(); folder = folder.parent_path()) open_up(folder);
    std::ofstream(base / "vsftpd.conf") << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=21\n"
                                        << "background=NO\nseccomp_sandbox=NO\n"
                                        << "anonymous_enable=YES\nlocal_enable=NO\nanon_root=" << (base / "root").string()
                                        << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
                                        << "anon_umask=022\npasv_enable=YES\npasv_min_port=40000\npasv_max_port=40999\n"
                                        << "secure_chroot_dir=" << (base / "empty").string() << "\n"
                                        << "xferlog_enable=NO\ndirmessage_enable=NO\nuse_localtime=NO\n";
    own(saves());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (base / "vsftpd.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string config = (base / "vsftpd.conf").string();
    char* argv[] = {const_cast<char*>("vsftpd"), const_cast<char*>(config.c_str()), nullptr};
    const int spawned = posix_spawn(&pid_, "/usr/sbin/vsftpd", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw std::runtime_error("vsftpd could not be started");
    // Ready once it answers; one that ended says why in its log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!port_answers(21)) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("vsftpd ended before it answered: " + read_file(log));
      }
      if (std::chrono::steady_clock::now() > deadline) {
        stop();
        throw std::runtime_error("vsftpd did not answer on port 21");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~VsftpdServer() { stop(); }

  std::filesystem::path saves() const { return folder_.path() / "root/media/fat/saves"; }

  // A file under the saves root, owned by the FTP user so that it may be replaced.
  void add(const std::string& relative, const std::string& content, std::optional<time_t> mtime = {}) {
    const auto path = saves() / relative;
    write_file(path, content);
    for (auto folder = path.parent_path(); folder != saves(); folder = folder.parent_path()) open_up(folder);
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    own(path.parent_path());
    own(path);
    if (mtime) {
      const timespec times[2] = {{*mtime, 0}, {*mtime, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }
  std::string content(const std::string& relative) const { return read_file(saves() / relative); }

 private:
  void stop() {
    if (pid_ < 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  static void open_up(const std::filesystem::path& folder) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
  }
  static void own(const std::filesystem::path& path) {
    if (const passwd* ftp = ::getpwnam("ftp")) (void)::chown(path.c_str(), ftp->pw_uid, ftp->pw_gid);
  }

  TempFolder folder_;
  pid_t pid_ = -1;
};

// A fixture with vsftpd running, or a skipped test where it cannot run.
template <class Base = ::testing::Test>
class WithVsftpd : public Base {
 protected:
  void SetUp() override {
    if (!PrivateNetwork::can_run_vsftpd()) GTEST_SKIP() << "vsftpd needs root";
    server.emplace();
  }
  std::optional<VsftpdServer> server;
};

// A server that answers each command as the test says, on 127.0.0.1:21.
// Unscripted verbs get the answers of a plain server that asks for a password.
class ScriptedFtpServer {
 public:
  struct Answer {
    Answer(std::string reply_text, std::optional<std::string> data = std::nullopt, bool take_data = false,
           std::string end_reply = {})
        : reply(std::move(reply_text)), send(std::move(data)), receive(take_data), after(std::move(end_reply)) {}

    std::string reply;                // sent at once; "" sends nothing, like a server that hangs
    std::optional<std::string> send;  // then sent over the data connection, which is closed
    bool receive;                     // or read from it to its end
    std::string after;                // then the end-of-transfer reply
  };
  using Handler = std::function<Answer(ScriptedFtpServer& server, const std::string& argument)>;

  // A greeting of "" is never sent.
  explicit ScriptedFtpServer(std::string greeting = "220 MiSTer FTP ready") : greeting_(std::move(greeting)) {
    on("USER", "331 Password required");
    on("PASS", "230 Logged in");
    on("NOOP", "200 NOOP ok");
    on("TYPE", "200 Type set to I");
    on("CWD", "250 Directory changed");
    on("PASV", [](ScriptedFtpServer& server, const std::string&) { return Answer{server.passive()}; });
    listener_ = listen_on(21);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedFtpServer() {
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    {
      std::lock_guard lock(mutex_);
      if (control_ >= 0) ::shutdown(control_, SHUT_RDWR);
    }
    thread_.join();
  }

  void on(const std::string& verb, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[verb] = std::move(handler);
  }
  void on(const std::string& verb, const std::string& reply) {
    on(verb, [reply](ScriptedFtpServer&, const std::string&) { return Answer{reply}; });
  }
  // An NLST that lists these lines of every folder.
  void list(std::map<std::string, std::vector<std::string>> folders) {
    on("NLST", [folders](ScriptedFtpServer&, const std::string& folder) {
      std::string listing;
      if (auto it = folders.find(folder); it != folders.end()) {
        for (const auto& line : it->second) listing += line + "\r\n";
      }
      return Answer{"150 Here comes the listing", listing, false, "226 Listing sent"};
    });
  }

  // Opens a data listener on 127.0.0.1 and gives the 227 reply announcing
  // its port at `announced` ("h1,h2,h3,h4").
  std::string passive(const std::string& announced = "127,0,0,1") {
    data_listener_ = listen_on(0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(data_listener_.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    const int port = ntohs(bound.sin_port);
    return "227 Entering Passive Mode (" + announced + "," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ")";
  }

  // Every command line received, in order.
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<std::string> received_after_login() const {
    auto lines = received();
    while (!lines.empty() && (lines.front().starts_with("USER") || lines.front().starts_with("PASS"))) {
      lines.erase(lines.begin());
    }
    return lines;
  }
  // What the last upload sent.
  std::string stored() const {
    std::lock_guard lock(mutex_);
    return stored_;
  }

 private:
  static UniqueFd listen_on(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = loopback(port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 8) != 0) {
      throw std::runtime_error(std::string("cannot listen: ") + std::strerror(errno));
    }
    return fd;
  }

  static void send_text(int fd, std::string text) {
    if (!text.ends_with("\r\n")) text += "\r\n";
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }

  void serve() {
    while (!stopping_) {
      UniqueFd control(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (control.get() < 0) return;
      {
        std::lock_guard lock(mutex_);
        control_ = control.get();
      }
      converse(control.get());
      std::lock_guard lock(mutex_);
      control_ = -1;
    }
  }

  void converse(int control) {
    if (!greeting_.empty()) send_text(control, greeting_);
    std::string pending;
    char buffer[4096];
    for (;;) {
      const size_t end = pending.find("\r\n");
      if (end == std::string::npos) {
        const ssize_t got = ::recv(control, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        pending.append(buffer, static_cast<size_t>(got));
        continue;
      }
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      const size_t space = line.find(' ');
      const std::string verb = line.substr(0, space);
      const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(line);
        if (auto it = handlers_.find(verb); it != handlers_.end()) handler = it->second;
      }
      const Answer answer = handler ? handler(*this, argument) : Answer{"502 Command not implemented"};
      answer_with(control, answer);
    }
  }

  void answer_with(int control, const Answer& answer) {
    if (!answer.reply.empty()) send_text(control, answer.reply);
    if (answer.send || answer.receive) {
      UniqueFd data(::accept4(data_listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (answer.send) {
        for (size_t sent = 0; sent < answer.send->size();) {
          const ssize_t n = ::send(data.get(), answer.send->data() + sent, answer.send->size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
      } else {
        std::string bytes;
        char buffer[4096];
        for (ssize_t got; (got = ::recv(data.get(), buffer, sizeof buffer, 0)) > 0;) {
          bytes.append(buffer, static_cast<size_t>(got));
        }
        std::lock_guard lock(mutex_);
        stored_ = bytes;
      }
    }
    if (!answer.after.empty()) send_text(control, answer.after);
  }

  std::string greeting_;
  UniqueFd listener_{-1};
  UniqueFd data_listener_{-1};
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  int control_ = -1;
  std::map<std::string, Handler> handlers_;
  std::vector<std::string> received_;
  std::string stored_;
};

}  // namespace tessary::testing
