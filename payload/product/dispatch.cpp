// The stand-in's entry and what its command line asks for. It carries no C runtime;
// the entry point is BrindlexMain.
#include "payload/product/product.h"

#include "uninstall/uninstall.h"

static BOOL IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

// The command line after the program's own name, leading blanks skipped.
static LPCSTR ArgumentText(LPCSTR commandLine)
{
  LPCSTR at = commandLine;
  if (*at == '"') {
    ++at;
    while (*at != '\0' && *at != '"')
      at = CharNextA(at);
    if (*at == '"')
      ++at;
  } else {
    while (*at != '\0' && !IsBlank(*at))
      at = CharNextA(at);
  }
  while (IsBlank(*at))
    ++at;
  return at;
}

// Only a single letter t counts (u goes to the uninstall); anything else is a plain start.
StartMode ModeFromCommandLine(LPCSTR commandLine)
{
  LPCSTR argument = ArgumentText(commandLine);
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
