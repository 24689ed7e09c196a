#pragma once

// A fixture card in a temporary folder, with a folder "outside" beside it,
// and the file commands bound into a table.
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>

#include "commands/files.h"
#include "fakes/card_commands.h"
#include "fakes/temp_folder.h"

namespace tessary::testing {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

class FilesTest : public CardCommandsTest {
 protected:
  FilesTest() : CardCommandsTest("files_test") {
    outside = base / "outside";
    write("card/Analogue_Pocket.json", R"({"name":"card"})");
    write("card/Assets/gb/common/a.pal", "palette");
    write("card/Cores/a.b/core.json", R"({"core":{}})");
    write("card/Saves/gb/x.sav", "save-x");
    write("outside/secret.txt", "secret");
    bind_file_commands(table);
  }

  fs::path outside;
};

}  // namespace tessary::testing
