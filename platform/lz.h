// LZ32's SZDD expansion. These are not imported: they are reached in LZ32.DLL
// loaded from the system folder by full path (lz32.cpp), so that no DLL of that
// name beside the installer can stand in for it. On the host the simulation's
// LZ32.DLL is reached the same way.
#pragma once

#ifdef _WIN32
// The results LZ32 reports, as its documentation gives them.
#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#endif

INT LZOpenFileA(LPSTR name, LPOFSTRUCT openInfo, WORD style);
LONG LZCopy(INT source, INT destination);
void LZClose(INT file);
// Forgets the loaded LZ32 (a fresh process); for tests.
void ResetLz32();
