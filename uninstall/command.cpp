// The first process's command line is the single argument u, in either case. The
// copy's is kCopyCommandFormat: the copy's argument, the three handles of the
// hand-over (the first process, "removed", "items left"), the identity of the
// executable (volume serial, file index high and low), and the install folder in
// double quotes. Anyone may write such a line: its numbers are only read here, and
// trusted only once the copy has checked them against the machine.
#include "uninstall/command.h"

// The system's pseudo handles (the current process's, its thread's, its tokens') are
// the values from here up: each names whoever uses it, never the first process.
#define kFirstPseudoHandle 0xFFFFFFF0u
#define kHandOverNumbers 6

// The rest after `word` and the blanks that follow it; null when the text does not
// start with the word followed by a blank or its end.
static LPCSTR AfterWord(LPCSTR text, LPCSTR word, BOOL foldCase)
{
  for (; *word != '\0'; ++word, ++text) {
    char c = *text;
    if (foldCase && c >= 'A' && c <= 'Z')
      c = (char)(c - 'A' + 'a');
    if (c != *word)
      return NULL;
  }
  if (*text != '\0' && !IsBlank(*text))
    return NULL;
  while (IsBlank(*text))
    ++text;
  return text;
}

static BOOL ParseNumber(LPCSTR* at, DWORD* value)
{
  LPCSTR digits = *at;
  DWORD number = 0;
  while (*digits >= '0' && *digits <= '9') {
    DWORD digit = (DWORD)(*digits - '0');
    if (number > (0xFFFFFFFFu - digit) / 10)
      return FALSE;
    number = number * 10 + digit;
    ++digits;
  }
  if (digits == *at || (*digits != '\0' && !IsBlank(*digits)))
    return FALSE;
  while (IsBlank(*digits))
    ++digits;
  *at = digits;
  *value = number;
  return TRUE;
}

// The folder in double quotes, ending the line.
static BOOL ParseFolder(LPCSTR at, LPSTR folder)
{
  if (*at != '"')
    return FALSE;
  LPCSTR end = ++at;
  while (*end != '\0' && *end != '"')
    end = CharNextA(end);
  int length = (int)(end - at);
  if (*end != '"' || length <= 0 || length >= kPathSize || end[1] != '\0')
    return FALSE;
  lstrcpynA(folder, at, length + 1);
  return TRUE;
}

static BOOL ParseHandOver(LPCSTR at, HandOver* handOver)
{
  DWORD numbers[kHandOverNumbers];
  for (int i = 0; i < kHandOverNumbers; ++i)
    if (!ParseNumber(&at, &numbers[i]))
      return FALSE;
  handOver->firstProcess = (HANDLE)(UINT_PTR)numbers[0];
  handOver->removed = (HANDLE)(UINT_PTR)numbers[1];
  handOver->itemsLeft = (HANDLE)(UINT_PTR)numbers[2];
  handOver->identity.volume = numbers[3];
  handOver->identity.indexHigh = numbers[4];
  handOver->identity.indexLow = numbers[5];
  for (int i = 0; i < 3; ++i)
    if (numbers[i] >= kFirstPseudoHandle)
      return FALSE;
  return ParseFolder(at, handOver->folder);
}

void ReadUninstallCommand(LPCSTR commandLine, UninstallCommand* command)
{
  command->kind = kNotUninstall;
  command->handOverRead = FALSE;
  if (commandLine == NULL)
    return;
  LPCSTR arguments = CommandArguments(commandLine);
  LPCSTR rest = AfterWord(arguments, kCopyArgument, FALSE);
  if (rest != NULL) {
    command->kind = kCopyCommand;
    command->handOverRead = ParseHandOver(rest, &command->handOver);
    return;
  }
  rest = AfterWord(arguments, kUninstallArgument, TRUE);
  if (rest != NULL && *rest == '\0')
    command->kind = kFirstCommand;
}

BOOL WriteCopyCommand(LPSTR commandLine, LPCSTR copy, const HandOver* handOver)
{
  return FormatText(commandLine, kCommandSize, kCopyCommandFormat, copy, (DWORD)(UINT_PTR)handOver->firstProcess,
                    (DWORD)(UINT_PTR)handOver->removed, (DWORD)(UINT_PTR)handOver->itemsLeft,
                    handOver->identity.volume, handOver->identity.indexHigh, handOver->identity.indexLow,
                    handOver->folder) >= 0;
}
