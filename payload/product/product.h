// Brindlex stand-in: how it was started decides what it does. Started with u (or
// as the uninstall's copy) it removes its installation through the uninstall
// library; otherwise it shows its window.
#pragma once

#include "platform/platform.h"

enum StartMode { kPlainStart, kStartUp };

// The process's work for its command line; the result is its exit code.
int RunProduct(LPCSTR commandLine);
// How a start that is not the uninstall's was asked for.
StartMode ModeFromCommandLine(LPCSTR commandLine);
// The window that tells how the product was started and from where (window.cpp).
int RunProductWindow(StartMode mode);
