#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

// The GTK dialogs of the backend. Under automation a dialog may be answered
// by the test run (see automation_answers.h) instead of a person.
namespace tessary::platform::gtk {

void show_file_dialog(GtkWindow* parent, const FileDialogOptions& options, bool automation,
                      std::function<void(std::vector<std::string>)> done);

void show_message_dialog(GtkWindow* parent, const MessageDialogOptions& options, bool automation,
                         std::function<void(std::string)> done);

}  // namespace tessary::platform::gtk
