#pragma once

#include <string>

#include "support/error.h"

namespace tessary {

// The error a command answers with; the page receives text() as a JSON string.
class CommandError {
 public:
  enum class Kind { Report, Framework, Io, Lock, Http, Time, Json, JsonFile, Other };

  CommandError(const Error& error)  // NOLINT: passes a failure up unchanged
      : kind_(error.kind() == Error::Kind::Io ? Kind::Io : Kind::Report), text_(error.text()) {}

  static CommandError framework(std::string text) { return {Kind::Framework, std::move(text)}; }
  static CommandError io(const Error& error) { return {Kind::Io, error.text()}; }
  static CommandError lock() { return {Kind::Lock, "semaphore closed"}; }
  static CommandError http(std::string text) { return {Kind::Http, std::move(text)}; }
  static CommandError time() { return {Kind::Time, "second time provided was later than self"}; }
  static CommandError json(std::string text) { return {Kind::Json, std::move(text)}; }
  static CommandError json_file(const std::string& path, const std::string& text) {
    return {Kind::JsonFile, "Failed to parse JSON file " + path + ": " + text};
  }
  static CommandError other(const std::string& message) { return {Kind::Other, "Something went wrong: " + message}; }
  // A body whose error is already a text answers with that text.
  static CommandError text(std::string text) { return {Kind::Report, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

 private:
  CommandError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace tessary
