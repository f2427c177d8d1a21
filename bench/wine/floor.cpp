// The floor of the install-time benchmark: a Windows program that returns at once,
// so that starting a process under Wine can be told apart from installing.
#include <windows.h>

extern "C" void WINAPI FloorEntry() { ExitProcess(0); }
