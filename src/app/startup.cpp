/*
 * Takes the process from its command line to its exit status. run_application builds the
 * configuration, then sets up logging and host settings, and hands the result to a platform
 * application. run_until_exit connects services, state, the command dispatcher and the setup
 * handler to that application and runs its loop. The hash cache is loaded during setup, shared
 * through the application's managed state and written back on the exit event.
 */
#include "app/startup.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/command_bindings.h"
#include "app/dispatcher.h"
#include "app/platform_context.h"
#include "features/install_zip/zip_install_task.h"
#include "platform/application.h"
#include "platform/services.h"
#include "services/card_watchers.h"
#include "services/hash_cache.h"
#include "support/error.h"
#include "support/log.h"

namespace tessary {

namespace {

// The message for a failed thread start below spells out the same 8 MiB, so change both together.
constexpr size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr const char* kHashCacheFile = "hash_cache.bin";

// The configuration and a later restart both take their values from here; the arguments leave out
// argv[0].
struct StartedAs {
  std::filesystem::path executable;
  std::vector<std::string> arguments;
};

platform::AppConfig build_context(bool automation) {
  platform::AppConfig config;
  config.product_name = "Tessary";
  config.version = TESSARY_VERSION;
  config.identifier = "dev.tessary.app";
  config.windows.push_back({.label = "main", .url = "index.html", .title = "Tessary", .width = 1080, .height = 880});
  config.assets = &platform::embedded_assets();
  config.automation = automation;
  return config;
}

// The context is built on a thread of its own with a large stack.
std::optional<platform::AppConfig> build_context_on_large_stack(bool automation) {
  // The new thread writes into this local through a raw pointer. That works because pthread_join
  // returns before the job goes out of scope.
  struct Job {
    bool automation;
    std::optional<platform::AppConfig> config;
  } job{automation, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "context");
        job->config = build_context(job->automation);
        return nullptr;
      },
      &job);
  // A running thread no longer needs the attributes it was created with, so they are released here
  // for success and failure alike.
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    fmt::print(stderr, "unable to create thread with 8MiB stack\n");
    return std::nullopt;
  }
  pthread_join(thread, nullptr);
  if (!job.config) {
    fmt::print(stderr, "failed to create the generated application context\n");
    std::exit(101);
  }
  return job.config;
}

std::string current_thread_name() {
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
  return name;
}

// Writes what ended the process to the log before it aborts.
void install_panic_hook() {
  // The first text survives only for an exception not derived from std::exception, such as a
  // thrown int. With no current exception, the handler was reached by a plain terminate call and
  // says so.
  std::set_terminate([] {
    std::string message = "Box<dyn Any>";
    if (auto error = std::current_exception()) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& exception) {
        message = exception.what();
      } catch (...) {
      }
    } else {
      message = "std::terminate called";
    }
    log::target("panic")->error("thread '{}' panicked at '{}': {}:{}{}", current_thread_name(), message,
                                "<unknown>", 0, "");
    std::abort();
  });
}

// Does nothing when setup failed before a cache was managed. A failed write is dropped: the
// digests it would have kept are computed again in a later run.
void write_hash_cache(platform::Application& app) {
  auto cache = app.state<SharedHashCache>();
  auto dir = app.paths().cache_dir();
  if (!cache || !dir) return;
  auto guard = cache->read();
  (void)save_hash_cache(*dir / kHashCacheFile, *guard);
}

// Read first, while /proc/self/exe still names the file we were started from.
StartedAs started_as(int argc, char** argv) {
  StartedAs started;
  std::error_code error;
  started.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // argv[0] may be relative or a bare name, so it serves only when the link cannot be read.
  if (error) started.executable = argv[0];
  for (int i = 1; i < argc; ++i) started.arguments.emplace_back(argv[i]);
  return started;
}

int run_until_exit(platform::Application& app) {
  // The sink keeps a reference to the application, so it has to be cleared before this function
  // returns, as the lines after the loop do.
  log::set_page_sink([&app](const std::string& line, int level) {
    (void)app.emit("log://log", nlohmann::ordered_json{{"message", line}, {"level", level}});
  });

  platform::register_services(app);
  auto state = std::make_shared<TessaryState>();
  app.manage(state);

  // Declared before what it is handed to, so that they go first.
  PlatformContext context(app);
  // Empty until setup reaches its last steps. The setup handler fills it through a reference, so
  // it has to live as long as the loop runs.
  std::shared_ptr<install_zip::ZipInstallTask> zip_install;
  // The hash cache is still null here; setup hands it over once it has been read from disk.
  Dispatcher dispatcher(CommandContext{&context, state, nullptr, {}});
  bind_all_commands(dispatcher);
  app.set_invoke_handler([&dispatcher](platform::Invocation& invocation) { return dispatcher.dispatch(invocation); });

  // The terminate handler goes in first, so that an exception escaping from the later steps is
  // logged. A missing cache path or main window makes setup fail, while a folder that cannot be
  // created is only logged.
  app.on_setup([&dispatcher, &context, &zip_install](platform::Application& app) -> std::expected<void, std::string> {
    install_panic_hook();
    auto dir = app.paths().cache_dir();
    if (!dir) return std::unexpected(std::string("No cache dir"));
    // A fresh profile has no cache folder yet, and the file cache needs it from the first read.
    std::error_code made;
    std::filesystem::create_directories(*dir, made);
    if (made) log::target("tessary")->error("Unable to create {}: {}", dir->string(), Error::io(made).text());
    auto cache = std::make_shared<SharedHashCache>(load_hash_cache(*dir / kHashCacheFile));
    // When the application does not take the new cache, the one it already holds is used, so that
    // the commands fill the same object that write_hash_cache saves.
    if (!app.manage(cache)) cache = app.state<SharedHashCache>();
    dispatcher.set_hash_cache(cache);
    platform::Webview* main = app.window("main");
    if (!main) return std::unexpected(std::string("no window labelled main"));
    zip_install = install_zip::start_zip_install_task(context, app.state<TessaryState>());
    main->clear_browsing_data();
    return {};
  });
  app.on_run_event([](platform::Application& app, platform::RunEvent event) {
    if (event == platform::RunEvent::Exit) write_hash_cache(app);
  });

  const int status = app.run();
  // The watchers may still use the context, a local of this function, so they have to stop before
  // it is destroyed.
  CardWatchers::shared().stop_all();
  log::set_page_sink(nullptr);
  return status;
}

}  // namespace

int run_application(int argc, char** argv, const char* update_public_key) {
  const StartedAs started = started_as(argc, argv);
  bool automation = false;
  // The flag is only looked for, not taken out of the arguments, so a restarted process receives
  // it again.
  for (int i = 1; i < argc; ++i) automation = automation || std::strcmp(argv[i], "--automation") == 0;

  auto context = build_context_on_large_stack(automation);
  if (!context) return 1;
  context->executable = started.executable;
  context->arguments = started.arguments;
  context->update_public_key = update_public_key;
  const platform::PathService paths(context->identifier);
  // Logging is configured before the host settings are read, because their problems are reported
  // through it. Without a log folder, no file is set.
  log::Outputs outputs;
  if (auto dir = paths.log_dir()) outputs.file = *dir / "Tessary.log";
  log::configure(outputs);
  if (auto file = paths.host_settings_file()) {
    auto loaded = load_host_settings(*file);
    for (const std::string& problem : loaded.problems) log::target("tessary")->error("{}", problem);
    context->hosts = std::move(loaded.hosts);
  }

  bool restart = false;
  // The lambda limits the application's lifetime: it is destroyed before any restart begins. The
  // restart request is therefore copied out while the object still exists.
  const int status = [&] {
    platform::Application app(std::move(*context), platform::make_gtk_webkit_backend(automation));
    const int code = run_until_exit(app);
    restart = app.restart_requested();
    return code;
  }();
  if (!restart) return status;
  // Coming back from this call is treated as failure, whatever the loop's own status was.
  const std::string failure = platform::restart_process(started.executable, started.arguments);
  fmt::print(stderr, "failed to restart {}: {}\n", started.executable.string(), failure);
  return 1;
}

}  // namespace tessary
