// Registry: what the registry step relies on in RegCreateKeyExA and RegSetValueExA,
// read back with RegOpenKeyExA and RegQueryValueExA.
#include <cstdio>
#include <cstring>

#include "tests/contract/contract.h"

namespace contract {
namespace {

// Failure messages print with %lu, which takes an unsigned long whatever type DWORD is defined as;
// a LONG is cast to long at the call for the same reason.
unsigned long U(DWORD value) { return value; }

// Asks for KEY_ALL_ACCESS, so the handle can both write and read. The disposition is zeroed first:
// a failed call then reports 0, which is neither REG_CREATED_NEW_KEY (1) nor
// REG_OPENED_EXISTING_KEY (2). On ERROR_SUCCESS the caller owns *key and has to close it.
LONG Create(const char* path, HKEY* key, DWORD* disposition) {
  *disposition = 0;
  return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, key,
                         disposition);
}

// Needs a sandbox whose key does not exist yet, and checks that first: were it there, the creation
// would no longer have three missing parents.
Outcome CreatedWithMissingParents(const Sandbox& box) {
  HKEY key;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.key, 0, KEY_READ, &key);
  if (status != ERROR_FILE_NOT_FOUND) {
    // An unexpected success has opened a handle, which is closed before the failure is returned.
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return Fail("RegOpenKeyExA of the sandbox key before it is made: got %ld, want 2", (long)status);
  }
  DWORD disposition;
  // The three missing parents are the sandbox key, a and a\b. The disposition speaks of the last
  // key, c.
  status = Create(box.Key("a\\b\\c"), &key, &disposition);
  if (status != ERROR_SUCCESS || disposition != REG_CREATED_NEW_KEY)
    return Fail("RegCreateKeyExA(a\\b\\c) with three missing parents: got %ld, disposition %lu; want 0, 1",
                (long)status, U(disposition));
  RegCloseKey(key);
  // The parents have to be keys that open by themselves, not just parts of the path to c.
  for (const char* parent : {"a", "a\\b"}) {
    status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.Key(parent), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return Fail("RegOpenKeyExA of the parent %s made on the way: got %ld", parent, (long)status);
    RegCloseKey(key);
  }
  // Key names ignore case, so this has to find a\b\c and not make a second tree beside it. Both
  // outcomes return ERROR_SUCCESS; the disposition tells them apart.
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
  // Without a buffer the call gives just the type and the byte count. If it fails, *bytes stays as
  // the caller had it, so callers look at the status before the bytes.
  LONG status = RegQueryValueExA(key, name, NULL, type, NULL, &size);
  if (status != ERROR_SUCCESS) return status;
  // For "value" and its NUL the size is 6: the buffer gets 14 bytes, the second call sets got to 6
  // and the string is cut to that. The extra 8 also give a value without bytes a first byte to
  // point at.
  bytes->assign(size + 8, '#');  // room beyond, to see what is written past the count
  DWORD got = size + 8;
  status = RegQueryValueExA(key, name, NULL, type, reinterpret_cast<BYTE*>(&(*bytes)[0]), &got);
  if (status == ERROR_SUCCESS) bytes->resize(got);
  return status;
}

// Sets a value, lets go of the key and creates the same key again: an install over an earlier one
// must find the old values untouched.
Outcome ExistingKeyOpenedWithValuesKept(const Sandbox& box) {
  HKEY key;
  DWORD disposition;
  if (LONG status = Create(box.key, &key, &disposition)) return Fail("setup: RegCreateKeyExA gave %ld", (long)status);
  // The count of 6 takes in the NUL after the five letters.
  LONG set = RegSetValueExA(key, "Kept", 0, REG_SZ, reinterpret_cast<const BYTE*>("value"), 6);
  RegCloseKey(key);
  if (set != ERROR_SUCCESS) return Fail("RegSetValueExA(Kept): got %ld", (long)set);
  LONG status = Create(box.key, &key, &disposition);
  if (status != ERROR_SUCCESS || disposition != REG_OPENED_EXISTING_KEY)
    return Fail("RegCreateKeyExA of the existing key: got %ld, disposition %lu; want 0, 2", (long)status, U(disposition));
  DWORD type;
  std::string bytes;
  // Asked for in capitals, since value names ignore case as key names do.
  status = Query(key, "KEPT", &type, &bytes);
  RegCloseKey(key);
  // The string is built with its length: std::string("value") alone would stop at the NUL and be
  // one byte shorter than the 6 read back.
  if (status != ERROR_SUCCESS || type != REG_SZ || bytes != std::string("value", 6))
    return Fail("the value after reopening, read as KEPT: got %ld, type %lu, %s; want 0, 1, \"value\" and NUL",
                (long)status, U(type), Hex(bytes).c_str());
  return Pass();
}

// One value to set and what should come back. The label is also the name the value is stored
// under. Sizes are written out because the text alone cannot tell whether its NUL is counted.
struct StringRow {
  const char* label;
  const char* data;
  DWORD size;         // given to RegSetValueExA
  DWORD sizeBack;     // what RegQueryValueExA counts
  const char* back;   // the bytes read back (sizeBack of them)
};

// Puts the rows one after another into the sandbox key and reads each back with Query, stopping at
// the first that differs. Once the key is open, every return closes it first.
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
      // The call is told of sizeBack - 1 bytes, which must not exceed this array; the longest row
      // here offers 25.
      char small[MAX_PATH];
      // A count of 26 offers 25 and has to get 26 back. A count of 1 offers 0, but still with a
      // buffer pointer: with a null pointer it would be a plain question for the size, which
      // succeeds. A count of 0 cannot be undercut, so such rows skip this.
      DWORD size = row.sizeBack - 1;
      status = RegQueryValueExA(key, row.label, NULL, &type, reinterpret_cast<BYTE*>(small), &size);
      if (status != ERROR_MORE_DATA || size != row.sizeBack) {
        RegCloseKey(key);
        return Fail("%s: a buffer of %lu: got %ld, size %lu; want 234, %lu", row.label, U(row.sizeBack - 1),
                    (long)status, U(size), U(row.sizeBack));
      }
    }
  }
  // Asked while the key holds the values of the rows, so the 2 is about the name and not about an
  // empty key.
  DWORD type, size = 0;
  LONG missing = RegQueryValueExA(key, "Missing", NULL, &type, NULL, &size);
  RegCloseKey(key);
  if (missing != ERROR_FILE_NOT_FOUND) return Fail("RegQueryValueExA of a missing value: got %ld, want 2", (long)missing);
  return Pass();
}

// Sizes are in bytes with the NUL: the path has 25 characters and so 26, the accented text 9 and
// so 10. "Empty" is one NUL, which must stay distinct from "ZeroBytes", a value with no data at
// all.
const StringRow kStrings[] = {
    {"Terminated", "C:\\Program Files\\Brindlex", 26, 26, "C:\\Program Files\\Brindlex"},
    {"Empty", "", 1, 1, ""},
    {"Accented", "caf\xe9 \xc0 la", 10, 10, "caf\xe9 \xc0 la"},
    // As Windows writes a value given with no bytes: none (Wine's conformance tests).
    {"ZeroBytes", "", 0, 0, ""},
};

// Registered with code page 1252, where E9 and C0 are both letters: the A functions turn the text
// into Unicode and back, and another code page might not return the same bytes.
Outcome StringDataAndByteCounts(const Sandbox& box) {
  return StringRows(box, kStrings, sizeof kStrings / sizeof kStrings[0]);
}

// Windows NT adds the terminator a REG_SZ was given without (measured under Wine;
// Wine's own conformance tests expect it of Windows).
const StringRow kUnterminated[] = {{"Unterminated", "abc", 3, 4, "abc"}};

// Three bytes go in and four come back; the fourth compared is the NUL that ends the literal "abc"
// itself. The short buffer is then 3 bytes, which would have held the text as it was given.
Outcome StringWithoutTerminator(const Sandbox& box) { return StringRows(box, kUnterminated, 1); }

// 表 is 95 5C: its second byte has the value of a backslash.
const StringRow kStrings932[] = {
    {"DoubleByte", "C:\\\x95\x5c\\", 7, 7, "C:\\\x95\x5c\\"},
    {"Kana", "\xb1\xb2\x82\xa0", 5, 5, "\xb1\xb2\x82\xa0"},
};

// The counts are bytes, not characters: "DoubleByte" is five characters in six bytes, so 7 with
// the NUL, where counting characters would give 6.
Outcome StringDataInCodePage932(const Sandbox& box) {
  return StringRows(box, kStrings932, sizeof kStrings932 / sizeof kStrings932[0]);
}

Outcome SetValueOnReadOnlyKey(const Sandbox& box) {
  HKEY key;
  DWORD disposition;
  if (LONG status = Create(box.key, &key, &disposition)) return Fail("setup: RegCreateKeyExA gave %ld", (long)status);
  // This handle has full access, so the set below would succeed through it; the refusal needs one
  // opened with KEY_READ.
  RegCloseKey(key);
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.key, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return Fail("RegOpenKeyExA(KEY_READ): got %ld", (long)status);
  LONG set = RegSetValueExA(key, "Denied", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  DWORD type;
  std::string bytes;
  // KEY_READ allows this query, so its 2 shows that the refused set left no value behind.
  LONG read = Query(key, "Denied", &type, &bytes);
  RegCloseKey(key);
  if (set != ERROR_ACCESS_DENIED || read != ERROR_FILE_NOT_FOUND)
    return Fail("RegSetValueExA on a key opened with KEY_READ: got %ld, then the value reads %ld; want 5, 2",
                (long)set, (long)read);
  // KEY_SET_VALUE alone is enough to write. It does not allow reading, so here the status of the
  // set is the whole check.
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
  // Let go before the deletion, so the case deletes a key it does not itself hold open.
  RegCloseKey(key);
  LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, box.Key("parent\\child"));
  if (status != ERROR_SUCCESS) return Fail("RegDeleteKeyA of a key without subkeys: got %ld", (long)status);
  status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.Key("parent\\child"), 0, KEY_READ, &key);
  if (status != ERROR_FILE_NOT_FOUND) {
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return Fail("RegOpenKeyExA of the deleted key: got %ld, want 2", (long)status);
  }
  // Deleting again gives 2, not success, so a caller can tell a key already gone from one it has
  // just removed.
  status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, box.Key("parent\\child"));
  if (status != ERROR_FILE_NOT_FOUND) return Fail("RegDeleteKeyA of a missing key: got %ld, want 2", (long)status);
  return Pass();
}

// ---- What the uninstall relies on -------------------------------------------------------

LONG MakeKey(const char* path) {
  // For callers that need the key to exist and not a handle to it. The disposition is dropped: a
  // key that was already there counts as success too.
  HKEY key;
  DWORD disposition;
  LONG status = Create(path, &key, &disposition);
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  return status;
}

// NT refuses to delete a key that has a subkey; Windows 95 deletes the whole tree
// (shown by the simulation's own tests: Wine behaves as NT only).
Outcome DeleteKeyWithSubkeyRefused(const Sandbox& box) {
  if (LONG status = MakeKey(box.Key("parent\\child"))) return Fail("setup: RegCreateKeyExA gave %ld", (long)status);
  LONG refused = RegDeleteKeyA(HKEY_LOCAL_MACHINE, box.Key("parent"));
  HKEY key;
  // The status 5 alone does not show that nothing was touched, so the subkey is opened to see that
  // it survived.
  LONG child = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.Key("parent\\child"), 0, KEY_READ, &key);
  if (child == ERROR_SUCCESS) RegCloseKey(key);
  if (refused != ERROR_ACCESS_DENIED || child != ERROR_SUCCESS)
    return Fail("RegDeleteKeyA of a key with a subkey: got %ld, then the subkey opens with %ld; want 5, 0", (long)refused,
                (long)child);
  // From the bottom up: the parent can go once its subkey has. Both calls are made before either
  // status is judged, so the message shows the two together.
  LONG leaf = RegDeleteKeyA(HKEY_LOCAL_MACHINE, box.Key("parent\\child"));
  LONG parent = RegDeleteKeyA(HKEY_LOCAL_MACHINE, box.Key("parent"));
  if (leaf != ERROR_SUCCESS || parent != ERROR_SUCCESS)
    return Fail("RegDeleteKeyA of the subkey, then of the emptied key: %ld, %ld; want 0, 0", (long)leaf, (long)parent);
  return Pass();
}

Outcome DeleteValueOnceOnly(const Sandbox& box) {
  HKEY key;
  DWORD disposition;
  if (LONG status = Create(box.key, &key, &disposition)) return Fail("setup: RegCreateKeyExA gave %ld", (long)status);
  // The status is not looked at here: without the value, the first deletion would give 2 and fail
  // the check below.
  RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>("c:\\bx"), 6);
  LONG first = RegDeleteValueA(key, "PATH");
  LONG second = RegDeleteValueA(key, "Path");
  DWORD type;
  std::string bytes;
  LONG read = Query(key, "Path", &type, &bytes);
  RegCloseKey(key);
  if (first != ERROR_SUCCESS || second != ERROR_FILE_NOT_FOUND || read != ERROR_FILE_NOT_FOUND)
    return Fail("RegDeleteValueA twice: %ld, %ld, then the value reads %ld; want 0, 2, 2", (long)first, (long)second,
                (long)read);
  if (LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, box.key, 0, KEY_READ, &key))
    return Fail("RegOpenKeyExA(KEY_READ): %ld", (long)status);
  // The value does not exist, yet the answer must be 5 and not 2: the access of the handle is
  // judged before the name is looked up.
  LONG denied = RegDeleteValueA(key, "Missing");
  RegCloseKey(key);
  if (denied != ERROR_ACCESS_DENIED) return Fail("RegDeleteValueA on a key opened with KEY_READ: %ld, want 5", (long)denied);
  return Pass();
}

// The lists are walked until a null, so the last place of each array must stay null: at most two
// subkeys and three values.
struct InfoRow {
  const char* label;
  const char* subkeys[3];  // made under the key; null ends
  const char* values[4];
  DWORD subkeyCount;
  DWORD valueCount;
  DWORD longestSubkey;  // characters, no terminator
  DWORD longestValueName;
};

// The lengths are those of the longest names: "UninstallString" has 15 characters, "Sub" 3,
// "Three" and "Extra" 5 each.
const InfoRow kInfo[] = {
    {"an empty key", {nullptr}, {nullptr}, 0, 0, 0, 0},
    {"values only", {nullptr}, {"DisplayName", "UninstallString", nullptr}, 0, 2, 0, 15},
    {"a subkey only", {"Sub", nullptr}, {nullptr}, 1, 0, 3, 0},
    {"subkeys and values", {"One", "Three", nullptr}, {"Path", "A", "Extra", nullptr}, 2, 3, 5, 5},
};

// Gives each row a key of its own, numbered 0 to 3 under the sandbox key, so that one row's
// subkeys and values are not counted in another's.
Outcome QueryInfoKeyCounts(const Sandbox& box) {
  int number = 0;
  for (const InfoRow& row : kInfo) {
    char path[120];
    // The remainder keeps the number to one digit; an eleventh row would get key 0 again and count
    // what the first row left there.
    std::snprintf(path, sizeof path, "%s\\%d", box.key, number++ % 10);
    HKEY key;
    DWORD disposition;
    if (LONG status = Create(path, &key, &disposition)) return Fail("setup: RegCreateKeyExA gave %ld", (long)status);
    // A set that fails is not reported here; it shows as a value count too low.
    for (const char* const* value = row.values; *value; ++value)
      RegSetValueExA(key, *value, 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
    RegCloseKey(key);
    for (const char* const* subkey = row.subkeys; *subkey; ++subkey) {
      char child[140];
      std::snprintf(child, sizeof child, "%s\\%s", path, *subkey);
      if (LONG status = MakeKey(child)) return Fail("setup: RegCreateKeyExA(%s) gave %ld", child, (long)status);
    }
    // Opened anew with KEY_READ, to show that the counts need no more than read access.
    if (LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key))
      return Fail("%s: RegOpenKeyExA(KEY_READ) gave %ld", row.label, (long)status);
    // No row expects 99, so a count the call leaves unwritten fails the comparison.
    DWORD subkeys = 99, values = 99, longestSubkey = 99, longestValueName = 99;
    LONG status = RegQueryInfoKeyA(key, NULL, NULL, NULL, &subkeys, &longestSubkey, NULL, &values, &longestValueName,
                                   NULL, NULL, NULL);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || subkeys != row.subkeyCount || values != row.valueCount ||
        longestSubkey != row.longestSubkey || longestValueName != row.longestValueName)
      return Fail("%s: RegQueryInfoKeyA %ld, %lu subkeys (longest %lu), %lu values (longest name %lu); want %lu (%lu), "
                  "%lu (%lu)",
                  row.label, (long)status, U(subkeys), U(longestSubkey), U(values), U(longestValueName),
                  U(row.subkeyCount), U(row.longestSubkey), U(row.valueCount), U(row.longestValueName));
  }
  return Pass();
}

}  // namespace

// A row of nulls ends the table, so new cases go before it. The number is the code page a case
// needs for its bytes above 7F, 0 where the texts are plain ASCII. The last field is set for the
// one case where the simulation departs from NT, and says how.
const Case kRegistryCases[] = {
    {"Registry", "CreatedWithMissingParents", CreatedWithMissingParents, 0, nullptr},
    {"Registry", "ExistingKeyOpenedWithValuesKept", ExistingKeyOpenedWithValuesKept, 0, nullptr},
    {"Registry", "StringDataAndByteCounts", StringDataAndByteCounts, 1252, nullptr},
    {"Registry", "StringWithoutTerminator", StringWithoutTerminator, 0,
     "a REG_SZ keeps the bytes written, as on Windows 95, so host tests see a value written without its terminator"},
    {"Registry", "StringDataInCodePage932", StringDataInCodePage932, 932, nullptr},
    {"Registry", "SetValueOnReadOnlyKey", SetValueOnReadOnlyKey, 0, nullptr},
    {"Registry", "DeletedKeyIsGone", DeletedKeyIsGone, 0, nullptr},
    {"Registry", "DeleteKeyWithSubkeyRefused", DeleteKeyWithSubkeyRefused, 0, nullptr},
    {"Registry", "DeleteValueOnceOnly", DeleteValueOnceOnly, 0, nullptr},
    {"Registry", "QueryInfoKeyCounts", QueryInfoKeyCounts, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
