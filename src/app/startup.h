#pragma once

namespace tessary {

// Builds the application, runs its event loop and returns the exit status.
int run_application(int argc, char** argv);

}  // namespace tessary
