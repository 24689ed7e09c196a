#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tessary::instance_packager {

// One instance file written, or held back by the description's slot limit.
struct PackagerReport {
  std::string file_name;  // relative to the card root, starting with the description's output as written
  bool success = false;
  std::optional<std::string> message;
};

// A reporter's failure ends the run.
using PackagerReporter = std::function<std::expected<void, Error>(const PackagerReport&)>;

// Writes the instance files of the core Cores/<core_name> from the folders of
// Assets/<platform_id>/common, reporting each one as it goes. With
// `mirror_dirs` the files repeat the folder tree below common under the output
// folder (folders directly in common, and common itself, go straight into
// it). Every file lands inside the card's "Assets" folder. Blocking; files
// written before a failure stay.
std::expected<void, Error> run_packager(const std::filesystem::path& card_root, std::string_view core_name,
                                        bool mirror_dirs, const PackagerReporter& on_written,
                                        const PackagerReporter& on_held_back);

// The folders under Cores that hold "instance-packager.json", in listing order.
std::expected<std::vector<std::string>, Error> find_packageable_cores(const std::filesystem::path& card_root);

}  // namespace tessary::instance_packager
