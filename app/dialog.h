// The installer's one dialog and the process's work around it.
#pragma once

#include "platform/platform.h"

INT_PTR CALLBACK InstallDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Initialises COM and runs the dialog modally; returns its end value, which is
// the process exit code.
INT_PTR RunInstaller(HINSTANCE instance);
