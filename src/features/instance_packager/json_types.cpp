/*
 * Turns description text into an InstancePackager and a PackagedInstance into the text of its
 * file. The instance is put together member by member, so that the magic can be added and an
 * absent core selection left out.
 */
#include "features/instance_packager/json_types.h"

#include "support/json_output.h"

namespace tessary::instance_packager {

namespace {

// Keeps the order of the items; an empty list becomes an empty array.
json::Value shapes(const std::vector<SlotsCoresAndWrites>& items) {
  json::Value out = json::Value::array();
  for (const auto& item : items) out.push_back(json::to_value(item));
  return out;
}

}  // namespace

std::expected<InstancePackager, json::ReadError> parse_packager_description(std::string_view text) {
  return json::from_text<InstancePackager>(text);
}

std::string packaged_instance_to_json(const PackagedInstance& instance) {
  json::Value body = json::Value::object();
  body["magic"] = std::string(kInstanceMagic);
  // The device reads an absent core selection as none; null would not do.
  if (instance.core_select) body["core_select"] = json::to_value(*instance.core_select);
  body["data_path"] = instance.data_path;
  // Both lists are written even when empty.
  body["data_slots"] = shapes(instance.data_slots);
  body["memory_writes"] = shapes(instance.memory_writes);

  json::Value root = json::Value::object();
  root["instance"] = std::move(body);
  return json::dump(root, true);
}

}  // namespace tessary::instance_packager
