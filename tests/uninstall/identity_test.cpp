// The comparisons under every ownership decision: texts by character with ASCII-only
// case folding, roots, the folder part of a path, and executables by their forms and
// identity.
#include "tests/uninstall/uninstall_fixture.h"
#include "uninstall/steps.h"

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
};
class Roots : public ::testing::TestWithParam<RootCase> {};

TEST_P(Roots, AreNeverRemoved)
{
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
// a name that only looks alike, does not.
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
}

}  // namespace
}  // namespace test
