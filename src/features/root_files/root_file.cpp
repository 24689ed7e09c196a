/*
 * Gives the name and the digest of a root file from whichever alternative it holds, as references
 * that live no longer than the RootFile.
 */
#include "features/root_files/root_file.h"

namespace tessary {

const std::string& RootFile::match_name() const {
  if (const auto* zipped = std::get_if<root_file::Zipped>(this)) return zipped->inner_file;
  return std::get<root_file::UnZipped>(*this).file_name;
}

const std::string& RootFile::md5() const {
  if (const auto* zipped = std::get_if<root_file::Zipped>(this)) return zipped->md5;
  return std::get<root_file::UnZipped>(*this).md5;
}

}  // namespace tessary
