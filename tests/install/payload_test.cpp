// Placing the product: the temporary file's name and creation, the expansion to
// Brindlex.exe, and what happens when either fails.
#include <gmock/gmock.h>

#include <functional>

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

class PayloadTest : public InstallerTest {
 protected:
  void SetUp() override
  {
    InstallerTest::SetUp();
    sim::MakeDirectory(kDirectory);
    sim::MakeDirectory("C:\\Temp");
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

TEST_P(TempNameTest, TakesTheFirstFreeNameInTheChosenDirectory)
{
  if (GetParam().setUp)
    GetParam().setUp();
  std::vector<std::string> before = TempFilesLeft();
  EXPECT_EQ(InstallOnce(), 1);
  std::vector<std::string> created = CreatedFiles();
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created[0], GetParam().expectedName);
  EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
  EXPECT_EQ(TempFilesLeft(), before) << "only the files that were there before";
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
// existence test and the open keeps its file, and the next number is used.
TEST_F(PayloadTest, NameTakenBeforeTheOpenIsLeftAloneAndTheNextNumberUsed)
{
  sim::WhenFoundMissing("\\BX2", [] { sim::PutFile("\\BX2", "someone else's"); });
  EXPECT_EQ(InstallOnce(), 1);
  EXPECT_EQ(sim::FileBytes("C:\\BX2"), "someone else's");
  std::vector<std::string> created = CreatedFiles();
  ASSERT_GE(created.size(), 2u);
  EXPECT_EQ(created[0], "\\BX2");
  EXPECT_EQ(created[1], "\\BX3");
  EXPECT_FALSE(sim::Exists("C:\\BX3"));
  EXPECT_EQ(sim::FileBytes(kExecutable), test::ProductBytes());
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
  ASSERT_FALSE(CreatedFiles().empty());
  EXPECT_EQ(CreatedFiles()[0], directory + "\\BX2");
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
    {"creation_refused", [] { sim::FailCall("CreateFileA", ERROR_ACCESS_DENIED, false, "\\BX2"); }, "\\BX2"},
    {"creation_refused_in_tmp",
     [] {
       sim::SetEnvironment("TMP", "C:\\Temp");
       sim::FailCall("CreateFileA", ERROR_ACCESS_DENIED, false, "C:\\Temp\\BX2");
     },
     "C:\\Temp\\BX2"},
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
// file, or record anything; the dialog stays open for another try.
struct ExpansionFailureCase : test::Labelled {
  std::function<void()> setUp;
  std::vector<std::string> mentions;  // what the one message must say
  bool oldExecutableKept;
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
  EXPECT_FALSE(sim::Exists("C:\\Apps\\Brindlex.ex_")) << "LZ32's fallback file is removed";
  if (GetParam().oldExecutableKept)
    EXPECT_EQ(sim::FileBytes(kExecutable), "an older Brindlex");
  else
    EXPECT_FALSE(sim::Exists(kExecutable)) << "a half-written executable is removed";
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
    {"executable_held_by_a_running_brindlex", [] { sim::LockFile(kExecutable); }, {kExecutable, "running"}, true},
    {"executable_cannot_be_opened_at_all",
     [] { sim::FailCall("LZOpenFileA", LZERROR_BADOUTHANDLE, false, kExecutable); }, {kExecutable, "running"},
     true},
    // LZ32 cannot open the executable and quietly makes "Brindlex.ex_" instead: that
    // file is this run's, and goes.
    {"executable_refused_so_lz32_falls_back", [] { sim::DenyAccess(kExecutable); }, {kExecutable}, true},
    // The source is opened first: an expansion that cannot start leaves the old program.
    {"temporary_file_cannot_be_opened",
     [] { sim::FailCall("LZOpenFileA", LZERROR_BADINHANDLE, false, "\\BX2"); }, {"\\BX2", "TMP"}, true},
    {"temporary_file_too_long_for_lz32", LongTmpWithoutShortNames, {"BX2", "TMP"}, true},
    {"disk_full_during_the_copy", [] { sim::FailCall("LZCopy", LZERROR_WRITE); }, {kExecutable, "disk"}, false},
    {"no_room_for_the_executable",
     [] {
       sim::AddDrive('D');
       sim::MakeDirectory("D:\\Temp");
       sim::SetEnvironment("TMP", "D:\\Temp");
       // Less than the product, even with the old executable's bytes given back.
       sim::SetDiskRoom('C', test::ProductBytes().size() / 2);
     },
     {kExecutable, "disk"}, false},
    // TMP's disk is full: the temporary file is what failed, and the executable in
    // place is not touched, nor said to be unwritable.
    {"temporary_file_not_written_whole",
     [] {
       sim::AddDrive('D');
       sim::MakeDirectory("D:\\Temp");
       sim::SetEnvironment("TMP", "D:\\Temp");
       sim::SetDiskRoom('D', test::PayloadBytes().size() - 1);
     },
     {"temporary file D:\\Temp\\BX2", "room", "TMP"}, true, "Brindlex.exe"},
    {"temporary_file_not_closed",
     [] { sim::FailCall("CloseHandle", ERROR_DISK_FULL, false, "C:\\BX2"); },
     {"temporary file \\BX2!", "room"}, true, "Brindlex.exe"},
    {"payload_shorter_than_its_header_says",
     [] {
       std::string payload = test::PayloadBytes();
       payload[10] = static_cast<char>(payload[10] + 1);  // one byte more than it holds
       sim::SetResource(kPayloadType, kPayloadName, payload);
     },
     {kExecutable}, false},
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
  const std::string tempName = tmp + "\\BX2";
  const std::string executable = ExecutableIn(directory);
  TypeDirectory(directory);
  PressInstall();
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDNO : IDOK; });
  EXPECT_EQ(RunInstaller(), 1) << ::testing::PrintToString(MessageTexts());
  EXPECT_EQ(sim::FileBytes(executable), test::ProductBytes());

  // BX2 is an 8.3 name already: the temporary file's short form is its folder's.
  std::string tempForLz32 = c.tempByShortForm ? sim::ShortPath(tmp) + "\\BX2" : tempName;
  std::string executableForLz32 = c.executableByShortForm ? sim::ShortPath(executable) : executable;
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
                         ::testing::Values(Lz32NameCase{{"temp_file_of_127_characters"}, 123, 0, false, false},
                                           Lz32NameCase{{"temp_file_of_128_characters"}, 124, 0, true, false},
                                           Lz32NameCase{{"tmp_of_150_characters"}, 150, 0, true, false},
                                           Lz32NameCase{{"executable_of_127_characters"}, 0, 114, false, false},
                                           Lz32NameCase{{"executable_of_128_characters"}, 0, 115, false, true},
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

// ---- LZ32's fallback file ------------------------------------------------------------

// LZ32 opens "Brindlex.ex_" when it cannot open Brindlex.exe for writing. A file
// of the user's with that name must come through the run untouched.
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

// Should LZ32 reach its fallback all the same (the executable cannot be made), a
// fallback file that was there before is not removed as a leftover of the run.
TEST_F(PayloadTest, FallbackFileThatExistedIsNeverRemoved)
{
  sim::DenyAccess(kExecutable);
  sim::PutFile(kFallback, kUsersFallbackBytes);
  EXPECT_EQ(InstallOnce(), sim::kLeftOpen);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  EXPECT_THAT(sim::MessageBoxes()[0].text, HasSubstr(kExecutable));
  EXPECT_TRUE(sim::Exists(kFallback)) << "the user's Brindlex.ex_ was removed";
  ExpectNothingRecorded();
}

}  // namespace
