// The few C runtime services the installer uses, written over Win32 so that the
// program needs no C runtime at all: buffered files with text mode's line ends,
// bounded formatted text, file removal and temporary names.
#pragma once

#include <stdarg.h>

struct BufferedFile;

// Modes: "w+t" (text: each "\n" reaches the disk as "\r\n") and "w+b" (binary)
// create the file or truncate it; a trailing "x" ("w+bx") creates it only if the
// name is free, failing with ERROR_FILE_EXISTS otherwise, and never opens what is
// already there. Null on failure, with the platform's error in GetLastError.
BufferedFile* OpenBufferedFile(LPCSTR path, LPCSTR mode);
// Writes count items of size bytes; returns the number of whole items written.
DWORD WriteBufferedFile(const void* data, DWORD size, DWORD count, BufferedFile* file);
// Flushes and closes; FALSE when the flush or the close failed.
BOOL CloseBufferedFile(BufferedFile* file);

// Deletes a file through the platform; FALSE on failure.
BOOL RemoveFile(LPCSTR path);
// Whether the platform finds anything, file or directory, at the path.
BOOL PathExists(LPCSTR path);

// The last character of the text in the ANSI code page, the terminator for the
// empty text. Paths are walked by character, never by byte: in a double-byte code
// page (932, 936, 950) the second byte of a character may have the value of "\\".
LPCSTR LastCharacter(LPCSTR text);
// Whether a character is one of the two separators Windows takes in paths.
BOOL IsPathSeparator(char c);

// A blank between the words of a command line: a space or a tab.
BOOL IsBlank(char c);
// The command line (as GetCommandLineA gives it) after the program's own name, in
// double quotes or up to the first blank, and the blanks that follow it; walked by
// character.
LPCSTR CommandArguments(LPCSTR commandLine);

// Formats into buffer (size bytes, terminator included). Returns the length, or -1
// when the text would not fit: the buffer then holds the empty text and nothing is
// written past it.
int FormatText(LPSTR buffer, int size, LPCSTR format, ...);
int FormatTextV(LPSTR buffer, int size, LPCSTR format, va_list arguments);

// Makes a temporary file name: the directory named by TMP if it exists (tried
// again without its double quotes), else the hint, else "."; then a backslash
// unless the directory ends in one or a slash, the prefix and the next free number
// of this process (2, 3, ... up to 32768). FALSE when no name can be made: the
// directory is too long for a 260-character name, or all numbers are taken.
BOOL MakeTempName(LPCSTR directoryHint, LPCSTR prefix, LPSTR name, int size);
// Starts the numbering again (a fresh process); for tests.
void ResetTempNames();
