// What the uninstall removes over machine states that differ from what the
// installation left: only what it can show is this installation's goes, folders and
// keys only when empty, nothing through a reparse point; and every spelling of the
// directory that the installer accepts round-trips, while nothing else matches.
#include <functional>

#include "tests/uninstall/uninstall_fixture.h"

namespace test {
namespace {

const char kBx[] = "C:\\bx";
const char kExe[] = "C:\\bx\\Brindlex.exe";

// The change runs between a good installation and the uninstall, so a row states just what is
// different about the machine. An item that a row puts in neither list isn't checked at all.
struct StateCase : Labelled {
  std::function<void()> change;  // after the installation into C:\bx, both options on
  int result;
  std::vector<std::string> kept;  // paths (files, folders) and "HKLM\key,value" that must stay
  std::vector<std::string> gone;
  // It tells rows apart that agree in everything else. The uninstall strings of 260 and 259
  // unterminated bytes have the same result and the same lists. With the terminator added, 259
  // bytes fill the buffer of 260 and are read, so the value is said to belong to another
  // installation; 260 would need 261, so it can't be read whole.
  std::string says = "";  // a line the closing message holds
};

// Takes three kinds of item: without the HKLM prefix it is a file or folder, with the prefix and
// no comma a key, with a comma a value. "HKLM\A\B,Other" asks for the value Other in the key A\B.
// The first comma splits the two, so a key path with a comma in it can't be written this way.
bool Present(const std::string& item)
{
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (item.rfind("HKLM\\", 0) != 0)
    return sim::Exists(item);
  std::string rest = item.substr(5);
  size_t comma = rest.find(',');
  if (comma == std::string::npos)
    return sim::KeyExists(HKEY_LOCAL_MACHINE, rest);
  return sim::ReadValue(HKEY_LOCAL_MACHINE, rest.substr(0, comma), rest.substr(comma + 1)).has_value();
}

// These items are copied into kOurs and kStates while the program's statics are initialised. That
// runs in order of definition within one source file, so they have to stay above both tables.
const std::string kUninstallString = std::string("HKLM\\") + kUninstallKey + "," + kUninstallStringValue;
const std::string kDisplayName = std::string("HKLM\\") + kUninstallKey + "," + kDisplayNameValue;
const std::string kPath = std::string("HKLM\\") + kProductKey + "," + kPathValue;
const std::string kUninstallKeyItem = std::string("HKLM\\") + kUninstallKey;
const std::string kProductKeyItem = std::string("HKLM\\") + kProductKey;

// Stores the terminating zero as part of the data, as a REG_SZ value normally has it. Rows about a
// missing terminator or another type call sim::WriteValue themselves.
void WriteString(const std::string& key, const std::string& name, const std::string& text)
{
  sim::WriteValue(HKEY_LOCAL_MACHINE, key, name, {REG_SZ, text + std::string(1, '\0')});
}

class MachineStates : public UninstallTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(MachineStates, RemoveOnlyWhatIsThisInstallations)
{
  const StateCase& c = GetParam();
  ASSERT_EQ(InstallInto(kBx), IDOK);
  c.change();
  EXPECT_EQ(Uninstall(kExe), c.result) << ::testing::PrintToString(Boxes());
  for (const std::string& item : c.kept)
    EXPECT_TRUE(Present(item)) << item << " was removed";
  for (const std::string& item : c.gone)
    EXPECT_FALSE(Present(item)) << item << " is still there";
  if (c.result == kUninstallItemsLeft)
    EXPECT_NE(ClosingMessage().find("Brindlex was removed, except:"), std::string::npos) << ClosingMessage();
  // What is kept as someone else's is said, and leaves the exit code at 0.
  if (c.result == kUninstallRemoved && !c.kept.empty())
    EXPECT_EQ(ClosingMessage().rfind(std::string(kRemoved) + kKeptAfterRemoved, 0), 0u) << ClosingMessage();
  EXPECT_NE(ClosingMessage().find(c.says), std::string::npos) << ClosingMessage();
}

// What an installation with both options leaves, without its folders, the group and the two keys.
// A row in which one of those survives, because it holds something foreign, can therefore still
// demand that all of these go.
const std::vector<std::string> kOurs = {kExe, "C:\\bx\\install.log", kMenuLink, kStartUpLink,
                                        kUninstallString, kDisplayName, kPath};

// Compares whole strings and ignores an exception that isn't in kOurs. A misspelt exception
// therefore leaves its item in the list, and the row goes on expecting it to be removed.
std::vector<std::string> OursBut(std::initializer_list<std::string> except)
{
  std::vector<std::string> items;
  for (const std::string& item : kOurs)
    if (std::find(except.begin(), except.end(), item) == except.end())
      items.push_back(item);
  return items;
}

const StateCase kStates[] = {
    {{"as_installed"}, [] {}, kUninstallRemoved, {}, kOurs},
    // Links of ours made read-only lose the attribute and go, the group with them.
    {{"read_only_links"},
     [] {
       for (const char* link : {kMenuLink, kStartUpLink})
         ASSERT_TRUE(SetFileAttributesA(link, FILE_ATTRIBUTE_READONLY));
     },
     kUninstallRemoved,
     {},
     {kMenuLink, kStartUpLink, kGroup}},
    {{"user_file_in_the_folder"},
     [] { sim::PutFile("C:\\bx\\notes.txt", "mine"); },
     kUninstallRemoved,
     {"C:\\bx\\notes.txt", kBx},
     kOurs},
    {{"user_file_in_the_group"},
     [] { sim::PutFile(std::string(kGroup) + "\\notes.txt", "mine"); },
     kUninstallRemoved,
     {std::string(kGroup) + "\\notes.txt"},
     kOurs},
    {{"group_is_a_file"},
     [] {
       // The folder has to make way before a file can take its name. The menu link goes with it
       // here, before the uninstall runs, so the row doesn't count it among what the uninstall
       // removes.
       sim::RemoveTree(kGroup);
       sim::PutFile(kGroup, "mine");
     },
     kUninstallRemoved,
     {kGroup},
     OursBut({kMenuLink})},
    {{"group_is_a_reparse_point"},
     [] { sim::MakeReparsePoint(kGroup); },
     kUninstallItemsLeft,
     {kGroup, kMenuLink},
     OursBut({kMenuLink})},
    {{"startup_folder_is_a_reparse_point"},
     [] { sim::MakeReparsePoint(std::string(kPrograms) + "\\StartUp"); },
     kUninstallItemsLeft,
     {kStartUpLink},
     OursBut({kStartUpLink})},
    {{"menu_link_aimed_elsewhere"},
     [] {
       // The other target exists and has the same file name as kExe. The link is thus neither
       // broken nor recognisable by its last part: the whole path has to be compared.
       sim::PutFile("C:\\other\\Brindlex.exe", "other");
       MakeLink(kMenuLink, "C:\\other\\Brindlex.exe", "");
     },
     kUninstallRemoved,
     {kMenuLink, kGroup},
     OursBut({kMenuLink})},
    {{"menu_link_with_arguments"},
     [] { MakeLink(kMenuLink, kExe, "t"); },
     kUninstallRemoved,
     {kMenuLink},
     OursBut({kMenuLink})},
    {{"startup_link_without_t"},
     [] { MakeLink(kStartUpLink, kExe, ""); },
     kUninstallRemoved,
     {kStartUpLink},
     OursBut({kStartUpLink})},
    {{"startup_link_aimed_elsewhere"},
     [] {
       // The argument stays the expected t, so the target alone makes this link foreign. The row
       // startup_link_without_t is the reverse: right target, wrong argument.
       sim::PutFile("C:\\other\\Brindlex.exe", "other");
       MakeLink(kStartUpLink, "C:\\other\\Brindlex.exe", "t");
     },
     kUninstallRemoved,
     {kStartUpLink},
     OursBut({kStartUpLink})},
    {{"menu_link_is_a_folder"},
     [] {
       // A folder can't be created under the name of an existing file, so the link goes first.
       sim::RemoveTree(kMenuLink);
       sim::MakeDirectory(kMenuLink);
     },
     kUninstallRemoved,
     {kMenuLink},
     OursBut({kMenuLink})},
    {{"menu_link_is_a_reparse_point"},
     [] { sim::MakeReparsePoint(kMenuLink); },
     kUninstallItemsLeft,
     {kMenuLink},
     OursBut({kMenuLink})},
    {{"uninstall_key_holds_another_value"},
     [] { WriteString(kUninstallKey, "Other", "x"); },
     kUninstallRemoved,
     {kUninstallKeyItem, std::string("HKLM\\") + kUninstallKey + ",Other"},
     kOurs},
    {{"product_key_holds_a_subkey"},
     [] { WriteString(std::string(kProductKey) + "\\Sub", "Other", "x"); },
     kUninstallRemoved,
     {kProductKeyItem, std::string("HKLM\\") + kProductKey + "\\Sub,Other"},
     kOurs},
    {{"uninstall_string_rewritten"},
     [] {
       // The display name is kept as well, although nobody changed it: it stands or falls with the
       // uninstall string beside it. The path in the product key is judged by itself and still
       // goes.
       sim::PutFile("C:\\other\\Brindlex.exe", "other");
       WriteString(kUninstallKey, kUninstallStringValue, "\"C:\\other\\Brindlex.exe\" u");
     },
     kUninstallRemoved,
     {kUninstallString, kDisplayName, kUninstallKeyItem},
     OursBut({kUninstallString, kDisplayName})},
    {{"uninstall_string_with_more_arguments"},
     [] { WriteString(kUninstallKey, kUninstallStringValue, "\"C:\\bx\\Brindlex.exe\" u /all"); },
     kUninstallRemoved,
     {kUninstallString, kDisplayName},
     OursBut({kUninstallString, kDisplayName})},
    {{"path_rewritten"},
     [] {
       // The mirror of uninstall_string_rewritten: only the path is foreign, so the product key
       // stays while the uninstall string and the display name go.
       sim::PutFile("C:\\other\\Brindlex.exe", "other");
       WriteString(kProductKey, kPathValue, "C:\\other");
     },
     kUninstallRemoved,
     {kPath, kProductKeyItem},
     OursBut({kPath})},
    // Read into a buffer of 260 bytes that keeps one for the terminator it lacks.
    {{"uninstall_string_of_260_bytes_without_a_terminator"},
     [] { sim::WriteValue(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallStringValue, {REG_SZ, std::string(260, 'x')}); },
     kUninstallItemsLeft,
     {kUninstallString, kDisplayName},
     OursBut({kUninstallString, kDisplayName}),
     "HKEY_LOCAL_MACHINE\\" + std::string(kUninstallKey) + "\\UninstallString: it can't be read whole"},
    {{"uninstall_string_of_259_bytes_without_a_terminator"},
     [] { sim::WriteValue(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallStringValue, {REG_SZ, std::string(259, 'x')}); },
     kUninstallRemoved,
     {kUninstallString, kDisplayName},
     OursBut({kUninstallString, kDisplayName}),
     "UninstallString: it now belongs to another installation"},
    // Its own command, stored as another type: no other installation is named.
    {{"uninstall_string_made_expandable"},
     [] {
       sim::WriteValue(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallStringValue,
                       {REG_EXPAND_SZ, std::string("\"C:\\bx\\Brindlex.exe\" u") + std::string(1, '\0')});
     },
     kUninstallItemsLeft,
     {kUninstallString, kDisplayName},
     OursBut({kUninstallString, kDisplayName}),
     "HKEY_LOCAL_MACHINE\\" + std::string(kUninstallKey) + "\\UninstallString: its type was changed"},
    {{"values_already_missing"},
     [] {
       // An entry that is already missing counts as removed, not as left, so the result is the
       // same as for an untouched installation. A failed ASSERT leaves only this lambda, and the
       // test body would still go on to the uninstall.
       HKEY key;
       ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
       RegDeleteValueA(key, kDisplayNameValue);
       RegCloseKey(key);
     },
     kUninstallRemoved,
     {},
     kOurs},
    {{"install_folder_is_a_reparse_point"},
     [] { sim::MakeReparsePoint(kBx); },
     kUninstallItemsLeft,
     {kBx, kExe, "C:\\bx\\install.log"},
     {kMenuLink, kStartUpLink, kUninstallString, kPath}},
};
// GoogleTest accepts only letters, digits and underscores in the name of a parameter and no name
// twice, so new labels have to be written like the present ones.
INSTANTIATE_TEST_SUITE_P(States, MachineStates, ::testing::ValuesIn(kStates), LabelName());

using OwnershipTest = UninstallTest;

// A later installation elsewhere owns the registry and the links: the first one's u
// removes only its own files, tells which entries it kept and where the other
// installation is, and exits 0: nothing of its own is left.
TEST_F(OwnershipTest, LaterInstallationElsewhereKeepsItsEntries)
{
  ASSERT_EQ(InstallInto(kBx), IDOK);
  ASSERT_EQ(InstallInto("C:\\bx2"), IDOK);
  Snapshot later = TakeSnapshot();
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved);
  EXPECT_NE(ClosingMessage().find("(C:\\bx2)"), std::string::npos) << ClosingMessage();
  EXPECT_FALSE(sim::Exists(kBx));
  for (const std::string& item : {kUninstallString, kDisplayName, kPath, std::string(kMenuLink),
                                  std::string(kStartUpLink), std::string("C:\\bx2\\Brindlex.exe")})
    EXPECT_TRUE(Present(item)) << item;
  EXPECT_NE(ClosingMessage().find("belongs to another installation"), std::string::npos) << ClosingMessage();
  // The later one then removes the rest.
  EXPECT_EQ(Uninstall("C:\\bx2\\Brindlex.exe"), kUninstallRemoved) << ClosingMessage();
  ExpectAllRemoved("C:\\bx2");
}

// ---- The product's settings and the other accounts' Start menus -------------------------------

class EntriesOwners;

// The change gets the fixture, since some rows install or uninstall a second time. A pointer to
// the class declared above is enough, because the lambdas that use it come after its definition.
struct OwnerCase : Labelled {
  std::function<void(EntriesOwners*)> change;  // after the installation into C:\bx, both options on
  bool settingsRemoved;
  bool otherProfilesNote;
};

// The lambdas in kOwners aren't members of the fixture, so it offers them public ways to the
// installation and the uninstall.
class EntriesOwners : public UninstallTest, public ::testing::WithParamInterface<OwnerCase> {
 public:
  INT_PTR InstallAlso(const std::string& directory) { return InstallInto(directory); }
  int UninstallAlso(const std::string& executable) { return Uninstall(executable); }
};

// The hook is a plain function pointer, so its lambda can't capture anything and counts in a
// global. Each case has to reset it.
int gSettingsCalls;

// The machine lists two users' profiles.
void TwoProfiles()
{
  for (const char* sid : {"S-1-5-21-1-2-3-1000", "S-1-5-21-1-2-3-1001"})
    sim::WriteValue(HKEY_LOCAL_MACHINE, std::string(kNtProfileListKey) + "\\" + sid, "ProfileImagePath",
                    {REG_SZ, std::string("C:\\Windows\\Profiles\\x") + std::string(1, '\0')});
}

// The settings go only when no registry entry names another installation; the note
// about other accounts' Start menus only when the links can be there, and other
// profiles exist.
TEST_P(EntriesOwners, DecideTheSettingsAndTheNote)
{
  const OwnerCase& c = GetParam();
  ASSERT_EQ(InstallInto(kBx), IDOK);
  c.change(this);
  // Reset, and the hooks set, only after the change, which may itself run an uninstall: the count
  // covers the one call of Uninstall below.
  gSettingsCalls = 0;
  BrindlexUninstallHooks settings = {nullptr,
                                     [](void*, LPSTR, int) -> BOOL {
                                       ++gSettingsCalls;
                                       // TRUE reports that no settings were left, so the hook adds
                                       // no item of its own to the closing message.
                                       return TRUE;
                                     },
                                     nullptr};
  // Only the address is stored, so settings has to outlive the call of Uninstall.
  hooks = &settings;
  // The result isn't compared because it differs between rows: path_rewritten, for one, leaves
  // items, as kStates shows.
  Uninstall(kExe);
  EXPECT_EQ(gSettingsCalls, c.settingsRemoved ? 1 : 0);
  // Comparing two truth values checks both directions: the line has to be there when the settings
  // stay and absent when they go.
  EXPECT_EQ(ClosingMessage().find(kLeftSettingsKept) != std::string::npos, !c.settingsRemoved) << ClosingMessage();
  EXPECT_EQ(ClosingMessage().find(kOtherProfilesNote) != std::string::npos, c.otherProfilesNote) << ClosingMessage();
}

const OwnerCase kOwners[] = {
    {{"as_installed"}, [](EntriesOwners*) {}, true, false},
    {{"a_later_installation_elsewhere"}, [](EntriesOwners* test) { ASSERT_EQ(test->InstallAlso("C:\\bx2"), IDOK); }, false, false},
    {{"path_rewritten"},
     [](EntriesOwners*) {
       sim::PutFile("C:\\other\\Brindlex.exe", "other");
       WriteString(kProductKey, kPathValue, "C:\\other");
     },
     false,
     false},
    {{"uninstall_string_made_expandable"},
     [](EntriesOwners*) {
       sim::WriteValue(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallStringValue,
                       {REG_EXPAND_SZ, std::string("\"C:\\bx\\Brindlex.exe\" u") + std::string(1, '\0')});
     },
     false,
     false},
    // The later installation's uninstall key, and no product key: the entries are
    // still another's.
    {{"a_later_installation_and_no_product_key"},
     [](EntriesOwners* test) {
       ASSERT_EQ(test->InstallAlso("C:\\bx2"), IDOK);
       ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProductKey), ERROR_SUCCESS);
     },
     false,
     false},
    {{"uninstall_key_gone"}, [](EntriesOwners*) { ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey), ERROR_SUCCESS); }, true, false},
    // Installed from another account: nothing of it in this account's Start menu.
    {{"installed_from_another_account"},
     [](EntriesOwners*) {
       TwoProfiles();
       sim::MakeDirectory("C:\\Windows\\Profiles\\me\\Start Menu\\Programs\\StartUp");
       sim::SetProgramsFolder(std::string("C:\\Windows\\Profiles\\me\\Start Menu\\Programs"));
     },
     true,
     true},
    // This account deleted the group; its StartUp link shows the links were made here.
    {{"group_deleted_here"}, [](EntriesOwners*) { sim::RemoveTree(kGroup); }, true, false},
    // On a one-user machine the user deleted them: no other Start menu to tell of.
    {{"group_and_startup_link_deleted_here"},
     [](EntriesOwners*) {
       sim::RemoveTree(kGroup);
       sim::RemoveTree(kStartUpLink);
     },
     true,
     false},
    {{"group_and_startup_link_deleted_here_with_other_profiles"},
     [](EntriesOwners*) {
       TwoProfiles();
       sim::RemoveTree(kGroup);
       sim::RemoveTree(kStartUpLink);
     },
     true,
     true},
    // A later installation's uninstall took the links, and the entries with them.
    {{"a_later_installations_uninstall_took_the_links"},
     [](EntriesOwners* test) {
       ASSERT_EQ(test->InstallAlso("C:\\bx2"), IDOK);
       ASSERT_EQ(test->UninstallAlso("C:\\bx2\\Brindlex.exe"), kUninstallRemoved);
       ASSERT_FALSE(sim::Exists(kMenuLink));
     },
     true,
     false},
};
INSTANTIATE_TEST_SUITE_P(Registry, EntriesOwners, ::testing::ValuesIn(kOwners), LabelName());

// An executable that is a reparse point is not trusted: nothing is removed.
TEST_F(OwnershipTest, ExecutableThatIsAReparsePointIsRefused)
{
  ASSERT_EQ(InstallInto(kBx), IDOK);
  sim::MakeReparsePoint(kExe);
  // Taken after the executable became a reparse point, so any difference would be the work of the
  // uninstall.
  Snapshot installed = TakeSnapshot();
  EXPECT_EQ(Uninstall(kExe), kUninstallNotStarted);
  EXPECT_EQ(TakeSnapshot(), installed);
}

// A drive-root installation: its files go, the root stays.
TEST_F(OwnershipTest, DriveRootInstallation)
{
  ASSERT_EQ(InstallInto("C:\\", false), IDOK);
  // The length is given because a string built from the literal alone would end at the zero and
  // have 2 bytes. The value holds "C:" and its terminator, without the backslash that was typed.
  ASSERT_EQ(sim::ReadValue(HKEY_LOCAL_MACHINE, kProductKey, kPathValue)->bytes, std::string("C:\0", 3));
  EXPECT_EQ(Uninstall("C:\\Brindlex.exe"), kUninstallRemoved) << ClosingMessage();
  ExpectAllRemoved("C:");
  EXPECT_TRUE(sim::IsDirectory("C:\\"));
  // Windows refuses to remove a root, so its survival doesn't show that nobody tried. The call log
  // does.
  for (const std::string& call : sim::CallLog())
    EXPECT_NE(call, "RemoveDirectoryA C:") << "the root was asked to go";
}

// ---- Spellings -------------------------------------------------------------------------

struct SpellingCase : Labelled {
  // A function rather than a string, because the table is built before any test runs, while some
  // rows have to create a folder first or ask for its short name.
  std::function<std::string()> typed;  // the directory as typed (made when it needs a parent)
  std::string module;                  // the executable as Windows reports it
};

class Spellings : public UninstallTest, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(Spellings, RoundTrip)
{
  const SpellingCase& c = GetParam();
  std::string typed = c.typed();
  // The second argument is true only for a directory that doesn't exist yet; for "c:\" it is
  // false, as in DriveRootInstallation.
  ASSERT_EQ(InstallInto(typed, !sim::IsDirectory(typed)), IDOK) << typed;
  EXPECT_EQ(Uninstall(c.module), kUninstallRemoved) << ClosingMessage();
  EXPECT_FALSE(sim::Exists(c.module));
  EXPECT_FALSE(sim::Exists(kMenuLink));
  EXPECT_FALSE(sim::Exists(kStartUpLink));
  EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, kProductKey));
}

const SpellingCase kSpellings[] = {
    {{"slashes"}, [] { return std::string("c:/bx"); }, "C:\\bx\\Brindlex.exe"},
    {{"slash_at_the_end"}, [] { return std::string("c:/bx/"); }, "C:\\bx\\Brindlex.exe"},
    {{"upper_case"}, [] { return std::string("C:\\BX"); }, "C:\\bx\\Brindlex.exe"},
    {{"doubled_separators"}, [] { return std::string("C:\\\\bx"); }, "C:\\bx\\Brindlex.exe"},
    {{"short_parts"},
     [] {
       // The parent has to exist to have a short name. The installation is typed as
       // C:\PROGRA~1\Brindlex and reported as C:\Program Files\Brindlex, so comparing the texts
       // alone would not match them.
       sim::MakeDirectory("C:\\Program Files");
       return sim::ShortPath("C:\\Program Files") + "\\Brindlex";
     },
     "C:\\Program Files\\Brindlex\\Brindlex.exe"},
    {{"reported_in_short_form"},
     [] {
       // The reverse of short_parts: typed long, reported short.
       sim::MakeDirectory("C:\\Program Files");
       return std::string("C:\\Program Files\\Brindlex");
     },
     "C:\\PROGRA~1\\Brindlex\\Brindlex.exe"},
    {{"drive_root_stored_as_c_colon"}, [] { return std::string("c:\\"); }, "C:\\Brindlex.exe"},
};
INSTANTIATE_TEST_SUITE_P(Directories, Spellings, ::testing::ValuesIn(kSpellings), LabelName());

// In code page 932 the last character of "re表" ends in the byte of "\": the folder
// round-trips, and the installation in "re" beside it is none of its.
TEST_F(OwnershipTest, CodePage932TrailByteOfBackslash)
{
  sim::SetCodePage(932);
  const std::string table = "C:\\re\x95\x5c";
  ASSERT_EQ(InstallInto("C:\\re"), IDOK);
  ASSERT_EQ(InstallInto(table), IDOK);
  EXPECT_EQ(Uninstall("C:\\re\\Brindlex.exe"), kUninstallRemoved) << ClosingMessage();
  EXPECT_TRUE(Present(kPath));
  EXPECT_TRUE(Present(kUninstallString));
  EXPECT_TRUE(sim::Exists(ExecutableIn(table)));
  EXPECT_EQ(Uninstall(ExecutableIn(table)), kUninstallRemoved) << ClosingMessage();
  ExpectAllRemoved(table);
  EXPECT_FALSE(sim::Exists(table));
}

}  // namespace
}  // namespace test
