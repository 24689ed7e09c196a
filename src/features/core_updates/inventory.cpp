/*
 * Turns the inventory reply into usable cores plus a line for each entry left out. Entries stay
 * raw JSON until judge_inventory has run entry_problem on them, so a malformed one doesn't fail
 * the whole parse.
 */
#include "features/core_updates/inventory.h"

#include <fmt/format.h>

#include <map>

namespace tessary::core_updates {

std::optional<std::string> entry_problem(const nlohmann::json& entry) {
  if (!entry.is_object()) return "it is not an object";
  const auto id = entry.find("id");
  if (id == entry.end() || !id->is_string()) return "it has no text `id`";
  if (id->get_ref<const std::string&>().empty()) return "its `id` is empty";
  const auto releases = entry.find("releases");
  // A missing `releases` is accepted and gives an item with no releases; a null one is refused as
  // not a list.
  if (releases == entry.end()) return std::nullopt;
  if (!releases->is_array()) return "its `releases` is not a list";
  for (size_t index = 0; index < releases->size(); ++index) {
    const nlohmann::json& release = (*releases)[index];
    // The order matters: a const lookup with [] needs the key to be there.
    const bool named = release.is_object() && release.contains("download_url") && release["download_url"].is_string();
    if (!named) return fmt::format("its release {} has no text `download_url`", index + 1);
  }
  return std::nullopt;
}

InventoryJSON judge_inventory(const std::vector<nlohmann::json>& data) {
  InventoryJSON judged;
  std::map<std::string, size_t> first_entry;  // id to the entry's number
  for (size_t index = 0; index < data.size(); ++index) {
    const nlohmann::json& entry = data[index];
    const size_t number = index + 1;
    // Read leniently ahead of the check, so that a bad entry can still be named by its id in the
    // message.
    const std::string* id = entry.is_object() && entry.contains("id") && entry["id"].is_string()
                                ? &entry["id"].get_ref<const std::string&>()
                                : nullptr;
    const std::string place =
        id && !id->empty() ? fmt::format("entry {} ({})", number, *id) : fmt::format("entry {}", number);
    if (auto problem = entry_problem(entry)) {
      judged.left_out.push_back(fmt::format("{}: {}", place, *problem));
      continue;
    }
    // entry_problem has passed, so `id` isn't null. Ids a, b, a give "entry 3 (a): the same id as
    // entry 1". Only entries that passed are recorded, so a bad one doesn't block a later good one
    // with its id.
    if (const auto [earlier, fresh] = first_entry.try_emplace(*id, number); !fresh) {
      judged.left_out.push_back(fmt::format("{}: the same id as entry {}", place, earlier->second));
      continue;
    }
    InventoryItem item{*id, {}};
    if (const auto releases = entry.find("releases"); releases != entry.end()) {
      for (const nlohmann::json& release : *releases) {
        item.releases.push_back({release["download_url"].get<std::string>()});
      }
    }
    judged.data.push_back(std::move(item));
  }
  return judged;
}

std::expected<InventoryJSON, std::string> parse_inventory(std::string_view body) {
  auto reply = json::from_text<InventoryReply>(body);
  if (!reply) return std::unexpected(reply.error().message);
  return judge_inventory(reply->data);
}

}  // namespace tessary::core_updates
