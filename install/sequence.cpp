// The install sequence: one synchronous pass from the Install button to the end of
// the dialog. It orders the artefact steps and decides which failures stop it.
#include "install/install.h"

#include "install/controls.h"

int ShowMessage(HWND owner, LPCSTR text, LPCSTR caption, UINT buttons)
{
  return MessageBoxA(owner, text, caption, buttons);
}

static BOOL IsChecked(HWND dialog, int id)
{
  return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The steps after the product is in place, the log open around them: the
// registry entries and the shortcuts. None of their failures stops the run.
static void RecordRegisterAndLink(HWND dialog, const InstallPaths* paths, InstallRequest* request)
{
  InstallLog log;
  BOOL logged = OpenInstallLog(dialog, paths->log, &log);
  if (logged)
    WriteStartBlock(&log, paths->directory, paths->executable);
  WriteUninstallEntry(paths->directory);
  if (logged)
    WriteRegistryBlock(&log, paths->directory);
  WriteProductEntry(paths->directory);
  request->startMenu = IsChecked(dialog, IDC_START_MENU);
  request->startup = IsChecked(dialog, IDC_STARTUP);
  CreateShortcuts(dialog, paths->executable, request->startMenu, request->startup, logged ? &log : NULL);
  if (logged)
    CloseInstallLog(&log);
}

BOOL RunInstall(HWND dialog)
{
  InstallRequest request;
  InstallPaths paths;

  SetDlgItemTextA(dialog, IDC_STATUS, kStatusInstalling);
  // Before anything is asked or made: a damaged installer installs nothing.
  if (!PayloadIntact(dialog)) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  GetDlgItemTextA(dialog, IDC_DIRECTORY, request.directory, kPathSize);
  if (!AcceptDirectory(dialog, request.directory, &paths) || !EnsureDirectory(paths.directory)) {
    SetDlgItemTextA(dialog, IDC_STATUS, kStatusCleared);
    return FALSE;
  }
  switch (ExpandPayload(dialog, paths.executable)) {
  case kPayloadNoTempFile:
    EndDialog(dialog, 0);
    return TRUE;
  case kPayloadNotPlaced:
    SetDlgItemTextA(dialog, IDC_STATUS, kStatusCleared);
    return FALSE;
  case kPayloadPlaced:
    break;
  }
  RecordRegisterAndLink(dialog, &paths, &request);
  if (ShowMessage(dialog, kCompletedQuestion, paths.executable, MB_YESNO) == IDYES)
    LaunchProduct(dialog, paths.executable);
  EndDialog(dialog, IDOK);
  return TRUE;
}

void LaunchProduct(HWND dialog, LPCSTR executablePath)
{
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.hwnd = dialog;
  info.lpFile = executablePath;
  info.nShow = SW_SHOW;
  ShellExecuteExA(&info);
}
