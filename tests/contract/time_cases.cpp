// Time: the log's date and time come from GetSystemTime, in UTC. Checked against
// the system's other clock, GetSystemTimeAsFileTime, which counts UTC by definition
// (run.sh runs Wine in a zone far from UTC, so a local time would be hours off).
#include "tests/contract/contract.h"

namespace contract {
namespace {

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

// Days from 1601-01-01, FILETIME's start, to the date.
long long DaysSince1601(int year, int month, int day) {
  long long days = 0;
  for (int y = 1601; y < year; ++y) days += LeapYear(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1;
}

// 1601-01-01 was a Monday; SYSTEMTIME counts Sunday as 0.
int DayOfWeek(int year, int month, int day) { return (int)((DaysSince1601(year, month, day) + 1) % 7); }

long long Milliseconds(const FILETIME& time) {
  unsigned long long ticks = ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime;
  return (long long)(ticks / 10000);
}

Outcome SystemTimeIsUtc(const Sandbox&) {
  FILETIME before, after;
  SYSTEMTIME now;
  GetSystemTimeAsFileTime(&before);
  GetSystemTime(&now);
  GetSystemTimeAsFileTime(&after);
  const SYSTEMTIME& t = now;
  if (t.wYear < 2000 || t.wYear > 2100 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999 || t.wDayOfWeek != DayOfWeek(t.wYear, t.wMonth, t.wDay))
    return Fail("GetSystemTime: %04u-%02u-%02u %02u:%02u:%02u.%03u, day of the week %u; want a date of 2000-2100 with "
                "every field in range, and day %d of the week",
                t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek,
                DayOfWeek(t.wYear, t.wMonth, t.wDay));
  long long seen = ((DaysSince1601(t.wYear, t.wMonth, t.wDay) * 24 + t.wHour) * 60 + t.wMinute) * 60000LL +
                   t.wSecond * 1000LL + t.wMilliseconds;
  // The two clocks may tick at different rates; a second either way is plenty.
  if (seen < Milliseconds(before) - 1000 || seen > Milliseconds(after) + 1000)
    return Fail("GetSystemTime %04u-%02u-%02u %02u:%02u:%02u is %+lld s from GetSystemTimeAsFileTime", t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, (seen - Milliseconds(before)) / 1000);
  return Pass();
}

}  // namespace

const Case kTimeCases[] = {
    {"Time", "SystemTimeIsUtc", SystemTimeIsUtc, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
