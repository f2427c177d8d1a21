// The Start menu's Programs folder, as the installer makes its shortcuts there and
// the uninstall looks for them.
#include "install/install.h"

BOOL FindProgramsFolder(LPSTR programs)
{
  LPITEMIDLIST list = NULL;
  if (FAILED(SHGetSpecialFolderLocation(NULL, CSIDL_PROGRAMS, &list)) || list == NULL)
    return FALSE;
  BOOL found = SHGetPathFromIDListA(list, programs) && programs[0] != '\0';
  CoTaskMemFree(list);
  return found;
}
