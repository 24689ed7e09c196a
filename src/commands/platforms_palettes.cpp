/*
 * Converts palette files on the card, either one named by the caller or all those listed in the
 * palette folder. The single conversion lets go of the card path before it starts, while the run
 * over all files keeps it locked for reading and reports progress through a tracker whose callback
 * sends events. Once the files are listed, the run ends with an event marked finished.
 */
#include <chrono>

#include "commands/platforms.h"
#include "features/palettes/pal_conversion.h"
#include "services/app_context.h"
#include "services/progress_tracker.h"
#include "support/error.h"
#include "support/log.h"

namespace tessary::palettes {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgressEvent = "progress-event::downconvert_all_pal_files";

auto logger() { return log::target("tessary"); }

// Without an application nothing is sent, and a failed send is only logged, so progress reporting
// does not stop a conversion.
void emit_progress(AppContext* app, const ProgressEvent& event) {
  if (!app) return;
  if (auto sent = app->emit(kProgressEvent, to_json(event)); !sent) {
    logger()->warn("Could not send {}: {}", kProgressEvent, sent.error());
  }
}

CommandReply downconvert_single_pal_file(const CommandContext& ctx, const CommandArgs& args) {
  const std::string argument = args.string("palFilePath");
  logger()->debug("Command: downconvert_single_pal_file");
  const fs::path palette_file = TRY([&] {
    auto root = ctx.state->pocket_path.read();
    return palette_file_on_card(*root, argument);
  }());
  TRY(convert_pal_file(palette_file));
  return nullptr;
}

// Converts one file after another; the first failure ends the run and the
// files converted before it keep their short palettes.
std::expected<void, Error> convert_each(const std::vector<fs::path>& files, ProgressTracker& tracker) {
  tracker.push_stage(files.size());
  for (const auto& file : files) {
    if (auto converted = convert_pal_file(file); !converted) return converted;
    // Counted only after a success: if the third of five files fails, two units of five have been
    // added.
    tracker.add_units(1);
  }
  return {};
}

CommandReply downconvert_all_pal_files(const CommandContext& ctx, const CommandArgs&) {
  logger()->debug("Command: downconvert_all_pal_files");
  // Choosing another card waits until every file is converted.
  auto root = ctx.state->pocket_path.read();
  auto folder = TRY(palette_folder(*root));
  // A card without a palette folder counts as having no files, and the command still succeeds.
  const std::vector<fs::path> files = folder ? list_palette_files(*folder) : std::vector<fs::path>{};

  ProgressTracker tracker([app = ctx.app](const ProgressEvent& event) { emit_progress(app, event); });
  auto converted = convert_each(files, tracker);
  // Sent after a failure as well, before the error is returned, so that listeners learn the run is
  // over.
  ProgressEvent last = tracker.snapshot();
  last.finished = true;
  emit_progress(ctx.app, last);
  if (!converted) return std::unexpected(converted.error());
  return nullptr;
}

}  // namespace

}  // namespace tessary::palettes

namespace tessary {

void bind_palette_commands(std::map<std::string, CommandBody>& table) {
  table["downconvert_single_pal_file"] = palettes::downconvert_single_pal_file;
  table["downconvert_all_pal_files"] = palettes::downconvert_all_pal_files;
}

}  // namespace tessary
