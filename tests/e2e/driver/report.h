// How the driver tells what it saw: every check prints what was expected and
// what was seen; a scenario passes when no check failed.
#pragma once

#include <string>

namespace e2e {

std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
// The text in double quotes with control characters and bytes above 126 written as C escapes.
std::string Quote(const std::string& text);

void Note(const std::string& text);
void Fail(const std::string& text);
int FailureCount();
// Opens the file that receives a copy of everything printed (added to its end
// when `append`).
void OpenReportCopy(const std::string& path, bool append = false);

bool Expect(bool ok, const std::string& what);
bool ExpectEqual(const std::string& what, const std::string& expected, const std::string& seen);
bool ExpectEqual(const std::string& what, long long expected, long long seen);
// Same text ignoring case (paths as Windows compares them).
bool ExpectSamePath(const std::string& what, const std::string& expected, const std::string& seen);

bool SameTextIgnoringCase(const std::string& a, const std::string& b);
bool ContainsIgnoringCase(const std::string& text, const std::string& part);

}  // namespace e2e
