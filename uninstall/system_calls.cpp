// One table of the functions a system may lack, looked up where they are needed (a
// lookup is cheap, and nothing is kept between runs). All are KERNEL32's.
#include "uninstall/system_calls.h"

static const LPCSTR kSystemCallNames[kSystemCalls] = {
    kMoveFileExName,
    "SetHandleInformation",
    "QueryFullProcessImageNameA",
    "InitializeProcThreadAttributeList",
    "UpdateProcThreadAttribute",
    "DeleteProcThreadAttributeList",
    "CreateToolhelp32Snapshot",
    "Process32First",
    "Process32Next",
};

SystemFunction FindSystemCall(SystemCall call)
{
  return FindSystemFunction(kKernelName, kSystemCallNames[call]);
}
