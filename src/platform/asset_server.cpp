/*
 * Turns the path of an application-scheme request into bytes and a content type taken from an
 * AssetTable. A request is trimmed, percent-decoded and expanded into four candidate paths, and
 * the first one the table can supply wins. Both served_asset_path and serve_asset walk the same
 * candidate list, but only the latter decompresses and logs. No state is kept between requests.
 */
#include "platform/asset_server.h"

#include <array>
#include <cstring>

#include "support/card_path.h"
#include "support/log.h"

namespace tessary::platform {

namespace {

// Gives -1 for a character that is no hex digit, which percent_decode takes as "not an escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using namespace std::string_view_literals;

struct Signature {
  size_t offset;
  std::string_view magic;
  const char* type;
};

// The sv suffix keeps the length of each literal, so the magic that begins with a NUL byte is
// compared in full instead of ending at that byte.
constexpr std::array kSignatures = {
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{0, "GIF8"sv, "image/gif"},
    Signature{8, "WEBP"sv, "image/webp"},
    Signature{0, "wOFF"sv, "application/font-woff"},
    Signature{0, "wOF2"sv, "application/font-woff2"},
    Signature{0, "%PDF"sv, "application/pdf"},
    Signature{0, "\0asm"sv, "application/wasm"},
    Signature{0, "\x1F\x8B"sv, "application/gzip"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "ID3"sv, "audio/mpeg"},
};

std::string_view extension_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "a.b/c" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the percent sign; a cut-off or non-hex one such as "%4"
    // or "%zz" is copied through as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        raw += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    raw += text[i];
  }
  // UTF-8 is handled once over the whole result, because one character can span several escapes,
  // as in "%C3%A9".
  return lossy_utf8(raw);
}

std::string content_type_for(std::string_view path, std::span<const uint8_t> bytes) {
  const std::string_view extension = extension_of(path);
  if (extension != "svg") {
    for (const auto& signature : kSignatures) {
      if (bytes.size() >= signature.offset + signature.magic.size() &&
          std::memcmp(bytes.data() + signature.offset, signature.magic.data(), signature.magic.size()) == 0) {
        // "WEBP" at offset 8 counts only inside a RIFF container. The size check above already
        // ensures at least 12 bytes, so reading the first four is in bounds.
        if (signature.offset == 8 && std::memcmp(bytes.data(), "RIFF", 4) != 0) continue;
        return signature.type;
      }
    }
  }
  if (extension == "js" || extension == "mjs") return "text/javascript";
  if (extension == "css") return "text/css";
  if (extension == "html" || extension == "htm") return "text/html";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "json") return "application/json";
  if (extension == "txt") return "text/plain";
  return "application/octet-stream";
}

namespace {

// The asset path asked for (decoded, without its leading "/"), then the
// assets tried in turn for it: itself, its ".html" and "/index.html" forms,
// and the entry page.
struct Candidates {
  std::string asked;
  std::array<std::string, 4> paths;
};

Candidates candidates_for(std::string_view request_path) {
  std::string_view trimmed = request_path;
  // One trailing slash goes before decoding, so "/settings/" gives "settings", "settings.html",
  // "settings/index.html" and "index.html", while "/" becomes empty and asks for "index.html"
  // directly.
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  path = path.empty() ? "index.html" : path.substr(1);
  return {path, {path, path + ".html", path + "/index.html", "index.html"}};
}

}  // namespace

std::string served_asset_path(const AssetTable& table, std::string_view request_path) {
  for (const auto& path : candidates_for(request_path).paths) {
    if (table.contains("/" + path)) return "/" + path;
  }
  return {};
}

std::expected<ServedAsset, std::string> serve_asset(const AssetTable& table, std::string_view request_path) {
  const auto logger = log::target("tessary");
  const Candidates candidates = candidates_for(request_path);
  const std::string& path = candidates.asked;
  constexpr std::array kFallbackLines = {"Asset `{}` not found; fallback to {}.html",
                                         "Asset `{}` not found; fallback to {}/index.html",
                                         "Asset `{}` not found; fallback to index.html"};
  for (size_t i = 0; i < candidates.paths.size(); ++i) {
    // Line i - 1 announces the move to candidate i, before it is tried. The last format has a
    // single placeholder, and fmt ignores the surplus argument.
    if (i > 0) logger->debug(fmt::runtime(kFallbackLines[i - 1]), path, path);
    const std::string& served = candidates.paths[i];
    if (auto bytes = table.get("/" + served)) {
      // The type follows the asset served, not the path asked for, so a route answered by the
      // entry page is typed by "index.html". It must be worked out before the bytes are moved
      // away.
      std::string type = content_type_for(served, *bytes);
      return ServedAsset{std::move(*bytes), std::move(type)};
    }
  }
  logger->error("asset not found: {}", path);
  return std::unexpected("asset not found: " + path);
}

}  // namespace tessary::platform
