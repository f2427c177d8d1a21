// The dialog procedure: opens the dialog with its defaults and routes the three
// commands. All the work of Install is the install sequence's.
#include "app/dialog.h"

#include "app/resource.h"
#include "install/install.h"

// Set while an installation runs. Its messages without owner leave the dialog
// taking commands; those that arrive then are ignored, so that no second run
// starts inside the first and the first is not ended under its feet.
static BOOL gInstalling;

static void CentreOnScreen(HWND dialog)
{
  RECT rect;
  GetWindowRect(dialog, &rect);
  int x = (GetSystemMetrics(SM_CXSCREEN) - rect.right) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - rect.bottom) / 2;
  SetWindowPos(dialog, NULL, x, y, 0, 0, SWP_NOSIZE);
}

static void InitInstallDialog(HWND dialog)
{
  SetDlgItemTextA(dialog, IDC_DIRECTORY, kDefaultDirectory);
  SendDlgItemMessageA(dialog, IDC_STARTUP, BM_SETCHECK, BST_CHECKED, 0);
  SendDlgItemMessageA(dialog, IDC_START_MENU, BM_SETCHECK, BST_CHECKED, 0);
  CentreOnScreen(dialog);
}

static void BrowseForDirectory(HWND dialog)
{
  char folder[kPathSize] = "";
  BROWSEINFOA request = {};
  request.hwndOwner = dialog;
  request.pszDisplayName = folder;
  request.lpszTitle = kBrowseTitle;
  request.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&request);
  if (chosen == NULL)
    return;
  // Should the conversion fail, the display name the browser left is used.
  SHGetPathFromIDListA(chosen, folder);
  SetDlgItemTextA(dialog, IDC_DIRECTORY, folder);
  CoTaskMemFree(chosen);
}

// TRUE while the dialog stays open after the command.
static BOOL Install(HWND dialog)
{
  gInstalling = TRUE;
  BOOL ended = RunInstall(dialog);
  gInstalling = FALSE;
  return !ended;
}

static INT_PTR OnCommand(HWND dialog, WORD command)
{
  switch (command) {
  case IDOK:
    return gInstalling ? TRUE : Install(dialog);
  case IDCANCEL:
    if (!gInstalling)
      EndDialog(dialog, 0);
    return TRUE;
  case IDC_BROWSE:
    if (!gInstalling)
      BrowseForDirectory(dialog);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK InstallDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
  switch (message) {
  case WM_INITDIALOG:
    InitInstallDialog(dialog);
    return TRUE;
  case WM_COMMAND:
    return OnCommand(dialog, LOWORD(wparam));
  }
  return FALSE;
}
