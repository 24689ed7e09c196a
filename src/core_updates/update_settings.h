#pragma once

#include <string>

namespace tessary::platform {
class Application;
}

namespace tessary::core_updates {

// Where the run finds the core inventory. Tests register their own value
// with the application (a loopback server).
struct UpdateSettings {
  std::string inventory_base_url = "https://openfpga-cores-inventory.github.io";
};

inline constexpr const char* kInventoryPath = "/analogue-pocket/api/v3/cores.json";

// The registered settings, else the defaults.
UpdateSettings update_settings(const platform::Application* app);

}  // namespace tessary::core_updates
