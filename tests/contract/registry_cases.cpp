// Registry: what the registry step relies on in RegCreateKeyExA and RegSetValueExA,
// read back with RegOpenKeyExA and RegQueryValueExA.
#include <cstdio>
#include <cstring>

#include "tests/contract/contract.h"

namespace contract {
namespace {

unsigned long U(DWORD value) { return value; }

LONG Create(const char* path, HKEY* key, DWORD* disposition) {
  *disposition = 0;
  return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, key,
                         disposition);
}

Outcome CreatedWithMissingParents(const Sandbox& box) {
  HKEY key;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.key, 0, KEY_READ, &key);
  if (status != ERROR_FILE_NOT_FOUND) {
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return Fail("RegOpenKeyExA of the sandbox key before it is made: got %ld, want 2", (long)status);
  }
  DWORD disposition;
  status = Create(box.Key("a\\b\\c"), &key, &disposition);
  if (status != ERROR_SUCCESS || disposition != REG_CREATED_NEW_KEY)
    return Fail("RegCreateKeyExA(a\\b\\c) with three missing parents: got %ld, disposition %lu; want 0, 1",
                (long)status, U(disposition));
  RegCloseKey(key);
  for (const char* parent : {"a", "a\\b"}) {
    status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.Key(parent), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return Fail("RegOpenKeyExA of the parent %s made on the way: got %ld", parent, (long)status);
    RegCloseKey(key);
  }
  status = Create(box.Key("A\\B\\C"), &key, &disposition);
  if (status != ERROR_SUCCESS || disposition != REG_OPENED_EXISTING_KEY)
    return Fail("RegCreateKeyExA(A\\B\\C) again, in other case: got %ld, disposition %lu; want 0, 2", (long)status,
                U(disposition));
  RegCloseKey(key);
  return Pass();
}

// Reads a value whole: its status, type and bytes.
LONG Query(HKEY key, const char* name, DWORD* type, std::string* bytes) {
  DWORD size = 0;
  *type = 0;
  LONG status = RegQueryValueExA(key, name, NULL, type, NULL, &size);
  if (status != ERROR_SUCCESS) return status;
  bytes->assign(size + 8, '#');  // room beyond, to see what is written past the count
  DWORD got = size + 8;
  status = RegQueryValueExA(key, name, NULL, type, reinterpret_cast<BYTE*>(&(*bytes)[0]), &got);
  if (status == ERROR_SUCCESS) bytes->resize(got);
  return status;
}

Outcome ExistingKeyOpenedWithValuesKept(const Sandbox& box) {
  HKEY key;
  DWORD disposition;
  if (LONG status = Create(box.key, &key, &disposition)) return Fail("setup: RegCreateKeyExA gave %ld", (long)status);
  LONG set = RegSetValueExA(key, "Kept", 0, REG_SZ, reinterpret_cast<const BYTE*>("value"), 6);
  RegCloseKey(key);
  if (set != ERROR_SUCCESS) return Fail("RegSetValueExA(Kept): got %ld", (long)set);
  LONG status = Create(box.key, &key, &disposition);
  if (status != ERROR_SUCCESS || disposition != REG_OPENED_EXISTING_KEY)
    return Fail("RegCreateKeyExA of the existing key: got %ld, disposition %lu; want 0, 2", (long)status, U(disposition));
  DWORD type;
  std::string bytes;
  status = Query(key, "KEPT", &type, &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ || bytes != std::string("value", 6))
    return Fail("the value after reopening, read as KEPT: got %ld, type %lu, %s; want 0, 1, \"value\" and NUL",
                (long)status, U(type), Hex(bytes).c_str());
  return Pass();
}

struct StringRow {
  const char* label;
  const char* data;
  DWORD size;         // given to RegSetValueExA
  DWORD sizeBack;     // what RegQueryValueExA counts
  const char* back;   // the bytes read back (sizeBack of them)
};

Outcome StringRows(const Sandbox& box, const StringRow* rows, size_t count) {
  HKEY key;
  DWORD disposition;
  if (LONG status = Create(box.key, &key, &disposition)) return Fail("setup: RegCreateKeyExA gave %ld", (long)status);
  for (size_t i = 0; i < count; ++i) {
    const StringRow& row = rows[i];
    LONG status = RegSetValueExA(key, row.label, 0, REG_SZ, reinterpret_cast<const BYTE*>(row.data), row.size);
    if (status != ERROR_SUCCESS) {
      RegCloseKey(key);
      return Fail("%s: RegSetValueExA gave %ld", row.label, (long)status);
    }
    DWORD type;
    std::string bytes;
    status = Query(key, row.label, &type, &bytes);
    if (status != ERROR_SUCCESS || type != REG_SZ || bytes != std::string(row.back, row.sizeBack)) {
      RegCloseKey(key);
      return Fail("%s: set %s (%lu bytes), read back %ld, type %lu, %lu bytes %s; want %lu bytes %s", row.label,
                  Hex(row.data, row.size).c_str(), U(row.size), (long)status, U(type), (unsigned long)bytes.size(),
                  Hex(bytes).c_str(), U(row.sizeBack), Hex(row.back, row.sizeBack).c_str());
    }
    // A buffer one byte short: ERROR_MORE_DATA and the size it needs.
    if (row.sizeBack > 0) {
      char small[MAX_PATH];
      DWORD size = row.sizeBack - 1;
      status = RegQueryValueExA(key, row.label, NULL, &type, reinterpret_cast<BYTE*>(small), &size);
      if (status != ERROR_MORE_DATA || size != row.sizeBack) {
        RegCloseKey(key);
        return Fail("%s: a buffer of %lu: got %ld, size %lu; want 234, %lu", row.label, U(row.sizeBack - 1),
                    (long)status, U(size), U(row.sizeBack));
      }
    }
  }
  DWORD type, size = 0;
  LONG missing = RegQueryValueExA(key, "Missing", NULL, &type, NULL, &size);
  RegCloseKey(key);
  if (missing != ERROR_FILE_NOT_FOUND) return Fail("RegQueryValueExA of a missing value: got %ld, want 2", (long)missing);
  return Pass();
}

const StringRow kStrings[] = {
    {"Terminated", "C:\\Program Files\\Brindlex", 26, 26, "C:\\Program Files\\Brindlex"},
    {"Empty", "", 1, 1, ""},
    {"Accented", "caf\xe9 \xc0 la", 10, 10, "caf\xe9 \xc0 la"},
    // As Windows writes a value given with no bytes: none (Wine's conformance tests).
    {"ZeroBytes", "", 0, 0, ""},
};

Outcome StringDataAndByteCounts(const Sandbox& box) {
  return StringRows(box, kStrings, sizeof kStrings / sizeof kStrings[0]);
}

// Windows NT adds the terminator a REG_SZ was given without (measured under Wine;
// Wine's own conformance tests expect it of Windows).
const StringRow kUnterminated[] = {{"Unterminated", "abc", 3, 4, "abc"}};

Outcome StringWithoutTerminator(const Sandbox& box) { return StringRows(box, kUnterminated, 1); }

// 表 is 95 5C: its second byte has the value of a backslash.
const StringRow kStrings932[] = {
    {"DoubleByte", "C:\\\x95\x5c\\", 7, 7, "C:\\\x95\x5c\\"},
    {"Kana", "\xb1\xb2\x82\xa0", 5, 5, "\xb1\xb2\x82\xa0"},
};

Outcome StringDataInCodePage932(const Sandbox& box) {
  return StringRows(box, kStrings932, sizeof kStrings932 / sizeof kStrings932[0]);
}

Outcome SetValueOnReadOnlyKey(const Sandbox& box) {
  HKEY key;
  DWORD disposition;
  if (LONG status = Create(box.key, &key, &disposition)) return Fail("setup: RegCreateKeyExA gave %ld", (long)status);
  RegCloseKey(key);
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.key, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return Fail("RegOpenKeyExA(KEY_READ): got %ld", (long)status);
  LONG set = RegSetValueExA(key, "Denied", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  DWORD type;
  std::string bytes;
  LONG read = Query(key, "Denied", &type, &bytes);
  RegCloseKey(key);
  if (set != ERROR_ACCESS_DENIED || read != ERROR_FILE_NOT_FOUND)
    return Fail("RegSetValueExA on a key opened with KEY_READ: got %ld, then the value reads %ld; want 5, 2",
                (long)set, (long)read);
  status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.key, 0, KEY_SET_VALUE, &key);
  if (status != ERROR_SUCCESS) return Fail("RegOpenKeyExA(KEY_SET_VALUE): got %ld", (long)status);
  set = RegSetValueExA(key, "Allowed", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  RegCloseKey(key);
  if (set != ERROR_SUCCESS) return Fail("RegSetValueExA on a key opened with KEY_SET_VALUE: got %ld", (long)set);
  return Pass();
}

Outcome DeletedKeyIsGone(const Sandbox& box) {
  HKEY key;
  DWORD disposition;
  if (LONG status = Create(box.Key("parent\\child"), &key, &disposition))
    return Fail("setup: RegCreateKeyExA gave %ld", (long)status);
  RegCloseKey(key);
  LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, box.Key("parent\\child"));
  if (status != ERROR_SUCCESS) return Fail("RegDeleteKeyA of a key without subkeys: got %ld", (long)status);
  status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.Key("parent\\child"), 0, KEY_READ, &key);
  if (status != ERROR_FILE_NOT_FOUND) {
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return Fail("RegOpenKeyExA of the deleted key: got %ld, want 2", (long)status);
  }
  status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, box.Key("parent\\child"));
  if (status != ERROR_FILE_NOT_FOUND) return Fail("RegDeleteKeyA of a missing key: got %ld, want 2", (long)status);
  return Pass();
}

}  // namespace

const Case kRegistryCases[] = {
    {"Registry", "CreatedWithMissingParents", CreatedWithMissingParents, 0, nullptr},
    {"Registry", "ExistingKeyOpenedWithValuesKept", ExistingKeyOpenedWithValuesKept, 0, nullptr},
    {"Registry", "StringDataAndByteCounts", StringDataAndByteCounts, 1252, nullptr},
    {"Registry", "StringWithoutTerminator", StringWithoutTerminator, 0,
     "a REG_SZ keeps the bytes written, as on Windows 95, so host tests see a value written without its terminator"},
    {"Registry", "StringDataInCodePage932", StringDataInCodePage932, 932, nullptr},
    {"Registry", "SetValueOnReadOnlyKey", SetValueOnReadOnlyKey, 0, nullptr},
    {"Registry", "DeletedKeyIsGone", DeletedKeyIsGone, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
