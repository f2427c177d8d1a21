// The processes that run this installation's Brindlex.exe, as the system tells them.
#include "uninstall/instances.h"

#include "uninstall/system_calls.h"

// Far more than a machine of this installation's systems runs at once.
#define kMostProcesses 1024
// The copy's question about a process: Vista's limited right will do where Vista's
// query is there, else PSAPI needs to read the process.
#define kVistaQueryRights 0x1000u  // PROCESS_QUERY_LIMITED_INFORMATION
#define kPsapiQueryRights (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ)

// PSAPI.DLL is loaded by its full path in the system folder, never found by the
// search; LoadLibraryA then fails where it is not installed (NT 4.0 shipped without it).
static BOOL PsapiPath(LPSTR psapi)
{
  char system[kPathSize];
  UINT length = GetSystemDirectoryA(system, kPathSize);
  return length > 0 && length < kPathSize && FormatText(psapi, kPathSize, kPsapiPathFormat, system) >= 0;
}

// A system folder that cannot be read refuses; a PSAPI.DLL not installed cannot tell.
static ImageAnswer ImageFromPsapi(HANDLE process, LPSTR image)
{
  char psapi[kPathSize];
  if (!PsapiPath(psapi))
    return kImageRefused;
  HMODULE module = LoadLibraryA(psapi);
  if (module == NULL)
    return kImageUntold;
  GetModuleFileNameExFunction moduleFileName =
      (GetModuleFileNameExFunction)(void (*)())GetProcAddress(module, "GetModuleFileNameExA");
  ImageAnswer answer = kImageUntold;
  if (moduleFileName != NULL) {
    DWORD length = moduleFileName(process, NULL, image, kPathSize);
    answer = length > 0 && length < kPathSize - 1 ? kImageFound : kImageRefused;
  }
  FreeLibrary(module);
  return answer;
}

ImageAnswer ImageOfProcess(HANDLE process, LPSTR image)
{
  QueryFullProcessImageNameFunction query =
      (QueryFullProcessImageNameFunction)FindSystemCall(kCallQueryFullProcessImageName);
  if (query == NULL)
    return ImageFromPsapi(process, image);
  DWORD size = kPathSize;
  return query(process, 0, image, &size) && size < kPathSize ? kImageFound : kImageRefused;
}

// Started from this installation's Brindlex.exe: the very file under any name, or a
// Brindlex.exe in the install folder (the process keeps the name it was started by
// after the file is renamed). A folder that cannot be compared counts: the cautious
// answer.
static BOOL StartedFromInstalled(const UninstallRun* run, LPCSTR image)
{
  FileIdentity identity;
  if (IdentityOf(image, &identity) && SameIdentity(&identity, &run->paths.identity))
    return TRUE;
  char folder[kPathSize];
  if (!SameText(LeafOf(image), LeafOf(run->paths.executable)))
    return FALSE;
  return !run->folderIdentityKnown || !FolderOf(image, folder) || !FolderIdentityOf(folder, &identity) ||
         SameIdentity(&identity, &run->folderIdentity);
}

// A process that cannot be opened or asked is not counted: the system's own, or
// another user's that this account may not look into.
static BOOL RunsInstalled(const UninstallRun* run, DWORD id)
{
  BOOL vista = FindSystemCall(kCallQueryFullProcessImageName) != NULL;
  HANDLE process = OpenProcess(vista ? kVistaQueryRights : kPsapiQueryRights, FALSE, id);
  if (process == NULL)
    return FALSE;
  char image[kPathSize];
  BOOL runs = ImageOfProcess(process, image) == kImageFound && StartedFromInstalled(run, image);
  CloseHandle(process);
  return runs;
}

int ProcessesRunningInstalled(const UninstallRun* run)
{
  static DWORD ids[kMostProcesses];
  char path[kPathSize];
  HMODULE psapi = PsapiPath(path) ? LoadLibraryA(path) : NULL;
  if (psapi == NULL)
    return -1;
  EnumProcessesFunction listProcesses = (EnumProcessesFunction)(void (*)())GetProcAddress(psapi, "EnumProcesses");
  DWORD bytes = 0;
  int running = -1;
  // A full list may have left some out.
  if (listProcesses != NULL && listProcesses(ids, sizeof ids, &bytes) && bytes < sizeof ids) {
    running = 0;
    for (DWORD i = 0; i < bytes / sizeof ids[0]; ++i)
      running += RunsInstalled(run, ids[i]) ? 1 : 0;
  }
  FreeLibrary(psapi);
  return running;
}
