/*
 * Maps the numbered base directories to folders on a Linux desktop. The application's own folders
 * come from PathService, the XDG bases are the parents of those, and the rest come from GLib, the
 * environment or /proc. Most lookups that fail give the same "unknown path" error, and errors from
 * PathService are passed on unchanged.
 */
#include "platform/base_directory.h"

#include <glib.h>

#include <cstdlib>

namespace tessary::platform {

namespace fs = std::filesystem;

namespace {

using Resolved = std::expected<fs::path, std::string>;

Resolved unknown() { return std::unexpected(std::string("unknown path")); }

// The XDG base folder is the application folder's parent.
Resolved parent_of(Resolved app_folder) {
  if (!app_folder) return app_folder;
  return app_folder->parent_path();
}

Resolved home() {
  const char* home = std::getenv("HOME");
  // An unset, empty or relative HOME is refused, so the result never depends on the working
  // directory.
  if (!home || *home != '/') return unknown();
  return fs::path(home);
}

Resolved special(GUserDirectory kind) {
  // GLib returns null for a folder that has no setting, and it keeps ownership of the string; the
  // path built below is a copy.
  const char* dir = g_get_user_special_dir(kind);
  if (!dir || *dir != '/') return unknown();
  return fs::path(dir);
}

Resolved executable_folder() {
  std::error_code error;
  // The link leads to the running program's file, so its parent is the folder the program was
  // started from, whatever the working directory.
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return unknown();
  return exe.parent_path();
}

}  // namespace

std::optional<BaseDirectory> base_directory_from_number(int number) {
  // The check relies on Audio having the lowest number and Template the highest; an enumerator
  // added outside that range would be turned away here.
  if (number < static_cast<int>(BaseDirectory::Audio) || number > static_cast<int>(BaseDirectory::Template)) {
    return std::nullopt;
  }
  return static_cast<BaseDirectory>(number);
}

std::expected<fs::path, std::string> resolve_base_directory(const PathService& paths, BaseDirectory directory) {
  switch (directory) {
    case BaseDirectory::Audio: return special(G_USER_DIRECTORY_MUSIC);
    case BaseDirectory::Cache: return parent_of(paths.cache_dir());
    case BaseDirectory::Config: return parent_of(paths.config_dir());
    case BaseDirectory::Data:
    // Data and LocalData share one folder here, as do AppData and AppLocalData below.
    case BaseDirectory::LocalData: return parent_of(paths.data_dir());
    case BaseDirectory::Document: return special(G_USER_DIRECTORY_DOCUMENTS);
    case BaseDirectory::Download: return special(G_USER_DIRECTORY_DOWNLOAD);
    case BaseDirectory::Picture: return special(G_USER_DIRECTORY_PICTURES);
    case BaseDirectory::Public: return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case BaseDirectory::Video: return special(G_USER_DIRECTORY_VIDEOS);
    case BaseDirectory::Resource: return executable_folder();
    case BaseDirectory::Temp: return fs::temp_directory_path();
    case BaseDirectory::AppConfig: return paths.config_dir();
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData: return paths.data_dir();
    case BaseDirectory::AppCache: return paths.cache_dir();
    case BaseDirectory::AppLog: return paths.log_dir();
    case BaseDirectory::Desktop: return special(G_USER_DIRECTORY_DESKTOP);
    case BaseDirectory::Executable: {
      auto dir = home();
      if (!dir) return dir;
      return *dir / ".local" / "bin";
    }
    case BaseDirectory::Font: {
      // Fonts sit beside the application's data folder: a data folder of ~/.local/share/app gives
      // ~/.local/share/fonts.
      auto dir = parent_of(paths.data_dir());
      if (!dir) return dir;
      return *dir / "fonts";
    }
    case BaseDirectory::Home: return home();
    case BaseDirectory::Runtime: {
      const char* dir = std::getenv("XDG_RUNTIME_DIR");
      if (!dir || *dir != '/') return unknown();
      return fs::path(dir);
    }
    case BaseDirectory::Template: return special(G_USER_DIRECTORY_TEMPLATES);
  }
  // Reached only by a value that matches no case.
  return unknown();
}

}  // namespace tessary::platform
