/*
 * Shows the native file chooser and the message box without blocking: each call returns once the
 * dialog is up, and the result comes later on the main loop through the caller's done. A file
 * dialog's response handler and its timed answer share one run, so whichever responds first
 * settles it. A message box numbers its buttons, and its handler turns the response number back
 * into a label. Under automation the answer is taken after the dialog is shown and enters through
 * the same response signal as a person's click. Both handlers let go of the dialog before they
 * call done.
 */
#include "platform/gtk_dialogs.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/automation_answers.h"
#include "platform/gtk_guard.h"

namespace tessary::platform::gtk {

namespace fs = std::filesystem;

namespace {

// How long an automated answer waits, so that the dialog is really shown first.
constexpr guint kAutomationDelayMs = 150;

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 extension outside ASCII
// stay as they are.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(g_ascii_toupper(c));
  return text;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    // The new filter has a floating reference, which the chooser takes over below, so nothing is
    // released here.
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // A bare star must match names without a dot too, which the pattern "*.*" would miss.
      if (extension == "*") {
        gtk_file_filter_add_pattern(gtk_filter, "*");
        continue;
      }
      // GTK matches patterns case-sensitively, so "png" is added as both "*.png" and "*.PNG".
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
      gtk_file_filter_add_pattern(gtk_filter, ("*." + upper(extension)).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// A folder to start in, or a file whose folder to start in and which to
// preselect (open) or propose as the name (save).
void apply_default_path(GtkFileChooser* chooser, const FileDialogOptions& options) {
  if (!options.default_path || options.default_path->empty()) return;
  const fs::path path(*options.default_path);
  // With an error code the checks do not throw; a path that cannot be examined counts as no
  // folder.
  std::error_code error;
  if (fs::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path() && fs::is_directory(path.parent_path(), error)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  // For /home/u/report.pdf the chooser opens in /home/u and proposes report.pdf. A bare report.pdf
  // has no parent, so only the name is set. Opening selects by full path and therefore needs an
  // absolute one.
  if (options.mode == FileDialogOptions::Mode::Save) {
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (path.is_absolute()) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  }
}

// GTK hands over both the list and each string in it, so the strings are freed as they are copied
// and the list at the end.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

// State shared by the response handler and the timed answer; it lives until the last of them drops
// its share.
struct FileDialogRun {
  std::function<void(std::vector<std::string>)> done;
  std::optional<std::vector<std::string>> automated;  // the test run's answer, once given
  bool finished = false;
};
using SharedRun = std::shared_ptr<FileDialogRun>;

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // A share of its own keeps the run valid through done, whatever becomes of the dialog. The
  // finished flag makes sure that done is called at most once.
  const SharedRun run = *static_cast<SharedRun*>(data);
  if (run->finished) return;
  run->finished = true;
  std::vector<std::string> paths;
  // An automated answer takes the place of the chooser's own list. A response other than accept
  // leaves the paths empty, which is how the caller sees a cancelled dialog.
  if (response == GTK_RESPONSE_ACCEPT) paths = run->automated ? *run->automated : chosen_paths(GTK_FILE_CHOOSER(dialog));
  g_object_unref(dialog);
  guarded("a file dialog's answer", [&] { run->done(std::move(paths)); });
}

// Fills the chooser with the test run's answer and accepts it, as a person would.
void answer_file_dialog_later(GtkFileChooserNative* chooser, SharedRun run, nlohmann::json answer,
                              FileDialogOptions::Mode mode) {
  struct Later {
    GtkFileChooserNative* chooser;  // a reference of its own
    SharedRun run;
    nlohmann::json answer;
    FileDialogOptions::Mode mode;
  };
  // The extra reference keeps the chooser alive until the timer fires, even when a person has
  // answered and the handler has released the dialog by then.
  auto* later = new Later{GTK_FILE_CHOOSER_NATIVE(g_object_ref(chooser)), std::move(run), std::move(answer), mode};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kAutomationDelayMs,
      [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        if (later->run->finished) return G_SOURCE_REMOVE;
        auto* chooser = GTK_FILE_CHOOSER(later->chooser);
        gint response = GTK_RESPONSE_CANCEL;
        // Without a "paths" array the answer cancels. Entries that are not strings are dropped:
        // ["/tmp/a.txt", 3] gives one path. An empty array still accepts, with no paths.
        if (later->answer.contains("paths") && later->answer["paths"].is_array()) {
          std::vector<std::string> paths;
          for (const auto& path : later->answer["paths"]) {
            if (path.is_string()) paths.push_back(path.get<std::string>());
          }
          for (const auto& path : paths) {
            if (later->mode == FileDialogOptions::Mode::Save) {
              gtk_file_chooser_set_current_folder(chooser, fs::path(path).parent_path().c_str());
              gtk_file_chooser_set_current_name(chooser, fs::path(path).filename().c_str());
            } else {
              gtk_file_chooser_select_filename(chooser, path.c_str());
            }
          }
          // Must be set before the signal is emitted, because the response handler runs inside
          // that call and reads it.
          later->run->automated = std::move(paths);
          response = GTK_RESPONSE_ACCEPT;
        }
        // Hiding a native dialog raises no response by itself, so the signal is emitted by hand.
        gtk_native_dialog_hide(GTK_NATIVE_DIALOG(later->chooser));
        g_signal_emit_by_name(later->chooser, "response", response);
        return G_SOURCE_REMOVE;
      },
      later, [](gpointer data) {
        auto* later = static_cast<Later*>(data);
        g_object_unref(later->chooser);
        delete later;
      });
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return GTK_MESSAGE_INFO;
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
  }
  // Reached only by a value outside the enumeration.
  return GTK_MESSAGE_INFO;
}

}  // namespace

void show_file_dialog(GtkWindow* parent, const FileDialogOptions& options, bool automation,
                      std::function<void(std::vector<std::string>)> done) {
  // Save mode wins over the directory option, which counts only when opening.
  const GtkFileChooserAction action = options.mode == FileDialogOptions::Mode::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(file_chooser, options.multiple);
  if (options.mode == FileDialogOptions::Mode::Save) gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  add_filters(file_chooser, options.filters);
  apply_default_path(file_chooser, options);

  auto run = std::make_shared<FileDialogRun>(FileDialogRun{std::move(done), std::nullopt, false});
  // The handler owns a heap copy of the shared pointer; GLib deletes it together with the signal
  // connection.
  g_signal_connect_data(chooser, "response", G_CALLBACK(on_file_response), new SharedRun(run),
                        [](gpointer data, GClosure*) { delete static_cast<SharedRun*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  if (automation) {
    // When no answer is waiting, the dialog simply stays open for a person.
    if (auto answer = take_automation_answer()) answer_file_dialog_later(chooser, run, std::move(*answer), options.mode);
  }
}

void show_message_dialog(GtkWindow* parent, const MessageDialogOptions& options, bool automation,
                         std::function<void(std::string)> done) {
  // The message goes through "%s" so that a percent sign in it is shown rather than read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(options.kind), GTK_BUTTONS_NONE, "%s",
                                             options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  // The cancelling button first, so that the accepting one sits at the end, as GTK places them.
  for (size_t i = options.buttons.size(); i-- > 0;) {
    // The response number is the button's index: for ["Save", "Cancel"], Cancel is added first as
    // 1, then Save as 0, which is also the default.
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[i].c_str(), static_cast<gint>(i));
  }
  if (!options.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);

  struct Run {
    std::vector<std::string> buttons;
    std::function<void(std::string)> done;
  };
  auto* run = new Run{options.buttons, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     // Takes over the run, so it is freed when this handler ends; the handler may
                     // therefore run only once per dialog.
                     std::unique_ptr<Run> run(static_cast<Run*>(data));
                     std::string pressed;
                     if (response >= 0 && static_cast<size_t>(response) < run->buttons.size()) {
                       pressed = run->buttons[static_cast<size_t>(response)];
                     } else if (!run->buttons.empty()) {
                       // Escape or the window's close button gives a negative response, which
                       // counts as the last button: "Cancel" for ["Save", "Cancel"]. With no
                       // buttons the answer is an empty string.
                       pressed = run->buttons.back();
                     }
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                     guarded("a message box's answer", [&] { run->done(std::move(pressed)); });
                   }),
                   run);
  gtk_widget_show_all(dialog);

  if (!automation) return;
  auto answer = take_automation_answer();
  if (!answer || !answer->contains("button")) return;
  // A label that matches no button stays a delete event and so ends as the last button; among
  // equal labels the last index wins.
  gint response = GTK_RESPONSE_DELETE_EVENT;
  for (size_t i = 0; i < options.buttons.size(); ++i) {
    if ((*answer)["button"] == options.buttons[i]) response = static_cast<gint>(i);
  }
  // A destroyed dialog has no handlers left, so a late answer does nothing.
  struct Later {
    GtkWidget* dialog;  // a reference of its own
    gint response;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kAutomationDelayMs,
      [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        gtk_dialog_response(GTK_DIALOG(later->dialog), later->response);
        return G_SOURCE_REMOVE;
      },
      new Later{GTK_WIDGET(g_object_ref(dialog)), response}, [](gpointer data) {
        auto* later = static_cast<Later*>(data);
        g_object_unref(later->dialog);
        delete later;
      });
}

}  // namespace tessary::platform::gtk
