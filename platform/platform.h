// The one header through which the installer reaches Windows. On Windows it brings
// in the system headers; on the host, the simulated Win32 of sim/. Either way the
// installer calls the platform by its own names.
#pragma once

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#else
#include "sim/win32.h"
#endif

#include "lz.h"
#include "runtime.h"
