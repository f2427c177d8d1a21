/* A product that does not link the uninstall: its u removes nothing. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show)
{
  (void)instance;
  (void)previous;
  (void)arguments;
  (void)show;
  return 100;
}
