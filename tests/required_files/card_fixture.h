/*
 * Gives a test its own card folder to fill with files and zips, and works out the checksums to
 * expect for the same content strings. Paths handed to write and zip are relative to the card
 * root, while base() reaches the folder around it for things that must lie outside the card.
 */
#pragma once

// A temporary card, zips written into it, a loopback metadata server and
// recorders for events and log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fakes/log_recorder.h"
#include "fakes/loopback_server.h"
#include "fakes/temp_folder.h"
#include "support/digest.h"
#include "support/log.h"
#include "support/zip_writer.h"

namespace tessary::testing {

namespace fs = std::filesystem;

class TempCard {
 public:
  TempCard() : folder_("required_files_test"), base_(folder_.path()), root_(base_ / "card") { fs::create_directories(root_); }
  TempCard(const TempCard&) = delete;
  TempCard& operator=(const TempCard&) = delete;

  const fs::path& root() const { return root_; }
  const fs::path& base() const { return base_; }

  void write(const std::string& relative, const std::string& content) const { write_file(root_ / relative, content); }

  // Entries in this order; a name ending in "/" is a folder.
  void zip(const std::string& relative, const std::vector<std::pair<std::string, std::string>>& entries) const {
    auto writer = zip::ZipWriter::create(root_ / relative);
    // A failed ASSERT returns from this function only, which is also why it returns void; the
    // calling test carries on.
    ASSERT_TRUE(writer.has_value()) << writer.error().text();
    for (const auto& [name, content] : entries) {
      auto added = name.ends_with('/') ? writer->add_directory(name, {}) : writer->add_bytes(name, content, {});
      ASSERT_TRUE(added.has_value()) << added.error().text();
    }
    ASSERT_TRUE(writer->finish().has_value());
  }

 private:
  // Members are built in declaration order: base_ needs the path of folder_, and root_ needs
  // base_. Reordering them would read unbuilt members.
  TempFolder folder_;
  fs::path base_;
  fs::path root_;
};

inline std::string md5_of(const std::string& content) { return digest::md5_hex(content); }
inline uint32_t crc_of(const std::string& content) { return digest::crc32(std::string_view(content)); }

}  // namespace tessary::testing
