// Fuzz target: one whole run of the installer over the simulated Win32 per input.
// The input chooses what the user types, toggles and answers, the state of the
// machine (TMP, the working directory, a running old Brindlex, a file planted by a
// racing process, names planted as links to other files, Windows 95, a damaged
// payload) and
// which platform calls fail. After each run the invariants that no input may break
// are checked; a broken one is printed with the run's story and aborts.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/support.h"
#include "tests/support/installer_fixture.h"

namespace {

using fuzz::Printable;

// ---- The machine ---------------------------------------------------------------------

const char kOldExecutable[] = "C:\\Apps\\Brindlex.exe";
const char kOldProduct[] = "an older Brindlex";
const char kPlantedTemp[] = "C:\\BX2";
const char kPlanted[] = "planted by someone else";
// The old installation's two names, planted as second links to files elsewhere.
const char kOldLog[] = "C:\\Apps\\install.log";
const char kVictimLibrary[] = "C:\\Work\\victim.dll";
const char kVictimSettings[] = "C:\\Work\\victim.ini";
const char kVictimSettingsBytes[] = "[victim]\r\n";
const char* const kFixedFolders[] = {"C:\\", "C:\\Temp", "C:\\Apps", "C:\\Work"};

const std::string kLongTemp = "C:\\Temp\\" + std::string(239, 't');  // 247 characters: no name fits

// TMP: unset, one of these, or (kTmpIsFirstText) the first directory text's bytes.
const char* const kTmpValues[] = {nullptr,    "C:\\Temp",  "\"C:\\Temp\"", "C:\\Missing",   "C:/Temp/",
                                  "C:\\Apps", "C:\\Taken", "",             kLongTemp.c_str(), nullptr};
constexpr size_t kTmpIsFirstText = sizeof kTmpValues / sizeof kTmpValues[0] - 1;
const char* const kWorkingDirectories[] = {"C:\\", "C:\\Work", "C:\\Apps", "C:\\Temp"};
// The Start menu's Programs folder: the machine's own, none, or one so long that the
// links' paths reach the limit (237: both fit; 238: only the StartUp link; 239: none).
std::string LongFolder(size_t length)
{
  std::string folder = "C:\\Windows\\Start Menu\\";
  return folder + std::string(length - folder.size(), 'P');
}
const std::string kLongPrograms[] = {LongFolder(237), LongFolder(238), LongFolder(239)};
const char* const kProgramsFolders[] = {test::kPrograms, nullptr, kLongPrograms[0].c_str(),
                                        kLongPrograms[1].c_str(), kLongPrograms[2].c_str()};
// What the folder browser gives before the first Install: nothing, or a folder.
const char* const kBrowseResults[3] = {nullptr, "C:\\Apps", "C:\\Work\\Browsed"};

// ---- Faults --------------------------------------------------------------------------

struct FaultableCall {
  const char* name;
  std::vector<long> codes;  // the ways it fails, as the platform reports them
};

const FaultableCall kFaultableCalls[] = {
    {"CreateDirectoryA", {ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL}},
    {"CreateFileA", {ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}},
    {"WriteFile", {ERROR_DISK_FULL, ERROR_ACCESS_DENIED}},
    {"LZOpenFileA", {LZERROR_BADINHANDLE, LZERROR_BADOUTHANDLE, LZERROR_GLOBALLOC}},
    {"LZCopy", {LZERROR_READ, LZERROR_WRITE, LZERROR_BADINHANDLE, LZERROR_BADOUTHANDLE, LZERROR_UNKNOWNALG}},
    {"RegCreateKeyExA", {ERROR_ACCESS_DENIED}},
    {"RegSetValueExA", {ERROR_ACCESS_DENIED}},
    {"CoCreateInstance", {REGDB_E_CLASSNOTREG, CO_E_NOTINITIALIZED}},
    {"IShellLinkA::QueryInterface", {E_NOINTERFACE}},
    {"IPersistFile::Save", {E_FAIL, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)}},
    {"SHGetSpecialFolderLocation", {E_FAIL, E_INVALIDARG}},
    {"GetShortPathNameA", {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}},
    {"MessageBoxA", {ERROR_INVALID_WINDOW_HANDLE}},
};
constexpr size_t kFaultableCallCount = sizeof kFaultableCalls / sizeof kFaultableCalls[0];

// ---- The input -----------------------------------------------------------------------
// A fixed header, then up to three directory texts separated by NUL bytes (an edit
// control holds no NUL), typed before the successive presses of Install.
//   [0]  options: bit 0 Start-menu option off, 1 StartUp option off, 2 the old
//        Brindlex.exe is running, 3 C:\BX2 planted by another process the moment
//        it is found missing, 4 Cancel after the presses,
//        5-6 folder browse before the first press, 7 StartUp folder missing
//   [1]  TMP value        [2] working directory (bits 0-1), a damaged payload (bit 2,
//        the byte changed chosen by bits 5-6), Windows 95 (bit 3), the old
//        installation's Brindlex.exe and install.log links to files elsewhere
//        (bit 4), code page 932 (bit 7)
//   [3]  presses of Install (bits 0-1: 1-3), Programs folder (bits 2-7)
//   [4]  two bytes per faultable call: enable (bit 0), always (bit 1), nth - 1
//        (bits 2-7); the failure code
//   then one byte per message box: the button (bit 0), a command sent while the
//        box is up (bits 1-3)
// The seeds in corpus/ are inputs of this layout, each named after what it does.
constexpr size_t kFaultsAt = 4;
constexpr size_t kAnswersAt = kFaultsAt + 2 * kFaultableCallCount;
constexpr size_t kAnswerCount = 16;
constexpr size_t kHeaderSize = kAnswersAt + kAnswerCount;
constexpr size_t kMaxTexts = 3;

struct Fault {
  size_t call;
  long code;
  bool always;
  int nth;
};

struct Scenario {
  bool startMenuOff, startUpOff, oldRunning, planted, cancelAtEnd, startUpMissing;
  bool japanese;        // ANSI code page 932 instead of 1252
  bool windows95;
  bool linksPlanted;
  std::optional<size_t> damagedAt;  // the payload's byte changed, in eighths of it
  bool browse;          // the folder browser is used before the first press
  const char* browsed;  // what it gives; null: the user cancels
  std::optional<std::string> tmp;
  bool tmpIsFirstText;
  const char* workingDirectory;
  const char* programs;  // null: the shell cannot locate it
  int presses;
  std::vector<Fault> faults;
  uint8_t answers[kAnswerCount];
  std::vector<std::string> texts;
};

template <typename T, size_t N>
const T& Pick(const T (&table)[N], uint8_t byte)
{
  return table[byte % N];
}

Scenario Decode(const uint8_t* data, size_t size)
{
  auto at = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
  Scenario s;
  uint8_t options = at(0);
  s.startMenuOff = options & 1;
  s.startUpOff = options & 2;
  s.oldRunning = options & 4;
  s.planted = options & 8;
  s.cancelAtEnd = options & 16;
  s.browse = (options >> 5 & 3) != 0;
  s.browsed = s.browse ? kBrowseResults[(options >> 5 & 3) - 1] : nullptr;
  s.startUpMissing = options & 128;
  s.workingDirectory = Pick(kWorkingDirectories, at(2) & 3);
  s.japanese = (at(2) & 0x80) != 0;
  s.windows95 = (at(2) & 0x08) != 0;
  s.linksPlanted = (at(2) & 0x10) != 0;
  if (at(2) & 0x04)
    s.damagedAt = (at(2) >> 5 & 3) * 2 + 1;
  s.presses = 1 + (at(3) & 3) % 3;
  s.programs = Pick(kProgramsFolders, at(3) >> 2);
  for (size_t call = 0; call < kFaultableCallCount; ++call) {
    uint8_t choice = at(kFaultsAt + 2 * call);
    if (!(choice & 1))
      continue;
    const std::vector<long>& codes = kFaultableCalls[call].codes;
    long code = codes[at(kFaultsAt + 2 * call + 1) % codes.size()];
    // Every name taken at every open only walks all 32767 temporary names, which
    // takes seconds here: one taken name tells as much.
    bool always = (choice & 2) != 0 && code != ERROR_FILE_EXISTS;
    s.faults.push_back({call, code, always, 1 + (choice >> 2)});
  }
  for (size_t i = 0; i < kAnswerCount; ++i)
    s.answers[i] = at(kAnswersAt + i);
  if (size > kHeaderSize) {
    std::string rest(reinterpret_cast<const char*>(data) + kHeaderSize, size - kHeaderSize);
    size_t start = 0;
    while (s.texts.size() < kMaxTexts) {
      size_t end = rest.find('\0', start);
      s.texts.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
  }
  size_t tmpChoice = at(1) % (kTmpIsFirstText + 1);
  s.tmpIsFirstText = tmpChoice == kTmpIsFirstText;
  if (tmpChoice == kTmpIsFirstText)
    s.tmp = s.texts.empty() ? std::string() : s.texts[0];
  else if (kTmpValues[tmpChoice])
    s.tmp = kTmpValues[tmpChoice];
  return s;
}

// ---- One run ---------------------------------------------------------------------------

// The paths one press of Install worked with, as the installer derives them.
struct Attempt {
  std::string read;  // the edit's text as the sequence reads it (259 characters at most)
  bool refused;      // not a usable directory: nothing was looked at
  std::string directory, executable, log;
};

// The text's characters in the machine's code page: in 932 a lead byte and the
// byte after it are one character, whatever that byte is.
std::vector<std::string> Characters(const std::string& text, bool japanese)
{
  std::vector<std::string> characters;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool lead = japanese && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < text.size();
    characters.push_back(text.substr(i, lead ? 2 : 1));
    if (lead)
      ++i;
  }
  return characters;
}

bool IsSeparator(const std::string& character) { return character == "\\" || character == "/"; }

// What the user is told a directory must be: a full path (a drive letter, a colon
// and a separator, or \\server\share, the server neither "." nor "?"), none of its
// parts ending in a space or a period, not ending in half of a character, short
// enough for the paths made of it.
bool IsUsableDirectory(const std::vector<std::string>& typed, size_t directoryLength, bool japanese)
{
  bool drive = typed.size() >= 3 && std::isalpha(static_cast<unsigned char>(typed[0][0])) && typed[0].size() == 1 &&
               typed[1] == ":" && IsSeparator(typed[2]);
  bool unc = false;
  if (!drive && typed.size() >= 2 && IsSeparator(typed[0]) && IsSeparator(typed[1])) {
    size_t end = 2;
    while (end < typed.size() && !IsSeparator(typed[end]))
      ++end;
    // \\.\ and \\?\ name devices and the raw namespace, not a server.
    bool device = end == 3 && (typed[2] == "." || typed[2] == "?");
    unc = end > 2 && !device && end + 1 < typed.size() && !IsSeparator(typed[end + 1]);
  }
  if (!drive && !unc)
    return false;
  // A text ending in a lead byte alone (cut inside a character) is refused.
  if (typed.back().size() == 1 && japanese) {
    unsigned char c = static_cast<unsigned char>(typed.back()[0]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))
      return false;
  }
  std::string part;
  for (size_t i = 0; i <= typed.size(); ++i) {
    if (i < typed.size() && !IsSeparator(typed[i])) {
      part += typed[i];
      continue;
    }
    // No second byte of a character is a space or a period: the last byte tells.
    if (!part.empty() && part != "." && part != ".." && (part.back() == ' ' || part.back() == '.'))
      return false;
    part.clear();
  }
  return directoryLength <= static_cast<size_t>(kMaxDirectoryLength);
}

Attempt AttemptFor(const std::string& text, bool japanese)
{
  Attempt attempt;
  attempt.read = text.substr(0, kPathSize - 1);
  std::vector<std::string> characters = Characters(attempt.read, japanese);
  attempt.directory = attempt.read;
  if (!characters.empty() && characters.back() == "\\")
    attempt.directory.pop_back();
  attempt.refused = !IsUsableDirectory(characters, attempt.directory.size(), japanese);
  attempt.executable = attempt.directory + "\\" kExecutableName;
  attempt.log = attempt.directory + "\\install.log";
  return attempt;
}

struct Run {
  Scenario scenario;
  std::vector<Attempt> attempts;
  size_t answersGiven = 0;
  INT_PTR exitCode = 0;
  bool declinedADirectory = false;  // No to "create it?"
  bool planted = false;             // the racing process made C:\BX2
  // The options as the installation read them: the state at the first box after
  // the reading, as the user changes them only while a box is up.
  std::optional<bool> startMenuRead, startUpRead;
};

// The texts the oracles look for, as the user reads them.
const char kAskText[] = "Directory doesn't exist, create it?";
const char kCantCreateText[] = "Can't create directory!";

// The user's answer to a box, and what they click in the dialog behind it meanwhile.
int AnswerBox(Run& run, const sim::MessageBox& box)
{
  uint8_t choice = run.answersGiven < kAnswerCount ? run.scenario.answers[run.answersGiven] : 0;
  ++run.answersGiven;
  // Two BM_SETCHECKs at the dialog's start, then one BM_GETCHECK per option.
  if (!run.startMenuRead && sim::CallCount("SendDlgItemMessageA") >= 4) {
    run.startMenuRead = sim::CheckState(IDC_START_MENU) == BST_CHECKED;
    run.startUpRead = sim::CheckState(IDC_STARTUP) == BST_CHECKED;
  }
  if (box.text == kAskText && (choice & 1))
    run.declinedADirectory = true;
  switch (choice >> 1 & 7) {
  case 1: sim::Click(IDOK); break;
  case 2: sim::Click(IDCANCEL); break;
  case 3: sim::Click(IDC_BROWSE); break;
  case 4: sim::Click(IDC_START_MENU); break;
  case 5: sim::Click(IDC_STARTUP); break;
  case 6: sim::SendCommand(MAKEWPARAM(IDOK, 0x1234)); break;
  }
  if (box.type == MB_YESNO)
    return (choice & 1) ? IDNO : IDYES;
  return IDOK;
}

void SetUpMachine(Run& run)
{
  const Scenario& s = run.scenario;
  sim::Reset();
  ResetTempNames();
  if (s.japanese)
    sim::SetCodePage(932);
  sim::MakeCheckBox(IDC_START_MENU);
  sim::MakeCheckBox(IDC_STARTUP);
  sim::SetResource(kPayloadType, kPayloadName, test::PayloadBytes());
  sim::SetResource(kDigestType, kDigestName, test::DigestRecordBytes());
  if (s.damagedAt) {
    std::string payload = test::PayloadBytes();
    size_t at = payload.size() * *s.damagedAt / 8;
    payload[at] = static_cast<char>(payload[at] ^ 0x01);
    sim::SetResource(kPayloadType, kPayloadName, payload);
  }
  if (s.windows95)
    sim::SetWindows95();
  for (const char* folder : kFixedFolders)
    sim::MakeDirectory(folder);
  if (s.linksPlanted) {
    sim::PutFile(kVictimLibrary, kOldProduct);
    sim::PutFile(kVictimSettings, kVictimSettingsBytes);
    sim::MakeHardLink(kVictimLibrary, kOldExecutable);
    sim::MakeHardLink(kVictimSettings, kOldLog);
  } else {
    sim::PutFile(kOldExecutable, kOldProduct);
  }
  sim::PutFile("C:\\Taken", "a file, not a folder");
  if (s.oldRunning)
    sim::LockFile(kOldExecutable);
  // Planted between the installer's existence test and its open: only the exclusive
  // creation keeps it from being opened.
  if (s.planted)
    sim::WhenFoundMissing(kPlantedTemp, [&run] {
      sim::PutFile(kPlantedTemp, kPlanted);
      run.planted = true;
    });
  if (s.programs != test::kPrograms) {
    if (s.programs)
      sim::MakeDirectory(std::string(s.programs) + "\\StartUp");
    sim::SetProgramsFolder(s.programs ? std::optional<std::string>(s.programs) : std::nullopt);
  }
  if (s.startUpMissing && s.programs)
    sim::RemoveTree(std::string(s.programs) + "\\StartUp");
  if (s.tmp == kLongTemp)
    sim::MakeDirectory(kLongTemp);
  if (s.tmp)
    sim::SetEnvironment("TMP", *s.tmp);
  sim::SetCurrentDirectory(s.workingDirectory);
  if (s.browsed)
    sim::SetBrowseResult(std::string(s.browsed), "Browsed");
  for (const Fault& fault : s.faults)
    sim::FailCall(kFaultableCalls[fault.call].name, fault.code, fault.always, "", fault.nth);
}

void ScriptTheUser(Run& run)
{
  const Scenario& s = run.scenario;
  sim::SetMessageBoxAnswerer([&run](const sim::MessageBox& box) { return AnswerBox(run, box); });
  if (s.startMenuOff)
    sim::QueueAction([] { sim::Click(IDC_START_MENU); });
  if (s.startUpOff)
    sim::QueueAction([] { sim::Click(IDC_STARTUP); });
  for (int press = 0; press < s.presses; ++press) {
    sim::QueueAction([&run, press] {
      if (press < static_cast<int>(run.scenario.texts.size()))
        sim::TypeText(IDC_DIRECTORY, run.scenario.texts[press]);
      if (press == 0 && run.scenario.browse)
        sim::Click(IDC_BROWSE);
      run.attempts.push_back(AttemptFor(sim::ControlText(IDC_DIRECTORY), run.scenario.japanese));
      sim::Click(IDOK);
    });
  }
  if (s.cancelAtEnd)
    sim::QueueAction([] { sim::Click(IDCANCEL); });
}

// ---- Reporting -------------------------------------------------------------------------

// The run's story: what the input chose, what the user saw, the last calls made.
void Describe(const Run& run)
{
  const Scenario& s = run.scenario;
  std::fprintf(stderr, "exit %ld; options: start menu %s, startup %s, old running %d, planted %d, cancel %d, "
                       "StartUp missing %d, browse %s; TMP %s; working directory %s; Programs %s; code page %d; "
                       "Windows 95 %d, links planted %d, payload damaged %d\n",
               static_cast<long>(run.exitCode), s.startMenuOff ? "off" : "on", s.startUpOff ? "off" : "on",
               s.oldRunning, s.planted, s.cancelAtEnd, s.startUpMissing,
               !s.browse ? "(not used)" : s.browsed ? s.browsed : "(cancelled)",
               s.tmp ? Printable(*s.tmp).c_str() : "(unset)", s.workingDirectory,
               s.programs ? s.programs : "(none)", s.japanese ? 932 : 1252, s.windows95, s.linksPlanted,
               s.damagedAt.has_value());
  for (const Fault& fault : s.faults)
    std::fprintf(stderr, "fault: %s code %ld, call %d%s\n", kFaultableCalls[fault.call].name, fault.code, fault.nth,
                 fault.always ? " and after" : "");
  for (const Attempt& attempt : run.attempts)
    std::fprintf(stderr, "install pressed with \"%s\"%s\n", Printable(attempt.read).c_str(),
                 attempt.refused ? " (refused)" : "");
  for (const sim::MessageBox& box : sim::MessageBoxes())
    std::fprintf(stderr, "box: \"%s\" caption \"%s\"\n", Printable(box.text).c_str(), Printable(box.caption).c_str());
  fuzz::PrintSimulationTail(60);
}

[[noreturn]] void Broken(const Run& run, const std::string& invariant)
{
  std::fprintf(stderr, "\n==== installer invariant broken: %s\n", invariant.c_str());
  Describe(run);
  std::abort();
}

void Require(const Run& run, bool holds, const std::string& invariant)
{
  if (!holds)
    Broken(run, invariant);
}

// ---- The log's records -------------------------------------------------------------------

// What a fault injected on any of these calls may excuse.
bool Injected(const Scenario& s, std::initializer_list<const char*> calls)
{
  for (const Fault& fault : s.faults)
    for (const char* call : calls)
      if (std::string(kFaultableCalls[fault.call].name) == call)
        return true;
  return false;
}

std::string StartMenuLink(const Scenario& s) { return std::string(s.programs) + "\\Brindlex\\Brindlex.lnk"; }
std::string StartUpLink(const Scenario& s) { return std::string(s.programs) + "\\StartUp\\Brindlex.lnk"; }
// A link's path is made in a buffer of 259 characters and its terminator.
bool Fits(const std::string& path) { return path.size() <= 259; }

// The log the completed run must leave, exactly, written out here as the
// uninstaller reads it, for each icon command the run may have used. The machine's
// clock stands at 2001-03-05 09:07.
// A text as the log's text mode writes it: every line-feed byte as "\r\n", whatever
// character it may stand in (a typed directory can hold one).
std::string AsWritten(const std::string& text)
{
  std::string written;
  for (char c : text)
    written += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return written;
}

std::vector<std::string> ExpectedLogs(const Run& run, const Attempt& attempt)
{
  const std::string uninstallKey = "RegDB Key: Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex\r\n";
  const std::string directory = AsWritten(attempt.directory);
  std::string log = "***  Installation Started 03/05/01 09:07  ***\r\n"
                    "Title: Brindlex Installation\r\n"
                    "Made Dir: " + directory + "\r\n"
                    "File Copy: " + AsWritten(attempt.executable) + "\r\n" +
                    uninstallKey + "RegDB Val: Brindlex\r\nRegDB Name: DisplayName\r\nRegDB Root: 2\r\n" +
                    uninstallKey + "RegDB Val: " + directory + "\r\nRegDB Name: UninstallString\r\nRegDB Root: 2\r\n"
                    "RegDB Key: Software\\Brindlex\r\nRegDB Val: " + directory +
                    "\r\nRegDB Name: Path\r\nRegDB Root: 2\r\n";
  const Scenario& s = run.scenario;
  std::vector<std::string> logs;
  // The icon block goes with the Start-menu group, when there is one to make. With
  // no box shown after the options were read, what they were is not known.
  bool programsUnknown = Injected(s, {"SHGetSpecialFolderLocation"});
  bool iconBlock = s.programs && run.startMenuRead.value_or(true) && Fits(StartMenuLink(s));
  if (!iconBlock || programsUnknown || !run.startMenuRead)
    logs.push_back(log);
  if (iconBlock) {
    std::string icon = log + "Icon Group: Brindlex\r\nIcon Name: Brindlex\r\nIcon Cmd: ";
    // The short form, or the path itself when the platform gives none.
    std::string shortForm = sim::ShortPath(attempt.executable);
    if (!shortForm.empty())
      logs.push_back(icon + AsWritten(shortForm));
    if (shortForm.empty() || Injected(s, {"GetShortPathNameA"}))
      logs.push_back(icon + AsWritten(attempt.executable));
  }
  return logs;
}

bool EndsWithNoCase(const std::string& text, const std::string& tail)
{
  if (text.size() < tail.size())
    return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[text.size() - tail.size() + i])) !=
        std::toupper(static_cast<unsigned char>(tail[i])))
      return false;
  return true;
}

// How many writes of the log the WriteFile fault hit: each loses a stretch of it.
int LostLogWrites(const Scenario& s)
{
  for (const Fault& fault : s.faults) {
    if (std::string(kFaultableCalls[fault.call].name) != "WriteFile")
      continue;
    int lost = 0, index = 0;
    for (const std::string& call : sim::CallLog()) {
      if (call.rfind("WriteFile", 0) != 0)
        continue;
      ++index;
      bool hit = index == fault.nth || (fault.always && index > fault.nth);
      if (hit && EndsWithNoCase(call, "\\install.log"))
        ++lost;
    }
    return lost;
  }
  return 0;
}

// ---- The invariants ----------------------------------------------------------------------

bool LoggedCall(const std::string& entry)
{
  for (const std::string& call : sim::CallLog())
    if (call == entry)
      return true;
  return false;
}

int CountCalls(const std::string& entry)
{
  int count = 0;
  for (const std::string& call : sim::CallLog())
    count += call == entry;
  return count;
}

bool IsTempName(const std::string& name)
{
  if (name.size() < 3 || name[0] != 'B' || name[1] != 'X')
    return false;
  for (size_t i = 2; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9')
      return false;
  return true;
}

// Every folder a temporary file could have been made in, and those the run used.
std::vector<std::string> FoldersToSearch(const Run& run)
{
  std::vector<std::string> folders(std::begin(kFixedFolders), std::end(kFixedFolders));
  if (run.scenario.tmp) {
    std::string tmp = *run.scenario.tmp, unquoted;
    for (char c : tmp)
      if (c != '"')
        unquoted += c;
    folders.push_back(tmp);
    folders.push_back(unquoted);
  }
  for (const Attempt& attempt : run.attempts)
    if (!attempt.refused)
      folders.push_back(attempt.directory);
  return folders;
}

void CheckNoTempFileLeft(const Run& run)
{
  std::set<std::string> searched;
  for (const std::string& folder : FoldersToSearch(run)) {
    std::string key = folder;
    for (char& c : key)
      c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (key.size() > 3 && key.back() == '\\')
      key.pop_back();
    if (folder.empty() || !searched.insert(key).second || !sim::IsDirectory(folder))
      continue;
    for (const std::string& name : sim::ListDirectory(folder)) {
      std::string path = folder + (folder.back() == '\\' || folder.back() == '/' ? "" : "\\") + name;
      if (!IsTempName(name) || sim::IsDirectory(path))
        continue;
      if (run.planted && sim::FileBytes(path) == std::optional<std::string>(kPlanted))
        continue;
      Broken(run, "temporary file left behind: " + Printable(path));
    }
  }
}

void CheckNothingRecorded(const Run& run)
{
  for (const Attempt& attempt : run.attempts) {
    if (attempt.refused)
      continue;
    bool plantedLog = run.scenario.linksPlanted &&
                      sim::FileBytes(attempt.log) == std::optional<std::string>(kVictimSettingsBytes);
    Require(run, !sim::Exists(attempt.log) || sim::IsDirectory(attempt.log) || plantedLog,
            "install.log written by a run that did not complete: " + Printable(attempt.log));
    Require(run, !sim::Exists(attempt.executable) || sim::IsDirectory(attempt.executable) ||
                     sim::FileBytes(attempt.executable) == std::optional<std::string>(kOldProduct),
            "Brindlex.exe left by a run that did not complete: " + Printable(attempt.executable));
  }
  Require(run, !sim::KeyExists(HKEY_LOCAL_MACHINE, kProductKey) && !sim::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey),
          "registry written by a run that did not complete");
  if (run.scenario.programs)
    for (const std::string& link : {StartMenuLink(run.scenario), StartUpLink(run.scenario)})
      Require(run, !sim::Exists(link) || sim::IsDirectory(link), "shortcut made by a run that did not complete");
}

void CheckRegistryValue(const Run& run, const std::string& key, const std::string& name, const std::string& expected)
{
  std::optional<sim::RegistryValue> value = sim::ReadValue(HKEY_LOCAL_MACHINE, key, name);
  Require(run, value || Injected(run.scenario, {"RegCreateKeyExA", "RegSetValueExA"}),
          "completed without the registry value " + name);
  Require(run, !value || (value->type == REG_SZ && value->bytes == expected + std::string(1, '\0')),
          std::string("registry value ") + name + " holds \"" + (value ? Printable(value->bytes) : "") + "\"");
}

// `wanted`: the link must be there unless a fault excuses it, and must not be there
// when it was not asked for.
void CheckLink(const Run& run, const std::string& path, const std::string& executable, const std::string& arguments,
               bool wanted, bool excused)
{
  std::optional<sim::Link> link = sim::ReadLink(path);
  Require(run, link || !wanted || excused, "completed without the shortcut " + Printable(path));
  Require(run, !link || wanted || excused, "a shortcut that was not asked for: " + Printable(path));
  if (!link) {
    Require(run, !sim::FileBytes(path), "shortcut " + Printable(path) + " is not a link");
    return;
  }
  Require(run, link->path == executable && link->arguments == arguments && link->description.empty(),
          "shortcut " + Printable(path) + " names \"" + Printable(link->path) + "\"");
}

void CheckCompleted(const Run& run)
{
  const Scenario& s = run.scenario;
  const Attempt& last = run.attempts.back();
  Require(run, sim::FileBytes(last.executable) == test::ProductBytes(),
          "completed, but Brindlex.exe is not the product at " + Printable(last.executable));
  Require(run, LoggedCall("MessageBoxA Installation completed!\n\nRun Brindlex?"),
          "completed without asking to run Brindlex");
  // A log that lost a write is removed, the user told once; one that stays is whole.
  std::optional<std::string> log = sim::FileBytes(last.log);
  if (LostLogWrites(s) > 0) {
    Require(run, !log, "a log that lost writes was left behind");
    Require(run, CountCalls("MessageBoxA Can't write installation log, \nuninstall will not be possible.") == 1,
            "a lost log write was not reported once");
  }
  Require(run, log || Injected(s, {"CreateFileA", "WriteFile"}), "completed without install.log");
  if (log) {
    std::vector<std::string> expected = ExpectedLogs(run, last);
    Require(run, std::find(expected.begin(), expected.end(), *log) != expected.end(),
            "the log is not the run's record: \"" + Printable(*log) + "\", expected \"" + Printable(expected[0]) +
                "\"");
  }
  const std::string uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex";
  CheckRegistryValue(run, "Software\\Brindlex", "Path", last.directory);
  CheckRegistryValue(run, uninstallKey, "UninstallString", "\"" + last.executable + "\" u");
  CheckRegistryValue(run, uninstallKey, "DisplayName", "Brindlex");
  if (s.programs) {
    bool excused = Injected(s, {"SHGetSpecialFolderLocation", "CoCreateInstance", "IShellLinkA::QueryInterface",
                                "IPersistFile::Save"}) ||
                   !run.startMenuRead;
    bool startMenu = run.startMenuRead.value_or(false) && Fits(StartMenuLink(s));
    bool startUp = run.startUpRead.value_or(false) && Fits(StartUpLink(s)) && !s.startUpMissing;
    CheckLink(run, StartMenuLink(s), last.executable, "", startMenu, excused || Injected(s, {"CreateDirectoryA"}));
    CheckLink(run, StartUpLink(s), last.executable, "t", startUp, excused);
  }
}

// LZ32 takes names of fewer than OFS_MAXPATHNAME characters, a longer one in its
// short form, which keeps every separator typed (a run of backslashes stays one).
bool TooLongForLz32(const Attempt& attempt)
{
  const std::string freshLeaf = "\\BXN1.tmp";
  if (attempt.directory.size() + freshLeaf.size() < OFS_MAXPATHNAME)
    return false;
  std::string shortFolder = sim::ShortPath(attempt.directory);
  return shortFolder.empty() || shortFolder.size() + freshLeaf.size() >= OFS_MAXPATHNAME;
}

std::string Formatted(const char* format, const std::string& path)
{
  char text[1024];
  std::snprintf(text, sizeof text, format, path.c_str());
  return text;
}

// With nothing failing, a usable directory and Yes to every question, the
// installation completes: a refusal is only an outcome when the platform could
// not make the folder (a missing parent, a file of that name, no such drive).
void CheckCompletesWhenNothingStandsInTheWay(const Run& run)
{
  const Scenario& s = run.scenario;
  // TMP naming a file, or a folder too long for any name, leaves no temporary file.
  bool safeTmp = !s.tmp || (*s.tmp != "C:\\Taken" && *s.tmp != kLongTemp && !s.tmpIsFirstText);
  if (!s.faults.empty() || s.oldRunning || !safeTmp || run.declinedADirectory || s.damagedAt)
    return;
  int usable = 0;
  for (const Attempt& attempt : run.attempts)
    usable += !attempt.refused;
  if (usable == 0) {
    Require(run, sim::CallCount("CreateDirectoryA") == 0 && sim::CallCount("CreateFileA") == 0,
            "a refused directory had something made");
    return;
  }
  int refusedFairly = CountCalls(std::string("MessageBoxA ") + kCantCreateText);
  for (const Attempt& attempt : run.attempts)
    if (!attempt.refused && TooLongForLz32(attempt))
      refusedFairly += CountCalls("MessageBoxA " + Formatted(kExecutablePathTooLongFormat, attempt.executable));
  Require(run, run.exitCode == 1 || refusedFairly == usable, "a usable directory did not complete the installation");
}

// A file still open after the run cannot be deleted; this is the last check, as it
// removes what the run made.
void CheckNoFileLeftOpen(const Run& run)
{
  sim::LockFile(kOldExecutable, false);
  for (const Attempt& attempt : run.attempts) {
    if (attempt.refused)
      continue;
    for (const std::string& path : {attempt.log, attempt.executable})
      Require(run, DeleteFileA(path.c_str()) || GetLastError() != ERROR_SHARING_VIOLATION,
              "a file is still open after the run: " + Printable(path));
  }
}

// A damaged payload is told at the first press, before anything is looked at or
// made, and ends the installer with 0.
void CheckDamagedInstallsNothing(const Run& run)
{
  if (!run.scenario.damagedAt || run.attempts.empty())
    return;
  Require(run, run.exitCode == 0 && LoggedCall("MessageBoxA " kInstallerDamaged), "a damaged payload was not told");
  Require(run, sim::CallCount("CreateDirectoryA") == 0 && sim::CallCount("CreateFileA") == 0 &&
                   sim::CallCount("LZOpenFileA") == 0 && sim::CallCount("RegCreateKeyExA") == 0,
          "a damaged installer made something");
}

void CheckInvariants(const Run& run)
{
  INT_PTR exit = run.exitCode;
  Require(run, sim::Problems().empty(), "the simulation found a problem");
  Require(run, exit == 0 || exit == 1 || exit == sim::kLeftOpen, "exit value " + std::to_string(exit));
  Require(run, (exit == sim::kLeftOpen) == sim::DialogOpen(), "the dialog's state does not match the exit value");
  Require(run, exit != sim::kLeftOpen || sim::ControlText(IDC_STATUS).empty(), "left open with the status shown");
  Require(run, exit != 0 || run.scenario.cancelAtEnd || LoggedCall("MessageBoxA " kCantCreateTempFile) ||
                   LoggedCall("MessageBoxA " kInstallerDamaged),
          "ended with 0 without Cancel, a temporary-file failure or a damaged payload");
  CheckDamagedInstallsNothing(run);
  // Whatever failed, the old Brindlex.exe is the old one or the product, and a name
  // planted as a link never led a write elsewhere.
  std::optional<std::string> old = sim::FileBytes(kOldExecutable);
  Require(run, old == std::optional<std::string>(kOldProduct) || old == test::ProductBytes() ||
                   (old && sim::IsDirectory(kOldExecutable)),
          "the old Brindlex.exe is neither itself nor the product");
  if (run.scenario.linksPlanted)
    Require(run, sim::FileBytes(kVictimLibrary) == std::optional<std::string>(kOldProduct) &&
                     sim::FileBytes(kVictimSettings) == std::optional<std::string>(kVictimSettingsBytes),
            "a write reached a file through a planted link");
  Require(run, CountCalls("GetDlgItemTextA 1000") == (run.scenario.damagedAt ? 0 : static_cast<int>(run.attempts.size())),
          "an installation started inside another");
  Require(run, sim::OpenKeyCount() == 0, "registry keys left open");
  Require(run, sim::LinkObjectsAlive() == 0, "shell link objects not released");
  Require(run, sim::OutstandingItemLists() == 0, "item lists not freed");
  Require(run, !run.planted || sim::FileBytes(kPlantedTemp) == std::optional<std::string>(kPlanted),
          "the planted C:\\BX2 was opened");
  Require(run, !run.scenario.oldRunning || sim::FileBytes(kOldExecutable) == std::optional<std::string>(kOldProduct),
          "the running Brindlex.exe was changed");
  for (const Attempt& attempt : run.attempts) {
    // A folder of that name is the user's (typed as a directory), not LZ32's.
    std::string fallback = attempt.directory + "\\Brindlex.ex_";
    Require(run, attempt.refused || !sim::Exists(fallback) || sim::IsDirectory(fallback),
            "LZ32's fallback file left in " + Printable(attempt.directory));
  }
  CheckNoTempFileLeft(run);
  if (exit == 1)
    CheckCompleted(run);
  else
    CheckNothingRecorded(run);
  CheckCompletesWhenNothingStandsInTheWay(run);
  CheckNoFileLeftOpen(run);
}

// ---- Resources over millions of runs ----------------------------------------------------

void CheckResources(const Run& run)
{
  std::string problem = fuzz::ResourceProblem();
  if (!problem.empty())
    Broken(run, problem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Run run;
  run.scenario = Decode(data, size);
  SetUpMachine(run);
  CheckResources(run);
  ScriptTheUser(run);
  run.exitCode = RunInstaller(sim::Instance());
  sim::SetMessageBoxAnswerer({});
  // BRINDLEX_FUZZ_SHOW=1 tells each run's story, to see what an input does.
  static const bool show = std::getenv("BRINDLEX_FUZZ_SHOW") != nullptr;
  if (show)
    Describe(run);
  CheckInvariants(run);
  return 0;
}
