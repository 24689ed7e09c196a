#pragma once

#include <cerrno>
#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace tessary {

// An error report: a message over an optional cause. Its text is the
// outermost message only. An I/O error keeps its OS error number.
class Error {
 public:
  enum class Kind { Report, Io };

  static Error message(std::string text) { return Error(Kind::Report, std::move(text), 0); }
  // The system's text for an OS error, as "No such file or directory (os error 2)".
  static Error io(int os_error);
  static Error io(const std::error_code& code) { return io(code.value()); }
  // An I/O error with a text of its own and no OS error number.
  static Error io_text(std::string text) { return Error(Kind::Io, std::move(text), 0); }

  // A new report whose message is `outer` and whose cause is this error.
  Error context(std::string outer) const;

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int os_error() const { return os_error_; }
  const Error* cause() const { return cause_.get(); }

 private:
  Error(Kind kind, std::string text, int os_error) : kind_(kind), text_(std::move(text)), os_error_(os_error) {}

  Kind kind_;
  std::string text_;
  int os_error_;
  std::shared_ptr<const Error> cause_;
};

}  // namespace tessary

// Yields the value of an expected; on an error, returns that error from the
// calling function, whose expected takes it as `std::unexpected` would. A
// temporary's value is moved out, a named expected's copied; for a
// std::expected<void, E> the expression is void.
#define TRY(...)                                                                                        \
  ({                                                                                                    \
    auto&& tessary_try_result_ = (__VA_ARGS__);                                                         \
    if (!tessary_try_result_)                                                                           \
      return std::unexpected(std::forward<decltype(tessary_try_result_)>(tessary_try_result_).error()); \
    *std::forward<decltype(tessary_try_result_)>(tessary_try_result_);                                  \
  })
