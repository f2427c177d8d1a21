// Resource identifiers: the dialog template, the icon group and the dialog's controls.
#pragma once

#include "install/controls.h"

#define IDD_INSTALL 101
#define IDI_PRODUCT 102

#define IDC_BROWSE 1001
