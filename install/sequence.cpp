// The install sequence: one synchronous pass from the Install button to the end of
// the dialog. It orders the artefact steps and decides which failures stop it.
#include "install/install.h"

#include "app/resource.h"

int ShowMessage(HWND owner, LPCSTR text, LPCSTR caption, UINT buttons)
{
  return MessageBoxA(owner, text, caption, buttons);
}

BOOL MakeInstallPaths(LPCSTR directoryText, InstallPaths* paths)
{
  int length = lstrlenA(directoryText);
  if (length > 0 && directoryText[length - 1] == '\\')
    --length;
  if (length > kMaxDirectoryLength)
    return FALSE;
  lstrcpynA(paths->directory, directoryText, length + 1);
  return FormatText(paths->executable, kPathSize, kExecutablePathFormat, paths->directory) >= 0 &&
         FormatText(paths->log, kPathSize, kLogPathFormat, paths->directory) >= 0;
}

static BOOL IsChecked(HWND dialog, int id)
{
  return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

static void RefuseLongDirectory(HWND dialog, LPCSTR directoryText)
{
  char text[kMessageSize];
  FormatText(text, sizeof text, kDirectoryTooLongFormat, kMaxDirectoryLength);
  ShowMessage(dialog, text, directoryText, MB_OK);
}

// Makes sure the directory exists, creating it (one level) after asking.
static BOOL EnsureDirectory(LPCSTR directory)
{
  DWORD attributes = GetFileAttributesA(directory);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return TRUE;
  if (ShowMessage(NULL, kCreateDirectoryQuestion, directory, MB_YESNO) == IDNO)
    return FALSE;
  if (!CreateDirectoryA(directory, NULL)) {
    ShowMessage(NULL, kCantCreateDirectory, directory, MB_OK);
    return FALSE;
  }
  return TRUE;
}

// The steps after the product is in place; none of their failures stops the run.
static void RecordAndRegister(HWND dialog, const InstallPaths* paths, InstallRequest* request)
{
  BufferedFile* log = OpenInstallLog(dialog, paths->log);
  if (log != NULL)
    WriteStartBlock(log, paths->directory, paths->executable);
  WriteUninstallEntry(paths->directory);
  if (log != NULL)
    WriteRegistryBlock(log, paths->directory);
  WriteProductEntry(paths->directory);
  request->startMenu = IsChecked(dialog, IDC_START_MENU);
  request->startup = IsChecked(dialog, IDC_STARTUP);
  CreateShortcuts(dialog, paths->executable, request->startMenu, request->startup, log);
  if (log != NULL)
    CloseInstallLog(log);
}

BOOL RunInstall(HWND dialog)
{
  InstallRequest request;
  InstallPaths paths;

  SetDlgItemTextA(dialog, IDC_STATUS, kStatusInstalling);
  GetDlgItemTextA(dialog, IDC_DIRECTORY, request.directory, kPathSize);
  if (!MakeInstallPaths(request.directory, &paths)) {
    RefuseLongDirectory(dialog, request.directory);
    SetDlgItemTextA(dialog, IDC_STATUS, kStatusCleared);
    return FALSE;
  }
  if (!EnsureDirectory(paths.directory)) {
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
  RecordAndRegister(dialog, &paths, &request);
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
