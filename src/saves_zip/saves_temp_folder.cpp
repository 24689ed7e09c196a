#include "saves_zip/saves_temp_folder.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <string>

namespace tessary {

namespace {

std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += kAlphabet[pick(device)];
  return suffix;
}

}  // namespace

std::expected<SavesTempFolder, Error> SavesTempFolder::create() {
  std::error_code code;
  const auto system_temp = std::filesystem::temp_directory_path(code);
  if (code) return std::unexpected(Error::message("Cannot find the temporary folder: " + Error::io(code).text()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto candidate = system_temp / ("zip_saves_tmp." + random_suffix());
    // Private: the extracted saves are the user's.
    if (::mkdir(candidate.c_str(), 0700) == 0) return SavesTempFolder(std::move(candidate));
    if (errno != EEXIST) {
      return std::unexpected(Error::message(
          fmt::format("Cannot create a temporary folder in {}: {}", system_temp.string(), Error::io(errno).text())));
    }
  }
  return std::unexpected(Error::message("Cannot create a temporary folder: every name tried is taken"));
}

SavesTempFolder::~SavesTempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tessary
