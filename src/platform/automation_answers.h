#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tessary::platform {

// Under --automation only: the end-to-end tests answer native dialogs through
// a JSON file named by TESSARY_AUTOMATION_DIALOG_ANSWERS, holding a list of
// answers taken one per dialog, in order: {"paths": [...]} or {"cancel": true}
// for a file chooser, {"button": label} for a message box. Nothing queued (or
// no file) leaves the dialog to the person in front of it.
std::optional<nlohmann::json> take_automation_answer();

// Under --automation only (the caller checks): the PEM file named by
// TESSARY_AUTOMATION_CA_FILE, trusted instead of the system's certificates so
// that the services reach the tests' loopback https servers; empty when unset.
std::string automation_ca_file();

}  // namespace tessary::platform
