// Reading install.log back, and accepting it only in a shape the installer writes
// (log_reader.cpp).
#pragma once

#include "uninstall/identity.h"

// Reads an open file to its end into buffer; FALSE when a read fails or the file
// fills all `capacity` bytes (a buffer one byte past the bound tells a longer file).
BOOL ReadWholeFile(HANDLE file, LPSTR buffer, DWORD capacity, DWORD* size);

struct AcceptedLog {
  BOOL iconBlock;              // the Start-menu option was on
  BOOL namesOtherFolder;       // refused: whole and in shape, but written for another folder
  char directory[kPathSize];   // that folder, as the log holds it
  // The identity of the very file read, through the handle it was read by: only that
  // file is the log that was checked.
  FileIdentity identity;
  BOOL identityKnown;
};
// Reads install.log whole and accepts it only in a shape the installer writes, every
// path in it naming this executable.
BOOL AcceptInstallLog(const UninstallPaths* paths, AcceptedLog* log);
