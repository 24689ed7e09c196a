// The fs service: small files in the application's own folders (the page's
// local settings) and files the user has just picked, nothing else.
//
//   plugin:fs|exists          {path, options?: {baseDir?}}                     -> boolean
//   plugin:fs|read_text_file  {path, options?: {baseDir?}}                     -> text (UTF-8, lossy)
//   plugin:fs|read_file       {path, options?: {baseDir?}}                     -> bytes
//   plugin:fs|write_text_file {path, data, options?: {baseDir?, append?, create?}} -> null
//
// `baseDir` is a BaseDirectory number; without it `path` must be absolute.
// A path outside the scope is refused with "forbidden path: {}".
#include "platform/fs_service.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/application.h"
#include "platform/base_directory.h"
#include "platform/path_scope.h"
#include "platform/service.h"
#include "support/atomic_file.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/unique_fd.h"

namespace tessary::platform {

namespace fs = std::filesystem;

namespace {

struct FsOptions {
  std::optional<int> base_dir;
  std::optional<bool> append;
  std::optional<bool> create;
};
TESSARY_RECORD_KEYS(FsOptions, (base_dir, "baseDir"), (append, "append"), (create, "create"))

struct Target {
  fs::path shown;     // as the page named it, joined to its base folder
  fs::path resolved;  // with its links resolved; what is opened
};

std::expected<Target, std::string> target_of(const Application& app, const PathScope& scope,
                                             const ServiceArgs& args) {
  auto path = TRY(args.get<std::string>("path"));
  auto options = TRY(args.optional<FsOptions>("options"));
  fs::path joined(path);
  if (options && options->base_dir) {
    auto kind = base_directory_from_number(*options->base_dir);
    if (!kind) return std::unexpected(fmt::format("unknown base directory {}", *options->base_dir));
    auto base = TRY(resolve_base_directory(app.paths(), *kind));
    joined = base / joined;
  }
  const fs::path shown = joined.lexically_normal();
  auto admitted = scope.admit(shown);
  if (!admitted) return std::unexpected(admitted.error().text());
  return Target{shown, *admitted};
}

std::string open_error(const fs::path& path, const Error& error) {
  return fmt::format("failed to open file at path: {} with error: {}", path.string(), error.text());
}

// The last component is never followed: the scope checked the resolved path,
// and a link put there since must not lead elsewhere.
std::expected<std::string, Error> read_contents(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::unexpected(Error::io(errno));
  std::string contents;
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(Error::io(errno));
    if (got == 0) return contents;
    contents.append(block, static_cast<size_t>(got));
  }
}

std::expected<void, Error> append_to(const fs::path& file, std::string_view data, bool create) {
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  UniqueFd fd(::open(file.c_str(), flags, 0644));
  if (fd.get() < 0) return std::unexpected(Error::io(errno));
  for (std::string_view rest = data; !rest.empty();) {
    const ssize_t put = ::write(fd.get(), rest.data(), rest.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return std::unexpected(Error::io(errno));
    rest.remove_prefix(static_cast<size_t>(put));
  }
  if (fd.close() != 0) return std::unexpected(Error::io(errno));
  return {};
}

// A settings file is written whole beside itself and renamed into place.
std::expected<void, Error> write_whole(const fs::path& file, std::string_view data, bool create) {
  struct stat info {};
  if (!create && ::lstat(file.c_str(), &info) != 0) return std::unexpected(Error::io(errno));
  return write_file_atomically(file, data);
}

// The application's own folders are made on first write: on a first start
// none of them exists yet.
void make_own_folder(const PathService& paths, const fs::path& folder) {
  for (const auto& own : {paths.config_dir(), paths.data_dir(), paths.cache_dir(), paths.log_dir()}) {
    if (!own) continue;
    auto resolved = resolve_links(*own);
    if (resolved && *resolved == folder) {
      std::error_code ignored;
      fs::create_directories(folder, ignored);
      return;
    }
  }
}

}  // namespace

void add_application_folders(PathScope& scope, const PathService& paths) {
  using Below = PathPattern::Below;
  for (const auto& folder :
       {paths.config_dir(), paths.data_dir(), paths.local_data_dir(), paths.cache_dir(), paths.log_dir()}) {
    if (folder) scope.allow(*folder, Below::AnyDepth);
  }
  if (auto webview = paths.webview_data_dir()) scope.deny(*webview, Below::AnyDepth);
  if (auto hosts = paths.host_settings_file()) scope.deny(*hosts, Below::Nothing);
}

void register_fs_service(Application& app) {
  auto scope = app.state<PathScope>();
  app.register_service_command("plugin:fs|exists", on_task_pool([&app, scope](const ServiceArgs& args) -> ServiceReply {
    auto target = TRY(target_of(app, *scope, args));
    struct stat info {};
    return ::lstat(target.resolved.c_str(), &info) == 0;
  }));

  app.register_service_command(
      "plugin:fs|read_text_file", on_task_pool([&app, scope](const ServiceArgs& args) -> ServiceReply {
        auto target = TRY(target_of(app, *scope, args));
        auto contents = read_contents(target.resolved);
        if (!contents) return std::unexpected(open_error(target.shown, contents.error()));
        return lossy_utf8(*contents);
      }));

  app.register_service_command(
      "plugin:fs|read_file", on_task_pool([&app, scope](const ServiceArgs& args) -> ServiceReply {
        auto target = TRY(target_of(app, *scope, args));
        auto contents = read_contents(target.resolved);
        if (!contents) return std::unexpected(open_error(target.shown, contents.error()));
        return nlohmann::ordered_json(std::vector<uint8_t>(contents->begin(), contents->end()));
      }));

  app.register_service_command(
      "plugin:fs|write_text_file", on_task_pool([&app, scope](const ServiceArgs& args) -> ServiceReply {
        auto target = TRY(target_of(app, *scope, args));
        auto data = TRY(args.get<std::string>("data"));
        const auto options = args.optional<FsOptions>("options").value_or(std::nullopt).value_or(FsOptions{});
        const bool create = options.create.value_or(true);
        if (create) make_own_folder(app.paths(), target.resolved.parent_path());
        auto written = options.append.value_or(false) ? append_to(target.resolved, data, create)
                                                      : write_whole(target.resolved, data, create);
        if (!written) return std::unexpected(open_error(target.shown, written.error()));
        return nullptr;
      }));
}

}  // namespace tessary::platform
