#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tessary::palettes {

// The short form of a palette: its first four colours (three bytes each) in
// reverse order, then four zero bytes.
std::array<uint8_t, 16> short_palette(std::span<const uint8_t, 12> colours);

// The ".gbp" beside a palette file: the same path with the extension "gbp"
// (appended to a path that has none).
std::filesystem::path short_palette_path(const std::filesystem::path& palette_file);

// Reads the first 12 bytes of the palette file ("early eof" when it is
// shorter) and replaces the ".gbp" beside it with its short form, through a
// temporary file, so a ".gbp" is never half-written and a link there is
// replaced, not followed.
std::expected<void, Error> convert_pal_file(const std::filesystem::path& palette_file);

// A palette file named by the page: a card path (absolute inside the card or
// relative to it) that stays on the card and ends in ".pal" or has no extension.
std::expected<std::filesystem::path, Error> palette_file_on_card(const std::filesystem::path& card_root,
                                                                 std::string_view argument);

// The card's palette folder: the first entry of "Assets/gb/common" named
// "palettes" in any letter case that is a folder; nothing when there is none.
std::expected<std::optional<std::filesystem::path>, Error> palette_folder(const std::filesystem::path& card_root);

// Every ".pal" file below the folder, in walk order (sub-folders included,
// links not followed). A failing walk ends early with what it found.
std::vector<std::filesystem::path> list_palette_files(const std::filesystem::path& folder);

}  // namespace tessary::palettes
