#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/plugins/host_protocol.h"
#include "features/plugins/kernel_arena.h"
#include "features/plugins/plugin_http.h"
#include "features/plugins/wasi_preview1.h"
#include "features/plugins/wasm_module_info.h"
#include "support/error.h"

namespace tessary::plugins {

// What the plug-in host asks of the application while a call runs.
class HostLink {
 public:
  virtual ~HostLink() = default;
  // A user host function: the bytes of its argument in, of its result out
  // (empty for 0), or the text of its failure.
  virtual std::expected<std::string, std::string> call_host_function(std::string_view name,
                                                                     std::string_view argument) = 0;
  virtual void log(int32_t level, std::string_view text) = 0;
};

// One plug-in instance in JavaScriptCore's WebAssembly, linked against the
// framework's host interface ("extism:host/env"), the user host functions
// ("extism:host/user") and the system interface. Single-threaded: the host
// process runs one plug-in on its main thread.
class JscPlugin {
 public:
  // Checks the module's imports against what the host offers (names and
  // types), compiles and instantiates it, and runs its initialiser.
  static std::expected<std::unique_ptr<JscPlugin>, Error> load(protocol::LoadRequest request, HostLink& link);
  ~JscPlugin();
  JscPlugin(const JscPlugin&) = delete;
  JscPlugin& operator=(const JscPlugin&) = delete;

  // Calls an export with `input` as the call's input, the framework's way:
  // the output bytes, or the error text it would give.
  std::expected<std::string, std::string> call(std::string_view name, std::string_view input);

  struct Binding;
  // Runs one import for the engine; a failure becomes an exception in the plug-in.
  std::expected<uint64_t, std::string> run_import(const Binding& binding, const uint64_t* args);

 private:
  struct Engine;
  JscPlugin(protocol::LoadRequest request, HostLink& link);

  std::expected<void, Error> link_and_instantiate(const ModuleInfo& info);
  std::expected<void, std::string> run_initialiser();
  std::expected<uint64_t, std::string> dispatch(const Binding& binding, const uint64_t* args);
  std::expected<uint64_t, std::string> builtin(std::string_view name, const uint64_t* args);
  std::expected<std::string, std::string> read_argument(uint64_t handle, std::string_view what);
  wasi::Context::Memory guest_memory();

  protocol::Manifest manifest_;
  std::vector<wasi::Preopen> folders_;
  std::string module_bytes_;
  HostLink& link_;
  KernelArena arena_;
  std::optional<wasi::Context> wasi_;
  std::map<std::string, std::string> vars_;
  HttpState http_;
  ModuleInfo info_;
  std::unique_ptr<Engine> engine_;
  std::vector<std::unique_ptr<Binding>> bindings_;

  // The call in progress: why it failed inside a host function, or how the plug-in exited.
  std::optional<std::string> host_failure_;
  std::optional<uint32_t> exit_code_;
};

}  // namespace tessary::plugins
