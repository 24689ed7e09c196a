#pragma once

namespace tessary {

// Builds the application, runs its event loop and returns the exit status.
// Updates must be signed with `update_public_key` (minisign, base64).
int run_application(int argc, char** argv, const char* update_public_key);

}  // namespace tessary
