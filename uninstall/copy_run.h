// The copy, started by the first process with the hand-over (copy_run.cpp).
#pragma once

#include "uninstall/command.h"
#include "uninstall/uninstall.h"

// Acts only for a first process that still runs from this installation's
// Brindlex.exe, and never as that very file itself; removes the installation and
// returns what it did.
int RunCopy(const HandOver* handOver, const BrindlexUninstallHooks* hooks);
