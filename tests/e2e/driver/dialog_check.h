// The installer's dialog as it opens, checked against its template.
#pragma once

#include "ui.h"

namespace e2e {

void CheckOpenedDialog(const Installer& installer);

// The screen is at `dpi` dots per inch (LogPixels), as the driver sees it.
bool ExpectScreenDpi(int dpi);
// The dialog and its controls are where the template puts them, to within a dialog
// unit, reckoned from the pixels with the base units of the dialog's font at the
// screen's DPI as the driver measures them itself (not through the dialog manager).
void CheckLayoutInDialogUnits(const Installer& installer);

}  // namespace e2e
