// The C runtime services the installer uses, over Win32 alone.
#include "platform/platform.h"

// ---- Buffered files ------------------------------------------------------------

#define kMaxBufferedFiles 4
#define kFileBufferSize 512

// used counts the bytes waiting in buffer. Once failed is set, it stays set until the slot is
// opened again.
struct BufferedFile {
  HANDLE handle;  // null while the slot is free
  BOOL text;
  BOOL failed;
  DWORD used;
  char buffer[kFileBufferSize];
};

// Static storage starts zeroed, so each slot begins with a null handle and counts as free.
static BufferedFile gFiles[kMaxBufferedFiles];

static BufferedFile* FreeFileSlot()
{
  for (int i = 0; i < kMaxBufferedFiles; ++i)
    if (gFiles[i].handle == NULL)
      return &gFiles[i];
  return NULL;
}

static BOOL ModeHas(LPCSTR mode, char flag)
{
  for (; *mode != '\0'; ++mode)
    if (*mode == flag)
      return TRUE;
  return FALSE;
}

BufferedFile* OpenBufferedFile(LPCSTR path, LPCSTR mode)
{
  BufferedFile* file = FreeFileSlot();
  if (file == NULL || mode[0] != 'w') {
    // These refusals never reach CreateFileA, so the error for GetLastError has to be set here.
    SetLastError(ERROR_INVALID_HANDLE);
    return NULL;
  }
  DWORD access = GENERIC_WRITE | (ModeHas(mode, '+') ? GENERIC_READ : 0);
  DWORD disposition = ModeHas(mode, 'x') ? CREATE_NEW : CREATE_ALWAYS;
  HANDLE handle = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, disposition,
                              FILE_ATTRIBUTE_NORMAL, NULL);
  if (handle == INVALID_HANDLE_VALUE)
    return NULL;
  // The slot is claimed only after the open succeeded; a failed open leaves it free.
  file->handle = handle;
  file->text = !ModeHas(mode, 'b');
  file->failed = FALSE;
  file->used = 0;
  return file;
}

static BOOL WriteThrough(BufferedFile* file, const void* data, DWORD size)
{
  DWORD written = 0;
  // A short write counts as a failure too. Because failed is sticky, a later write that succeeds
  // still reports FALSE.
  if (!WriteFile(file->handle, data, size, &written, NULL) || written != size)
    file->failed = TRUE;
  return !file->failed;
}

static BOOL Flush(BufferedFile* file)
{
  DWORD used = file->used;
  // Emptied before the write, so bytes whose write fails are dropped and not sent again by the
  // next flush.
  file->used = 0;
  return used == 0 || WriteThrough(file, file->buffer, used);
}

static BOOL PutByte(BufferedFile* file, char byte)
{
  // A full buffer is written only when one more byte arrives, so up to 512 bytes can wait until
  // the close.
  if (file->used == kFileBufferSize && !Flush(file))
    return FALSE;
  file->buffer[file->used++] = byte;
  return TRUE;
}

DWORD WriteBufferedFile(const void* data, DWORD size, DWORD count, BufferedFile* file)
{
  const char* bytes = (const char*)data;
  DWORD total = size * count;
  // Leaving here for a zero size also protects the divisions by size below.
  if (total == 0)
    return 0;
  // A binary block larger than the free room skips the buffer: with 500 bytes waiting, 12 more are
  // buffered but 13 go straight out. The flush must come first to keep the bytes in order.
  if (!file->text && total > kFileBufferSize - file->used)
    return Flush(file) && WriteThrough(file, bytes, total) ? count : 0;
  for (DWORD i = 0; i < total; ++i) {
    // Text mode writes each line end as carriage return + line feed.
    if (file->text && bytes[i] == '\n' && !PutByte(file, '\r'))
      return i / size;
    // The division drops a partly stored item: with 4-byte items, stopping at byte 10 gives 10 / 4
    // = 2.
    if (!PutByte(file, bytes[i]))
      return i / size;
  }
  return count;
}

BOOL CloseBufferedFile(BufferedFile* file)
{
  BOOL flushed = Flush(file);
  BOOL closed = CloseHandle(file->handle);
  file->handle = NULL;
  // The flush succeeds trivially on an empty buffer, so failed is needed to report an earlier lost
  // write. The handle is closed and the slot freed in either case.
  return flushed && closed && !file->failed;
}

BOOL RemoveFile(LPCSTR path)
{
  return DeleteFileA(path);
}

// ---- Text by character ----------------------------------------------------------

LPCSTR LastCharacter(LPCSTR text)
{
  return CharPrevA(text, text + lstrlenA(text));
}

BOOL IsPathSeparator(char c)
{
  return c == '\\' || c == '/';
}

// ---- The command line ------------------------------------------------------------

BOOL IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

LPCSTR CommandArguments(LPCSTR commandLine)
{
  LPCSTR at = commandLine;
  // For "C:\a b\s.exe" /q the quoted branch steps over the blank inside the name and the result
  // points at /q. An unclosed quote runs to the terminator, giving empty arguments.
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

// ---- Formatted text ------------------------------------------------------------

// wvsprintfA writes at most 1024 characters and knows nothing of the target's
// size: format into room for its longest output, then copy only what fits.
#define kFormatScratchSize 1025

int FormatTextV(LPSTR buffer, int size, LPCSTR format, va_list arguments)
{
  char scratch[kFormatScratchSize];
  int length = wvsprintfA(scratch, format, arguments);
  if (size <= 0)
    return -1;
  // A length of 1024 is refused even if the buffer is larger, since wvsprintfA may have cut the
  // text there. With size 10, nine characters fit and ten return -1.
  if (length < 0 || length >= size || length >= kFormatScratchSize - 1) {
    buffer[0] = '\0';
    return -1;
  }
  // lstrcpynA counts the terminator, hence the extra one.
  lstrcpynA(buffer, scratch, length + 1);
  return length;
}

int FormatText(LPSTR buffer, int size, LPCSTR format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  int length = FormatTextV(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}

// ---- Temporary names -----------------------------------------------------------

#define kTempNameExtra 12  // backslash, ten digits, terminator
#define kFirstTempNumber 2
#define kLastTempNumber 32768

// How many numbers this process has used; the next one is the first plus this.
static DWORD gTempNumbersUsed;

void ResetTempNames()
{
  gTempNumbersUsed = 0;
}

BOOL PathExists(LPCSTR path)
{
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// The value of TMP when it names an existing path, tried as it stands and then
// without its double quotes.
static BOOL TempDirectoryFromEnvironment(LPSTR directory, int size)
{
  char value[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("TMP", value, sizeof value);
  // When the value does not fit, the call returns the size it needs, so a length this large means
  // value holds nothing usable.
  if (length == 0 || length >= sizeof value)
    return FALSE;
  if (PathExists(value)) {
    lstrcpynA(directory, value, size);
    return TRUE;
  }
  int kept = 0;
  BOOL quoted = FALSE;
  for (LPCSTR from = value; *from != '\0';) {
    LPCSTR next = CharNextA(from);
    if (*from == '"') {
      quoted = TRUE;
    } else {
      // A double-byte character is copied whole or not at all, and one byte stays free for the
      // terminator.
      if (kept + (next - from) > size - 1)
        break;
      while (from < next)
        directory[kept++] = *from++;
    }
    from = next;
  }
  directory[kept] = '\0';
  // Without a quote removed, this would be the same path that was already not found. On FALSE,
  // directory may hold leftovers, which ChooseTempDirectory overwrites.
  return quoted && PathExists(directory);
}

static void ChooseTempDirectory(LPCSTR hint, LPSTR directory, int size)
{
  if (TempDirectoryFromEnvironment(directory, size))
    return;
  lstrcpynA(directory, PathExists(hint) ? hint : ".", size);
}

BOOL MakeTempName(LPCSTR directoryHint, LPCSTR prefix, LPSTR name, int size)
{
  char directory[MAX_PATH];
  ChooseTempDirectory(directoryHint, directory, sizeof directory);
  int length = lstrlenA(directory);
  // Directory and prefix may total 248 characters at most. Together with the demand on size, this
  // ensures that the FormatText call below fits.
  if (length + lstrlenA(prefix) + kTempNameExtra > MAX_PATH || size < MAX_PATH)
    return FALSE;
  LPCSTR separator = IsPathSeparator(*LastCharacter(directory)) ? "" : "\\";
  while (gTempNumbersUsed <= kLastTempNumber - kFirstTempNumber) {
    // The number is used up even if its name turns out to be taken, so later calls go on from
    // there. The last pass has 32766 used and tries 2 + 32766 = 32768. The file itself is not
    // created here.
    DWORD number = kFirstTempNumber + gTempNumbersUsed++;
    FormatText(name, size, "%s%s%s%lu", directory, separator, prefix, number);
    // A name whose existence the platform will not tell is passed over too.
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_ACCESS_DENIED)
      return TRUE;
  }
  return FALSE;
}
