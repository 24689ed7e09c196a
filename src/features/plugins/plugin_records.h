#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/json_record.h"

namespace tessary::plugins {

// "plugin.json", the plug-in's description.
struct PluginInfo {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> logo_url;
  std::vector<std::string> allowed_hosts;
};
TESSARY_RECORD(PluginInfo, name, description, logo_url, allowed_hosts)

// "metadata.json", written last by an install. The SHA-256 of the module is
// checked before every run; a record without it is an install to redo.
struct PluginMeta {
  std::string version;
  std::string github_url;
  std::string sha256;
};
TESSARY_RECORD(PluginMeta, version, github_url, sha256)

// A release as the code-hosting service's REST interface describes it.
struct GithubAsset {
  std::string name;
  std::string browser_download_url;
};
TESSARY_RECORD(GithubAsset, name, browser_download_url)

struct GithubRelease {
  std::string tag_name;
  std::vector<GithubAsset> assets;
};
TESSARY_RECORD(GithubRelease, tag_name, assets)

// One entry of list_and_install_plugins' answer.
struct InstalledPlugin {
  std::string id;
  std::string version;
  std::string name;
  std::string github_url;
  std::optional<std::string> logo_url;
  std::optional<std::string> description;
};
TESSARY_RECORD(InstalledPlugin, id, version, name, github_url, logo_url, description)

// What a plug-in says to its user.
struct Choice {
  std::string name;
  std::string query;
  std::vector<std::string> choices;
};
TESSARY_RECORD(Choice, name, query, choices)

struct Text {
  std::string name;
  std::string query;
};
TESSARY_RECORD(Text, name, query)

struct Exit {};
TESSARY_RECORD(Exit)

struct PluginMessage : std::variant<Choice, Text, Exit> {
  using variant::variant;
};
TESSARY_EXTERNAL_ENUM(PluginMessage, "Choice", "Text", "Exit")

// What the user answers.
struct Answer {
  std::string name;
  std::string value;
};
TESSARY_RECORD(Answer, name, value)

struct Kill {};
TESSARY_RECORD(Kill)

struct HostMessage : std::variant<Answer, Kill> {
  using variant::variant;
};
TESSARY_EXTERNAL_ENUM(HostMessage, "Answer", "Kill")

}  // namespace tessary::plugins
