// The floor of the uninstall benchmark: the least a program can do that removes an
// installation as Brindlex.exe u does, seen from outside. Put in place of the
// installed Brindlex.exe and started with u, it asks the same question; on Yes it
// copies itself to the temporary folder, arranges the copy's removal at the restart
// and starts it, and waits for its word. The copy deletes the two links and the
// group, both registry keys, says the word, waits for the first process to end,
// deletes Brindlex.exe, install.log and the folder, and shows the same closing
// message. It checks nothing, tells the shell nothing and loads no COM object.
//
//   Brindlex.exe u                                  the first process
//   COPY /floor EVENT FIRST "FOLDER"                its copy
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

namespace {

const char kCaption[] = "Brindlex Uninstall";
const char kQuestion[] = "Remove Brindlex and its shortcuts and registry entries from this computer?";
const char kRemoved[] = "Brindlex was removed from this computer.";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex";
const char kProductKey[] = "Software\\Brindlex";

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

int RunFirst() {
  if (MessageBoxA(nullptr, kQuestion, kCaption, MB_YESNO) != IDYES) return 2;
  char module[MAX_PATH], temp[MAX_PATH];
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  GetTempPathA(MAX_PATH, temp);
  std::string copy = std::string(temp) + "BXFLOOR.exe";
  if (!CopyFileA(module, copy.c_str(), FALSE)) return 1;
  MoveFileExA(copy.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE word = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0);
  std::string line = "\"" + copy + "\" /floor " + std::to_string(reinterpret_cast<UINT_PTR>(word)) + " " +
                     std::to_string(reinterpret_cast<UINT_PTR>(self)) + " \"" + FolderOf(module) + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(copy.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return 1;
  HANDLE objects[2] = {word, process.hProcess};
  WaitForMultipleObjects(2, objects, FALSE, INFINITE);
  return 0;
}

int RunCopy(HANDLE word, HANDLE first, const std::string& folder) {
  char programs[MAX_PATH] = "";
  SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE);
  std::string group = std::string(programs) + "\\Brindlex";
  DeleteFileA((group + "\\Brindlex.lnk").c_str());
  RemoveDirectoryA(group.c_str());
  DeleteFileA((std::string(programs) + "\\StartUp\\Brindlex.lnk").c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProductKey);
  SetEvent(word);
  WaitForSingleObject(first, 60000);
  DeleteFileA((folder + "\\Brindlex.exe").c_str());
  DeleteFileA((folder + "\\install.log").c_str());
  RemoveDirectoryA(folder.c_str());
  MessageBoxA(nullptr, kRemoved, kCaption, MB_OK);
  return 0;
}

}  // namespace

// A windowed program, as Brindlex.exe is: no console of its own.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = __argc;
  char** argv = __argv;
  if (argc == 2 && std::string(argv[1]) == "u") return RunFirst();
  if (argc == 5 && std::string(argv[1]) == "/floor")
    return RunCopy(reinterpret_cast<HANDLE>(std::strtoul(argv[2], nullptr, 10)),
                   reinterpret_cast<HANDLE>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
  return 2;
}
