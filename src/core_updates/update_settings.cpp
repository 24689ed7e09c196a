/*
 * Hands out a copy of the registered settings, with the defaults for a null `app` too.
 */
#include "core_updates/update_settings.h"

#include "platform/application.h"

namespace tessary::core_updates {

UpdateSettings update_settings(const platform::Application* app) {
  if (app) {
    if (auto registered = app->state<UpdateSettings>()) return *registered;
  }
  return {};
}

}  // namespace tessary::core_updates
