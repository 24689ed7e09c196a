#include <cstring>

#include "app/startup.h"
#include "features/plugins/plugin_host_main.h"
#include "platform/update_key.h"

// A test build trusts the tests' own update key instead; the key is fixed
// when the program is built, never read at run time.
#ifdef TESSARY_TEST_UPDATE_PUBLIC_KEY
constexpr const char* kUpdatePublicKey = TESSARY_TEST_UPDATE_PUBLIC_KEY;
#else
constexpr const char* kUpdatePublicKey = tessary::platform::kReleaseUpdatePublicKey;
#endif

int main(int argc, char** argv) {
  // The plug-in host mode decides before anything of the application starts.
  if (argc == 2 && std::strcmp(argv[1], tessary::plugins::kPluginHostArgument) == 0) {
    return tessary::plugins::plugin_host_main();
  }
  return tessary::run_application(argc, argv, kUpdatePublicKey);
}
