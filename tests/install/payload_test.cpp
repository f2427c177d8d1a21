// Placing the product: the temporary file's name and creation, the expansion to
// Brindlex.exe, and what happens when either fails.
#include <gmock/gmock.h>

#include <functional>
#include <optional>

#include "szdd.h"

#include "tests/support/installer_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using test::DirectoryOfLength;
using test::ExecutableIn;
using test::InstallerTest;
using test::kCantCreateTemp;

const char kDirectory[] = "C:\\Apps";
const char kExecutable[] = "C:\\Apps\\Brindlex.exe";
// The fresh name the product is expanded under, and LZ32's fallback for it.
const char kFresh[] = "C:\\Apps\\BXN1.tmp";
const char kFreshFallback[] = "C:\\Apps\\BXN1.tm_";

class PayloadTest : public InstallerTest {
 protected:
  void SetUp() override
  {
    InstallerTest::SetUp();
    sim::MakeDirectory(kDirectory);
    sim::MakeDirectory("C:\\Temp");
  }

  // The same test again on a fresh machine of the other system: what the first
  // machine showed is checked before it goes.
  void FreshMachine(bool windows95)
  {
    TearDown();
    SetUp();
    sim::SetWindows95(windows95);
  }

  // Types the existing directory and presses Install once; answers No to "Run Brindlex?".
  INT_PTR InstallOnce()
  {
    TypeDirectory(kDirectory);
    PressInstall();
    sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDNO : IDOK; });
    return RunInstaller();
  }

  // The names the installer created files under, in order.
  static std::vector<std::string> CreatedFiles()
  {
    std::vector<std::string> names;
    const std::string prefix = "CreateFileA ";
    for (const std::string& entry : sim::CallLog())
      if (entry.rfind(prefix, 0) == 0)
        names.push_back(entry.substr(prefix.size()));
    return names;
  }

  // The names of the temporary places made, in order: on NT the private folders.
  static std::vector<std::string> TempPlaces()
  {
    std::vector<std::string> names;
    const std::string prefix = sim::IsWindows95() ? "CreateFileA " : "CreateDirectoryA ";
    for (const std::string& entry : sim::CallLog())
      if (entry.rfind(prefix, 0) == 0)
        names.push_back(entry.substr(prefix.size()));
    return names;
  }

  static std::vector<std::string> TempFilesLeft()
  {
    std::vector<std::string> left;
    for (const char* folder : {"C:\\", "C:\\Temp", kDirectory})
      for (const std::string& name : sim::ListDirectory(folder))
        if (name.rfind("BX", 0) == 0)
          left.push_back(std::string(folder) + "|" + name);
    return left;
  }

  static void ExpectNothingRecorded(const char* file = __builtin_FILE(), int line = __builtin_LINE())
  {
    ::testing::ScopedTrace trace(file, line, "nothing recorded");
    EXPECT_FALSE(sim::Exists("C:\\Apps\\install.log"));
    EXPECT_EQ(sim::CallCount("RegCreateKeyExA"), 0);
    EXPECT_EQ(sim::CallCount("CoCreateInstance"), 0);
    EXPECT_EQ(sim::CallCount("ShellExecuteExA"), 0);
  }
};

// ---- The temporary name --------------------------------------------------------------

struct TempNameCase : test::Labelled {
  std::function<void()> setUp;
  std::string expectedName;
};

class TempNameTest : public PayloadTest, public ::testing::WithParamInterface<TempNameCase> {};

// On NT the name is the private folder's, with the file "BX" in it; on Windows 95
// the file's own.
TEST_P(TempNameTest, TakesTheFirstFreeNameInTheChosenDirectory)
{
  for (bool windows95 : {false, true}) {
    SCOPED_TRACE(windows95 ? "Windows 95" : "NT");
    if (windows95)
      FreshMachine(true);
    if (GetParam().setUp)
      GetParam().setUp();
    std::vector<std::string> before = TempFilesLeft();
    EXPECT_EQ(InstallOnce(), 1);
    std::vector<std::string> places = TempPlaces();
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places[0], GetParam().expectedName);
    std::string file = windows95 ? GetParam().expectedName : GetParam().expectedName + "\\BX";
    EXPECT_THAT(sim::CallLog(), ::testing::Contains("LZOpenFileA " + file));
    EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
    EXPECT_EQ(TempFilesLeft(), before) << "only the files that were there before";
  }
}

const TempNameCase kTempNameCases[] = {
    {"no_tmp_root_of_the_current_drive", {}, "\\BX2"},
    {"bx2_taken", [] { sim::PutFile("C:\\BX2", "someone's"); }, "\\BX3"},
    {"bx2_and_bx3_taken",
     [] {
       sim::PutFile("C:\\BX2", "a");
       sim::MakeDirectory("C:\\BX3");
     },
     "\\BX4"},
    {"existence_refused_is_passed_over", [] { sim::DenyAccess("C:\\BX2"); }, "\\BX3"},
    {"tmp_directory", [] { sim::SetEnvironment("TMP", "C:\\Temp"); }, "C:\\Temp\\BX2"},
    {"tmp_missing_falls_back_to_the_root", [] { sim::SetEnvironment("TMP", "C:\\Missing"); }, "\\BX2"},
    {"tmp_in_double_quotes", [] { sim::SetEnvironment("TMP", "\"C:\\Temp\""); }, "C:\\Temp\\BX2"},
    {"tmp_ending_in_backslash", [] { sim::SetEnvironment("TMP", "C:\\Temp\\"); }, "C:\\Temp\\BX2"},
    {"tmp_ending_in_slash", [] { sim::SetEnvironment("TMP", "C:/Temp/"); }, "C:/Temp/BX2"},
    {"only_tmp_is_consulted", [] { sim::SetEnvironment("TEMP", "C:\\Temp"); }, "\\BX2"},
    // Others' files, not this process's earlier names, hold every number but the last.
    {"only_the_last_number_free", [] { sim::PutEmptyFiles("C:\\", test::NumberedNames("BX", 2, 32767)); },
     "\\BX32768"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TempNameTest, ::testing::ValuesIn(kTempNameCases), test::LabelName());

// The creation is exclusive: another process that takes the free name between its
// existence test and the creation keeps its file, and the next number is used.
TEST_F(PayloadTest, NameTakenBeforeTheOpenIsLeftAloneAndTheNextNumberUsed)
{
  for (bool windows95 : {false, true}) {
    SCOPED_TRACE(windows95 ? "Windows 95" : "NT");
    if (windows95)
      FreshMachine(true);
    sim::WhenFoundMissing("\\BX2", [] { sim::PutFile("\\BX2", "someone else's"); });
    EXPECT_EQ(InstallOnce(), 1);
    EXPECT_EQ(sim::FileBytes("C:\\BX2"), "someone else's");
    std::vector<std::string> places = TempPlaces();
    ASSERT_GE(places.size(), 2u);
    EXPECT_EQ(places[0], "\\BX2");
    EXPECT_EQ(places[1], "\\BX3");
    EXPECT_FALSE(sim::Exists("C:\\BX3"));
    EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
  }
}

// A directory of exactly `length` characters, made on the machine.
std::string MakeDirectoryOfLength(size_t length)
{
  std::string directory = DirectoryOfLength(length);
  sim::MakeDirectory(directory);
  return directory;
}

TEST_F(PayloadTest, TempDirectoryOf246CharactersIsUsed)
{
  std::string directory = MakeDirectoryOfLength(246);
  sim::SetEnvironment("TMP", directory);
  EXPECT_EQ(InstallOnce(), 1);
  ASSERT_FALSE(TempPlaces().empty());
  EXPECT_EQ(TempPlaces()[0], directory + "\\BX2");
  EXPECT_THAT(CreatedFiles(), ::testing::Contains(directory + "\\BX2\\BX"));
}

// ---- No temporary file: the installation ends with 0 -----------------------------------------

struct TempFailureCase : test::Labelled {
  std::function<void()> setUp;
  std::string caption;
};

class TempFailureTest : public PayloadTest, public ::testing::WithParamInterface<TempFailureCase> {};

TEST_P(TempFailureTest, TellsOnceEndsWithZeroAndMakesNothingElse)
{
  GetParam().setUp();
  std::vector<std::string> before = TempFilesLeft();
  EXPECT_EQ(InstallOnce(), 0);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  const sim::MessageBox& box = sim::MessageBoxes()[0];
  EXPECT_EQ(box.text, kCantCreateTemp);
  EXPECT_EQ(box.caption, GetParam().caption);
  EXPECT_EQ(box.owner, sim::Dialog());
  EXPECT_EQ(box.type, MB_OK);
  EXPECT_EQ(sim::DialogEndValue(), 0);
  EXPECT_FALSE(sim::Exists(kExecutable));
  ExpectNothingRecorded();
  EXPECT_EQ(TempFilesLeft(), before) << "only the files that were there before";
}

const TempFailureCase kTempFailureCases[] = {
    {"tmp_of_247_characters",
     [] { sim::SetEnvironment("TMP", MakeDirectoryOfLength(247)); }, "Error"},
    {"every_number_taken", [] { sim::PutEmptyFiles("C:\\", test::NumberedNames("BX", 2, 32768)); }, "Error"},
    {"folder_creation_refused", [] { sim::FailCall("CreateDirectoryA", ERROR_ACCESS_DENIED, false, "\\BX2"); },
     "\\BX2"},
    {"folder_creation_refused_in_tmp",
     [] {
       sim::SetEnvironment("TMP", "C:\\Temp");
       sim::FailCall("CreateDirectoryA", ERROR_ACCESS_DENIED, false, "C:\\Temp\\BX2");
     },
     "C:\\Temp\\BX2"},
    // In a fresh private folder nothing can have taken the name: no second try.
    {"file_in_the_folder_refused",
     [] { sim::FailCall("CreateFileA", ERROR_FILE_EXISTS, false, "\\BX2\\BX"); }, "\\BX2\\BX"},
    // Without the security calls there is no private folder to be had.
    {"no_private_security",
     [] { sim::FailCall("GetProcAddress", ERROR_PROC_NOT_FOUND, true, "InitializeSecurityDescriptor"); }, "Error"},
    {"windows95_creation_refused",
     [] {
       sim::SetWindows95();
       sim::FailCall("CreateFileA", ERROR_ACCESS_DENIED, false, "\\BX2");
     },
     "\\BX2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TempFailureTest, ::testing::ValuesIn(kTempFailureCases), test::LabelName());

// ---- The expansion ------------------------------------------------------------------------------

TEST_F(PayloadTest, ExistingExecutableIsReplaced)
{
  sim::PutFile(kExecutable, "an older Brindlex");
  EXPECT_EQ(InstallOnce(), 1);
  EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
  EXPECT_THAT(TempFilesLeft(), IsEmpty());
}

// The expansion failures: none may claim completion, leave a stray or half-written
// file, touch the executable in place or record anything; the dialog stays open
// for another try.
struct ExpansionFailureCase : test::Labelled {
  std::function<void()> setUp;
  std::vector<std::string> mentions;  // what the one message must say
  std::string notMentioned = "";  // what it must not claim
};

class ExpansionFailureTest : public PayloadTest, public ::testing::WithParamInterface<ExpansionFailureCase> {};

TEST_P(ExpansionFailureTest, TellsWhatFailedAndReturnsToTheDialog)
{
  sim::PutFile(kExecutable, "an older Brindlex");
  GetParam().setUp();
  EXPECT_EQ(InstallOnce(), sim::kLeftOpen);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u) << ::testing::PrintToString(MessageTexts());
  const sim::MessageBox& box = sim::MessageBoxes()[0];
  for (const std::string& mention : GetParam().mentions)
    EXPECT_THAT(box.text, HasSubstr(mention));
  if (!GetParam().notMentioned.empty())
    EXPECT_THAT(box.text, ::testing::Not(HasSubstr(GetParam().notMentioned)));
  EXPECT_EQ(box.owner, sim::Dialog());
  EXPECT_EQ(box.type, MB_OK);
  EXPECT_THAT(box.text, ::testing::Not(HasSubstr("completed")));
  EXPECT_EQ(sim::ControlText(IDC_STATUS), "");
  EXPECT_FALSE(sim::Exists(kFreshFallback)) << "LZ32's fallback file is removed";
  EXPECT_EQ(sim::FileBytes(kExecutable), "an older Brindlex");
  EXPECT_EQ(sim::ListDirectory(kDirectory), std::vector<std::string>{"Brindlex.exe"});
  ExpectNothingRecorded();
  EXPECT_THAT(TempFilesLeft(), IsEmpty());
}

// A TMP directory too long for LZ32's name buffer, whose names have no short form.
void LongTmpWithoutShortNames()
{
  std::string tmp = MakeDirectoryOfLength(150);
  sim::SetEnvironment("TMP", tmp);
  sim::FailCall("GetShortPathNameA", ERROR_INVALID_PARAMETER, true);
}

const ExpansionFailureCase kExpansionFailureCases[] = {
    {"executable_held_by_a_running_brindlex", [] { sim::LockFile(kExecutable); }, {kExecutable, "running"}},
    {"fresh_file_cannot_be_opened_at_all",
     [] { sim::FailCall("LZOpenFileA", LZERROR_BADOUTHANDLE, false, kFresh); }, {kExecutable, "running"}},
    {"fresh_file_cannot_be_made", [] { sim::FailCall("CreateFileA", ERROR_ACCESS_DENIED, false, kFresh); },
     {kExecutable}},
    {"name_not_taken", [] { sim::FailCall("MoveFileExA", ERROR_ACCESS_DENIED, false, kFresh); }, {kExecutable}},
    // The source is opened first: an expansion that cannot start makes nothing.
    {"temporary_file_cannot_be_opened",
     [] { sim::FailCall("LZOpenFileA", LZERROR_BADINHANDLE, false, "\\BX2\\BX"); }, {"\\BX2\\BX", "TMP"}},
    {"temporary_file_too_long_for_lz32", LongTmpWithoutShortNames, {"BX2", "TMP"}},
    {"disk_full_during_the_copy", [] { sim::FailCall("LZCopy", LZERROR_WRITE); }, {kExecutable, "disk"}},
    {"no_room_for_the_executable",
     [] {
       sim::AddDrive('D');
       sim::MakeDirectory("D:\\Temp");
       sim::SetEnvironment("TMP", "D:\\Temp");
       sim::SetDiskRoom('C', test::ProductBytes().size() / 2);
     },
     {kExecutable, "disk"}},
    // TMP's disk is full: the temporary file is what failed, and the executable in
    // place is not said to be unwritable.
    {"temporary_file_not_written_whole",
     [] {
       sim::AddDrive('D');
       sim::MakeDirectory("D:\\Temp");
       sim::SetEnvironment("TMP", "D:\\Temp");
       sim::SetDiskRoom('D', test::PayloadBytes().size() - 1);
     },
     {"temporary file D:\\Temp\\BX2\\BX", "room", "TMP"}, "Brindlex.exe"},
    {"temporary_file_write_refused",
     [] { sim::FailCall("WriteFile", ERROR_DISK_FULL, false, "C:\\BX2\\BX"); },
     {"temporary file \\BX2\\BX!", "room"}, "Brindlex.exe"},
    // The build's digest of the product and what LZ32 made of the payload differ
    // (a fault between the resource and the disk): never "completed".
    {"expansion_not_the_product_built",
     [] {
       std::string other = test::ProductBytes();
       other[0x500] = static_cast<char>(other[0x500] ^ 1);
       sim::SetResource(kDigestType, kDigestName, test::DigestRecordOf(test::PayloadBytes(), other));
     },
     {"Can't install " + std::string(kExecutable), "not the one it was made with", "Nothing was replaced"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExpansionFailureTest, ::testing::ValuesIn(kExpansionFailureCases),
                         test::LabelName());

// ---- LZ32's names ------------------------------------------------------------------------

// LZ32 takes names of at most 127 characters (its buffer holds 128 with the
// terminator); longer ones go through their short forms.
struct Lz32NameCase : test::Labelled {
  size_t tmpLength;        // TMP's directory, of this many characters; 0: TMP unset
  size_t directoryLength;  // the installation's; 0: C:\Apps
  bool tempByShortForm;
  bool executableByShortForm;
};

class Lz32NameTest : public PayloadTest, public ::testing::WithParamInterface<Lz32NameCase> {};

TEST_P(Lz32NameTest, LongNamesReachLz32InTheirShortForms)
{
  const Lz32NameCase& c = GetParam();
  std::string tmp = c.tmpLength ? MakeDirectoryOfLength(c.tmpLength) : "";
  if (!tmp.empty())
    sim::SetEnvironment("TMP", tmp);
  std::string directory = c.directoryLength ? MakeDirectoryOfLength(c.directoryLength) : kDirectory;
  const std::string tempName = tmp + "\\BX2\\BX";
  const std::string executable = ExecutableIn(directory);
  const std::string fresh = directory + "\\BXN1.tmp";
  TypeDirectory(directory);
  PressInstall();
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDNO : IDOK; });
  EXPECT_EQ(RunInstaller(), 1) << ::testing::PrintToString(MessageTexts());
  EXPECT_EQ(sim::FileBytes(executable), test::ProductBytes());

  // BX2 is an 8.3 name already: the temporary file's short form is its folder's.
  // BX2, BX and BXN1.tmp are 8.3 names already: the short forms are their folders'.
  std::string tempForLz32 = c.tempByShortForm ? sim::ShortPath(tmp) + "\\BX2\\BX" : tempName;
  std::string executableForLz32 = c.executableByShortForm ? sim::ShortPath(directory) + "\\BXN1.tmp" : fresh;
  EXPECT_LT(tempForLz32.size(), 128u);
  EXPECT_LT(executableForLz32.size(), 128u);
  EXPECT_THAT(sim::CallLog(), ::testing::Contains("LZOpenFileA " + tempForLz32));
  EXPECT_THAT(sim::CallLog(), ::testing::Contains("LZOpenFileA " + executableForLz32));
  EXPECT_EQ(sim::CallCount("LZOpenFileA"), 2);
  EXPECT_THAT(TempFilesLeft(), IsEmpty());
  if (!tmp.empty())
    EXPECT_THAT(sim::ListDirectory(tmp), IsEmpty());
}

// The temporary file's path is TMP and "\BX2" (4 more); the executable's, the
// directory and "\Brindlex.exe" (13 more).
INSTANTIATE_TEST_SUITE_P(Cases, Lz32NameTest,
                         ::testing::Values(Lz32NameCase{{"temp_file_of_127_characters"}, 120, 0, false, false},
                                           Lz32NameCase{{"temp_file_of_128_characters"}, 121, 0, true, false},
                                           Lz32NameCase{{"tmp_of_150_characters"}, 150, 0, true, false},
                                           Lz32NameCase{{"fresh_file_of_127_characters"}, 0, 118, false, false},
                                           Lz32NameCase{{"fresh_file_of_128_characters"}, 0, 119, false, true},
                                           Lz32NameCase{{"directory_of_200_characters"}, 0, 200, false, true},
                                           Lz32NameCase{{"both_long"}, 150, 200, true, true}),
                         test::LabelName());

TEST_F(PayloadTest, LongExecutablePathWithoutShortFormIsRefusedAndLeavesNothing)
{
  std::string directory = MakeDirectoryOfLength(200);
  sim::FailCall("GetShortPathNameA", ERROR_INVALID_PARAMETER, true);
  TypeDirectory(directory);
  PressInstall();
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDNO : IDOK; });
  EXPECT_EQ(RunInstaller(), sim::kLeftOpen);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  EXPECT_THAT(sim::MessageBoxes()[0].text, HasSubstr(ExecutableIn(directory)));
  EXPECT_THAT(sim::MessageBoxes()[0].text, HasSubstr("too long"));
  EXPECT_THAT(sim::ListDirectory(directory), IsEmpty()) << "the file made for its short form is removed";
}

TEST_F(PayloadTest, InstallSucceedsOnceTheRunningProductIsClosed)
{
  sim::PutFile(kExecutable, "an older Brindlex");
  sim::LockFile(kExecutable);
  TypeDirectory(kDirectory);
  PressInstall();
  sim::QueueAction([] { sim::LockFile(kExecutable, false); });
  PressInstall();
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDNO : IDOK; });
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_EQ(sim::MessageBoxes().size(), 2u);
  EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
  EXPECT_TRUE(sim::Exists("C:\\Apps\\install.log"));
}

// Each refused run opens and closes the temporary file; the files it closes must
// give their slots back, or a later run finds none left for its own.
TEST_F(PayloadTest, FifthInstallAfterFourRefusedOnesStillPlacesTheProduct)
{
  sim::PutFile(kExecutable, "an older Brindlex");
  sim::LockFile(kExecutable);
  TypeDirectory(kDirectory);
  for (int i = 0; i < 4; ++i)
    PressInstall();
  sim::QueueAction([] { sim::LockFile(kExecutable, false); });
  PressInstall();
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDNO : IDOK; });
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_EQ(sim::MessageBoxes().size(), 5u) << ::testing::PrintToString(MessageTexts());
  EXPECT_EQ(MessageTexts().back(), test::kCompleted);
  EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
  EXPECT_TRUE(sim::Exists("C:\\Apps\\install.log"));
  EXPECT_THAT(TempFilesLeft(), IsEmpty());
}

// ---- Loading LZ32 ----------------------------------------------------------------------

// LZ32 is loaded from the system folder by its full path, never by its bare name,
// which the search would look for first beside the installer, where anyone may
// have left a DLL of that name. A system folder too long for the path is no
// reason to fall back to the bare name either.
struct Lz32LoadCase : test::Labelled {
  std::string systemDirectory;
  bool loads;
};

class Lz32LoadTest : public PayloadTest, public ::testing::WithParamInterface<Lz32LoadCase> {};

std::vector<std::string> LoadLibraryNames()
{
  std::vector<std::string> names;
  const std::string prefix = "LoadLibraryA ";
  for (const std::string& entry : sim::CallLog())
    if (entry.rfind(prefix, 0) == 0)
      names.push_back(entry.substr(prefix.size()));
  return names;
}

TEST_P(Lz32LoadTest, LoadsTheSystemFoldersLz32ByItsFullPathOnly)
{
  const Lz32LoadCase& c = GetParam();
  sim::SetSystemDirectory(c.systemDirectory);
  if (c.loads) {
    EXPECT_EQ(InstallOnce(), 1);
    EXPECT_EQ(LoadLibraryNames(), std::vector<std::string>{c.systemDirectory + "\\LZ32.DLL"});
    EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
    return;
  }
  EXPECT_EQ(InstallOnce(), sim::kLeftOpen);
  EXPECT_THAT(LoadLibraryNames(), IsEmpty()) << "no other LZ32 than the system folder's";
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  EXPECT_FALSE(sim::Exists(kExecutable));
  ExpectNothingRecorded();
  EXPECT_THAT(TempFilesLeft(), IsEmpty());
}

// "\LZ32.DLL" is 9 characters: a system folder of 250 makes a path of 259.
INSTANTIATE_TEST_SUITE_P(Cases, Lz32LoadTest,
                         ::testing::Values(Lz32LoadCase{{"windows_95"}, "C:\\Windows\\System", true},
                                           Lz32LoadCase{{"windows_nt"}, "C:\\WINNT\\system32", true},
                                           Lz32LoadCase{{"long_folder_of_200"}, DirectoryOfLength(200), true},
                                           Lz32LoadCase{{"path_of_259"}, DirectoryOfLength(250), true},
                                           Lz32LoadCase{{"path_of_260"}, DirectoryOfLength(251), false},
                                           Lz32LoadCase{{"folder_of_259"}, DirectoryOfLength(259), false},
                                           Lz32LoadCase{{"folder_of_300"}, DirectoryOfLength(300), false}),
                         test::LabelName());

// LZ32 that cannot be loaded, or lacks a function: the expansion fails, is told,
// and leaves nothing behind.
struct Lz32MissingCase : test::Labelled {
  std::string call;
  long code;
  std::string argument;
};

class Lz32MissingTest : public PayloadTest, public ::testing::WithParamInterface<Lz32MissingCase> {};

TEST_P(Lz32MissingTest, ExpansionFailsCleanly)
{
  const Lz32MissingCase& c = GetParam();
  sim::FailCall(c.call, c.code, true, c.argument);
  EXPECT_EQ(InstallOnce(), sim::kLeftOpen);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  EXPECT_EQ(sim::MessageBoxes()[0].type, MB_OK);
  EXPECT_FALSE(sim::Exists(kExecutable));
  EXPECT_FALSE(sim::Exists("C:\\Apps\\Brindlex.ex_"));
  ExpectNothingRecorded();
  EXPECT_THAT(TempFilesLeft(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lz32MissingTest,
    ::testing::Values(Lz32MissingCase{{"no_system_folder"}, "GetSystemDirectoryA", ERROR_INVALID_PARAMETER, ""},
                      Lz32MissingCase{{"not_loaded"}, "LoadLibraryA", ERROR_MOD_NOT_FOUND, ""},
                      Lz32MissingCase{{"no_lzopenfile"}, "GetProcAddress", ERROR_PROC_NOT_FOUND, "LZOpenFileA"},
                      Lz32MissingCase{{"no_lzcopy"}, "GetProcAddress", ERROR_PROC_NOT_FOUND, "LZCopy"}),
    test::LabelName());

// ---- LZ32's fallback file ------------------------------------------------------------

// LZ32 opens the name whose last character is "_" when it cannot open its target
// for writing. It is never handed Brindlex.exe, so a "Brindlex.ex_" of the user's
// comes through every run untouched.
const char kFallback[] = "C:\\Apps\\Brindlex.ex_";
const std::string kUsersFallbackBytes = "the user's own file, 32 bytes.\r\n";

TEST_F(PayloadTest, HeldExecutableIsNotHandedToLz32SoTheUsersFallbackFileIsKept)
{
  sim::PutFile(kExecutable, "an older Brindlex");
  sim::LockFile(kExecutable);
  sim::PutFile(kFallback, kUsersFallbackBytes);
  EXPECT_EQ(InstallOnce(), sim::kLeftOpen);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  EXPECT_THAT(sim::MessageBoxes()[0].text, HasSubstr(kExecutable));
  EXPECT_EQ(sim::FileBytes(kFallback), kUsersFallbackBytes);
  EXPECT_EQ(sim::FileBytes(kExecutable), "an older Brindlex");
  EXPECT_EQ(sim::CallCount("LZOpenFileA"), 1) << "only the temporary file is opened through LZ32";
  ExpectNothingRecorded();
  EXPECT_THAT(TempFilesLeft(), IsEmpty());
}

TEST_F(PayloadTest, UsersFallbackFileIsKeptThroughAnInstallation)
{
  sim::PutFile(kExecutable, "an older Brindlex");
  sim::PutFile(kFallback, kUsersFallbackBytes);
  EXPECT_EQ(InstallOnce(), 1);
  EXPECT_EQ(sim::FileBytes(kFallback), kUsersFallbackBytes);
  EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
  EXPECT_THAT(sim::CallLog(), ::testing::Not(::testing::Contains(std::string("LZOpenFileA ") + kExecutable)));
}

// Another process holds the fresh file just before LZ32 opens it, so LZ32 makes
// "BXN1.tm_" instead: that file is this run's and goes, the executable in place
// stays. The fresh file itself cannot go while it is held.
TEST_F(PayloadTest, FallbackForTheFreshFileIsRemovedAndTheExecutableKept)
{
  sim::PutFile(kExecutable, "an older Brindlex");
  sim::WhenFoundMissing(kFreshFallback, [] { sim::HoldOpen(kFresh, FILE_SHARE_READ); });
  EXPECT_EQ(InstallOnce(), sim::kLeftOpen);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  EXPECT_THAT(sim::MessageBoxes()[0].text, HasSubstr(kExecutable));
  EXPECT_FALSE(sim::Exists(kFreshFallback));
  EXPECT_EQ(sim::FileBytes(kExecutable), "an older Brindlex");
  ExpectNothingRecorded();
  sim::HoldOpen(kFresh, FILE_SHARE_READ, false);
}

// A fallback name that was there before the run is never removed as its leftover.
TEST_F(PayloadTest, FallbackFileThatExistedIsNeverRemoved)
{
  sim::PutFile(kFreshFallback, kUsersFallbackBytes);
  sim::WhenFoundMissing("C:\\Apps\\BXN1.tmp", [] {});
  sim::FailCall("LZOpenFileA", LZERROR_BADOUTHANDLE, false, kFresh);
  EXPECT_EQ(InstallOnce(), sim::kLeftOpen);
  EXPECT_EQ(sim::FileBytes(kFreshFallback), kUsersFallbackBytes);
  ExpectNothingRecorded();
}

// ---- A damaged installer --------------------------------------------------------------

// Whatever is wrong with the payload or its digest record, the installer says it is
// damaged when Install is pressed, before the directory is even looked at, makes
// nothing, changes nothing of an installation already there, and ends with 0.
struct DamageCase : test::Labelled {
  std::function<void()> damage;
};

class DamagedInstallerTest : public PayloadTest, public ::testing::WithParamInterface<DamageCase> {};

const char kDamaged[] =
    "This installer is damaged: the copy of Brindlex it carries is not the one it was made with (the download "
    "may have been cut short, or a disk may be failing).\n\nNothing was installed. Please get a new copy of the "
    "installer.";

TEST_P(DamagedInstallerTest, SaysSoAndInstallsNothing)
{
  sim::PutFile(kExecutable, "an older Brindlex");
  sim::PutFile("C:\\Apps\\install.log", "an older log");
  GetParam().damage();
  TypeDirectory("C:\\New");
  PressInstall();
  Answer({IDOK});
  EXPECT_EQ(RunInstaller(), 0);
  test::ExpectMessageBoxes({{kDamaged, "Error", true, MB_OK}});
  EXPECT_FALSE(sim::Exists("C:\\New"));
  EXPECT_EQ(sim::CallCount("GetFileAttributesA"), 0) << "the directory was looked at";
  EXPECT_EQ(sim::FileBytes(kExecutable), "an older Brindlex");
  EXPECT_EQ(sim::FileBytes("C:\\Apps\\install.log"), "an older log");
  EXPECT_EQ(sim::CallCount("CreateFileA") + sim::CallCount("CreateDirectoryA"), 0);
  EXPECT_EQ(sim::CallCount("RegCreateKeyExA"), 0);
  EXPECT_THAT(TempFilesLeft(), IsEmpty());
}

void SetPayload(std::string payload) { sim::SetResource(kPayloadType, kPayloadName, payload); }

std::string WithByteChanged(std::string bytes, size_t at)
{
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  return bytes;
}

const DamageCase kDamageCases[] = {
    {"byte_changed_near_the_start", [] { SetPayload(WithByteChanged(test::PayloadBytes(), 20)); }},
    {"byte_changed_further_in",
     [] { SetPayload(WithByteChanged(test::PayloadBytes(), test::PayloadBytes().size() / 2)); }},
    {"last_byte_changed",
     [] { SetPayload(WithByteChanged(test::PayloadBytes(), test::PayloadBytes().size() - 1)); }},
    {"expanded_length_changed", [] { SetPayload(WithByteChanged(test::PayloadBytes(), 10)); }},
    {"cut_short", [] { SetPayload(test::PayloadBytes().substr(0, test::PayloadBytes().size() - 100)); }},
    {"payload_missing",
     [] { sim::FailCall("FindResourceA", ERROR_RESOURCE_NAME_NOT_FOUND, true, kPayloadName); }},
    // (A changed digest of the product is met after the expansion: it is not the
    // product built, and nothing is replaced.)
    {"payload_digest_changed",
     [] { sim::SetResource(kDigestType, kDigestName, WithByteChanged(test::DigestRecordBytes(), 9)); }},
    {"payload_size_in_the_record_changed",
     [] { sim::SetResource(kDigestType, kDigestName, WithByteChanged(test::DigestRecordBytes(), 0)); }},
    {"digest_record_cut_short",
     [] { sim::SetResource(kDigestType, kDigestName, test::DigestRecordBytes().substr(0, 71)); }},
    // A record that fits the payload but gives another expanded length than its
    // header: the expansion could never be checked.
    {"digest_record_of_another_length",
     [] {
       sim::SetResource(kDigestType, kDigestName,
                        test::DigestRecordOf(test::PayloadBytes(), test::ProductBytes() + "x"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedInstallerTest, ::testing::ValuesIn(kDamageCases), test::LabelName());

// ---- The temporary file is the installer's alone ---------------------------------------------

// While the payload is written another process tries what the attack needs: to
// write the file, replace it or put a file of its own into its folder. On NT all
// of it is refused, and the folder is private to this user.
TEST_F(PayloadTest, NoOneElseCanWriteOrReplaceTheTemporaryFile)
{
  const std::string folder = "C:\\BX2";
  const std::string file = folder + "\\BX";
  std::vector<std::string> done;
  std::optional<sim::Security> security;
  sim::WhenWritten(file, [&] {
    security = sim::SecurityOf(folder);
    HANDLE writer = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer != INVALID_HANDLE_VALUE) {
      done.push_back("opened for writing");
      CloseHandle(writer);
    }
    if (DeleteFileA(file.c_str()))
      done.push_back("deleted");
    if (MoveFileA(file.c_str(), "C:\\taken"))
      done.push_back("renamed");
  });
  EXPECT_EQ(InstallOnce(), 1);
  EXPECT_THAT(done, IsEmpty());
  ASSERT_TRUE(security.has_value()) << "the temporary folder was made without a security descriptor";
  EXPECT_TRUE(security->daclPresent);
  EXPECT_TRUE(security->daclProtected);
  ASSERT_EQ(security->dacl.size(), 1u);
  EXPECT_EQ(security->dacl[0].sid, sim::kUserSid);
  EXPECT_EQ(security->dacl[0].type, 0);
  EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
  EXPECT_THAT(TempFilesLeft(), IsEmpty());
}

// Windows 95 has no security, and the file is closed once written (its LZ32 opens
// in the compatibility mode): another program's SZDD of the same expanded length
// written into it meanwhile is refused by the product's digest, and the executable
// in place stays.
TEST_F(PayloadTest, Windows95SwappedTemporaryFileIsRefusedByTheProductsDigest)
{
  sim::SetWindows95();
  std::string other = test::ProductBytes();
  other[0x600] = static_cast<char>(other[0x600] ^ 1);
  std::vector<uint8_t> compressed = SzddCompress(reinterpret_cast<const uint8_t*>(other.data()), other.size());
  const std::string swapped(compressed.begin(), compressed.end());
  sim::PutFile(kExecutable, "an older Brindlex");
  // Once the file is closed, before LZ32 reads it.
  sim::WhenFoundMissing(kFreshFallback, [&] { sim::PutFile("C:\\BX2", swapped); });
  EXPECT_EQ(InstallOnce(), sim::kLeftOpen);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  EXPECT_THAT(sim::MessageBoxes()[0].text, HasSubstr("not the one it was made with"));
  EXPECT_EQ(sim::FileBytes(kExecutable), "an older Brindlex");
  EXPECT_EQ(sim::ListDirectory(kDirectory), std::vector<std::string>{"Brindlex.exe"});
  ExpectNothingRecorded();
}

// Another program's SZDD of the same expanded length, put where LZ32 reads the
// temporary file by name: the expansion is not the product built, so nothing is
// placed and the executable in place stays.
TEST_F(PayloadTest, SwappedTemporaryFileIsRefusedByTheProductsDigest)
{
  std::string other = test::ProductBytes();
  other[0x600] = static_cast<char>(other[0x600] ^ 1);
  std::vector<uint8_t> compressed = SzddCompress(reinterpret_cast<const uint8_t*>(other.data()), other.size());
  const std::string swapped(compressed.begin(), compressed.end());
  sim::PutFile(kExecutable, "an older Brindlex");
  sim::WhenWritten("C:\\BX2\\BX", [&] {
    // The folder is renamed away and one of the other program's takes its name.
    ASSERT_TRUE(MoveFileA("C:\\BX2", "C:\\BX2-away"));
    sim::PutFile("C:\\BX2\\BX", swapped);
  });
  EXPECT_EQ(InstallOnce(), sim::kLeftOpen);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  EXPECT_THAT(sim::MessageBoxes()[0].text, HasSubstr("not the one it was made with"));
  EXPECT_EQ(sim::FileBytes(kExecutable), "an older Brindlex");
  ExpectNothingRecorded();
  sim::RemoveTree("C:\\BX2-away");
  sim::RemoveTree("C:\\BX2");
}

// ---- Names that lead elsewhere -----------------------------------------------------------

// Names planted in a folder that existed before the installation, each a second
// link to a file elsewhere: the installation writes its own new files under those
// names, and the files they led to keep every byte.
TEST_F(PayloadTest, PlantedLinksLeadNoWriteElsewhere)
{
  for (bool windows95 : {false, true}) {
    SCOPED_TRACE(windows95 ? "Windows 95" : "NT");
    if (windows95)
      FreshMachine(true);
    sim::PutFile("C:\\victim.ini", "[victim]\r\nkept=yes\r\n");
    sim::PutFile("C:\\victim.dll", "MZ the victim's library");
    sim::MakeHardLink("C:\\victim.ini", "C:\\Apps\\install.log");
    sim::MakeHardLink("C:\\victim.dll", kExecutable);
    EXPECT_EQ(InstallOnce(), 1);
    EXPECT_EQ(sim::FileBytes("C:\\victim.ini"), "[victim]\r\nkept=yes\r\n");
    EXPECT_EQ(sim::FileBytes("C:\\victim.dll"), "MZ the victim's library");
    EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
    std::optional<std::string> log = sim::FileBytes("C:\\Apps\\install.log");
    ASSERT_TRUE(log.has_value());
    EXPECT_THAT(*log, HasSubstr("File Copy: C:\\Apps\\Brindlex.exe"));
    EXPECT_THAT(TempFilesLeft(), IsEmpty());
  }
}

// The executable that was there steps aside on Windows 95 (no MoveFileExA) and
// comes back when the new one cannot take its name.
TEST_F(PayloadTest, Windows95ExecutableComesBackWhenTheNewOneCannotTakeItsName)
{
  sim::SetWindows95();
  sim::PutFile(kExecutable, "an older Brindlex");
  sim::FailCall("MoveFileA", ERROR_ACCESS_DENIED, false, kFresh);
  EXPECT_EQ(InstallOnce(), sim::kLeftOpen);
  EXPECT_EQ(sim::FileBytes(kExecutable), "an older Brindlex");
  EXPECT_EQ(sim::ListDirectory(kDirectory), std::vector<std::string>{"Brindlex.exe"});
  ExpectNothingRecorded();
}

TEST_F(PayloadTest, Windows95ReplacesTheExecutableAndLeavesNothingAside)
{
  sim::SetWindows95();
  sim::PutFile(kExecutable, "an older Brindlex");
  EXPECT_EQ(InstallOnce(), 1);
  EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
  EXPECT_THAT(TempFilesLeft(), IsEmpty());
}

}  // namespace
