// The Start-menu link and its group, then the StartUp link (links.cpp).
#pragma once

#include "uninstall/run.h"

// Removes them where they start this executable; records whether this account's
// Start menu was seen and held nothing of the installation's.
void RemoveLinks(UninstallRun* run);
// Whether the note about other accounts' Start menus can be true.
BOOL OtherProfilesMayHoldLinks(const UninstallRun* run);
