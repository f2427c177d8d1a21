// The Start-menu program group with its shortcut, and the StartUp shortcut that
// starts the product with "t" at log-on. One shell link object saves both files.
#include "install/install.h"

#include "installation/programs_folder.h"

// A shortcut to save: its path, and the message shown when it cannot be made.
struct Shortcut {
  BOOL wanted;
  char path[kPathSize];
  LPCSTR failure;
};

// Saves the link object's current state as the shortcut's file.
static void SaveShortcut(HWND dialog, IPersistFile* file, const Shortcut* shortcut)
{
  WCHAR widePath[kPathSize];
  MultiByteToWideChar(CP_ACP, 0, shortcut->path, -1, widePath, kPathSize);
  if (FAILED(file->Save(widePath, TRUE)))
    ShowMessage(dialog, shortcut->failure, NULL, MB_OK);
}

// Composes a shortcut's path in `folder` (null: the folder's own path did not
// fit); one that would not fit its buffer is not made, and the user hears of it as
// of a failed save.
static BOOL ComposeShortcut(HWND dialog, Shortcut* shortcut, LPCSTR format, LPCSTR folder)
{
  shortcut->wanted = folder != NULL && FormatText(shortcut->path, kPathSize, format, folder) >= 0;
  if (!shortcut->wanted)
    ShowMessage(dialog, shortcut->failure, NULL, MB_OK);
  return shortcut->wanted;
}

// Writes the icon block, then makes the program group folder and tells the shell.
static void PrepareStartMenu(HWND dialog, LPCSTR programs, LPCSTR executablePath, InstallLog* log,
                             Shortcut* shortcut)
{
  char group[kPathSize];
  BOOL groupFits = FormatText(group, sizeof group, kGroupFolderFormat, programs) >= 0;
  if (!ComposeShortcut(dialog, shortcut, kStartMenuLinkFormat, groupFits ? group : NULL))
    return;
  if (log != NULL)
    WriteIconBlock(log, executablePath);
  CreateDirectoryA(group, NULL);
  SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, group, NULL);
}


// Saves the wanted shortcuts through one link object: the Start-menu one before
// the argument is set, the StartUp one after it.
static void SaveShortcuts(HWND dialog, LPCSTR executablePath, const Shortcut* startMenu, const Shortcut* startUp)
{
  IShellLinkA* link = NULL;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link)))
    return;
  link->SetPath(executablePath);
  link->SetDescription(kLinkDescription);
  IPersistFile* file = NULL;
  if (FAILED(link->QueryInterface(IID_IPersistFile, (void**)&file))) {
    link->Release();
    return;
  }
  if (startMenu->wanted)
    SaveShortcut(dialog, file, startMenu);
  if (startUp->wanted) {
    link->SetArguments(kStartUpArguments);
    SaveShortcut(dialog, file, startUp);
  }
  file->Release();
  link->Release();
}

void CreateShortcuts(HWND dialog, LPCSTR executablePath, BOOL startMenu, BOOL startup, InstallLog* log)
{
  Shortcut startMenuLink;
  Shortcut startUpLink;
  startMenuLink.wanted = FALSE;
  startMenuLink.failure = kCantCreateShortcuts;
  startUpLink.wanted = FALSE;
  startUpLink.failure = kCantAddToStartUp;
  char programs[kPathSize] = "";
  if (!FindProgramsFolder(programs)) {
    if (startMenu || startup)
      ShowMessage(dialog, kNoProgramsFolder, NULL, MB_OK);
    return;
  }
  if (startMenu)
    PrepareStartMenu(dialog, programs, executablePath, log, &startMenuLink);
  if (startup)
    ComposeShortcut(dialog, &startUpLink, kStartUpLinkFormat, programs);
  SaveShortcuts(dialog, executablePath, &startMenuLink, &startUpLink);
}
