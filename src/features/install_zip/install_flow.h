#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "features/install_zip/payloads.h"
#include "services/tessary_state.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/zip_reader.h"

namespace tessary::install_zip {

struct InstallTitles {
  std::string confirmation;  // shown with the question
  std::string progress;      // shown while installing
};

struct InstallPlace {
  TessaryState& state;                 // for the card root's file lock
  ZipInstallPage& page;
  std::filesystem::path temp_parent;   // where the archive is unpacked
};

// Locks the card root for writing, asks the page which entries to install,
// unpacks the archive into a temporary folder, clears older copies of moved
// files, copies the chosen paths onto the card, replaces the earlier cores
// that an installed core's updaters.json names, and sends
// "install-zip-finished" (also when declined). Failures are returned for the
// caller to report.
std::expected<void, Error> install_zip_archive(const zip::ZipReader& archive, const InstallTitles& titles,
                                               const CardFolders& card, InstallPlace& place);

}  // namespace tessary::install_zip
