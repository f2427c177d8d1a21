// The installer's dialog as it opens, checked against its template.
#pragma once

#include "ui.h"

namespace e2e {

void CheckOpenedDialog(const Installer& installer);

}  // namespace e2e
