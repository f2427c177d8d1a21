// Removal at the next restart (restart.cpp).
#pragma once

#include "platform/platform.h"

// On NT through MoveFileExA, on 9x through WININIT.INI; FALSE when it could not be
// arranged. `stranded` (kPathSize, may be null): the name WININIT.INI's own lines
// were left under when they could come back neither by renaming nor by copying.
BOOL ScheduleRemoval(LPCSTR path, LPSTR stranded = NULL);
