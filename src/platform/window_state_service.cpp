// The window-state keeper: each window's size, position and flags in
// ".window-state.json" in the configuration folder, keyed by window label.
// Flags: size 1, position 2, maximized 4, visible 8, decorations 16,
// fullscreen 32. A window's state is also kept when it closes (all but its
// visibility, which a closing window has already lost).
//
//   plugin:window-state|filename          {}              -> ".window-state.json"
//   plugin:window-state|save_window_state {flags}         -> null; every open window
//   plugin:window-state|restore_state     {label, flags}  -> null; a window without a saved state stays as it is
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/application.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/log.h"

namespace tessary::platform {

namespace fs = std::filesystem;

// Outside the unnamed namespace, so that the record reader finds it beside the type.
TESSARY_RECORD(WindowGeometry, width, height, x, y, maximized, visible, decorated, fullscreen)
TESSARY_DEFAULTS(WindowGeometry, width, height, x, y, maximized, visible, decorated, fullscreen)

namespace {

constexpr const char* kStateFile = ".window-state.json";

// One window's entry as read from the file: its geometry, or why it has none.
struct WindowEntry {
  std::optional<WindowGeometry> geometry;
  json::Failure failure;
};

}  // namespace
}  // namespace tessary::platform

// Reads an entry without failing the file around it; only a broken text does.
template <>
struct tessary::json::Codec<tessary::platform::WindowEntry> {
  static bool read(Reader& r, const Node& n, tessary::platform::WindowEntry& out) {
    if (!n.whole()) return r.fail_syntax();
    Reader own = r;
    tessary::platform::WindowGeometry geometry;
    if (Codec<tessary::platform::WindowGeometry>::read(own, n, geometry)) {
      out.geometry = geometry;
      return true;
    }
    out.failure = own.failure();
    if (out.failure.at == no_position) out.failure.at = n.end;
    return true;
  }
};

namespace tessary::platform {
namespace {

using SavedWindows = std::map<std::string, WindowGeometry>;

WindowGeometry merged(WindowGeometry saved, const WindowGeometry& now, unsigned flags) {
  using namespace geometry_flags;
  if ((flags & kSize) != 0) {
    saved.width = now.width;
    saved.height = now.height;
  }
  if ((flags & kPosition) != 0) {
    saved.x = now.x;
    saved.y = now.y;
  }
  if ((flags & kMaximized) != 0) saved.maximized = now.maximized;
  if ((flags & kVisible) != 0) saved.visible = now.visible;
  if ((flags & kDecorations) != 0) saved.decorated = now.decorated;
  if ((flags & kFullscreen) != 0) saved.fullscreen = now.fullscreen;
  return saved;
}

// Reads and writes the file; saves are serialised so that none is lost.
class WindowStateFile {
 public:
  explicit WindowStateFile(const PathService& paths) : paths_(paths) {}

  std::optional<WindowGeometry> find(const std::string& label) {
    std::lock_guard lock(mutex_);
    const SavedWindows all = read_locked();
    auto it = all.find(label);
    if (it == all.end()) return std::nullopt;
    return it->second;
  }

  std::expected<void, std::string> save(const std::vector<std::pair<std::string, WindowGeometry>>& windows,
                                        unsigned flags) {
    std::lock_guard lock(mutex_);
    SavedWindows all = read_locked();
    for (const auto& [label, geometry] : windows) all[label] = merged(all[label], geometry, flags);
    auto dir = TRY(paths_.config_dir());
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return std::unexpected(Error::io(error).text());
    auto written = write_file_atomically(dir / kStateFile, json::to_text(all));
    if (!written) return std::unexpected(written.error().text());
    return {};
  }

 private:
  // A missing or unreadable file is no saved state; a bad entry costs only
  // its own window the saved state.
  SavedWindows read_locked() {
    auto dir = paths_.config_dir();
    if (!dir) return {};
    std::ifstream in(*dir / kStateFile);
    if (!in) return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto entries = json::from_text<std::map<std::string, WindowEntry>>(text);
    if (!entries) {
      log::target("tessary::window_state")->warn("ignoring {}: {}", kStateFile, entries.error().message);
      return {};
    }
    SavedWindows all;
    for (auto& [label, entry] : *entries) {
      if (entry.geometry) {
        all.emplace(label, *entry.geometry);
        continue;
      }
      log::target("tessary::window_state")
          ->warn("leaving out window `{}` of {}: {}", label, kStateFile, json::failure_text(text, entry.failure));
    }
    return all;
  }

  const PathService& paths_;
  std::mutex mutex_;
};

}  // namespace

void register_window_state_service(Application& app) {
  auto file = std::make_shared<WindowStateFile>(app.paths());

  app.register_service_command("plugin:window-state|filename",
                               on_main_thread([](const ServiceArgs&) -> ServiceReply { return kStateFile; }));

  app.register_service_command("plugin:window-state|save_window_state", [&app, file](Invocation& invocation) {
    const ServiceArgs args(invocation);
    auto flags = args.get<unsigned>("flags");
    if (!flags) {
      invocation.reply->reject(flags.error());
      return;
    }
    // Geometry is read here on the main thread; the file is written on the pool.
    std::vector<std::pair<std::string, WindowGeometry>> windows;
    for (const auto& label : app.window_labels()) {
      if (Webview* view = app.window(label)) windows.emplace_back(label, view->geometry());
    }
    run_on_task_pool(invocation.reply, [file, windows = std::move(windows), flags = *flags, reply = invocation.reply] {
      auto saved = file->save(windows, flags);
      if (saved) {
        reply->resolve(nullptr);
      } else {
        reply->reject(saved.error());
      }
    });
  });

  app.register_service_command("plugin:window-state|restore_state", [&app, file](Invocation& invocation) {
    const ServiceArgs args(invocation);
    auto label = args.get<std::string>("label");
    auto flags = args.get<unsigned>("flags");
    if (!label || !flags) {
      invocation.reply->reject(label ? flags.error() : label.error());
      return;
    }
    run_on_task_pool(invocation.reply, [&app, file, label = *label, flags = *flags, reply = invocation.reply] {
      auto saved = file->find(label);
      if (!saved) {
        reply->resolve(nullptr);
        return;
      }
      app.post_to_main([&app, label, flags, geometry = *saved, reply] {
        if (Webview* view = app.window(label)) view->apply_geometry(geometry, flags);
        reply->resolve(nullptr);
      });
    });
  });

  app.listen(kWindowClosedEvent, [&app, file](const Event& event) {
    Webview* view = app.window(event.source_window);
    if (!view) return;
    const unsigned flags = geometry_flags::kAll & ~geometry_flags::kVisible;
    if (auto saved = file->save({{event.source_window, view->geometry()}}, flags); !saved) {
      log::target("tessary::window_state")->warn("could not keep the state of window {}: {}", event.source_window,
                                                 saved.error());
    }
  });
}

}  // namespace tessary::platform
