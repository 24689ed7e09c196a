#include "install_zip/install_temp_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <string>

namespace tessary::install_zip {

namespace fs = std::filesystem;

namespace {

std::string random_name(std::string_view prefix) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator(std::random_device{}());
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string name(prefix);
  name += '.';
  for (int i = 0; i < 12; ++i) name += kAlphabet[pick(generator)];
  return name;
}

}  // namespace

std::expected<InstallTempFolder, Error> InstallTempFolder::create(const fs::path& parent, std::string_view prefix) {
  for (;;) {
    fs::path candidate = parent / random_name(prefix);
    if (::mkdir(candidate.c_str(), 0700) == 0) return InstallTempFolder(std::move(candidate));
    if (errno != EEXIST) return std::unexpected(Error::io(errno));
  }
}

InstallTempFolder::~InstallTempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace tessary::install_zip
