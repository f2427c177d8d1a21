// The Start menu's Programs folder, where the installer makes its shortcuts and the
// uninstall looks for them.
#pragma once

#include "platform/platform.h"

#include "installation/names.h"

// The Programs folder's path (kPathSize bytes). FALSE without one: an empty path
// would put the shortcuts in the root of the current drive.
BOOL FindProgramsFolder(LPSTR programs);
