/*
 * Writes one instance file for each packageable folder of a core's platform, and lists the cores
 * that have a description. A run first checks the core name and the description's paths, because
 * they are joined to the card's path afterwards. The Run object then walks the common folder and,
 * for each folder, builds the instance, picks its file name, checks where the target really lies
 * and either writes or holds back the file. The matching reporter hears of each outcome, and the
 * first error ends the walk.
 */
#include "features/instance_packager/packager.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "features/instance_packager/common_walk.h"
#include "features/instance_packager/folder_instance.h"
#include "features/instance_packager/json_types.h"
#include "support/atomic_file.h"
#include "support/card_path.h"
#include "support/log.h"
#include "support/read_file.h"

namespace tessary::instance_packager {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDescriptionFile = "instance-packager.json";

auto logger() { return log::target("tessary::instance_packager"); }

Error no_card() { return Error::message("No card folder is open"); }

// A core is named by its folder under Cores; anything else could reach another folder.
std::expected<void, Error> check_core_name(std::string_view name) {
  constexpr std::string_view kSeparatorsAndNul("/\\\0", 3);
  // The view above is given its length of 3 because a NUL would otherwise end it after the two
  // separators.
  const bool plain =
      !name.empty() && name != "." && name != ".." && name.find_first_of(kSeparatorsAndNul) == std::string_view::npos;
  if (plain) return {};
  return std::unexpected(Error::message(fmt::format("Core name {} is not a core folder name", quoted_text(name))));
}

// A read failure names the path, while a parse failure passes on the parser's own message.
std::expected<InstancePackager, Error> read_description(const fs::path& path) {
  const auto text = read_utf8_file(path);
  if (!text) return std::unexpected(Error::message("Unable to read file " + quoted_path(path)));
  auto description = parse_packager_description(*text);
  if (!description) return std::unexpected(Error::message(description.error().message));
  return std::move(*description);
}

// Compares whole components, so "a..b" passes while "a/../b" is refused, even though it leads back
// inside.
bool has_parent_component(const fs::path& path) {
  for (const auto& part : path) {
    if (part == "..") return true;
  }
  return false;
}

// A NUL would cut the path short in every system call.
bool is_plain_relative(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  const fs::path path{std::string(text)};
  // Joining an absolute path with "/" would discard the card's path on the left, hence the first
  // test. Empty text passes both.
  return !path.is_absolute() && !has_parent_component(path);
}

std::expected<void, Error> check_description_paths(const InstancePackager& description) {
  if (!is_plain_relative(description.output)) {
    return std::unexpected(Error::message(
        fmt::format("Output folder {} must be a relative path without \"..\"", quoted_text(description.output))));
  }
  if (!is_plain_relative(description.platform_id)) {
    return std::unexpected(Error::message(
        fmt::format("Platform id {} must be a relative path without \"..\"", quoted_text(description.platform_id))));
  }
  return {};
}

// Links inside the card may lead elsewhere; what counts is where a path really goes.
std::expected<void, Error> check_inside_card(const fs::path& card, const fs::path& path) {
  auto real = TRY(resolve_links(path));
  // The card's path must have its links resolved as well, or the two could not be compared; walk
  // does that before the first call.
  if (is_within(card, real)) return {};
  return std::unexpected(
      Error::message(fmt::format("Refusing to write {}: it lies outside the card folder", quoted_path(path))));
}

std::expected<void, Error> create_folder(const fs::path& folder) {
  std::error_code error;
  // A folder that already exists is no error, so only the error code decides.
  fs::create_directories(folder, error);
  if (!error) return {};
  return std::unexpected(
      Error::message(fmt::format("Unable to create folder {}: {}", quoted_path(folder), Error::io(error).text())));
}

// Written beside the target and renamed over it, so a failure never leaves half a file.
std::expected<void, Error> replace_file(const fs::path& target, std::string_view text) {
  if (auto written = write_file_atomically(target, text); !written) {
    return std::unexpected(
        Error::message(fmt::format("Unable to write {}: {}", quoted_path(target), written.error().text())));
  }
  return {};
}

// The folder's path below common as "A/B"; empty for common itself.
std::string path_below(const fs::path& common, const fs::path& folder) {
  std::string base = common.native();
  if (base.empty() || base.back() != '/') base += '/';
  if (folder.native().size() <= base.size()) return {};
  return folder.native().substr(base.size());
}

// Follows links, so a link to a folder counts as one.
bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The description's output as written, then each part after a "/".
std::string report_name(std::string_view output, const fs::path& parent, std::string_view file_name) {
  std::string text(output);
  const auto append = [&](std::string_view part) {
    if (!text.empty() && text.back() != '/') text += '/';
    text += part;
  };
  for (const auto& part : parent) append(part.native());
  append(file_name);
  return text;
}

// Carries one run's description, paths and reporters. The reporters are held by reference and must
// outlive the object.
class Run {
 public:
  Run(const fs::path& card_root, InstancePackager description, bool mirror_dirs, const PackagerReporter& on_written,
      const PackagerReporter& on_held_back)
      : description_(std::move(description)),
        common_(card_root / "Assets" / description_.platform_id / "common"),
        output_folder_(card_root / description_.output),
        card_(card_root),
        mirror_dirs_(mirror_dirs),
        on_written_(on_written),
        on_held_back_(on_held_back) {}

  std::expected<void, Error> walk() {
    auto card = TRY(resolve_links(card_));
    // Replaces the card's path with its resolved form for the inside-the-card checks; the common
    // and output paths keep the root as it was given.
    card_ = std::move(card);
    CommonWalk walk(common_);
    while (auto entry = walk.next()) {
      if (!is_folder(*entry)) continue;
      if (auto done = package_folder(*entry); !done) return done;
    }
    return {};
  }

 private:
  std::expected<void, Error> package_folder(const fs::path& folder) {
    const std::string name = folder.filename().native();
    // The name is the key for overrides and the last choice for the file name, so it must be valid
    // text before either use.
    if (!is_valid_utf8(name)) {
      return std::unexpected(Error::message(fmt::format("Folder name {} is not valid Unicode", quoted_path(folder))));
    }
    auto packageable = TRY(folder_is_packageable(folder, data_slots_for_folder(description_, name)));
    // A folder that lacks required files is passed over without a report.
    if (!packageable) return {};

    auto instance = TRY(build_instance(description_, folder, name));
    std::string below = path_below(common_, folder);
    std::replace(below.begin(), below.end(), '\\', '/');
    // Ends with a slash in every case: "A/B/" for a nested folder, and "/" for common itself.
    instance.data_path = below + "/";

    auto stem = TRY(instance_file_stem(description_, folder, name));
    const std::string file_name = stem + ".json";

    // The check comes before the creation, so that no folder is made through a link that leads off
    // the card. Both happen even if the slot limit later holds the file back.
    if (auto inside = check_inside_card(card_, output_folder_); !inside) return inside;
    if (auto created = create_folder(output_folder_); !created) return created;

    // The name can come from the description, so it gets the same test as the description's paths.
    // A relative name with a subfolder, such as "x/y.json", passes.
    if (!is_plain_relative(file_name)) {
      return std::unexpected(Error::message(
          fmt::format("Instance file name {} must stay inside the output folder", quoted_text(file_name))));
    }
    // Common itself has no parent below common; its file goes straight into the output folder.
    const fs::path parent = mirror_dirs_ ? fs::path(below).parent_path() : fs::path();
    // With mirrored folders, "A/B" and "B.json" lead to A/B.json below the output folder;
    // otherwise the file is B.json directly in it.
    const fs::path target = output_folder_ / parent / file_name;
    PackagerReport report{report_name(description_.output, parent, file_name), true, std::nullopt};

    const auto& limit = description_.slot_limit;
    // The limit itself is still allowed: with a count of 4, four slots are written and five are
    // held back. A held-back file does not end the run unless its reporter fails.
    if (limit && instance.data_slots.size() > limit->count) {
      report.success = false;
      report.message = limit->message;
      logger()->info("Not writing {}: {}", report.file_name, limit->message);
      return on_held_back_(report);
    }
    // The output folder was checked above, but the parts below it may contain links too, so the
    // full target is checked again.
    if (auto inside = check_inside_card(card_, target); !inside) return inside;
    // Needed for mirrored folders and for file names that bring a subfolder of their own.
    if (auto created = create_folder(target.parent_path()); !created) return created;
    if (auto written = replace_file(target, packaged_instance_to_json(instance)); !written) return written;
    // Reported only once the file is in place; an error from the reporter ends the run but leaves
    // the file.
    return on_written_(report);
  }

  // Must stay the first member: members are initialised in declaration order, and the next two
  // read the description.
  InstancePackager description_;
  fs::path common_;
  fs::path output_folder_;
  fs::path card_;
  bool mirror_dirs_;
  const PackagerReporter& on_written_;
  const PackagerReporter& on_held_back_;
};

}  // namespace

std::expected<void, Error> run_packager(const fs::path& card_root, std::string_view core_name, bool mirror_dirs,
                                        const PackagerReporter& on_written, const PackagerReporter& on_held_back) {
  // With an empty root, the paths below would be relative to the working directory.
  if (card_root.empty()) return std::unexpected(no_card());
  if (auto plain = check_core_name(core_name); !plain) return plain;
  auto description = TRY(read_description(card_root / "Cores" / std::string(core_name) / kDescriptionFile));
  // Must come before Run is built, since its constructor joins these paths to the card's.
  if (auto paths = check_description_paths(description); !paths) return paths;
  Run run(card_root, std::move(description), mirror_dirs, on_written, on_held_back);
  return run.walk();
}

std::expected<std::vector<std::string>, Error> find_packageable_cores(const fs::path& card_root) {
  if (card_root.empty()) return std::unexpected(no_card());
  const fs::path cores = card_root / "Cores";
  struct stat info {};
  if (::stat(cores.c_str(), &info) != 0) return std::unexpected(Error::io_text("Unable to find Cores/ folder"));

  std::error_code error;
  fs::directory_iterator it(cores, error);
  if (error) return std::unexpected(Error::io(error));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    // Only the presence of the description is tested, so a listed core may still fail to parse
    // when it is run. Plain files under Cores drop out here, as nothing can lie below them.
    if (::stat((it->path() / kDescriptionFile).c_str(), &info) != 0) continue;
    const std::string name = it->path().filename().native();
    // One such name fails the whole listing, but only if its folder holds a description.
    if (!is_valid_utf8(name)) {
      return std::unexpected(
          Error::message(fmt::format("Core folder name {} is not valid Unicode", quoted_text(name))));
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace tessary::instance_packager
