// The two memory functions the compiler itself may call (to clear or copy a
// structure); without a C runtime the program provides them.
#include <stddef.h>

// Keep the compiler from turning these loops back into calls to themselves.
#define kPlainLoops __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" kPlainLoops void* memset(void* target, int value, size_t size)
{
  unsigned char* bytes = (unsigned char*)target;
  while (size-- > 0)
    *bytes++ = (unsigned char)value;
  return target;
}

extern "C" kPlainLoops void* memcpy(void* target, const void* source, size_t size)
{
  unsigned char* to = (unsigned char*)target;
  const unsigned char* from = (const unsigned char*)source;
  while (size-- > 0)
    *to++ = *from++;
  return target;
}
