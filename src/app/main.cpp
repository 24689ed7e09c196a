#include <cstring>

#include "platform/application.h"
#include "support/log.h"

namespace {

tessary::platform::AppConfig app_config(bool automation) {
  tessary::platform::AppConfig config;
  config.product_name = "Tessary";
  config.version = TESSARY_VERSION;
  config.identifier = "dev.tessary.app";
  config.windows.push_back({.label = "main", .url = "index.html", .title = "Tessary", .width = 1080, .height = 880});
  config.assets = &tessary::platform::embedded_assets();
  config.automation = automation;
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation = automation || std::strcmp(argv[i], "--automation") == 0;

  tessary::platform::Application app(app_config(automation), tessary::platform::make_gtk_webkit_backend(automation));
  tessary::log::Outputs outputs;
  if (auto dir = app.paths().log_dir()) outputs.file = *dir / "Tessary.log";
  tessary::log::configure(outputs);
  return app.run();
}
