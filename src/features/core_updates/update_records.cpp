/*
 * Reads the page's JSON into typed records; a skip payload that does not fit is dropped without a
 * reason, while unfit options give the caller a message.
 */
#include "features/core_updates/update_records.h"

namespace tessary::core_updates {

std::optional<SkipEventPayload> read_skip_payload(const nlohmann::ordered_json& payload) {
  auto skip = json::from_value<SkipEventPayload>(payload);
  if (!skip) return std::nullopt;
  return std::move(*skip);
}

std::expected<UpdateOptions, std::string> read_update_options(const nlohmann::json& value) {
  auto options = json::from_value<UpdateOptions>(value);
  if (!options) return std::unexpected(options.error().message);
  return std::move(*options);
}

}  // namespace tessary::core_updates
