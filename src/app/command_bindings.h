#pragma once

#include "app/dispatcher.h"

namespace tessary {

// Binds the body of every command that is built.
void bind_all_commands(Dispatcher& dispatcher);

}  // namespace tessary
