/*
 * Builds errors from OS error numbers and wraps one error in another as its cause.
 */
#include "support/error.h"

#include <cstring>

#include <fmt/format.h>

namespace tessary {

Error Error::io(int os_error) {
  char buffer[256];
  // The GNU strerror_r returns the text's address, which need not be `buffer`, so the returned
  // pointer is the one to use.
  const char* text = strerror_r(os_error, buffer, sizeof buffer);
  return Error(Kind::Io, fmt::format("{} (os error {})", text, os_error), os_error);
}

Error Error::context(std::string outer) const {
  Error wrapped(Kind::Report, std::move(outer), 0);
  // The cause is a copy, so the wrapper does not depend on this object's lifetime.
  wrapped.cause_ = std::make_shared<const Error>(*this);
  return wrapped;
}

}  // namespace tessary
