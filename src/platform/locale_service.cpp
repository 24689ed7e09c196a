// The locale service.
//
//   plugin:locale|get_locale {} -> a tag such as "en-GB", or null
#include <algorithm>
#include <cstdlib>

#include "platform/application.h"
#include "platform/service.h"
#include "platform/services.h"

namespace tessary::platform {

std::optional<std::string> locale_tag(std::string_view value) {
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
  std::string tag(value);
  std::ranges::replace(tag, '_', '-');
  return tag;
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty names
// the locale, as the C library chooses the language of its messages.
std::optional<std::string> locale_from_environment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return locale_tag(value);
  }
  return std::nullopt;
}

void register_locale_service(Application& app) {
  app.register_service_command("plugin:locale|get_locale", on_main_thread([](const ServiceArgs&) -> ServiceReply {
    auto tag = locale_from_environment();
    if (!tag) return nullptr;
    return *tag;
  }));
}

}  // namespace tessary::platform
