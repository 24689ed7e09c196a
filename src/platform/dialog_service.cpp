// The dialog service: native file choosers and message boxes, modal to the
// calling window. What the user picks joins the fs scope for the rest of the
// run (in memory only): a file by itself, a folder with its direct entries,
// or with everything below it when the pick asked for `recursive`.
//
//   plugin:dialog|open    {options?: {title?, directory?, multiple?, recursive?, defaultPath?,
//                                     filters?: [{name, extensions: ["png"]}]}}
//                         -> the path, a list of paths when `multiple`, or null when cancelled
//   plugin:dialog|save    {options?: {title?, defaultPath?, filters?}} -> the path, or null
//   plugin:dialog|message {message, title?, kind?: "info" | "warning" | "error",
//                          buttons?: "Ok" | "OkCancel" | "YesNo" | "YesNoCancel"
//                                  | {OkCustom: label} | {OkCancelCustom: [ok, cancel]}
//                                  | {YesNoCancelCustom: [yes, no, cancel]},
//                          okButtonLabel?, cancelButtonLabel?}
//                         -> the pressed button's label ("Yes", "No", "Ok", "Cancel" or a custom
//                            one); closing the box counts as the last button
#include <fmt/format.h>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/path_scope.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"
#include "support/json_record.h"

namespace tessary::platform {

namespace {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};
TESSARY_RECORD(DialogFilter, name, extensions)

struct ChooserOptions {
  // Unset fields get their defaults later: in file_dialog_options, or in file_dialog_command for
  // recursive.
  std::optional<std::string> title;
  std::optional<bool> directory;
  std::optional<bool> multiple;
  std::optional<bool> recursive;
  std::optional<std::string> default_path;
  std::optional<std::vector<DialogFilter>> filters;
};
TESSARY_RECORD_KEYS(ChooserOptions, (title, "title"), (directory, "directory"), (multiple, "multiple"),
                    (recursive, "recursive"), (default_path, "defaultPath"), (filters, "filters"))

FileDialogOptions file_dialog_options(const ChooserOptions& given, FileDialogOptions::Mode mode) {
  FileDialogOptions options;
  options.mode = mode;
  options.title = given.title.value_or("");
  options.default_path = given.default_path;
  // A save dialog ignores directory and multiple, so it replies with a single path or null, and
  // its pick joins the scope as a plain file.
  if (mode == FileDialogOptions::Mode::Open) {
    options.directory = given.directory.value_or(false);
    options.multiple = given.multiple.value_or(false);
  }
  for (const auto& filter : given.filters.value_or(std::vector<DialogFilter>{})) {
    options.filters.push_back({filter.name, filter.extensions});
  }
  return options;
}

// Gives the labels in order from accepting to cancelling. A string picks a standard set, which the
// two label arguments may rename; an object with one key brings its own labels, and those are used
// as given. YesNo with an okButtonLabel of "Keep" becomes {"Keep", "No"}.
std::expected<std::vector<std::string>, std::string> button_labels(const ServiceArgs& args) {
  auto buttons = TRY(args.optional<nlohmann::json>("buttons"));
  auto ok_label = TRY(args.optional<std::string>("okButtonLabel"));
  auto cancel_label = TRY(args.optional<std::string>("cancelButtonLabel"));
  const nlohmann::json set = buttons.value_or("Ok");
  auto labels = [&](std::vector<std::string> standard) {
    if (ok_label && !standard.empty()) standard.front() = *ok_label;
    // The size check keeps a cancel label from replacing a lone Ok button. In a set of three only
    // the last label changes, so "No" stays as it is.
    if (cancel_label && standard.size() > 1) standard.back() = *cancel_label;
    return standard;
  };
  auto invalid = [&] {
    return std::unexpected(fmt::format("invalid args `buttons` for command `{}`: unknown button set {}",
                                       args.command(), set.dump()));
  };
  if (set.is_string()) {
    const auto name = set.get<std::string>();
    if (name == "Ok") return labels({"Ok"});
    if (name == "OkCancel") return labels({"Ok", "Cancel"});
    if (name == "YesNo") return labels({"Yes", "No"});
    if (name == "YesNoCancel") return labels({"Yes", "No", "Cancel"});
    return invalid();
  }
  // The single key names the set and its value holds the labels. Requiring exactly one entry also
  // makes begin() below valid to read.
  if (!set.is_object() || set.size() != 1) return invalid();
  const auto entry = set.begin();
  const std::string& name = entry.key();
  const auto& value = entry.value();
  // The key fixes how many labels must come with it; 0 marks an unknown name.
  const size_t count = name == "OkCustom" ? 1 : name == "OkCancelCustom" ? 2 : name == "YesNoCancelCustom" ? 3 : 0;
  if (count == 0) return invalid();
  // OkCustom may give its label as a bare string; a list with one string passes the check below as
  // well.
  if (count == 1 && value.is_string()) return std::vector<std::string>{value.get<std::string>()};
  auto custom = tessary::json::from_value<std::vector<std::string>>(value);
  // A wrong number of labels is refused, not trimmed or padded: OkCancelCustom with three labels
  // is an error.
  if (!custom || custom->size() != count) return invalid();
  return *custom;
}

// A missing kind counts as info. The match is exact, so "Warning" with a capital is rejected.
std::expected<MessageKind, std::string> message_kind(const ServiceArgs& args) {
  auto kind = TRY(args.optional<std::string>("kind"));
  const std::string name = kind.value_or("info");
  if (name == "info") return MessageKind::Info;
  if (name == "warning") return MessageKind::Warning;
  if (name == "error") return MessageKind::Error;
  return std::unexpected(
      fmt::format("invalid args `kind` for command `{}`: unknown variant `{}`, expected one of `info`, `warning`, "
                  "`error`",
                  args.command(), name));
}

// Widens the scope that the fs service checks paths against. A folder takes two entries, one for
// the folder itself and one for what lies below it; an empty list of picks adds nothing.
void add_picks_to_scope(PathScope& scope, const std::vector<std::string>& picks, const FileDialogOptions& options,
                        bool recursive) {
  for (const auto& pick : picks) {
    scope.allow(pick, PathPattern::Below::Nothing);
    if (options.directory) {
      scope.allow(pick, recursive ? PathPattern::Below::AnyDepth : PathPattern::Below::OneLevel);
    }
  }
}

// Builds the handler for both open and save. The reply is sent from the backend's callback, not
// from the handler's own body, so the callback holds copies of what it needs and no references to
// locals here.
ServiceCommand file_dialog_command(Application& app, FileDialogOptions::Mode mode) {
  return [&app, mode](Invocation& invocation) {
    const ServiceArgs args(invocation);
    auto given = args.optional<ChooserOptions>("options");
    if (!given) {
      invocation.reply->reject(given.error());
      return;
    }
    // A call without options behaves like one with every field unset.
    const ChooserOptions chosen = given->value_or(ChooserOptions{});
    const FileDialogOptions options = file_dialog_options(chosen, mode);
    const bool recursive = chosen.recursive.value_or(false);
    auto scope = app.state<PathScope>();
    app.backend().show_file_dialog(
        app.window(invocation.window_label), options,
        [reply = invocation.reply, scope, options, recursive](std::vector<std::string> picks) {
          // The scope grows before the reply goes out, so the page can use a path as soon as it
          // learns of it. Without a registered scope the picks are still reported.
          if (scope) add_picks_to_scope(*scope, picks, options, recursive);
          // This test comes first because front() needs an element, and so that a cancelled
          // multiple pick gives null instead of an empty list.
          if (picks.empty()) {
            reply->resolve(nullptr);
          } else if (options.multiple) {
            // The request decides the shape of the reply, not the number of picks: one file picked
            // with multiple set is still a list.
            reply->resolve(picks);
          } else {
            reply->resolve(picks.front());
          }
        });
  };
}

}  // namespace

void register_dialog_service(Application& app) {
  app.register_service_command("plugin:dialog|open", file_dialog_command(app, FileDialogOptions::Mode::Open));
  app.register_service_command("plugin:dialog|save", file_dialog_command(app, FileDialogOptions::Mode::Save));
  app.register_service_command("plugin:dialog|message", [&app](Invocation& invocation) {
    const ServiceArgs args(invocation);
    MessageDialogOptions options;
    auto message = args.get<std::string>("message");
    auto title = args.optional<std::string>("title");
    auto kind = message_kind(args);
    auto buttons = button_labels(args);
    // All four arguments are parsed before this loop, which rejects with the first error in the
    // order message, title, kind, buttons. Returning at once keeps it to one reply, and the
    // dereferences below rely on every argument having passed.
    for (const std::string* error : {message ? nullptr : &message.error(), title ? nullptr : &title.error(),
                                     kind ? nullptr : &kind.error(), buttons ? nullptr : &buttons.error()}) {
      if (error) {
        invocation.reply->reject(*error);
        return;
      }
    }
    options.message = *message;
    // An absent title falls back to the product name; an empty one given by the page is kept.
    options.title = title->value_or(app.config().product_name);
    options.kind = *kind;
    options.buttons = *buttons;
    app.backend().show_message_dialog(app.window(invocation.window_label), options,
                                      [reply = invocation.reply](std::string pressed) { reply->resolve(pressed); });
  });
}

}  // namespace tessary::platform
