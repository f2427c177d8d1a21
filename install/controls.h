// The dialog's controls that the install sequence reads and writes. The dialog
// template and the dialog procedure take their ids from here too.
#pragma once

#define IDC_DIRECTORY 1000
#define IDC_START_MENU 1002
#define IDC_STARTUP 1003
#define IDC_STATUS 1004
