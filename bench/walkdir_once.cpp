// One walkdir_list_files call in a process of its own, its items written to
// standard output one per line, so that it is measured as `find` is: the
// whole process. Arguments: an absolute folder and the endings to keep.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_context.h"
#include "commands/files_bodies.h"
#include "support/log.h"

int main(int argc, char** argv) {
  using namespace tessary;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [ENDING...]\n", argv[0]);
    return 2;
  }
  log::configure({.file = {}, .standard_output = false});
  CommandContext ctx;
  ctx.state = std::make_shared<TessaryState>();
  const nlohmann::json args = {
      {"path", argv[1]}, {"extensions", std::vector<std::string>(argv + 2, argv + argc)}, {"offPocket", true}};
  const CommandArgs reader(args);
  auto reply = files::walkdir_list_files(ctx, reader);
  if (!reply) {
    std::fprintf(stderr, "%s\n", reply.error().text().c_str());
    return 1;
  }
  for (const auto& item : *reply) {
    const std::string& text = item.get_ref<const std::string&>();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
