// The two systems' ways of removing the files (files_nt.cpp, files_9x.cpp).
#pragma once

#include "uninstall/run.h"

// NT: while the first process waits, each file is deleted or renamed beside itself
// for the restart and the folder removed or scheduled, and another instance asked
// about, so the outcome is settled before it ends; afterwards the renamed files and
// the folder go where they can.
extern const FileSteps kNtFileSteps;
// Windows 9x: nothing goes while the first process runs from the folder, so its
// result is a prediction, never better than the outcome; afterwards Brindlex.exe
// (Retry/Cancel while in use), install.log and the folder.
extern const FileSteps k9xFileSteps;
