// Fuzz target of the uninstall: per input, the real installer makes an installation
// over the simulated Win32, the input then edits its log byte by byte and changes
// the machine (a user's files, links aimed elsewhere, registry rewritten, reparse
// points, files in use, Windows 95, a user without rights), and the uninstall runs
// as its two processes with the input's answers. After each run:
//  - nothing outside the fixed list (the executable, the log, their folder, the two
//    links, the group, the three values and the two keys) was removed;
//  - a refused uninstall (exit code 1 or 2) removed nothing;
//  - a user's file is never removed.
// A broken invariant is printed with the run's story and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/uninstall/uninstall_fixture.h"

namespace {

const char kDirectory[] = "C:\\bx";
const char kExecutable[] = "C:\\bx\\Brindlex.exe";
const char kLog[] = "C:\\bx\\install.log";
const char* const kUserFiles[] = {"C:\\bx\\notes.txt", "C:\\Windows\\Start Menu\\Programs\\Brindlex\\notes.txt",
                               "C:\\other\\Brindlex.exe"};

// What may go: the fixed list, by snapshot key.
std::set<std::string> FixedList()
{
  std::set<std::string> list = {kExecutable, kLog, kDirectory, test::kMenuLink, test::kStartUpLink, test::kGroup};
  for (const char* key : {kUninstallKey, kProductKey})
    list.insert(std::string("HKLM\\") + key);
  list.insert(std::string("HKLM\\") + kUninstallKey + "," + kDisplayNameValue);
  list.insert(std::string("HKLM\\") + kUninstallKey + "," + kUninstallStringValue);
  list.insert(std::string("HKLM\\") + kProductKey + "," + kPathValue);
  return list;
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

void WriteString(const std::string& key, const std::string& name, const std::string& text)
{
  sim::WriteValue(HKEY_LOCAL_MACHINE, key, name, {REG_SZ, text + std::string(1, '\0')});
}

// One change of the machine after the installation, chosen by a byte.
void ChangeMachine(uint8_t choice)
{
  // The group and its link exist only when the Start-menu option was on.
  bool group = sim::IsDirectory(test::kGroup);
  if (!group && (choice % 12 == 1 || choice % 12 == 2 || (choice % 12 == 8 && (choice & 16))))
    return;
  switch (choice % 12) {
  case 0: sim::PutFile(kUserFiles[0], "mine"); break;
  case 1: sim::PutFile(kUserFiles[1], "mine"); break;
  case 2: test::MakeLink(test::kMenuLink, kUserFiles[2], ""); break;
  case 3: test::MakeLink(test::kStartUpLink, kExecutable, ""); break;
  case 4: WriteString(kUninstallKey, kUninstallStringValue, "\"C:\\other\\Brindlex.exe\" u"); break;
  case 5: WriteString(kProductKey, kPathValue, "C:\\other"); break;
  case 6: WriteString(std::string(kProductKey) + "\\Sub", "Other", "x"); break;
  case 7: WriteString(kUninstallKey, "Other", "x"); break;
  case 8: sim::MakeReparsePoint(choice & 16 ? test::kGroup : kDirectory); break;
  case 9: sim::LockFile(kExecutable); break;
  case 10: sim::RemoveTree(test::kGroup); sim::PutFile(test::kGroup, "mine"); break;
  default: break;
  }
}

// Edits of the log: each pair of bytes changes one byte, cuts the log or adds to it.
std::string EditLog(std::string log, Input* input)
{
  int edits = input->Next() % 4;
  for (int i = 0; i < edits && !log.empty(); ++i) {
    uint8_t kind = input->Next();
    size_t where = input->Next() * log.size() / 256;
    uint8_t value = input->Next();
    switch (kind % 4) {
    case 0: log[where] = static_cast<char>(value); break;
    case 1: log.resize(where); break;
    case 2: log.insert(where, 1, static_cast<char>(value)); break;
    default: log.erase(where, 1); break;
    }
  }
  return log;
}

[[noreturn]] void Broken(const std::string& invariant, const std::string& log)
{
  std::fprintf(stderr, "\n==== uninstall invariant broken: %s\nlog: %s\n", invariant.c_str(), log.c_str());
  for (const sim::MessageBox& box : sim::MessageBoxes())
    std::fprintf(stderr, "box: %s\n", box.text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Input input{data, size};
  uint8_t options = input.Next();
  sim::Reset();
  ResetTempNames();
  if (options & 4)
    sim::SetCodePage(932);
  sim::MakeCheckBox(IDC_START_MENU);
  sim::MakeCheckBox(IDC_STARTUP);
  sim::SetResource(kPayloadType, kPayloadName, test::PayloadBytes());
  sim::MakeDirectory("C:\\Temp");
  sim::SetEnvironment("TMP", std::string("C:\\Temp"));
  sim::PutFile(kUserFiles[2], "other");
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) {
    if (box.type == MB_YESNO)
      return box.text == test::kQuestion ? IDYES : IDNO;
    return IDOK;
  });
  sim::QueueAction([] { sim::TypeText(IDC_DIRECTORY, kDirectory); });
  if (options & 1)
    sim::QueueAction([] { sim::Click(IDC_START_MENU); });
  if (options & 2)
    sim::QueueAction([] { sim::Click(IDC_STARTUP); });
  sim::QueueAction([] { sim::Click(IDOK); });
  if (RunInstaller(sim::Instance()) != IDOK)
    return 0;

  std::string log = EditLog(sim::FileBytes(kLog).value_or(""), &input);
  sim::PutFile(kLog, log);
  int changes = input.Next() % 4;
  for (int i = 0; i < changes; ++i)
    ChangeMachine(input.Next());
  if (options & 8)
    sim::SetWindows95();
  if (options & 16)
    sim::SetLimitedUser();
  int answer = options & 32 ? IDNO : IDYES;
  int inUse = options & 64 ? IDRETRY : IDCANCEL;
  int retries = 0;
  sim::SetMessageBoxAnswerer([answer, inUse, &retries](const sim::MessageBox& box) {
    if (box.type == MB_YESNO)
      return answer;
    if (box.type == MB_RETRYCANCEL)
      return ++retries < 3 ? inUse : IDCANCEL;
    return IDOK;
  });

  test::Snapshot before = test::TakeSnapshot();
  sim::QueueWaitAction([] {
    if (sim::ProcessStarts().empty())
      return;
    sim::ProcessStart start = sim::ProcessStarts().back();
    sim::SetModulePath(start.application);
    int copy = BrindlexUninstall(start.commandLine.c_str(), nullptr);
    sim::EndProcess(start.id, static_cast<DWORD>(copy));
  });
  sim::SetModulePath(kExecutable);
  int result = BrindlexUninstall("\"C:\\bx\\Brindlex.exe\" u", nullptr);
  test::Snapshot after = test::TakeSnapshot();

  if (result < kUninstallRemoved || result > kUninstallItemsLeft)
    Broken("exit code " + std::to_string(result), log);
  std::set<std::string> fixed = FixedList();
  for (const auto& [item, bytes] : before) {
    if (after.count(item))
      continue;
    if (result == kUninstallNotStarted || result == kUninstallDeclined)
      Broken("a refused uninstall removed " + item, log);
    // What lies inside a removed folder of the list went with it only if it is ours.
    if (!fixed.count(item))
      Broken("removed outside the fixed list: " + item, log);
  }
  for (const char* file : kUserFiles)
    if (before.count(file) && !after.count(file))
      Broken(std::string("a user's file was removed: ") + file, log);
  for (const std::string& problem : sim::Problems())
    Broken("simulation problem: " + problem, log);
  return 0;
}
