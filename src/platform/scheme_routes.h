#pragma once

#include <optional>
#include <string_view>

#include "platform/asset_table.h"

namespace tessary::platform {

// What the answers of the application scheme may become in the engine. Our
// documents run our own scripts only: no inline or foreign script, no
// frames, no plug-in objects; pictures also from outside (release notes).
// A srcdoc or about:blank frame inherits this policy, so it runs nothing either.
inline constexpr const char* kPagePolicy =
    "script-src 'self'; object-src 'none'; frame-src 'none'; img-src 'self' blob: data: https:; "
    "worker-src 'self'; connect-src 'self'";
// The routes that carry outside pictures and passing bytes: even loaded as a
// document, nothing in them runs.
inline constexpr const char* kInertPolicy = "default-src 'none'; sandbox";

// "/__outside__/..." and "/__bytes__/...": never a document.
bool is_inert_route(std::string_view path);

// The path of an address of our own origin, without its query and fragment;
// nothing for an address of any other origin.
std::optional<std::string_view> own_path(std::string_view url);

// An address the engine may load as a document: one of our pages (the entry
// page, an HTML asset or a route of the front end), never an inert route or
// another asset (a script, a picture) shown as a page.
bool is_own_document(std::string_view url, const AssetTable& assets);

}  // namespace tessary::platform
