// The packager's product as a Windows program without a C runtime.
#include "tests/packager/packager_product.h"

extern "C" void WINAPI PackagerMain()
{
  ExitProcess((UINT)RunPackagerProduct(GetCommandLineA()));
}
