// The mark every program that links the uninstall carries in its file, by which
// the installer's build tells a product that removes its installation from one
// that does not (cmake/product_check.cmake reads the text from here).
#pragma once

#define kUninstallMarkerText "Brindlex uninstall: this program removes its installation on u"

extern "C" const char kUninstallMarker[];

// Keeps the mark in the program: the address is taken in code the optimiser may
// not drop, so neither it nor the linker's section collection can leave it out.
static inline void KeepUninstallMarker()
{
  __asm__ volatile("" : : "r"(kUninstallMarker));
}
