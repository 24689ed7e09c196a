/*
 * Starts a plug-in host as a child process joined by a socket pair, then exchanges one request at
 * a time with it. load() and call() write a frame and leave the rest to answer(), which serves the
 * host's log lines and host calls until another kind of frame arrives. When the socket fails,
 * ended() turns that into the cancel text or an exit status. KillSwitch is shared with other
 * threads, so its mutex guards the process descriptor and both flags.
 */
#include "features/plugins/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "features/plugins/plugin_host_main.h"

extern char** environ;

namespace tessary::plugins {

namespace {

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::Kind;

constexpr int kStopWaitMs = 1000;

// Between fork and exec only async-signal-safe calls: everything the child
// needs is prepared before.
[[noreturn]] void become_host(pid_t parent, int socket, const char* executable, char* const argv[]) {
  // The host must not outlive the thread that started it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(126);
  // dup2 onto the same number would do nothing and leave close-on-exec set, so the flag is cleared
  // by hand; a real duplicate starts without it.
  if (socket == kPluginHostFd) {
    ::fcntl(socket, F_SETFD, 0);
  } else if (::dup2(socket, kPluginHostFd) < 0) {
    ::_exit(126);
  }
  // If /dev/null cannot be opened, the host keeps the inherited standard input.
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0 && null != STDIN_FILENO) ::dup2(null, STDIN_FILENO);
  ::syscall(SYS_close_range, kPluginHostFd + 1, ~0U, 0);
  // The signal mask survives exec, so signals blocked in the starting thread would stay blocked in
  // the host.
  sigset_t all;
  ::sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::execve(executable, argv, environ);
  ::_exit(127);
}

// Takes a status from waitpid(); a process ended by SIGKILL gives "killed by signal 9".
std::string describe_status(int status) {
  if (WIFSIGNALED(status)) return fmt::format("killed by signal {}", WTERMSIG(status));
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  return "unknown status";
}

}  // namespace

// The caller holds mutex_. killed_ is set once the kernel has accepted the signal, and nothing
// clears it.
void KillSwitch::kill_locked() {
  if (pidfd_.get() < 0) return;
  if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) == 0) killed_ = true;
}

bool KillSwitch::cancel() {
  std::lock_guard lock(mutex_);
  // A cancel between the start and the first call would otherwise be lost,
  // and the run it was meant for could no longer be stopped.
  if (waiting_) return false;
  kill_locked();
  // Also true when an earlier call had already killed the process.
  return killed_;
}

void KillSwitch::stop() {
  int waiting = -1;
  {
    std::lock_guard lock(mutex_);
    kill_locked();
    // Waiting on a duplicate lets the lock go for up to 1000 ms, and disarm() may close the
    // original meanwhile.
    if (pidfd_.get() >= 0) waiting = ::dup(pidfd_.get());
  }
  if (waiting < 0) return;
  const UniqueFd owned(waiting);
  // A process descriptor turns readable once the process has ended.
  pollfd entry{owned.get(), POLLIN, 0};
  while (::poll(&entry, 1, kStopWaitMs) < 0 && errno == EINTR) {
  }
}

bool KillSwitch::killed() const {
  std::lock_guard lock(mutex_);
  return killed_;
}

bool KillSwitch::exited() const {
  std::lock_guard lock(mutex_);
  if (pidfd_.get() < 0) return true;
  pollfd entry{pidfd_.get(), POLLIN, 0};
  // The zero timeout makes this a peek: 0 means still running, and a failed poll counts as ended.
  return ::poll(&entry, 1, 0) != 0;
}

void KillSwitch::set_busy(bool busy, bool answered) {
  std::lock_guard lock(mutex_);
  // After load() the arguments are false and false, so nothing changes and a cancel still kills;
  // after call() they are false and true, which opens the waiting state.
  if (busy || answered) waiting_ = !busy;
}

void KillSwitch::disarm() {
  std::lock_guard lock(mutex_);
  (void)pidfd_.close();
}

std::expected<std::unique_ptr<PluginProcess>, Error> PluginProcess::spawn(const std::filesystem::path& executable) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::unexpected(Error::io(errno));
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  const std::string program = executable.string();
  // The argument vector needs writable strings, and they are built here so that the child
  // allocates nothing.
  std::string argument = kPluginHostArgument;
  char* const argv[] = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
  // Taken before the fork, so the child can notice that its parent died before the death signal
  // was set.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(Error::io(errno));
  if (pid == 0) become_host(parent, theirs.get(), program.c_str(), argv);
  // While our copy of the host's end stayed open, reading would not see the end of the stream
  // after the host died.
  theirs = UniqueFd(-1);
  // The child has not been reaped, so its number cannot belong to another process yet.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.get() < 0) {
    // kill and waitpid may overwrite errno.
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(Error::io(error));
  }
  auto kill_switch = std::make_shared<KillSwitch>(std::move(pidfd));
  return std::unique_ptr<PluginProcess>(new PluginProcess(pid, std::move(ours), std::move(kill_switch)));
}

PluginProcess::~PluginProcess() {
  // stop() needs the open descriptor, so it comes before disarm(); others may still hold the
  // switch after this object is gone, and it then does nothing.
  switch_->stop();
  switch_->disarm();
  if (!reaped_) {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

Error PluginProcess::ended() {
  // Reaping a killed process is left to the destructor.
  if (switch_->killed()) return Error::message(kCancelledText);
  int status = 0;
  if (!reaped_) {
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    switch_->disarm();
  }
  return Error::message(fmt::format("the plug-in host ended unexpectedly ({})", describe_status(status)));
}

std::expected<protocol::Frame, Error> PluginProcess::answer(const HostCallbacks& callbacks) {
  const protocol::Channel channel(socket_.get());
  for (;;) {
    auto frame = channel.read();
    if (!frame) return std::unexpected(ended());
    if (frame->kind == Kind::Log) {
      BodyReader in(frame->body);
      // A log frame without a level byte counts as info.
      const int32_t level = in.u8().value_or(protocol::kInfo);
      if (callbacks.log) callbacks.log(level, in.rest());
      continue;
    }
    if (frame->kind != Kind::HostCall) return frame;
    BodyReader in(frame->body);
    auto name = in.bytes();
    const std::string_view argument = in.rest();
    // A refused or failed host function does not end the call: its error text goes back with an ok
    // byte of 0 and the plug-in decides what follows.
    std::expected<std::string, std::string> result =
        !name ? std::unexpected(std::string("malformed host call"))
        : callbacks.host_function ? callbacks.host_function(*name, argument)
                                  : std::unexpected(fmt::format("{} is not offered", *name));
    BodyWriter reply;
    reply.u8(result ? 1 : 0).rest(result ? *result : result.error());
    if (!channel.write(Kind::HostReturn, reply.body())) return std::unexpected(ended());
  }
}

std::expected<void, Error> PluginProcess::load(const protocol::LoadRequest& request, const HostCallbacks& callbacks) {
  switch_->set_busy(true);
  const protocol::Channel channel(socket_.get());
  auto sent = channel.write(Kind::Load, protocol::encode(request));
  auto frame = sent ? answer(callbacks) : std::unexpected(ended());
  switch_->set_busy(false);
  if (!frame) return std::unexpected(frame.error());
  if (frame->kind == Kind::Loaded) return {};
  if (frame->kind == Kind::LoadFailed) return std::unexpected(Error::message(frame->body));
  return std::unexpected(Error::message("the plug-in host answered out of turn"));
}

std::expected<std::string, Error> PluginProcess::call(std::string_view name, std::string_view input,
                                                      const HostCallbacks& callbacks) {
  switch_->set_busy(true);
  const protocol::Channel channel(socket_.get());
  auto sent = channel.write(Kind::Call, BodyWriter().bytes(name).rest(input).body());
  auto frame = sent ? answer(callbacks) : std::unexpected(ended());
  // From here until the next set_busy(true), cancel() refuses to kill.
  switch_->set_busy(false, /*answered=*/true);
  if (!frame) return std::unexpected(frame.error());
  if (frame->kind != Kind::CallDone) return std::unexpected(Error::message("the plug-in host answered out of turn"));
  BodyReader in(frame->body);
  // An empty body has no ok byte and counts as a failure.
  const bool ok = in.u8().value_or(0) == 1;
  const std::string_view rest = in.rest();
  if (!ok) return std::unexpected(Error::message(std::string(rest)));
  return std::string(rest);
}

}  // namespace tessary::plugins
