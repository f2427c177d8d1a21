/*
 * Gets the Programs folder from the shell as an ID list, converts it and frees it.
 */
#include "installation/programs_folder.h"

BOOL FindProgramsFolder(LPSTR programs)
{
  LPITEMIDLIST list = NULL;
  if (FAILED(SHGetSpecialFolderLocation(NULL, CSIDL_PROGRAMS, &list)) || list == NULL)
    return FALSE;
  BOOL found = SHGetPathFromIDListA(list, programs) && programs[0] != '\0';
  CoTaskMemFree(list);
  return found;
}
