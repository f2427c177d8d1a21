// Where the first process puts the copy (copy_place.cpp): on NT a fresh private
// folder under the temporary folder holding it, on 9x a fresh file there.
#pragma once

#include "uninstall/identity.h"

struct CopyPlaceWay;

// The copy's place, held open from its making until the copy has started, so that
// it can be neither renamed, replaced nor removed meanwhile.
struct CopyPlace {
  const CopyPlaceWay* way;  // this system's, picked by ChooseTempFolder
  char temp[kPathSize];
  char copy[kPathSize];
  char folder[kPathSize];   // empty on 9x
  HANDLE heldFolder;
  HANDLE heldFile;
};

// A temporary folder the copy may use: an existing folder, no reparse point, not
// inside the install folder (the copy would keep the folder from going), where this
// user may make the copy's place. Known before the question, so that a Yes never
// meets a folder that cannot take the copy.
BOOL ChooseTempFolder(const UninstallPaths* paths, CopyPlace* place);
// Makes the copy in a fresh place and holds it. Names taken by anyone are passed
// over: nothing there before is ever opened or overwritten.
BOOL MakeCopy(const UninstallPaths* paths, CopyPlace* place);
void LetGoOfCopy(CopyPlace* place);
// A copy that never ran, or has ended before it signalled, can go now: it scheduled
// its own removal only once it had accepted the hand-over.
void RemoveEndedCopy(const CopyPlace* place);
