// The folders Windows names for itself and its users (system_folders.cpp): an install
// folder that is one of them was there before the installation, whatever its log
// says, and is never removed.
#pragma once

#include "uninstall/identity.h"

// Whether `folder` is the Windows, system or temporary folder, Program Files, a user's
// profile, or one of the shell's special folders of this user or of all users.
BOOL IsSystemsFolder(LPCSTR folder);
