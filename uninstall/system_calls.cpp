// One table of the functions a system may lack, looked up where they are needed (a
// lookup is cheap, and nothing is kept between runs).
#include "uninstall/system_calls.h"

struct SystemCallName {
  LPCSTR module;
  LPCSTR name;
};

static const SystemCallName kSystemCallNames[kSystemCalls] = {
    {kKernelName, "MoveFileExA"},
    {kKernelName, "SetHandleInformation"},
    {kKernelName, "QueryFullProcessImageNameA"},
    {kKernelName, "InitializeProcThreadAttributeList"},
    {kKernelName, "UpdateProcThreadAttribute"},
    {kKernelName, "DeleteProcThreadAttributeList"},
    {kKernelName, "CreateToolhelp32Snapshot"},
    {kKernelName, "Process32First"},
    {kKernelName, "Process32Next"},
};

SystemFunction FindSystemCall(SystemCall call)
{
  return FindSystemFunction(kSystemCallNames[call].module, kSystemCallNames[call].name);
}
