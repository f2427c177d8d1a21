// Resource identifiers: the dialog template, the icon group and the dialog's controls.
#pragma once

#define IDD_INSTALL 101
#define IDI_PRODUCT 102

#define IDC_DIRECTORY 1000
#define IDC_BROWSE 1001
#define IDC_START_MENU 1002
#define IDC_STARTUP 1003
#define IDC_STATUS 1004
