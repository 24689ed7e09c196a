#pragma once

#include <exception>
#include <utility>

#include "support/log.h"

namespace tessary::platform {

// An exception must never leave a GTK or WebKit callback: it would unwind
// through C frames and end the process. Each callback runs its body here.
template <class Body, class Fallback>
void guarded(const char* where, Body&& body, Fallback&& fallback) noexcept {
  try {
    body();
    return;
  } catch (const std::exception& error) {
    log::target("tessary")->error("{} failed: {}", where, error.what());
  } catch (...) {
    log::target("tessary")->error("{} failed", where);
  }
  try {
    fallback();
  } catch (...) {
  }
}

template <class Body>
void guarded(const char* where, Body&& body) noexcept {
  guarded(where, std::forward<Body>(body), [] {});
}

}  // namespace tessary::platform
