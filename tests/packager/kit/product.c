/* A packager's product in C, built against the installed kit: started with u it
   runs the uninstall; any other start ends at once with kPlainStart. */
#include <windows.h>

#include <brindlex_uninstall.h>

#define kPlainStart 100

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show)
{
  LPCSTR commandLine = GetCommandLineA();
  (void)instance;
  (void)previous;
  (void)arguments;
  (void)show;
  if (BrindlexIsUninstallCommand(commandLine))
    return BrindlexUninstall(commandLine, NULL);
  return kPlainStart;
}
