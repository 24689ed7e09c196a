// Plug-in runs in our own executable's plug-in host mode: a CPU-heavy loop
// beside the same C code run natively, the start-up of a run with a 1 MiB
// module beside starting a bare process, and a kill beside killing a bare one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "bench/registry.h"
#include "cpu_loop.h"
#include "features/plugins/host_launcher.h"
#include "features/plugins/host_process.h"
#include "support/read_file.h"

namespace tessary {
namespace {

using bench::Clock;
using bench::seconds_since;
using namespace std::chrono_literals;

// Times plug-in runs through a host process, with a native or bare-process reference in the same
// round, and registers three benchmarks during static initialization, before main calls run_all. A
// benchmark reads its fixture's bytes, has a host load them and calls start; the medians then go
// to bench::judge. A return of 1 means that the figures could not be taken, while a missed target
// is recorded by judge and leaves the return at 0.
const std::filesystem::path kExecutable(TESSARY_EXECUTABLE);

// An unreadable fixture becomes an empty string, so the caller gets no error here and has to
// notice at the load.
std::string module(const char* name) {
  auto bytes = read_whole_file(std::filesystem::path(TESSARY_PLUGIN_FIXTURES) / (std::string(name) + ".wasm"));
  return bytes ? *bytes : std::string();
}

// The bytes are moved into the request, but a caller passing a const string still pays for one
// copy, which in startup falls inside the timed span.
plugins::protocol::LoadRequest load_request(std::string bytes) {
  plugins::protocol::LoadRequest request;
  request.manifest.host_functions = {"open_url", "print_msg"};
  request.module = std::move(bytes);
  return request;
}

const plugins::HostCallbacks kQuiet{
    [](std::string_view, std::string_view) -> std::expected<std::string, std::string> { return std::string(); },
    [](int32_t, std::string_view) {}};

// Null stands for a failed spawn as well as a failed load; the caller cannot tell them apart.
std::unique_ptr<plugins::PluginProcess> loaded(const std::string& bytes) {
  auto process = plugins::PluginProcess::spawn(kExecutable);
  if (!process) return nullptr;
  if (!(*process)->load(load_request(bytes), kQuiet)) return nullptr;
  return std::move(*process);
}

// Seconds to start a bare program and see it end: what any process start costs here.
double bare_process(const char* program, const std::vector<const char*>& args, bool kill_it) {
  // Built before the clock starts and before fork, so the allocation is not timed and the child
  // has nothing to do but execv. The pointers borrow from program and args, and execv needs the
  // closing null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
  argv.push_back(nullptr);
  auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(program, argv.data());
    ::_exit(127);
  }
  // The pause lets the program get going, and restarting the clock after it leaves just the time
  // from the signal until waitpid has reaped the process.
  if (kill_it) {
    std::this_thread::sleep_for(100ms);
    start = Clock::now();
    ::kill(pid, SIGKILL);
  }
  ::waitpid(pid, nullptr, 0);
  return seconds_since(start);
}

// Our figure and its reference in milliseconds, then the verdict on ours.
bool judge_ms(const char* what, double ours, const char* reference_name, double reference, double target) {
  // Times come in as seconds, so a target of 0.150 is shown as 150 ms. The reference is printed
  // for comparison and has no part in the verdict.
  std::printf("  %-52s %9.3fms\n", reference_name, reference * 1e3);
  return bench::judge(what, ours * 1e3, bench::Goal::AtMost, target * 1e3, "ms");
}

int cpu_heavy() {
  // One host serves the three rounds, and its spawn and load stay outside the timed calls.
  auto process = loaded(module("cpu_heavy"));
  if (!process) {
    std::printf("  the plug-in host did not load cpu_heavy\n");
    return 1;
  }
  std::vector<double> ours_runs;
  std::vector<double> native_runs;
  std::string output;
  char expected[17];
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    auto called = process->call("start", "", kQuiet);
    ours_runs.push_back(seconds_since(start));
    if (!called) {
      std::printf("  the call failed: %s\n", called.error().text().c_str());
      return 1;
    }
    output = *called;
    start = Clock::now();
    // Seed and rounds must equal those in cpu_heavy.c, or the results differ. The volatile store
    // makes the compiler produce the value here.
    volatile uint64_t value = cpu_loop(0x2545F4914F6CDD1Dull, CPU_LOOP_ROUNDS);
    native_runs.push_back(seconds_since(start));
    // Padded to 16 lower-case digits like the fixture's text: 15 gives 000000000000000f. The 17th
    // byte of the buffer holds the terminator.
    std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(value));
  }
  const double ours = bench::median(ours_runs);
  const double native = bench::median(native_runs);
  std::printf("  %u rounds of a dependent 64-bit chain, median of 3\n", CPU_LOOP_ROUNDS);
  std::printf("  %-52s %9.3fs\n", "in the plug-in host (JavaScriptCore WebAssembly)", ours);
  std::printf("  %-52s %9.3fs\n", "the same C compiled natively", native);
  // A ratio between different computations would mean nothing, so a mismatch ends the benchmark
  // before the verdict.
  if (output != expected) {
    std::printf("  the results differ: %s and %s\n", output.c_str(), expected);
    return 1;
  }
  bench::judge("plug-in time / native time", ours / native, bench::Goal::AtMost, 1.5);
  return 0;
}

// A run takes the host the launcher keeps waiting once plug-ins are listed;
// a run with no host waiting pays for starting our executable as well.
int startup() {
  const std::string bytes = module("startup_mib");
  std::vector<double> warm;
  std::vector<double> cold;
  std::vector<double> bare;
  plugins::HostLauncher launcher(kExecutable);
  launcher.prepare();
  for (int round = 0; round < 7; ++round) {
    std::this_thread::sleep_for(1s);  // the list is on show for a moment before a run
    auto start = Clock::now();
    auto process = launcher.launch();
    // Launch, load and call depend on one another in this order, and all three are timed. The host
    // lives until the round ends, so its teardown is not in the figure.
    if (!process || !(*process)->load(load_request(bytes), kQuiet) || !(*process)->call("start", "", kQuiet)) {
      std::printf("  the run did not start\n");
      return 1;
    }
    warm.push_back(seconds_since(start));
    start = Clock::now();
    auto fresh = plugins::PluginProcess::spawn(kExecutable);
    if (!fresh || !(*fresh)->load(load_request(bytes), kQuiet) || !(*fresh)->call("start", "", kQuiet)) return 1;
    cold.push_back(seconds_since(start));
    bare.push_back(bare_process("/bin/true", {}, false));
  }
  std::printf("  a module of %.2f MiB, median of 7\n", bytes.size() / 1048576.0);
  std::printf("  %-52s %9.3fms\n", "the same with no host waiting (spawn included)", bench::median(cold) * 1e3);
  judge_ms("host waiting: compile and the answer of start", bench::median(warm), "start and end of /bin/true",
           bench::median(bare), 0.150);
  return 0;
}

int kill_to_exit() {
  const std::string bytes = module("endless");
  std::vector<double> kills;
  std::vector<double> bare;
  for (int round = 0; round < 5; ++round) {
    auto process = loaded(bytes);
    if (!process) {
      std::printf("  the plug-in host did not load endless\n");
      return 1;
    }
    // The call blocks while the plug-in loops, so it needs its own thread. It borrows process,
    // which is declared earlier and therefore outlives the future, whose destructor waits for the
    // call.
    auto call = std::async(std::launch::async, [&] { return process->call("start", "", kQuiet); });
    std::this_thread::sleep_for(100ms);
    const auto start = Clock::now();
    process->kill_switch()->cancel();
    // Waits for the call to end; a value would mean that start returned normally instead of being
    // killed.
    if (call.get().has_value()) return 1;
    kills.push_back(seconds_since(start));
    // Sleeping 100 seconds far outlasts the 100 ms pause, so it is the signal that ends the
    // program.
    bare.push_back(bare_process("/bin/sleep", {"100"}, true));
  }
  std::printf("  a plug-in in an endless loop, median of 5\n");
  judge_ms("kill_plugin until the call has ended", bench::median(kills), "SIGKILL of sleep until waitpid returns",
           bench::median(bare), 0.100);
  return 0;
}

// Within this file the objects are constructed in this order, which is also the order in which
// they run.
const bench::Register cpu("plugins: a CPU-heavy plug-in beside the same C natively", cpu_heavy);
const bench::Register start("plugins: start-up of a run with a 1 MiB module", startup);
const bench::Register kill("plugins: from kill to the end of the plug-in's process", kill_to_exit);

}  // namespace
}  // namespace tessary
