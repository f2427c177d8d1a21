// Removal at the next restart (restart.cpp).
#pragma once

#include "platform/platform.h"

// On NT through MoveFileExA, on 9x through WININIT.INI; FALSE when it could not be
// arranged.
BOOL ScheduleRemoval(LPCSTR path);
