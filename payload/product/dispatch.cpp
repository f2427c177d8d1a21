// The stand-in's entry and what its command line asks for. It carries no C runtime;
// the entry point is BrindlexMain.
#include "payload/product/product.h"

#include "uninstall/uninstall.h"

// Only a single letter t counts (u goes to the uninstall); anything else is a plain start.
StartMode ModeFromCommandLine(LPCSTR commandLine)
{
  LPCSTR argument = CommandArguments(commandLine);
  LPCSTR rest = argument + (*argument != '\0' ? 1 : 0);
  while (IsBlank(*rest))
    ++rest;
  if (*argument == '\0' || *rest != '\0')
    return kPlainStart;
  return *argument == 't' || *argument == 'T' ? kStartUp : kPlainStart;
}

int RunProduct(LPCSTR commandLine)
{
  if (BrindlexIsUninstallCommand(commandLine))
    return BrindlexUninstall(commandLine, NULL);
  return RunProductWindow(ModeFromCommandLine(commandLine));
}

extern "C" void WINAPI BrindlexMain()
{
  ExitProcess((UINT)RunProduct(GetCommandLineA()));
}
