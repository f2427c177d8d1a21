// The shared part of the contract: outcomes, sandbox names, file helpers and the
// table of every case, service by service.
#include "tests/contract/contract.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace contract {

namespace {

// Text beyond 1023 characters is cut off; vsnprintf terminates it either way.
std::string Formatted(const char* format, va_list arguments) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  return text;
}

// The result points into a static buffer and lasts until the same slot is used again. Two names
// needed at once, as for a move, must use different slots.
const char* Joined(const char* base, const char* name, int slot) {
  static char slots[8][2 * MAX_PATH];  // 0-3 paths, 4-7 keys
  char* out = slots[slot & 7];
  std::snprintf(out, sizeof slots[0], "%s\\%s", base, name);
  return out;
}

}  // namespace

Outcome Pass() { return {Verdict::kPass, ""}; }

Outcome Fail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Outcome outcome{Verdict::kFail, Formatted(format, arguments)};
  va_end(arguments);
  return outcome;
}

Outcome Skip(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Outcome outcome{Verdict::kSkip, Formatted(format, arguments)};
  va_end(arguments);
  return outcome;
}

// The masks keep paths and keys apart: path slot 5 wraps to 1, while key slot 1 lands in buffer 5.
const char* Sandbox::Path(const char* name, int slot) const { return Joined(folder, name, slot & 3); }
const char* Sandbox::Key(const char* name, int slot) const { return Joined(key, name, 4 + (slot & 3)); }

bool PutBytes(const char* path, const std::string& bytes) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty content skips the write; written stays 0 and equals the size, so creating an empty file
  // counts as success.
  BOOL wrote = bytes.empty() || WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
  // Kept across CloseHandle, which may change the last error, so that the caller can still read
  // the reason a write failed.
  DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return wrote && written == bytes.size();
}

bool GetBytes(const char* path, std::string* bytes) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Cleared only once the file is open, so a failed open leaves the caller's string as it was. A
  // read that fails later leaves the part read so far.
  bytes->clear();
  char block[4096];
  DWORD got = 0;
  BOOL read;
  while ((read = ReadFile(file, block, sizeof block, &got, NULL)) && got > 0) bytes->append(block, got);
  CloseHandle(file);
  return read != FALSE;
}

bool IsFolder(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  // The comparison comes first because the failure value has the directory bit set as well.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Hex(const void* data, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  // Holds a space, two digits and the terminating null, the longest piece written below.
  char one[4];
  for (size_t i = 0; i < size && i < 24; ++i) {
    std::snprintf(one, sizeof one, i ? " %02x" : "%02x", bytes[i]);
    text += one;
  }
  if (size > 24) text += " ...";
  return text.empty() ? "(none)" : text;
}

std::string Hex(const std::string& bytes) { return Hex(bytes.data(), bytes.size()); }

const Case* AllCases() {
  // Filled on the first call and not changed after that, so the returned pointer stays valid. Each
  // table ends at a null name; those end marks are not copied, and a single one is added after the
  // last case.
  static std::vector<Case> all;
  if (all.empty()) {
    for (const Case* table : {kFileCases, kLzCases, kRegistryCases, kShellCases, kComCases, kTextCases, kTimeCases,
                               kResourceCases, kDialogCases, kMessageBoxCases, kRemovalCases,
                               kProcessCases, kSecurityCases})
      for (const Case* c = table; c->name; ++c) all.push_back(*c);
    all.push_back(Case{nullptr, nullptr, nullptr, 0, nullptr});
  }
  return all.data();
}

Outcome RunCase(const Case& c, const Sandbox& sandbox) {
  // Code page 0 means that the case runs under any. Otherwise a mismatch gives a skip, not a
  // failure.
  if (c.codePage != 0 && GetACP() != c.codePage)
    return Skip("a case of code page %u, and the ANSI code page here is %u", c.codePage, GetACP());
  return c.run(sandbox);
}

}  // namespace contract
