#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessary::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "png"
};

struct FileDialogOptions {
  enum class Mode { Open, Save };
  Mode mode = Mode::Open;
  std::string title;
  bool directory = false;  // open: folders instead of files
  bool multiple = false;
  std::optional<std::string> default_path;  // a folder to start in, or a file to preselect
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  // Labels from the accepting button to the cancelling one: {"Yes", "No"}.
  std::vector<std::string> buttons;
};

}  // namespace tessary::platform
