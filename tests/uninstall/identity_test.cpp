// The comparisons under every ownership decision: texts by character with ASCII-only
// case folding, roots, the folder part of a path, and executables by their forms and
// identity.
#include <functional>

#include "tests/uninstall/uninstall_fixture.h"
#include "uninstall/identity.h"

namespace test {
namespace {

struct TextCase : Labelled {
  UINT codePage;
  std::string first;
  std::string second;
  bool same;
};

class Texts : public ::testing::TestWithParam<TextCase> {
 protected:
  void SetUp() override { sim::Reset(); }
};

TEST_P(Texts, CompareByCharacter)
{
  sim::SetCodePage(GetParam().codePage);
  EXPECT_EQ(SameText(GetParam().first.c_str(), GetParam().second.c_str()) != FALSE, GetParam().same);
  EXPECT_TRUE(sim::Problems().empty());
}

const TextCase kTexts[] = {
    {{"ascii_case_folded"}, 1252, "C:\\Program Files\\BX", "c:\\PROGRAM FILES\\bx", true},
    {{"longer_differs"}, 1252, "C:\\bx", "C:\\bx2", false},
    {{"shorter_differs"}, 1252, "C:\\bx2", "C:\\bx", false},
    // Only ASCII folds: a and A-grave are different letters.
    {{"no_folding_beyond_ascii"}, 1252, "C:\\\xe0", "C:\\\xc0", false},
    // In 932 the second byte of a character is not a letter: 0x82 0x61 and 0x82 0x41 differ.
    {{"cp932_trail_bytes_not_folded"}, 932, "C:\\\x82\x61", "C:\\\x82\x41", false},
    {{"cp932_same_character"}, 932, "C:\\re\x95\x5c", "c:\\RE\x95\x5c", true},
    {{"cp932_lead_byte_against_ascii"}, 932, "C:\\\x95\x5c" "a", "C:\\\\a", false},
};
INSTANTIATE_TEST_SUITE_P(Pairs, Texts, ::testing::ValuesIn(kTexts), LabelName());

struct RootCase : Labelled {
  std::string folder;
  bool root;
  UINT codePage = 1252;
};
class Roots : public ::testing::TestWithParam<RootCase> {};

TEST_P(Roots, AreNeverRemoved)
{
  sim::Reset();
  sim::SetCodePage(GetParam().codePage);
  EXPECT_EQ(IsRootFolder(GetParam().folder.c_str()) != FALSE, GetParam().root);
}

const RootCase kRoots[] = {
    {{"drive_as_stored"}, "c:", true},
    {{"drive_with_separator"}, "C:\\", true},
    {{"share"}, "\\\\server\\share", true},
    {{"share_with_separator"}, "\\\\server\\share\\", true},
    {{"server_alone"}, "\\\\server", true},
    {{"nothing"}, "", true},
    {{"folder_on_a_drive"}, "C:\\bx", false},
    {{"folder_on_a_share"}, "\\\\server\\share\\bx", false},
    // In 932 the share's name "\x95\x5c" "a" is one part: its second byte is no separator.
    {{"cp932_share_whose_name_holds_a_trail_byte_5c"}, "\\\\server\\\x95\x5c" "a", true, 932},
    {{"cp932_folder_on_such_a_share"}, "\\\\server\\\x95\x5c" "a\\bx", false, 932},
};
INSTANTIATE_TEST_SUITE_P(Folders, Roots, ::testing::ValuesIn(kRoots), LabelName());

TEST(FolderOf, WalksByCharacter)
{
  sim::Reset();
  sim::SetCodePage(932);
  char folder[kPathSize];
  ASSERT_TRUE(FolderOf("C:\\re\x95\x5c\\Brindlex.exe", folder));
  EXPECT_STREQ(folder, "C:\\re\x95\x5c");
  ASSERT_TRUE(FolderOf("C:\\Brindlex.exe", folder));
  EXPECT_STREQ(folder, "C:");
  EXPECT_FALSE(FolderOf("Brindlex.exe", folder));
}

using ExecutableTest = UninstallTest;

// Every spelling of the very file matches; a copy with the same bytes elsewhere, or
// a name that only looks alike, does not; nor does a copy with the same bytes put
// in its place, which has every text of it and only its identity differs.
TEST_F(ExecutableTest, NamesOnlyTheVeryFile)
{
  sim::MakeDirectory("C:\\Program Files");
  ASSERT_EQ(InstallInto("C:\\Program Files\\Brindlex"), IDOK);
  sim::PutFile("C:\\other\\Brindlex.exe", *sim::FileBytes("C:\\Program Files\\Brindlex\\Brindlex.exe"));
  UninstallPaths paths;
  ASSERT_TRUE(MakeUninstallPaths("C:\\Program Files\\Brindlex\\Brindlex.exe", "C:\\Program Files\\Brindlex", &paths));
  std::string shortForm = sim::ShortPath("C:\\Program Files\\Brindlex\\Brindlex.exe");
  for (const std::string& same : {std::string("c:/program files/brindlex/brindlex.exe"),
                                  std::string("C:\\Program Files\\\\Brindlex\\Brindlex.exe"), shortForm,
                                  std::string("C:\\Program Files\\Brindlex\\.\\Brindlex.exe")})
    EXPECT_TRUE(NamesExecutable(&paths, same.c_str())) << same;
  for (const std::string& other :
       {std::string("C:\\other\\Brindlex.exe"), std::string("C:\\Program Files\\Brindlex\\Brindlex.ex"),
        std::string("C:\\Program Files\\Brindlex"), std::string(""), std::string("Brindlex.exe")})
    EXPECT_FALSE(NamesExecutable(&paths, other.c_str())) << other;
  ASSERT_TRUE(MoveFileA("C:\\Program Files\\Brindlex\\Brindlex.exe", "C:\\moved.exe"));
  ASSERT_TRUE(MoveFileA("C:\\other\\Brindlex.exe", "C:\\Program Files\\Brindlex\\Brindlex.exe"));
  for (const std::string& same : {std::string("C:\\Program Files\\Brindlex\\Brindlex.exe"), shortForm})
    EXPECT_FALSE(NamesExecutable(&paths, same.c_str())) << "a copy in its place: " << same;
}

// When GetShortPathNameA fails, the full form stands for the short one: the
// executable is still known, and still told from another.
TEST_F(ExecutableTest, WithoutShortFormsTheFullFormServes)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::PutFile("C:\\other\\Brindlex.exe", "other");
  sim::FailCall("GetShortPathNameA", ERROR_ACCESS_DENIED, true);
  UninstallPaths paths;
  ASSERT_TRUE(MakeUninstallPaths("C:\\bx\\Brindlex.exe", "C:\\bx", &paths));
  EXPECT_TRUE(NamesExecutable(&paths, "c:/BX/brindlex.exe"));
  EXPECT_FALSE(NamesExecutable(&paths, "C:\\other\\Brindlex.exe"));
}

// ---- The install folder, as the temporary folder is checked against it -------------------

struct InsideCase : Labelled {
  std::function<void()> setup;  // over C:\bx\Brindlex.exe, C:\bx\tmp and C:\Temp
  std::string path;
  bool inside;
};

class InsideFolder : public ::testing::TestWithParam<InsideCase> {};

TEST_P(InsideFolder, ByTextAndByIdentity)
{
  sim::Reset();
  sim::PutFile("C:\\bx\\Brindlex.exe", "MZ");
  sim::MakeDirectory("C:\\bx\\tmp");
  sim::MakeDirectory("C:\\Temp");
  UninstallPaths paths;
  ASSERT_TRUE(MakeUninstallPaths("C:\\bx\\Brindlex.exe", "C:\\bx", &paths));
  if (GetParam().setup)
    GetParam().setup();
  EXPECT_EQ(IsInsideFolder(GetParam().path.c_str(), &paths) != FALSE, GetParam().inside) << GetParam().path;
  EXPECT_EQ(sim::OpenFileHandles(), 0);
}

const InsideCase kInside[] = {
    {{"the_folder"}, {}, "C:\\bx", true},
    {{"the_folder_in_another_case_with_a_separator"}, {}, "c:\\BX\\", true},
    {{"a_folder_in_it"}, {}, "C:\\bx\\tmp\\", true},
    {{"elsewhere"}, {}, "C:\\Temp\\", false},
    {{"beside_it_with_the_same_start"}, [] { sim::MakeDirectory("C:\\bxtemp"); }, "C:\\bxtemp\\", false},
    {{"another_drive"},
     [] {
       sim::AddDrive('D');
       sim::MakeDirectory("D:\\bx");
     },
     "D:\\bx\\",
     false},
    // Another name for the folder or a folder it lies in: the same identity on the way.
    // (A drive made for a folder inside it cannot be seen from its root; a copy there
    // lies beside that folder's own content, which keeps the install folder anyway.)
    {{"a_drive_substituted_for_it"}, [] { sim::SubstituteDrive('Q', "C:\\bx"); }, "Q:\\", true},
    {{"a_folder_in_a_drive_substituted_for_it"}, [] { sim::SubstituteDrive('Q', "C:\\bx"); }, "Q:\\tmp\\", true},
    {{"a_folder_in_it_through_a_drive_substituted_for_its_parent"},
     [] { sim::SubstituteDrive('Q', "C:\\"); },
     "Q:\\bx\\tmp\\",
     true},
    {{"a_drive_substituted_for_another_folder"}, [] { sim::SubstituteDrive('Q', "C:\\Temp"); }, "Q:\\", false},
    // What cannot be told is never taken to be outside.
    {{"not_brought_to_its_full_form"},
     [] { sim::FailCall("GetFullPathNameA", ERROR_INVALID_NAME, true, "C:\\Temp\\"); },
     "C:\\Temp\\",
     true},
    {{"a_folder_on_the_way_without_its_identity"},
     [] { sim::FailCall("CreateFileA", ERROR_ACCESS_DENIED, true, "C:\\Temp"); },
     "C:\\Temp\\",
     true},
    {{"the_install_folder_without_its_identity"},
     [] { sim::FailCall("CreateFileA", ERROR_ACCESS_DENIED, true, "C:\\bx"); },
     "C:\\Temp\\",
     true},
    // Windows 95 opens no folder: its texts decide.
    {{"windows95_elsewhere"}, [] { sim::SetWindows95(); }, "C:\\Temp\\", false},
    {{"windows95_a_folder_in_it"}, [] { sim::SetWindows95(); }, "C:\\BX\\TMP\\", true},
};
INSTANTIATE_TEST_SUITE_P(Paths, InsideFolder, ::testing::ValuesIn(kInside), LabelName());

}  // namespace
}  // namespace test
