#include <cstring>

#include "app/startup.h"
#include "plugins/plugin_host_main.h"

int main(int argc, char** argv) {
  // The plug-in host mode decides before anything of the application starts.
  if (argc == 2 && std::strcmp(argv[1], tessary::plugins::kPluginHostArgument) == 0) {
    return tessary::plugins::plugin_host_main();
  }
  return tessary::run_application(argc, argv);
}
