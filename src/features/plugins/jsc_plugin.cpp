/*
 * Runs a WebAssembly plug-in inside JavaScriptCore through its C API. load() reads the module's
 * imports and exports, caps its memories, puts a Binding and a JavaScript function behind each
 * import, instantiates the module and runs its initialiser. call() then resets the arena, places
 * the input there, runs the export and reads the output or error back. Imports arrive through
 * invoke_import(), run_import() and dispatch(); they leave their outcome in host_failure_ or
 * exit_code_, because the JavaScript exception alone does not tell call() why the guest stopped.
 */
#include "features/plugins/jsc_plugin.h"

#include <JavaScriptCore/JavaScript.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "support/card_path.h"

namespace tessary::plugins {

namespace {

// These are the namespaces a module may import from; an import from anywhere else is refused when
// linking.
constexpr std::string_view kEnv = "extism:host/env";
constexpr std::string_view kUser = "extism:host/user";
constexpr std::string_view kWasi = "wasi_snapshot_preview1";

// Says which implementation stands behind an import; dispatch() switches on it.
enum class Group { Kernel, Builtin, User, Wasi };

// An import's shape: parameter kinds ('i' i32, 'I' i64) and its result kind ('\0' for none).
struct Signature {
  // One letter for each parameter: "Ii" is an i64 followed by an i32.
  std::string_view params;
  char result;
};

// Turns the short form into the type that a module's declaration is compared with: {"Ii", 0}
// becomes (i64, i32) with no result.
FunctionType type_of(Signature signature) {
  FunctionType type;
  for (char each : signature.params) type.params.push_back(each == 'I' ? ValueType::I64 : ValueType::I32);
  if (signature.result) type.results.push_back(signature.result == 'I' ? ValueType::I64 : ValueType::I32);
  return type;
}

using KernelCall = uint64_t (*)(KernelArena&, const uint64_t*);

// The call receives its arguments widened to 64 bits and reads as many as the signature names,
// without being told a count.
struct KernelFunction {
  std::string_view name;
  Signature signature;
  KernelCall call;
};

// KernelCall needs a return value, so functions without a result give 0 through the comma
// operator; invoke_import() ignores it because their result kind is 0. Signature and lambda must
// agree, since the lambda indexes the array by the signature's positions.
constexpr KernelFunction kKernel[] = {
    {"alloc", {"I", 'I'}, [](KernelArena& k, const uint64_t* a) { return k.alloc(a[0]); }},
    {"free", {"I", 0}, [](KernelArena& k, const uint64_t* a) -> uint64_t { return k.free(a[0]), 0; }},
    {"length", {"I", 'I'}, [](KernelArena& k, const uint64_t* a) { return k.length(a[0]); }},
    {"length_unsafe", {"I", 'I'}, [](KernelArena& k, const uint64_t* a) { return k.length_unsafe(a[0]); }},
    {"load_u8", {"I", 'i'}, [](KernelArena& k, const uint64_t* a) -> uint64_t { return k.load_u8(a[0]); }},
    {"load_u64", {"I", 'I'}, [](KernelArena& k, const uint64_t* a) { return k.load_u64(a[0]); }},
    {"store_u8", {"Ii", 0},
     [](KernelArena& k, const uint64_t* a) -> uint64_t { return k.store_u8(a[0], static_cast<uint32_t>(a[1])), 0; }},
    {"store_u64", {"II", 0}, [](KernelArena& k, const uint64_t* a) -> uint64_t { return k.store_u64(a[0], a[1]), 0; }},
    {"input_length", {"", 'I'}, [](KernelArena& k, const uint64_t*) { return k.input_length(); }},
    {"input_load_u8", {"I", 'i'}, [](KernelArena& k, const uint64_t* a) -> uint64_t { return k.input_load_u8(a[0]); }},
    {"input_load_u64", {"I", 'I'}, [](KernelArena& k, const uint64_t* a) { return k.input_load_u64(a[0]); }},
    {"input_offset", {"", 'I'}, [](KernelArena& k, const uint64_t*) { return k.input_offset(); }},
    {"output_set", {"II", 0}, [](KernelArena& k, const uint64_t* a) -> uint64_t { return k.output_set(a[0], a[1]), 0; }},
    {"error_set", {"I", 0}, [](KernelArena& k, const uint64_t* a) -> uint64_t { return k.error_set(a[0]), 0; }},
    {"error_get", {"", 'I'}, [](KernelArena& k, const uint64_t*) { return k.error_get(); }},
    {"output_offset", {"", 'I'}, [](KernelArena& k, const uint64_t*) { return k.output_offset(); }},
    {"output_length", {"", 'I'}, [](KernelArena& k, const uint64_t*) { return k.output_length(); }},
    {"input_set", {"II", 0}, [](KernelArena& k, const uint64_t* a) -> uint64_t { return k.input_set(a[0], a[1]), 0; }},
    {"reset", {"", 0}, [](KernelArena& k, const uint64_t*) -> uint64_t { return k.reset(), 0; }},
    {"memory_bytes", {"", 'I'}, [](KernelArena& k, const uint64_t*) { return k.memory_bytes(); }},
};

// There is no function pointer here, because builtin() picks the code by name.
struct BuiltinFunction {
  std::string_view name;
  Signature signature;
};

// A name added here also needs a branch in builtin(), which otherwise ends the call with "is not
// offered".
constexpr BuiltinFunction kBuiltins[] = {
    {"config_get", {"I", 'I'}},   {"var_get", {"I", 'I'}},     {"var_set", {"II", 0}},
    {"http_request", {"II", 'I'}}, {"http_status_code", {"", 'i'}}, {"http_headers", {"", 'I'}},
    {"log_trace", {"I", 0}},      {"log_debug", {"I", 0}},     {"log_info", {"I", 0}},
    {"log_warn", {"I", 0}},       {"log_error", {"I", 0}},     {"get_log_level", {"", 'i'}},
};

// Both values are arena handles: the argument's block goes in and the result's block comes out,
// with 0 for an empty result.
constexpr Signature kUserSignature{"I", 'I'};

// Gives nothing for other names, which lets builtin() use the lookup as its last test.
std::optional<int32_t> log_level_of(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, int32_t>, 5> kLevels = {{
      {"log_trace", protocol::kTrace},
      {"log_debug", protocol::kDebug},
      {"log_info", protocol::kInfo},
      {"log_warn", protocol::kWarn},
      {"log_error", protocol::kError},
  }};
  for (auto [name_of, level] : kLevels) {
    if (name_of == name) return level;
  }
  return std::nullopt;
}

std::string utf8_of(JSStringRef text) {
  std::string out(JSStringGetMaximumUTF8CStringSize(text), '\0');
  // The returned count includes the terminating zero: "abc" gives 4, and the next line brings it
  // down to 3.
  out.resize(JSStringGetUTF8CString(text, out.data(), out.size()));
  if (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// Owns one engine string and releases it at the end of the scope. Copying is disabled because two
// owners would release the same reference twice.
class JsString {
 public:
  explicit JsString(const char* text) : ref_(JSStringCreateWithUTF8CString(text)) {}
  explicit JsString(const std::string& text) : ref_(JSStringCreateWithUTF8CString(text.c_str())) {}
  ~JsString() { JSStringRelease(ref_); }
  JsString(const JsString&) = delete;
  JsString& operator=(const JsString&) = delete;
  JSStringRef get() const { return ref_; }

 private:
  JSStringRef ref_;
};

// The conversion can itself fail, for instance when the thrown object's toString throws; the fixed
// text covers that.
std::string describe_exception(JSContextRef ctx, JSValueRef exception) {
  JSStringRef text = JSValueToStringCopy(ctx, exception, nullptr);
  if (!text) return "unknown exception";
  std::string out = utf8_of(text);
  JSStringRelease(text);
  return out;
}

// A missing property comes back as undefined rather than null, and an exception raised while
// reading it is dropped.
JSValueRef property(JSContextRef ctx, JSObjectRef object, const char* name) {
  JsString key(name);
  return JSObjectGetProperty(ctx, object, key.get(), nullptr);
}

}  // namespace

// Ties one import to its implementation. The JavaScript function keeps a bare pointer to it, so it
// must stay at the same address while the engine lives; bindings_ therefore holds pointers and can
// grow freely. The kernel pointer is set for Group::Kernel and the wasi pointer for Group::Wasi.
struct JscPlugin::Binding {
  JscPlugin* plugin;
  Group group;
  std::string name;
  Signature signature;
  KernelCall kernel = nullptr;
  const wasi::Function* wasi = nullptr;
};

// Owns the context and the objects used across calls. The collector does not look into this heap
// object, so each JavaScript object stored here is protected when it is stored and unprotected
// when it is replaced or the engine goes.
struct JscPlugin::Engine {
  JSGlobalContextRef ctx = nullptr;
  JSClassRef function_class = nullptr;
  JSObjectRef exports = nullptr;
  JSObjectRef memory = nullptr;
  // A byte view of the memory's current buffer: the engine gives the bytes of
  // a view, not of a WebAssembly memory's buffer; growing replaces the buffer.
  JSObjectRef buffer = nullptr;
  JSObjectRef view = nullptr;

  ~Engine() {
    if (ctx) {
      // Unprotecting needs a live context, so it comes before the release.
      for (JSObjectRef held : {exports, memory, buffer, view}) {
        if (held) JSValueUnprotect(ctx, held);
      }
      JSGlobalContextRelease(ctx);
    }
    if (function_class) JSClassRelease(function_class);
  }

  // Null before instantiation, and also when the export is missing or is not callable, such as a
  // memory.
  JSObjectRef function(const char* name) const {
    if (!exports) return nullptr;
    JSValueRef value = property(ctx, exports, name);
    if (!JSValueIsObject(ctx, value)) return nullptr;
    auto object = JSValueToObject(ctx, value, nullptr);
    return object && JSObjectIsFunction(ctx, object) ? object : nullptr;
  }
};

namespace {

// Every import of the plug-in is an object of one callable class; its private data says which.
JSValueRef invoke_import(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t count, const JSValueRef values[],
                         JSValueRef* exception);

}  // namespace

// arena_ takes its limit from manifest_, so the class must declare manifest_ first; the order in
// this list has no effect.
JscPlugin::JscPlugin(protocol::LoadRequest request, HostLink& link)
    : manifest_(std::move(request.manifest)),
      folders_(std::move(request.folders)),
      module_bytes_(std::move(request.module)),
      link_(link),
      arena_(manifest_.max_kernel_pages),
      engine_(std::make_unique<Engine>()) {}

JscPlugin::~JscPlugin() {
  engine_.reset();  // before the bindings its functions point at
}

// The order is fixed: the memory limit must be in the bytes before they are compiled, and the
// initialiser needs the finished instance. On any failure the half-built plug-in is destroyed on
// return.
std::expected<std::unique_ptr<JscPlugin>, Error> JscPlugin::load(protocol::LoadRequest request, HostLink& link) {
  std::unique_ptr<JscPlugin> plugin(new JscPlugin(std::move(request), link));
  auto info = TRY(read_module_info(plugin->module_bytes_));
  // The engine lets a memory grow up to the maximum the module declares.
  auto capped = TRY(limit_memories(plugin->module_bytes_, plugin->manifest_.max_memory_pages));
  plugin->module_bytes_ = std::move(capped);
  // Kept for the plug-in's lifetime, as call() and run_initialiser() look exports up in it.
  plugin->info_ = std::move(info);
  TRY(plugin->link_and_instantiate(plugin->info_));
  // The engine's array buffer borrows these bytes, so they must stay until the module has been
  // built. clear() alone would keep the capacity.
  plugin->module_bytes_.clear();
  plugin->module_bytes_.shrink_to_fit();
  if (auto initialised = plugin->run_initialiser(); !initialised) {
    return std::unexpected(Error::message(initialised.error()));
  }
  return plugin;
}

// Works in two passes. Each import is first checked and bound, so a module that cannot link fails
// before a context is created; then the import object and the instance are built from bindings_.
std::expected<void, Error> JscPlugin::link_and_instantiate(const ModuleInfo& info) {
  bool wants_wasi = false;
  auto incompatible = [](const ModuleImport& entry) {
    return Error::message(fmt::format("incompatible import type for `{}::{}`", entry.module, entry.name));
  };
  auto unknown = [](const ModuleImport& entry) {
    return Error::message(fmt::format("unknown import: `{}::{}` has not been defined", entry.module, entry.name));
  };
  for (const auto& entry : info.imports) {
    // Group::Kernel is only a starting value; each branch that does not return sets the group and
    // signature.
    auto binding = std::make_unique<Binding>(Binding{this, Group::Kernel, entry.name, {}});
    if (entry.module == kEnv) {
      if (entry.kind != ExternKind::Function) {
        return std::unexpected(Error::message("linked modules cannot access non-function exports of extism kernel"));
      }
      const KernelFunction* kernel = nullptr;
      // Keeps the first match: once a row is found, later rows leave the pointer alone.
      for (const auto& each : kKernel) kernel = (!kernel && each.name == entry.name) ? &each : kernel;
      const BuiltinFunction* builtin = nullptr;
      for (const auto& each : kBuiltins) builtin = (!builtin && each.name == entry.name) ? &each : builtin;
      if (!kernel && !builtin) {
        return std::unexpected(Error::message(
            fmt::format("Invalid function import from extism:host/env: {} {}", entry.name, describe(entry.type))));
      }
      binding->group = kernel ? Group::Kernel : Group::Builtin;
      binding->signature = kernel ? kernel->signature : builtin->signature;
      binding->kernel = kernel ? kernel->call : nullptr;
    } else if (entry.module == kUser) {
      const bool offered = std::find(manifest_.host_functions.begin(), manifest_.host_functions.end(), entry.name) !=
                           manifest_.host_functions.end();
      // A function the manifest does not list is reported just like one that does not exist.
      if (!offered || entry.kind != ExternKind::Function) return std::unexpected(unknown(entry));
      binding->group = Group::User;
      binding->signature = kUserSignature;
    } else if (entry.module == kWasi) {
      const wasi::Function* function = wasi::find_function(entry.name);
      if (!function || entry.kind != ExternKind::Function) return std::unexpected(unknown(entry));
      binding->group = Group::Wasi;
      // A WASI function gives back an i32 error number or nothing.
      binding->signature = {function->params, function->returns_errno ? 'i' : '\0'};
      binding->wasi = function;
      wants_wasi = true;
    } else {
      return std::unexpected(unknown(entry));
    }
    // The types must match exactly, because invoke_import() converts by our signature and not by
    // the module's. An alloc declared as (i32) -> (i64) is refused here.
    if (!(type_of(binding->signature) == entry.type)) return std::unexpected(incompatible(entry));
    bindings_.push_back(std::move(binding));
  }

  // A module without WASI imports gets no context, so wasi_ may be used only from a WASI binding.
  if (wants_wasi) {
    auto context = TRY(wasi::Context::create(folders_, [this](int fd, std::string_view bytes) {
      std::string_view text = bytes;
      // Drops one line end, so "done\n" is logged as "done"; further line ends stay.
      if (text.ends_with('\n')) text.remove_suffix(1);
      // Descriptor 1 is standard output and is logged as info; text from another descriptor is
      // logged as a warning.
      link_.log(fd == 1 ? protocol::kInfo : protocol::kWarn, text);
    }));
    wasi_ = std::move(context);
  }

  Engine& e = *engine_;
  e.ctx = JSGlobalContextCreate(nullptr);
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "HostFunction";
  definition.callAsFunction = invoke_import;
  e.function_class = JSClassCreate(&definition);

  // Builds the nested object that WebAssembly.Instance expects: namespace, then function name,
  // then function.
  JSObjectRef imports = JSObjectMake(e.ctx, nullptr, nullptr);
  // The collector does not scan this map; the objects in it survive because they are properties of
  // imports, which is held on the stack.
  std::map<std::string, JSObjectRef> namespaces;
  for (const auto& binding : bindings_) {
    const std::string module_name = binding->group == Group::User  ? std::string(kUser)
                                    : binding->group == Group::Wasi ? std::string(kWasi)
                                                                    : std::string(kEnv);
    JSObjectRef& space = namespaces[module_name];
    // The map gives null for a new namespace, so its object is created and attached once, at the
    // first import that needs it.
    if (!space) {
      space = JSObjectMake(e.ctx, nullptr, nullptr);
      JsString key(module_name);
      JSObjectSetProperty(e.ctx, imports, key.get(), space, kJSPropertyAttributeNone, nullptr);
    }
    JSObjectRef function = JSObjectMake(e.ctx, e.function_class, binding.get());
    JsString key(binding->name);
    JSObjectSetProperty(e.ctx, space, key.get(), function, kJSPropertyAttributeNone, nullptr);
  }

  JSValueRef exception = nullptr;
  // Without a deallocator the engine only borrows the bytes; module_bytes_ must not change or move
  // until the module is compiled.
  JSObjectRef bytes = JSObjectMakeArrayBufferWithBytesNoCopy(e.ctx, module_bytes_.data(), module_bytes_.size(),
                                                             nullptr, nullptr, &exception);
  auto wasm = JSValueToObject(e.ctx, property(e.ctx, JSContextGetGlobalObject(e.ctx), "WebAssembly"), nullptr);
  // Converting undefined to an object gives null, so a context without WebAssembly ends here.
  if (!bytes || !wasm) return std::unexpected(Error::message("WebAssembly is not available"));
  auto module_class = JSValueToObject(e.ctx, property(e.ctx, wasm, "Module"), nullptr);
  auto instance_class = JSValueToObject(e.ctx, property(e.ctx, wasm, "Instance"), nullptr);
  JSValueRef module_args[] = {bytes};
  // The constructor compiles synchronously and throws for an invalid module; the thrown text
  // becomes the load error.
  JSObjectRef module = JSObjectCallAsConstructor(e.ctx, module_class, 1, module_args, &exception);
  if (exception) return std::unexpected(Error::message(describe_exception(e.ctx, exception)));
  JSValueRef instance_args[] = {module, imports};
  // This also runs the module's start function, if it has one, so imports can be called before
  // this line returns. The memory is not stored yet, so a WASI call made from there, other than an
  // exit, is refused.
  JSObjectRef instance = JSObjectCallAsConstructor(e.ctx, instance_class, 2, instance_args, &exception);
  if (exception) return std::unexpected(Error::message(describe_exception(e.ctx, exception)));
  e.exports = JSValueToObject(e.ctx, property(e.ctx, instance, "exports"), nullptr);
  JSValueProtect(e.ctx, e.exports);
  // The kind is checked first, as a module may export a function under this name.
  if (const ModuleExport* memory = info.find_export("memory"); memory && memory->kind == ExternKind::Memory) {
    e.memory = JSValueToObject(e.ctx, property(e.ctx, e.exports, "memory"), nullptr);
    if (e.memory) JSValueProtect(e.ctx, e.memory);
  }
  return {};
}

// As the framework picks it: hs_init (after _initialize) for Haskell, else
// __wasm_call_ctors, else _initialize; each only when it takes and gives nothing.
std::expected<void, std::string> JscPlugin::run_initialiser() {
  auto nullary = [this](const char* name) {
    const ModuleExport* found = info_.find_export(name);
    // An export without a function type, or with parameters or results, does not qualify.
    return found && found->type && found->type->params.empty() && found->type->results.empty();
  };
  std::vector<const char*> order;
  if (info_.find_export("hs_init")) {
    if (nullary("_initialize")) order.push_back("_initialize");
    // hs_init is queued whatever its type, as it is the one initialiser called with arguments.
    order.push_back("hs_init");
  } else if (info_.find_export("__wasm_call_ctors")) {
    // With another type nothing runs at all: _initialize is not tried in its place.
    if (nullary("__wasm_call_ctors")) order.push_back("__wasm_call_ctors");
  } else if (nullary("_initialize")) {
    order.push_back("_initialize");
  }
  Engine& e = *engine_;
  for (const char* name : order) {
    JSObjectRef function = e.function(name);
    if (!function) continue;
    JSValueRef zero = JSValueMakeNumber(e.ctx, 0);
    // For hs_init the two zeros are null pointers for argc and argv; the others are called with a
    // count of 0.
    JSValueRef args[] = {zero, zero};
    const size_t count = std::string_view(name) == "hs_init" ? 2 : 0;
    JSValueRef exception = nullptr;
    // Cleared before each function, so that the checks below judge this one alone.
    host_failure_.reset();
    exit_code_.reset();
    JSObjectCallAsFunction(e.ctx, function, nullptr, count, args, &exception);
    // Leaving through proc_exit also raises an exception, so the exit code is looked at first;
    // with code 0 the initialiser counts as successful.
    if (exit_code_ && *exit_code_ != 0) return std::unexpected(fmt::format("Exited with i32 exit status {}", *exit_code_));
    if (exception && !exit_code_) return std::unexpected(host_failure_.value_or(describe_exception(e.ctx, exception)));
  }
  return {};
}

// Gives the guest's memory as it is at this moment. Take it anew for each import call, since a
// span from before a growth would point at the old buffer.
wasi::Context::Memory JscPlugin::guest_memory() {
  Engine& e = *engine_;
  if (!e.memory) return {};
  JSObjectRef buffer = JSValueToObject(e.ctx, property(e.ctx, e.memory, "buffer"), nullptr);
  if (!buffer) return {};
  // Comparing by identity means that the view is rebuilt only when the buffer object has changed.
  if (!e.buffer || !JSValueIsStrictEqual(e.ctx, buffer, e.buffer)) {
    JSObjectRef view = JSObjectMakeTypedArrayWithArrayBuffer(e.ctx, kJSTypedArrayTypeUint8Array, buffer, nullptr);
    if (!view) return {};
    for (JSObjectRef old : {e.buffer, e.view}) {
      if (old) JSValueUnprotect(e.ctx, old);
    }
    e.buffer = buffer;
    e.view = view;
    JSValueProtect(e.ctx, e.buffer);
    JSValueProtect(e.ctx, e.view);
  }
  auto* data = static_cast<uint8_t*>(JSObjectGetTypedArrayBytesPtr(e.ctx, e.view, nullptr));
  const size_t size = JSObjectGetTypedArrayByteLength(e.ctx, e.view, nullptr);
  // Without a data pointer the result is an empty span, whatever length was reported.
  return data ? wasi::Context::Memory(data, size) : wasi::Context::Memory();
}

// Takes the bytes out of the arena and frees the block, so a handle works once. An invalid handle
// is an error that names the argument, and nothing is freed.
std::expected<std::string, std::string> JscPlugin::read_argument(uint64_t handle, std::string_view what) {
  auto bytes = arena_.block(handle);
  if (!bytes) return std::unexpected(fmt::format("invalid handle offset for {}: {}", what, handle));
  arena_.free(handle);  // the built-ins own every handle passed to them
  return std::move(*bytes);
}

// The result is a handle, a plain number, or 0 for nothing. An error does not reach the plug-in as
// a value: invoke_import() throws it, which stops the running guest code.
std::expected<uint64_t, std::string> JscPlugin::builtin(std::string_view name, const uint64_t* args) {
  auto to_block = [this](const std::string& bytes) -> std::expected<uint64_t, std::string> {
    auto handle = arena_.alloc_bytes(bytes);
    // A full arena is an error here, because a handle of 0 would tell the plug-in that there is no
    // value.
    if (!handle) return std::unexpected(std::string("plug-in out of memory"));
    return *handle;
  };
  if (name == "config_get" || name == "var_get") {
    const bool config = name == "config_get";
    auto key = TRY(read_argument(args[0], config ? "config key" : "var key"));
    if (config) {
      auto found = manifest_.config.find(key);
      // A missing key and an empty value look the same to the plug-in: both give 0.
      return found == manifest_.config.end() || found->second.empty() ? 0 : to_block(found->second);
    }
    auto found = vars_.find(key);
    return found == vars_.end() || found->second.empty() ? 0 : to_block(found->second);
  }
  if (name == "var_set") {
    if (manifest_.max_var_bytes == 0) return std::unexpected(std::string("Vars are disabled by this host"));
    // Read without freeing, unlike read_argument(), so both blocks are still in place while the
    // checks below can fail.
    auto key_bytes = arena_.block(args[0]);
    if (!key_bytes) return std::unexpected(fmt::format("invalid handle offset for var key: {}", args[0]));
    // A value handle of 0 deletes the variable; deleting an unknown key does nothing.
    if (args[1] == 0) {
      arena_.free(args[0]);
      vars_.erase(*key_bytes);
      return 0;
    }
    auto value = arena_.block(args[1]);
    if (!value) return std::unexpected(fmt::format("invalid handle offset for var value: {}", args[1]));
    // A variable counts as key plus value plus 48 bytes, so a key of 2 and a value of 10 count as
    // 60.
    uint64_t total = key_bytes->size() + value->size() + 48;
    // The value being replaced is still stored and counted too, so replacing a variable needs room
    // for the old and the new one.
    for (const auto& [key, stored] : vars_) total += key.size() + stored.size() + 48;
    if (total > manifest_.max_var_bytes) return std::unexpected(std::string("Variable store is full"));
    arena_.free(args[1]);
    arena_.free(args[0]);
    vars_[*key_bytes] = std::move(*value);
    return 0;
  }
  if (name == "http_request") {
    // Reset first, so that after a failure before any response http_status_code does not give the
    // previous request's status.
    http_.status = 0;
    auto request = TRY(read_argument(args[0], "http request"));
    std::optional<std::string> body;
    // A body handle of 0 means a request without a body, which differs from an empty one.
    if (args[1] != 0) {
      auto read = TRY(read_argument(args[1], "http request body"));
      body = std::move(read);
    }
    // The permitted hosts, the size limit and the time limit come from the manifest, not from the
    // plug-in's request.
    HttpPolicy policy{manifest_.allowed_hosts, manifest_.max_http_response_bytes,
                      std::chrono::milliseconds(manifest_.http_timeout_ms)};
    auto response = TRY(http_request(request, body, policy, http_));
    return response.empty() ? 0 : to_block(response);
  }
  if (name == "http_status_code") return static_cast<uint32_t>(http_.status);
  if (name == "http_headers") return 0;  // response headers are not offered
  if (name == "get_log_level") return static_cast<uint32_t>(manifest_.log_level);
  if (auto level = log_level_of(name)) {
    // Read even when the level filters the message out, because reading is what frees its block.
    auto text = TRY(read_argument(args[0], "log message"));
    // With a log level of 2, debug (1) is dropped while info (2) and warn (3) pass.
    if (manifest_.log_level != protocol::kLogOff && *level >= manifest_.log_level) link_.log(*level, text);
    return 0;
  }
  return std::unexpected(fmt::format("{} is not offered", name));
}

std::expected<uint64_t, std::string> JscPlugin::dispatch(const Binding& binding, const uint64_t* args) {
  switch (binding.group) {
    case Group::Kernel: return binding.kernel(arena_, args);
    case Group::Builtin: return builtin(binding.name, args);
    case Group::User: {
      // The argument's block is read but not freed here, unlike the handles passed to built-ins.
      auto argument = arena_.block(args[0]);
      if (!argument) return std::unexpected(fmt::format("invalid handle offset for {} argument: {}", binding.name, args[0]));
      auto result = TRY(link_.call_host_function(binding.name, *argument));
      if (result.empty()) return 0;
      auto handle = arena_.alloc_bytes(result);
      if (!handle) return std::unexpected(std::string("plug-in out of memory"));
      return *handle;
    }
    case Group::Wasi: {
      if (!binding.wasi->call) {  // proc_exit
        // The guest can only be stopped by throwing, so an exit is returned as an error too; the
        // stored code is what marks it as an exit.
        exit_code_ = static_cast<uint32_t>(args[0]);
        return std::unexpected(std::string("exit"));
      }
      // Tested at the call and not when linking, so a module that imports WASI functions without
      // using them needs no memory export.
      if (!engine_->memory) return std::unexpected(std::string("missing required memory export"));
      return binding.wasi->call(*wasi_, guest_memory(), args);
    }
  }
  return 0;
}

std::expected<uint64_t, std::string> JscPlugin::run_import(const Binding& binding, const uint64_t* args) {
  auto result = dispatch(binding, args);
  // An exit is kept out of host_failure_, so its text "exit" is not reported as an error.
  if (!result && !exit_code_) host_failure_ = result.error();
  return result;
}

namespace {

// The engine's way into the host: it converts the arguments by the signature, runs the import and
// converts the result back or throws.
JSValueRef invoke_import(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t count, const JSValueRef values[],
                         JSValueRef* exception) {
  auto* binding = static_cast<JscPlugin::Binding*>(JSObjectGetPrivate(function));
  // Zero-filled because the implementations read their slots without a count; an argument that was
  // not passed reads as 0.
  std::array<uint64_t, 16> args{};
  const std::string_view kinds = binding->signature.params;
  for (size_t i = 0; i < kinds.size() && i < count && i < args.size(); ++i) {
    // An i32 arrives signed. The cast through uint32_t keeps -1 as 4294967295 in its 64-bit slot
    // instead of filling all 64 bits with ones.
    args[i] = kinds[i] == 'I' ? JSValueToUInt64(ctx, values[i], exception)
                              : static_cast<uint32_t>(JSValueToInt32(ctx, values[i], exception));
  }
  auto result = binding->plugin->run_import(*binding, args.data());
  if (!result) {
    // The thrown error unwinds the guest; call() prefers the text in host_failure_ to this one.
    JsString text(result.error());
    JSValueRef message = JSValueMakeString(ctx, text.get());
    *exception = JSObjectMakeError(ctx, 1, &message, nullptr);
    return JSValueMakeUndefined(ctx);
  }
  switch (binding->signature.result) {
    // WebAssembly accepts only a BigInt for an i64 result, and a plain number would raise a type
    // error.
    case 'I': return JSBigIntCreateWithUInt64(ctx, *result, exception);
    case 'i': return JSValueMakeNumber(ctx, static_cast<int32_t>(static_cast<uint32_t>(*result)));
    default: return JSValueMakeUndefined(ctx);
  }
}

}  // namespace

// Outcomes are ranked: an error text the plug-in set comes first, then a failure of the run, then
// a non-zero return code, and only then the output.
std::expected<std::string, std::string> JscPlugin::call(std::string_view name, std::string_view input) {
  const ModuleExport* found = info_.find_export(name);
  // The type test leaves out exports that are not functions.
  JSObjectRef function = found && found->type ? engine_->function(std::string(name).c_str()) : nullptr;
  if (!function) return std::unexpected(fmt::format("Function not found: {}", name));
  if (found->type->results.size() > 1) {
    return std::unexpected(
        fmt::format("Function {} has {} results, expected 0 or 1", name, found->type->results.size()));
  }
  // Input travels through the arena, so an export has no way to receive parameters.
  if (!found->type->params.empty()) {
    return std::unexpected(
        fmt::format("Function {} has {} parameters, expected 0", name, found->type->params.size()));
  }

  // What the previous call left in the arena would otherwise be taken for this call's error, input
  // or output.
  arena_.error_set(0);
  arena_.reset();
  // For empty input no block is allocated and input_set() is not called.
  if (!input.empty()) {
    auto handle = arena_.alloc_bytes(input);
    if (!handle) return std::unexpected(std::string("plug-in out of memory"));
    arena_.input_set(*handle, input.size());
  }
  // Both are judged after the run, so nothing from an earlier call may remain.
  host_failure_.reset();
  exit_code_.reset();

  Engine& e = *engine_;
  JSValueRef exception = nullptr;
  JSValueRef returned = JSObjectCallAsFunction(e.ctx, function, nullptr, 0, nullptr, &exception);
  int64_t rc = -1;
  std::optional<std::string> failure;
  if (!exception) {
    // A function without a result counts as returning 0, which is success.
    rc = found->type->results.empty() ? 0 : JSValueToInt32(e.ctx, returned, nullptr);
  } else if (exit_code_) {
    // An exit also arrives as an exception. Code 0 sets no failure, so the output is read as after
    // a normal return; code 3 gives "Exited with i32 exit status 3".
    rc = static_cast<int32_t>(*exit_code_);
    if (rc != 0) failure = fmt::format("Exited with i32 exit status {}", rc);
  } else if (host_failure_) {
    failure = *host_failure_;
  } else {
    // Neither an exit nor an import caused this exception, so it came from the guest's own code,
    // such as a trap.
    rc = 134;
    failure = describe_exception(e.ctx, exception);
  }
  // Looked at even after a normal return of 0, so a plug-in that sets an error text always fails
  // the call.
  if (auto error = arena_.error()) {
    // Only the error text has to be UTF-8; the output is returned as plain bytes.
    if (!is_valid_utf8(*error)) {
      return std::unexpected(std::string("unable to load error message from memory: invalid utf-8 sequence"));
    }
    return std::unexpected(std::move(*error));
  }
  if (failure) return std::unexpected(std::move(*failure));
  if (rc != 0) return std::unexpected(fmt::format("Returned non-zero exit code: {}", rc));
  return arena_.output();
}

}  // namespace tessary::plugins
