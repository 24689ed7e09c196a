#pragma once

#include <cerrno>
#include <expected>
#include <filesystem>
#include <istream>
#include <string>

#include "support/error.h"

namespace tessary {

// The whole content of a file. Every failure (missing, a folder, an I/O
// error) is an error value, never an exception.
std::expected<std::string, Error> read_whole_file(const std::filesystem::path& file);

// The whole file as UTF-8 text: the system's error when it cannot be read,
// "stream did not contain valid UTF-8" when it is not UTF-8.
std::expected<std::string, Error> read_utf8_file(const std::filesystem::path& file);

// The rest of an open stream (text or bytes), read in one piece where the
// stream tells its size (a file), else block by block. A 10 MiB card file
// read through a growing buffer took three times as long.
template <class Bytes>
std::expected<Bytes, Error> read_rest(std::istream& in) {
  Bytes out;
  const auto at = in.tellg();
  if (at >= 0 && in.seekg(0, std::ios::end)) {
    const auto end = in.tellg();
    in.seekg(at);
    if (end >= at) out.resize(static_cast<size_t>(end - at));
  }
  in.clear();
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<size_t>(in.gcount()));
  // A file that grew while it was read, or a stream that told no size.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) out.insert(out.end(), block, block + in.gcount());
  if (in.bad()) return std::unexpected(Error::io(EIO));
  return out;
}

}  // namespace tessary
