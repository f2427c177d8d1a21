// Removal at the next restart (restart.cpp).
#pragma once

#include "platform/platform.h"

// On NT through MoveFileExA, on 9x through WININIT.INI; FALSE when it could not be
// arranged.
BOOL ScheduleRemoval(LPCSTR path);

// The copy's removal is arranged once, by the first process, which tells the copy
// whether it was through the environment the copy inherits: a second arranging by
// the copy would only add the same entries again. What the copy reads decides no
// more than whether its closing message lists it.
void TellCopyScheduled(BOOL scheduled);
BOOL CopyWasScheduled();
