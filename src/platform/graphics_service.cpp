// What draws the page's 3D scenes.
//
//   plugin:graphics|renders_in_software {} -> true when the machine offers
//       WebKit only a software GL renderer: the page then starts its 3D scenes
//       at the quality such a renderer holds.
#include <memory>
#include <optional>

#include "platform/application.h"
#include "platform/render_mode.h"
#include "platform/service.h"
#include "platform/services.h"

namespace tessary::platform {

void register_graphics_service(Application& app) {
  // Asked once: the devices do not change while the application runs.
  auto software = std::make_shared<std::optional<bool>>();
  app.register_service_command("plugin:graphics|renders_in_software",
                               on_main_thread([software](const ServiceArgs&) -> ServiceReply {
                                 if (!*software) *software = probe_gl_devices() == GlDevices::SoftwareOnly;
                                 return **software;
                               }));
}

}  // namespace tessary::platform
