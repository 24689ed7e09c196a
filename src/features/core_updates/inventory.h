#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_record.h"

namespace tessary::core_updates {

// One core of the inventory as the run uses it. Only the first release is used.
struct Release {
  std::string download_url;
};

struct InventoryItem {
  std::string id;
  std::vector<Release> releases;
};

// The inventory's reply as it arrives; each entry of `data` is judged on its own.
struct InventoryReply {
  std::vector<nlohmann::json> data;
};
TESSARY_RECORD(InventoryReply, data)

struct InventoryJSON {
  std::vector<InventoryItem> data;    // the usable entries, the first of each id, in inventory order
  std::vector<std::string> left_out;  // why each other entry was left out
};

// Why an inventory entry cannot be used, or nothing when it can: it must be
// an object with a non-empty text `id` and, when it has `releases`, a list of
// objects that each name a text `download_url`. The page judges its entries
// by the same rules and words (frontend/src/state/inventoryRules.ts).
std::optional<std::string> entry_problem(const nlohmann::json& entry);

// The usable entries of `data`, each once: one bad entry costs only itself.
InventoryJSON judge_inventory(const std::vector<nlohmann::json>& data);

// The inventory reply's body. Only a body that is not JSON or has no `data`
// list fails; the message is the reader's, with its place.
std::expected<InventoryJSON, std::string> parse_inventory(std::string_view body);

}  // namespace tessary::core_updates
