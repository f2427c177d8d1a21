// The installer's manifest as the system's loader reads it.
#pragma once

#include <string>

namespace e2e {

// The loader makes an activation context of the manifest resource, as it does for
// the process when the installer starts, and answers for what it read.
void CheckManifestAsLoaded(const std::string& installerPath);

}  // namespace e2e
