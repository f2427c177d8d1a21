// The uninstall linked into a product of someone else's, with nothing of the
// installer: this program links only the uninstall and the simulated platform.
#include <gtest/gtest.h>

#include "platform/sim/sim.h"
#include "tests/packager/packager_product.h"
#include "uninstall/texts.h"
#include "uninstall/uninstall.h"

namespace {

class PackagerProductTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
};

// The command lines that reach the uninstall, and some that do not.
TEST_F(PackagerProductTest, RecognisesTheUninstallCommandsOnly)
{
  struct Case {
    const char* commandLine;
    bool uninstall;
  };
  const Case cases[] = {
      {"\"C:\\bx\\Brindlex.exe\" u", true},
      {"C:\\bx\\Brindlex.exe U", true},
      {"\"C:\\bx\\Brindlex.exe\" " kCopyArgument " 1 2 3 4 5 6 \"C:\\bx\"", true},
      {"\"C:\\bx\\Brindlex.exe\"", false},
      {"\"C:\\bx\\Brindlex.exe\" t", false},
      {"\"C:\\bx\\Brindlex.exe\" u x", false},
      {"\"C:\\bx\\Brindlex.exe\" uu", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BrindlexIsUninstallCommand(c.commandLine), c.uninstall ? TRUE : FALSE) << c.commandLine;
}

// A plain start is the product's own; u without an installation log beside the
// executable is refused by the uninstall, which removes nothing.
TEST_F(PackagerProductTest, HandsTheUninstallCommandToTheLibrary)
{
  sim::PutFile("C:\\bx\\Brindlex.exe", "MZ product");
  sim::PutFile("C:\\bx\\readme.txt", "keep");
  sim::SetModulePath("C:\\bx\\Brindlex.exe");
  EXPECT_EQ(RunPackagerProduct("\"C:\\bx\\Brindlex.exe\""), kPackagerPlainStart);
  EXPECT_TRUE(sim::MessageBoxes().empty());

  EXPECT_EQ(RunPackagerProduct("\"C:\\bx\\Brindlex.exe\" u"), kUninstallNotStarted);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  EXPECT_NE(sim::MessageBoxes()[0].text.find("C:\\bx\\install.log"), std::string::npos)
      << sim::MessageBoxes()[0].text;
  EXPECT_EQ(sim::ListDirectory("C:\\bx"), (std::vector<std::string>{"Brindlex.exe", "readme.txt"}));
}

}  // namespace
