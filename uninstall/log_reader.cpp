// Reading install.log back. The log is input from disk: anyone who can write the
// install folder can write it. It only gates the uninstall; it never names what is
// removed. It is read whole, under a size bound, and accepted only in one of the
// shapes the installer writes: 16 records, or 19 with the icon block, each record
// followed by carriage return + line feed except the 19th.
#include "uninstall/log_reader.h"

// The whole file, one byte more than the longest log, so a longer one is seen.
static char gLogBytes[kLogMaxBytes + 1];

struct LogRecords {
  LPCSTR record[kLogRecordsWithIcons];
  int count;
  BOOL lastHasLineEnd;
};

BOOL ReadWholeFile(HANDLE file, LPSTR buffer, DWORD capacity, DWORD* size)
{
  *size = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer + *size, capacity - *size, &read, NULL))
      return FALSE;
    *size += read;
    if (read == 0)
      return TRUE;
    if (*size == capacity)
      return FALSE;
  }
}

static BOOL ReadWholeLog(LPCSTR path, DWORD* size, AcceptedLog* log)
{
  if (KindOf(path) != kPlainFile)
    return FALSE;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return FALSE;
  BOOL whole = ReadWholeFile(file, gLogBytes, (DWORD)sizeof gLogBytes, size);
  log->identityKnown = IdentityOfOpen(file, &log->identity);
  CloseHandle(file);
  return whole && *size > 0;
}

// A record ends on a whole character: a lead byte just before the line end would
// have swallowed a byte of it in the code page the log was written in.
static BOOL EndsOnWholeCharacter(LPCSTR record)
{
  for (LPCSTR at = record; *at != '\0'; ++at)
    if (IsDBCSLeadByte((BYTE)*at) && *++at == '\0')
      return FALSE;
  return TRUE;
}

// Splits the bytes in place on CR LF (never a trail byte in any ANSI code page), and
// refuses a NUL, a lone CR or LF, more records than the installer writes, and a record
// cut in a character.
static BOOL SplitRecords(DWORD size, LogRecords* records)
{
  records->count = 0;
  records->lastHasLineEnd = FALSE;
  DWORD start = 0;
  for (DWORD at = 0; at < size;) {
    char byte = gLogBytes[at];
    BOOL lineEnd = byte == '\r' && at + 1 < size && gLogBytes[at + 1] == '\n';
    if (byte == '\0' || (!lineEnd && (byte == '\r' || byte == '\n')))
      return FALSE;
    if (!lineEnd) {
      ++at;
      continue;
    }
    if (records->count == kLogRecordsWithIcons)
      return FALSE;
    gLogBytes[at] = '\0';
    records->record[records->count++] = gLogBytes + start;
    at += 2;
    start = at;
    records->lastHasLineEnd = TRUE;
  }
  if (start < size) {
    if (records->count == kLogRecordsWithIcons)
      return FALSE;
    gLogBytes[size] = '\0';
    records->record[records->count++] = gLogBytes + start;
    records->lastHasLineEnd = FALSE;
  }
  for (int i = 0; i < records->count; ++i)
    if (!EndsOnWholeCharacter(records->record[i]))
      return FALSE;
  return TRUE;
}

static BOOL SameBytes(LPCSTR first, LPCSTR second)
{
  while (*first != '\0' && *first == *second) {
    ++first;
    ++second;
  }
  return *first == *second;
}

// A record as the installer formats it, less its line end.
static BOOL FormatRecord(LPSTR record, LPCSTR format, LPCSTR value)
{
  int length = FormatText(record, kPathSize, format, value);
  if (length <= 0)
    return FALSE;
  if (record[length - 1] == '\n')
    record[length - 1] = '\0';
  return TRUE;
}

static BOOL RecordIs(LPCSTR record, LPCSTR format, LPCSTR value)
{
  char expected[kPathSize];
  return FormatRecord(expected, format, value) && SameBytes(record, expected);
}

// The value of a record "<prefix><value>", where the prefix is the format's text
// before its "%s"; null when the record does not start with it or the value is empty.
static LPCSTR RecordValue(LPCSTR record, LPCSTR format)
{
  char prefix[kPathSize];
  if (!FormatRecord(prefix, format, ""))
    return NULL;
  LPCSTR at = record;
  for (LPCSTR expected = prefix; *expected != '\0'; ++expected, ++at)
    if (*at != *expected)
      return NULL;
  return *at != '\0' ? at : NULL;
}

// "***  Installation Started MM/DD/YY HH:MM  ***": the installer's format with
// every field two digits.
static BOOL IsStartLine(LPCSTR record)
{
  char pattern[kPathSize];
  char expected[kPathSize];
  lstrcpynA(pattern, record, kPathSize);
  if (lstrlenA(record) >= kPathSize)
    return FALSE;
  for (LPSTR at = pattern; *at != '\0'; ++at)
    if (*at >= '0' && *at <= '9')
      *at = '0';
  FormatText(expected, kPathSize, kLogStartFormat, 0, 0, 0, 0, 0);
  expected[lstrlenA(expected) - 1] = '\0';
  return SameBytes(pattern, expected);
}

static BOOL IsRegistryBlock(const LogRecords* records, LPCSTR directory)
{
  int at = 4;
  for (const LoggedValue& value : kLoggedValues) {
    if (!RecordIs(records->record[at++], kLogKeyFormat, value.key) ||
        !RecordIs(records->record[at++], kLogValFormat, value.holdsDirectory ? directory : kProductName) ||
        !RecordIs(records->record[at++], kLogNameFormat, value.name) ||
        !RecordIs(records->record[at++], kLogRoot, NULL))
      return FALSE;
  }
  return TRUE;
}

static BOOL IsIconBlock(const LogRecords* records, LPCSTR* command)
{
  *command = RecordValue(records->record[18], kLogIconCmdFormat);
  return RecordIs(records->record[16], kLogIconGroup, NULL) && RecordIs(records->record[17], kLogIconName, NULL) &&
         *command != NULL;
}

// The start block: the start line, the title, the directory and the executable made
// from it, which comes back in `executable`.
static BOOL IsStartBlock(const LogRecords* records, LPCSTR* directory, LPSTR executable)
{
  *directory = RecordValue(records->record[2], kLogMadeDirFormat);
  LPCSTR copied = RecordValue(records->record[3], kLogFileCopyFormat);
  return IsStartLine(records->record[0]) && RecordIs(records->record[1], kLogTitle, NULL) && *directory != NULL &&
         copied != NULL && FormatText(executable, kPathSize, kExecutablePathFormat, *directory) >= 0 &&
         SameBytes(copied, executable);
}

BOOL AcceptInstallLog(const UninstallPaths* paths, AcceptedLog* log)
{
  DWORD size = 0;
  LogRecords records;
  log->iconBlock = FALSE;
  log->namesOtherFolder = FALSE;
  log->directory[0] = '\0';
  log->identityKnown = FALSE;
  if (!ReadWholeLog(paths->log, &size, log) || !SplitRecords(size, &records))
    return FALSE;
  BOOL plain = records.count == kLogRecordsPlain && records.lastHasLineEnd;
  BOOL withIcons = records.count == kLogRecordsWithIcons && !records.lastHasLineEnd;
  LPCSTR directory = NULL;
  LPCSTR command = NULL;
  char executable[kPathSize];
  if (!(plain || withIcons) || !IsStartBlock(&records, &directory, executable) ||
      !IsRegistryBlock(&records, directory) || (withIcons && !IsIconBlock(&records, &command)))
    return FALSE;
  // Whole, and as the installer writes it, but for another folder: the installation
  // was moved, or is run through another name for its folder.
  if (!NamesExecutable(paths, executable)) {
    log->namesOtherFolder = TRUE;
    lstrcpynA(log->directory, directory, kPathSize);
    return FALSE;
  }
  if (withIcons && !NamesExecutable(paths, command))
    return FALSE;
  log->iconBlock = withIcons;
  return TRUE;
}
