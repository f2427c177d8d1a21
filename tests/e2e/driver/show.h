// Not a test: one installation through the dialog, as a user would answer, and a
// printout of what it left on the machine (for scripts/run.sh).
#pragma once

#include <string>

namespace e2e {

// Types `directory` (unless empty), presses Install, answers Yes to creating the
// directory, OK to any other message and No to running Brindlex. Returns the
// installer's exit code, or -1 when it could not be driven to its end.
int InstallLikeAUser(const std::string& directory);
void ShowInstallation(const std::string& directory);

}  // namespace e2e
