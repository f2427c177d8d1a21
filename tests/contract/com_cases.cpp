// COM: what the process entry and the shortcut step rely on in CoInitialize and
// CoCreateInstance: the thread initialised once, and an in-process shell link
// object that starts with no arguments (one of the installer's links sets none).
#include <cstring>

#include "tests/contract/contract.h"

namespace contract {
namespace {

unsigned long H(HRESULT value) { return (unsigned long)(DWORD)value; }

// The runner on Windows has initialised its thread in an earlier case already, so
// the first call here may say S_FALSE as well; the second always does.
Outcome InitialisedOnce(const Sandbox&) {
  HRESULT first = CoInitialize(NULL);
  HRESULT second = CoInitialize(NULL);
  if (FAILED(first) || second != S_FALSE)
    return Fail("CoInitialize twice on one thread: %#lx then %#lx; want success, then S_FALSE", H(first), H(second));
  return Pass();
}

Outcome NewLinkHasNoArguments(const Sandbox&) {
  HRESULT started = CoInitialize(NULL);
  if (FAILED(started)) return Fail("CoInitialize: %#lx", H(started));
  IShellLinkA* link = NULL;
  HRESULT created = CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link);
  if (created != S_OK || !link)
    return Fail("CoCreateInstance(CLSID_ShellLink, IID_IShellLinkA): %#lx, object %p; want S_OK and one", H(created),
                (void*)link);
  char arguments[MAX_PATH];
  std::memset(arguments, '#', sizeof arguments);
  arguments[sizeof arguments - 1] = '\0';
  HRESULT got = link->GetArguments(arguments, MAX_PATH);
  link->Release();
  if (got != S_OK || arguments[0] != '\0')
    return Fail("GetArguments of a new link: %#lx, \"%.40s\"; want S_OK and empty", H(got), arguments);
  return Pass();
}

}  // namespace

const Case kComCases[] = {
    {"Com", "InitialisedOnce", InitialisedOnce, 0, nullptr},
    {"Com", "NewLinkHasNoArguments", NewLinkHasNoArguments, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
