// Text: ANSI to UTF-16 in the machine's code page, and the character-wise walk the
// installer's path rules make (CharNextA, CharPrevA, IsDBCSLeadByte), in 1252 and
// in 932, where a lead byte and the byte after it are one character.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/contract/contract.h"

namespace contract {
namespace {

// Gives a DWORD the exact type %lu reads in the printf-style messages, however the headers define
// DWORD.
unsigned long U(DWORD value) { return value; }

// Prints UTF-16 units as four-digit hex, so {0x8868, '\\'} becomes "8868 005c". Eight bytes hold
// the longest piece: a space, four digits and the NUL.
std::string Wide(const WCHAR* text, int count) {
  std::string out;
  char one[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(one, sizeof one, i ? " %04x" : "%04x", (unsigned)text[i]);
    out += one;
  }
  return out.empty() ? "(none)" : out;
}

struct WideRow {
  const char* label;
  const char* bytes;  // NUL-terminated, converted with its terminator
  WCHAR wide[8];      // expected, terminator included
  // Units expected from both the size query and the conversion: "a\x95" counts 3, for 'a', 0x30FB
  // and the terminator.
  int count;
};

// Puts each row through MultiByteToWideChar for its size alone, then into ample room, then into a
// buffer one unit short. The first mismatch ends the case, so rows after it are not tried.
Outcome Conversions(const WideRow* rows, size_t count) {
  for (size_t r = 0; r < count; ++r) {
    const WideRow& row = rows[r];
    // A length of -1 reads up to and including the NUL, and an output size of 0 returns the count
    // needed without writing.
    int needed = MultiByteToWideChar(CP_ACP, 0, row.bytes, -1, NULL, 0);
    WCHAR wide[16];
    // Units the call leaves unwritten stay 0xEEEE, so a missing terminator cannot pass for a zero
    // that happened to be there.
    std::memset(wide, 0xEE, sizeof wide);
    int converted = MultiByteToWideChar(CP_ACP, 0, row.bytes, -1, wide, 16);
    // The counts are tested first, so memcmp runs only when the call claims to have written every
    // unit compared.
    if (needed != row.count || converted != row.count || std::memcmp(wide, row.wide, row.count * sizeof(WCHAR)) != 0)
      return Fail("%s (%s): counted %d, converted %d: %s; want %d: %s", row.label,
                  Hex(row.bytes, std::strlen(row.bytes)).c_str(), needed, converted,
                  Wide(wide, converted > 0 ? converted : 0).c_str(), row.count, Wide(row.wide, row.count).c_str());
    // A row of one unit is left out: its short size would be 0, which asks for the count again
    // instead of failing.
    if (row.count > 1) {
      // Cleared so that an error left by an earlier call cannot pass for this one's.
      SetLastError(0);
      int cut = MultiByteToWideChar(CP_ACP, 0, row.bytes, -1, wide, row.count - 1);
      DWORD error = GetLastError();
      if (cut != 0 || error != ERROR_INSUFFICIENT_BUFFER)
        return Fail("%s into %d characters: got %d, GLE=%lu; want 0, GLE=122", row.label, row.count - 1, cut, U(error));
    }
  }
  return Pass();
}

// Each byte gives one unit here, so a count is the byte length plus one. Assigned bytes of the
// 0x80 block change value (80 becomes 20AC), while unassigned ones keep their number.
const WideRow kWide1252[] = {
    {"ASCII", "C:\\a", {'C', ':', '\\', 'a', 0}, 5},
    {"Latin letters", "\xe9\xc0\xff", {0x00E9, 0x00C0, 0x00FF, 0}, 4},
    {"the 0x80 block", "\x80\x8a\x9c\x9f", {0x20AC, 0x0160, 0x0153, 0x0178, 0}, 5},
    {"bytes 1252 leaves unassigned", "\x81\x8d\x8f\x90\x9d", {0x0081, 0x008D, 0x008F, 0x0090, 0x009D, 0}, 6},
};

// The first row is four bytes with its NUL but three units: 95 5c is one character, and the second
// 5c is a real backslash. A lone lead byte must still yield a unit.
const WideRow kWide932[] = {
    {"a character whose second byte is 5C", "\x95\x5c\\", {0x8868, '\\', 0}, 3},
    {"hiragana and half-width katakana", "a\x82\xa0\xb1", {'a', 0x3042, 0xFF71, 0}, 4},
    {"a lead byte with no second byte", "a\x95", {'a', 0x30FB, 0}, 3},
};

// CP_ACP follows the machine's code page, so each table holds only where its case's entry in
// kTextCases says it runs.
Outcome MultiByteToWideIn1252(const Sandbox&) { return Conversions(kWide1252, sizeof kWide1252 / sizeof kWide1252[0]); }
Outcome MultiByteToWideIn932(const Sandbox&) { return Conversions(kWide932, sizeof kWide932 / sizeof kWide932[0]); }

// The bytes IsDBCSLeadByte calls lead bytes, as "81-9f e0-fc".
std::string LeadBytes() {
  std::string ranges;
  int start = -1;
  // Goes one past the last byte: 256 is never a lead byte, so a range still open at ff is closed
  // inside the loop. In 932 a range starts at 81 and is written as "81-9f" when b reaches a0.
  for (int b = 0; b <= 256; ++b) {
    bool lead = b < 256 && IsDBCSLeadByte((BYTE)b);
    if (lead && start < 0) start = b;
    if (!lead && start >= 0) {
      char one[16];
      std::snprintf(one, sizeof one, ranges.empty() ? "%02x-%02x" : " %02x-%02x", start, b - 1);
      ranges += one;
      start = -1;
    }
  }
  return ranges.empty() ? "none" : ranges;
}

// Walks the text forward with CharNextA: the offsets of its characters.
std::string Steps(const char* text) {
  std::string steps;
  const char* at = text;
  // The bound ends the walk even if CharNextA stops advancing; the texts here have at most five
  // bytes.
  for (int guard = 0; guard < 32; ++guard) {
    char one[8];
    std::snprintf(one, sizeof one, steps.empty() ? "%d" : " %d", (int)(at - text));
    steps += one;
    // Tested after the offset is recorded, so the terminator's own offset closes the list:
    // "\xb1\\" gives "0 1 2".
    if (!*at) break;
    at = CharNextA(at);
  }
  return steps;
}

struct WalkRow {
  const char* label;
  const char* text;
  const char* steps;     // CharNextA's offsets, the terminator's included
  // For "C:\\\x95\x5c" the end is at 5 and this is 3; stepping back one byte would land on 4 and
  // take the 5c there for a backslash.
  int previousOfEnd;     // CharPrevA(text, end)'s offset
};

Outcome Walks(const char* leadBytes, const WalkRow* rows, size_t count) {
  std::string leads = LeadBytes();
  // Checked before any walk, because the expected offsets hold only under the lead bytes they were
  // written for.
  if (leads != leadBytes) return Fail("IsDBCSLeadByte is true for %s; want %s", leads.c_str(), leadBytes);
  for (size_t r = 0; r < count; ++r) {
    const WalkRow& row = rows[r];
    std::string steps = Steps(row.text);
    const char* end = row.text + std::strlen(row.text);
    const char* previous = CharPrevA(row.text, end);
    if (steps != row.steps || previous - row.text != row.previousOfEnd)
      return Fail("%s (%s): CharNextA steps %s, CharPrevA of the end at %d; want %s and %d", row.label,
                  Hex(row.text, std::strlen(row.text)).c_str(), steps.c_str(), (int)(previous - row.text), row.steps,
                  row.previousOfEnd);
  }
  // Neither function may leave the text. CharNextA stays put on the NUL, which is why Steps has to
  // test for it itself.
  const char* text = "ab";
  if (CharPrevA(text, text) != text || CharNextA(text + 2) != text + 2)
    return Fail("CharPrevA at the start or CharNextA at the terminator moved");
  return Pass();
}

const WalkRow kWalk1252[] = {
    {"a path ending in a backslash", "C:\\a\\", "0 1 2 3 4 5", 4},
    {"bytes that are lead bytes in 932", "\x95\x5c\xe0\\", "0 1 2 3 4", 3},
};

// In the last row the NUL must not be taken as the second byte of 95: the walk still stops at 2,
// the terminator.
const WalkRow kWalk932[] = {
    {"a character whose second byte is 5C", "C:\\\x95\x5c", "0 1 2 3 5", 3},
    {"that character before a backslash", "\x95\x5c\\", "0 2 3", 2},
    {"half-width katakana are single bytes", "\xb1\\", "0 1 2", 1},
    {"a lead byte before the terminator", "a\x95", "0 1 2", 1},
};

Outcome CharacterWalkIn1252(const Sandbox&) { return Walks("none", kWalk1252, sizeof kWalk1252 / sizeof kWalk1252[0]); }
Outcome CharacterWalkIn932(const Sandbox&) {
  return Walks("81-9f e0-fc", kWalk932, sizeof kWalk932 / sizeof kWalk932[0]);
}

// The installer takes TMP through GetEnvironmentVariableA.
Outcome EnvironmentValueWithDoubleByteCharacters(const Sandbox& box) {
  const char* value = "C:\\\x95\x5c\\tmp";  // 9 bytes, 8 characters
  if (!SetEnvironmentVariableA("BXCONTRACT", value)) return Fail("SetEnvironmentVariableA: GLE=%lu", U(GetLastError()));
  char text[MAX_PATH];
  std::memset(text, '#', sizeof text);
  DWORD length = GetEnvironmentVariableA("BXCONTRACT", text, sizeof text);
  // The size query counts the terminator and the successful read does not, hence 10 here against 9
  // above.
  DWORD needed = GetEnvironmentVariableA("BXCONTRACT", NULL, 0);
  // Removed before the result is judged, so that none of the returns below leaves the variable set
  // for a later case.
  SetEnvironmentVariableA("BXCONTRACT", NULL);
  if (length == 9 && std::strcmp(text, value) == 0 && needed == 10) return Pass();
  // Measured under Wine 8.0: the value comes back cut to its length in characters.
  if (box.wine && length == 8 && std::strncmp(text, value, 8) == 0)
    return Skip("Wine differs from Windows here: a 9-byte value of 8 characters comes back as %lu bytes", U(length));
  return Fail("GetEnvironmentVariableA: got %lu \"%s\" (%s), needs %lu; want 9, the value whole, needs 10", U(length),
              text, Hex(text, length < sizeof text ? length : 0).c_str(), U(needed));
}

}  // namespace

// The fourth field is the code page that --code-page selects by, so a case under the wrong number
// would run where its expected bytes do not hold. The row with a null name ends the table.
const Case kTextCases[] = {
    {"Text", "MultiByteToWideIn1252", MultiByteToWideIn1252, 1252, nullptr},
    {"Text", "MultiByteToWideIn932", MultiByteToWideIn932, 932, nullptr},
    {"Text", "CharacterWalkIn1252", CharacterWalkIn1252, 1252, nullptr},
    {"Text", "CharacterWalkIn932", CharacterWalkIn932, 932, nullptr},
    {"Text", "EnvironmentValueWithDoubleByteCharacters", EnvironmentValueWithDoubleByteCharacters, 932, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
