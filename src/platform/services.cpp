/*
 * Sets up the path scope the services share, then registers the services one by one on the same
 * application.
 */
#include "platform/services.h"

#include <memory>

#include "platform/application.h"
#include "platform/fs_service.h"
#include "platform/path_scope.h"

namespace tessary::platform {

void register_services(Application& app) {
  auto scope = std::make_shared<PathScope>();
  // The scope gets the application's folders and is handed to the application before the first
  // registration, so a service can already look it up while registering.
  add_application_folders(*scope, app.paths());
  app.manage(scope);

  register_locale_service(app);
  register_window_state_service(app);
  register_process_service(app);
  register_clipboard_service(app);
  register_credentials_service(app);
  register_fs_service(app);
  register_dialog_service(app);
  register_shell_service(app);
  register_opener_service(app);
  register_log_service(app);
  register_app_service(app);
  register_path_service(app);
  register_event_service(app);
  register_graphics_service(app);
  register_webview_service(app);
  register_updater_service(app);
  register_http_service(app);
}

}  // namespace tessary::platform
