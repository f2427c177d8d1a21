// "install.log": the record of what the installation made, from which the product
// later uninstalls itself. Its bytes are a contract with that uninstaller.
#include "install/install.h"

// One value the registry block records: four records, Key, Val, Name, Root.
struct LoggedValue {
  LPCSTR key;
  LPCSTR name;
  BOOL holdsDirectory;  // Val is the directory, else the product name
};

static const LoggedValue kLoggedValues[] = {
    {kUninstallKey, kDisplayNameValue, FALSE},
    {kUninstallKey, kUninstallStringValue, TRUE},
    {kProductKey, kPathValue, TRUE},
};

// Formats one record into its buffer and writes it with one write of its length.
// A record that would not fit is not written.
static void WriteRecord(BufferedFile* log, LPCSTR format, ...)
{
  char record[kPathSize];
  va_list arguments;
  va_start(arguments, format);
  int length = FormatTextV(record, sizeof record, format, arguments);
  va_end(arguments);
  if (length > 0)
    WriteBufferedFile(record, (DWORD)length, 1, log);
}

BufferedFile* OpenInstallLog(HWND dialog, LPCSTR logPath)
{
  BufferedFile* log = OpenBufferedFile(logPath, "w+t");
  if (log == NULL)
    ShowMessage(dialog, kCantWriteLog, logPath, MB_OK);
  return log;
}

void WriteStartBlock(BufferedFile* log, LPCSTR directory, LPCSTR executablePath)
{
  SYSTEMTIME now;
  GetSystemTime(&now);
  WriteRecord(log, kLogStartFormat, now.wMonth, now.wDay, now.wYear % 100, now.wHour, now.wMinute);
  WriteRecord(log, kLogTitle);
  WriteRecord(log, kLogMadeDirFormat, directory);
  WriteRecord(log, kLogFileCopyFormat, executablePath);
}

void WriteRegistryBlock(BufferedFile* log, LPCSTR directory)
{
  for (const LoggedValue& value : kLoggedValues) {
    WriteRecord(log, kLogKeyFormat, value.key);
    WriteRecord(log, kLogValFormat, value.holdsDirectory ? directory : kProductName);
    WriteRecord(log, kLogNameFormat, value.name);
    WriteRecord(log, kLogRoot);
  }
}

// The last record names the executable by its short form, which an uninstaller
// can use whatever the code page. When that cannot be had (the executable is
// missing) the path as made from the directory stands in for it.
void WriteIconBlock(BufferedFile* log, LPCSTR executablePath)
{
  char shortPath[kPathSize];
  DWORD length = GetShortPathNameA(executablePath, shortPath, sizeof shortPath);
  if (length == 0 || length >= sizeof shortPath)
    lstrcpynA(shortPath, executablePath, sizeof shortPath);
  WriteRecord(log, kLogIconGroup);
  WriteRecord(log, kLogIconName);
  WriteRecord(log, kLogIconCmdFormat, shortPath);
}

void CloseInstallLog(BufferedFile* log)
{
  CloseBufferedFile(log);
}
