#pragma once

#include <filesystem>

#include "features/install_files/install_data_slot_file.h"
#include "features/required_files/records.h"

namespace tessary {

// Copies a root file onto `destination`: a plain file at the card root, or an
// entry of a zip there, taken out of it alone. The names are card paths and
// may not lead off the card. The copy replaces the destination only once it
// is complete.
InstallOutcome copy_from_root(const std::filesystem::path& card_root, const std::filesystem::path& destination,
                              const RootFile& root);

}  // namespace tessary
