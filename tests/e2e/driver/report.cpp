/*
 * Writes the driver's report and counts its failures. All output goes through Print, to stdout
 * and, once OpenReportCopy has opened a file, to that file too. Failed checks go through Fail, the
 * only place that raises the count, while Note prints without judging.
 */
#include "report.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace e2e {
namespace {

int failures = 0;
FILE* reportCopy = nullptr;

void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushed line by line, so that the report up to a crash or a kill is not lost in a buffer.
  std::fflush(stdout);
  if (reportCopy) {
    std::fputs(line.c_str(), reportCopy);
    std::fputc('\n', reportCopy);
    std::fflush(reportCopy);
  }
}

// Where two texts first differ, with some context from each.
std::string FirstDifference(const std::string& expected, const std::string& seen) {
  size_t at = 0;
  while (at < expected.size() && at < seen.size() && expected[at] == seen[at]) ++at;
  // With a difference at byte 100 the excerpts start at byte 60 and show up to 80 bytes, 40 of
  // them before the difference. If one text begins with the other, the difference is at the
  // shorter one's end.
  size_t from = at > 40 ? at - 40 : 0;
  return Format("first difference at byte %zu (expected length %zu, seen %zu): expected ...%s, seen ...%s",
                at, expected.size(), seen.size(), Quote(expected.substr(from, 80)).c_str(),
                Quote(seen.substr(from, 80)).c_str());
}

}  // namespace

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it gets a copy and the writing pass gets the
  // original. A negative length, for a failed conversion, gives an empty text.
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? length : 0, '\0');
  if (length > 0) std::vsnprintf(&text[0], length + 1, format, args);
  va_end(args);
  return text;
}

std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  // Unsigned, so that byte 0x95 counts as 149 and prints as \x95. A backslash is left as it is.
  for (unsigned char c : text) {
    if (c == '\n') quoted += "\\n";
    else if (c == '\r') quoted += "\\r";
    else if (c == '\t') quoted += "\\t";
    else if (c == '"') quoted += "\\\"";
    else if (c < 32 || c >= 127) quoted += Format("\\x%02x", c);  // bytes of any code page, exactly
    else quoted += char(c);
  }
  return quoted + "\"";
}

void Note(const std::string& text) { Print("  " + text); }

void Fail(const std::string& text) {
  ++failures;
  Print("  FAIL: " + text);
}

int FailureCount() { return failures; }

// If the file cannot be opened the pointer is null and Print writes to stdout alone.
void OpenReportCopy(const std::string& path, bool append) { reportCopy = std::fopen(path.c_str(), append ? "a" : "w"); }

// Hands the condition back so that callers can stop when later steps depend on it.
bool Expect(bool ok, const std::string& what) {
  if (!ok) Fail(what);
  return ok;
}

bool ExpectEqual(const std::string& what, const std::string& expected, const std::string& seen) {
  if (expected == seen) return true;
  if (expected.size() + seen.size() < 200)
    Fail(what + ": expected " + Quote(expected) + ", seen " + Quote(seen));
  else
    Fail(what + ": " + FirstDifference(expected, seen));
  return false;
}

bool ExpectEqual(const std::string& what, long long expected, long long seen) {
  if (expected == seen) return true;
  Fail(Format("%s: expected %lld (0x%llx), seen %lld (0x%llx)", what.c_str(), expected, expected, seen, seen));
  return false;
}

bool ExpectSamePath(const std::string& what, const std::string& expected, const std::string& seen) {
  if (SameTextIgnoringCase(expected, seen)) return true;
  Fail(what + ": expected " + Quote(expected) + " (any case), seen " + Quote(seen));
  return false;
}

// Compares byte by byte, not by character; the casts are needed because tolower does not accept
// negative values.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
  if (part.empty()) return true;
  // Adding on the left avoids an unsigned wrap when the part is longer than the text; the loop
  // then never runs.
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (SameTextIgnoringCase(text.substr(i, part.size()), part)) return true;
  return false;
}

}  // namespace e2e
