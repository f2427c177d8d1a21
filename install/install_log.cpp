// "install.log": the record of what the installation made, from which the product
// later uninstalls itself. Its bytes are a contract with that uninstaller.
#include "install/install.h"
#include "installation/log_format.h"


// The first failed write tells the user, once; the log is then past saving, so
// nothing more is written to it.
static void LogFailed(InstallLog* log)
{
  if (log->failed)
    return;
  log->failed = TRUE;
  ShowMessage(log->dialog, kCantWriteLog, log->path, MB_OK);
}

// Formats one record into its buffer and writes it with one write of its length.
// A record that would not fit is not written.
static void WriteRecord(InstallLog* log, LPCSTR format, ...)
{
  if (log->failed)
    return;
  char record[kPathSize];
  va_list arguments;
  va_start(arguments, format);
  int length = FormatTextV(record, sizeof record, format, arguments);
  va_end(arguments);
  if (length > 0 && WriteBufferedFile(record, (DWORD)length, 1, log->file) != 1)
    LogFailed(log);
}

BOOL OpenInstallLog(HWND dialog, LPCSTR logPath, InstallLog* log)
{
  log->dialog = dialog;
  log->path = logPath;
  log->failed = FALSE;
  RemoveFile(logPath);
  log->file = OpenBufferedFile(logPath, "w+tx");
  if (log->file == NULL)
    LogFailed(log);
  return log->file != NULL;
}

void WriteStartBlock(InstallLog* log, LPCSTR directory, LPCSTR executablePath)
{
  SYSTEMTIME now;
  GetSystemTime(&now);
  WriteRecord(log, kLogStartFormat, now.wMonth, now.wDay, now.wYear % 100, now.wHour, now.wMinute);
  WriteRecord(log, kLogTitle);
  WriteRecord(log, kLogMadeDirFormat, directory);
  WriteRecord(log, kLogFileCopyFormat, executablePath);
}

void WriteRegistryBlock(InstallLog* log, LPCSTR directory)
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
void WriteIconBlock(InstallLog* log, LPCSTR executablePath)
{
  char shortPath[kPathSize];
  DWORD length = GetShortPathNameA(executablePath, shortPath, sizeof shortPath);
  if (length == 0 || length >= sizeof shortPath)
    lstrcpynA(shortPath, executablePath, sizeof shortPath);
  WriteRecord(log, kLogIconGroup);
  WriteRecord(log, kLogIconName);
  WriteRecord(log, kLogIconCmdFormat, shortPath);
}

// A log that lost records would have the product uninstall only part of what was
// installed, or misread a cut record: it is removed, as the message told.
void CloseInstallLog(InstallLog* log)
{
  if (!CloseBufferedFile(log->file))
    LogFailed(log);
  log->file = NULL;
  if (log->failed)
    RemoveFile(log->path);
}
