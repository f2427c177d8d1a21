// The installer's own runtime services: bounded formatting, buffered files with
// text mode's line ends, exclusive creation.
#include <gmock/gmock.h>

#include <string>

#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "tests/support/installer_fixture.h"

namespace {

// Tests the bounded formatter, the buffered files, the temporary names and the command-line split
// against the simulated platform. Each test starts from a reset simulation, and whatever problems
// it has noted by the end become failures, even if the test's own checks passed. Many of the file
// tests go through WriteAll, which opens, writes and closes one file and returns the bytes that
// reached the simulated disk. The sizes around 511, 512 and 513 bytes aim at the edges of the
// 512-byte buffer.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override
  {
    for (const std::string& problem : sim::Problems())
      ADD_FAILURE() << "simulation: " << problem;
  }
};

// ---- FormatText ---------------------------------------------------------------------

struct FormatCase : test::Labelled {
  int size;
  std::string argument;
  int expectedLength;  // -1: does not fit
};

class FormatTest : public RuntimeTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, WritesOnlyWhatFitsAndNothingPastTheBuffer)
{
  const FormatCase& c = GetParam();
  // FormatText is told of c.size bytes only, so the extra one must keep its '#' whether or not the
  // text fits.
  std::string buffer(c.size + 1, '#');  // the last byte is a guard
  int length = FormatText(&buffer[0], c.size, "[%s]", c.argument.c_str());
  EXPECT_EQ(length, c.expectedLength);
  EXPECT_EQ(buffer[c.size], '#') << "guard byte overwritten";
  if (c.expectedLength < 0)
    EXPECT_EQ(buffer[0], '\0') << "a text that does not fit leaves the empty text";
  else
    EXPECT_EQ(std::string(buffer.c_str()), "[" + c.argument + "]");
}

// The brackets add two characters and the terminating null one more: "abc" gives length 5 and
// needs 6 bytes, so size 6 fits and size 5 does not. In the same way 257 characters fill 260 bytes
// exactly, with length 259. Size 1 has room for the null alone.
INSTANTIATE_TEST_SUITE_P(Cases, FormatTest,
                         ::testing::Values(FormatCase{"fits_with_room", 16, "abc", 5},
                                           FormatCase{"fits_exactly", 6, "abc", 5},
                                           FormatCase{"one_too_many", 5, "abc", -1},
                                           FormatCase{"path_buffer_exactly", 260, std::string(257, 'x'), 259},
                                           FormatCase{"path_buffer_one_over", 260, std::string(258, 'x'), -1},
                                           FormatCase{"past_the_formatter_limit", 260, std::string(2000, 'x'), -1},
                                           FormatCase{"size_one", 1, "", -1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RuntimeTest, FormatsTwoDigitFieldsWithLeadingZeros)
{
  // The precision .2 pads with zeros, and the returned 8 counts the characters without the
  // terminating null.
  char buffer[64];
  EXPECT_EQ(FormatText(buffer, sizeof buffer, "%.2d/%.2d/%.2d", 3, 5, 1), 8);
  EXPECT_STREQ(buffer, "03/05/01");
}

// ---- Buffered files -----------------------------------------------------------------

std::string WriteAll(const char* mode, const std::vector<std::string>& pieces)
{
  BufferedFile* file = OpenBufferedFile("C:\\out.txt", mode);
  EXPECT_NE(file, nullptr);
  // A function that returns a value cannot use ASSERT, so the failed open is reported above and
  // left here before the null pointer is used.
  if (file == nullptr)
    return "";
  // Each piece is passed as one item of its full size, so success is 1, not the number of bytes.
  for (const std::string& piece : pieces)
    EXPECT_EQ(WriteBufferedFile(piece.data(), piece.size(), 1, file), 1u);
  // The file is read only after the close, since the last bytes may still be in the buffer until
  // then.
  EXPECT_TRUE(CloseBufferedFile(file));
  return sim::FileBytes("C:\\out.txt").value_or("<missing>");
}

TEST_F(RuntimeTest, TextModeWritesEachLineEndAsCarriageReturnLineFeed)
{
  EXPECT_EQ(WriteAll("w+t", {"one\n", "two\n\n", "three"}), "one\r\ntwo\r\n\r\nthree");
}

TEST_F(RuntimeTest, TextModeTranslatesAcrossTheBufferBoundary)
{
  // After 511 letters the carriage return is byte 512 and the line feed byte 513, so the pair
  // straddles the boundary. The 600 letters that follow are longer than a whole buffer.
  std::string fill(511, 'a');
  std::string expected = fill + "\r\n" + std::string(600, 'b') + "\r\n";
  EXPECT_EQ(WriteAll("w+t", {fill + "\n", std::string(600, 'b') + "\n"}), expected);
}

TEST_F(RuntimeTest, BinaryModeKeepsBytesAndOrderForLargeWrites)
{
  std::string small = "ab\ncd";
  // Thousands of line feeds would make the file grow if binary mode translated even one of them.
  std::string large(5000, '\n');
  // Every seventh byte is replaced by the low byte of its index. The 715 steps run through all 256
  // byte values, among them zero at index 0, so a write that stopped at a null would lose the
  // block.
  for (size_t i = 0; i < large.size(); i += 7)
    large[i] = static_cast<char>(i);
  // The small pieces on either side show that a large write neither overtakes what is already
  // buffered nor gets overtaken by what follows.
  EXPECT_EQ(WriteAll("w+b", {small, large, small}), small + large + small);
}

TEST_F(RuntimeTest, CreateAlwaysTruncatesAnExistingFile)
{
  // The old text is longer than the new, so a file opened without truncation would keep its tail.
  sim::PutFile("C:\\out.txt", "old contents that are longer");
  EXPECT_EQ(WriteAll("w+t", {"new"}), "new");
}

TEST_F(RuntimeTest, ExclusiveCreationNeverOpensWhatIsThere)
{
  sim::PutFile("C:\\out.txt", "planted");
  // A value that no call here would set, so the error checked below must come from the failed
  // open.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(OpenBufferedFile("C:\\out.txt", "w+bx"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_EQ(sim::FileBytes("C:\\out.txt"), "planted");
}

TEST_F(RuntimeTest, ExclusiveCreationMakesAFreeName)
{
  BufferedFile* file = OpenBufferedFile("C:\\fresh", "w+bx");
  ASSERT_NE(file, nullptr);
  // The line feed stays a single byte, since the mode is still binary with the exclusive flag
  // added.
  EXPECT_EQ(WriteBufferedFile("x\ny", 3, 1, file), 1u);
  EXPECT_TRUE(CloseBufferedFile(file));
  EXPECT_EQ(sim::FileBytes("C:\\fresh"), "x\ny");
}

// What reaches the disk in one WriteFile never exceeds the 512-byte buffer, least
// of all where the text ends exactly at it or one byte past it.
struct BufferEdgeCase : test::Labelled {
  const char* mode;
  std::vector<std::string> pieces;
  std::string expected;  // the file's bytes
};

class BufferEdgeTest : public RuntimeTest, public ::testing::WithParamInterface<BufferEdgeCase> {};

TEST_P(BufferEdgeTest, NoSingleWriteIsLargerThanTheBuffer)
{
  const BufferEdgeCase& c = GetParam();
  EXPECT_EQ(WriteAll(c.mode, c.pieces), c.expected);
  std::vector<DWORD> sizes = sim::WriteSizes("C:\\out.txt");
  // With no recorded write the loop below would check nothing and pass.
  ASSERT_FALSE(sizes.empty());
  DWORD total = 0;
  for (DWORD size : sizes) {
    EXPECT_LE(size, 512u) << ::testing::PrintToString(sizes);
    total += size;
  }
  // The contents alone would not show a part that was written twice to the same place; the sum of
  // the sizes does.
  EXPECT_EQ(total, c.expected.size()) << "every byte reached the disk once";
}

std::vector<BufferEdgeCase> BufferEdgeCases()
{
  // The cases work out to 510 + 2 = 512 bytes for a line end that just fits, 511 + 2 = 513 for one
  // that is split, and 500 + 12 = 512 for binary pieces before the last byte. The inner braces in
  // each case initialise the Labelled base.
  const std::string a511(511, 'a'), a512(512, 'a');
  return {
      {{"text_exactly_the_buffer"}, "w+t", {a512}, a512},
      {{"text_one_byte_past_it"}, "w+t", {a512 + "z"}, a512 + "z"},
      {{"text_in_single_bytes_one_past_it"}, "w+t", std::vector<std::string>(513, "y"), std::string(513, 'y')},
      {{"line_end_filling_it_exactly"}, "w+t", {std::string(510, 'a') + "\n"}, std::string(510, 'a') + "\r\n"},
      {{"line_end_split_across_it"}, "w+t", {a511 + "\n"}, a511 + "\r\n"},
      {{"text_of_three_buffers_and_one"}, "w+t", {std::string(3 * 512 + 1, 'c')}, std::string(3 * 512 + 1, 'c')},
      {{"binary_pieces_filling_it_then_one"}, "w+b", {std::string(500, 'p'), std::string(12, 'q'), "r"},
       std::string(500, 'p') + std::string(12, 'q') + "r"},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferEdgeTest, ::testing::ValuesIn(BufferEdgeCases()), test::LabelName());

// ---- Temporary names ---------------------------------------------------------------

// The numbers run to 32768. Names are taken by files that exist, as other processes
// leave them; the name after the last is refused, not wrapped round or reused.
TEST_F(RuntimeTest, TheLastTemporaryNumberIsUsedAndNoNameComesAfterIt)
{
  // The numbering carries on from call to call, so it is reset first. Numbers 2 to 32767 are then
  // taken by files, which leaves 32768 as the one the first call must find.
  ResetTempNames();
  sim::PutEmptyFiles("C:\\", test::NumberedNames("BX", 2, 32767));
  char name[MAX_PATH];
  ASSERT_TRUE(MakeTempName("\\", "BX", name, sizeof name));
  EXPECT_STREQ(name, "\\BX32768");
  EXPECT_FALSE(MakeTempName("\\", "BX", name, sizeof name)) << "after the last number: " << name;
}

TEST_F(RuntimeTest, OpenFailureReportsThePlatformsError)
{
  // Cleared so that the path error below cannot be left over from an earlier call.
  SetLastError(0);
  EXPECT_EQ(OpenBufferedFile("C:\\No\\Such\\out.txt", "w+t"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST_F(RuntimeTest, WriteFailureIsReportedAtClose)
{
  BufferedFile* file = OpenBufferedFile("C:\\out.txt", "w+t");
  ASSERT_NE(file, nullptr);
  // The fault is set after the open. The five bytes written next fit in the buffer, so the disk
  // may not be touched before the close, and the write's own result is deliberately not checked.
  sim::FailCall("WriteFile", ERROR_DISK_FULL, true);
  WriteBufferedFile("text\n", 5, 1, file);
  EXPECT_FALSE(CloseBufferedFile(file));
}

TEST_F(RuntimeTest, RunningOutOfFileSlotsFailsCleanly)
{
  std::vector<BufferedFile*> files;
  // Eight attempts are more than there are slots. The exact number is left open: the checks ask
  // for at least two and fewer than eight.
  for (int i = 0; i < 8; ++i) {
    std::string name = "C:\\f" + std::to_string(i);
    files.push_back(OpenBufferedFile(name.c_str(), "w+b"));
  }
  size_t opened = 0;
  while (opened < files.size() && files[opened] != nullptr)
    ++opened;
  EXPECT_GE(opened, 2u) << "the log and the temporary file must be open together";
  EXPECT_LT(opened, files.size());
  // Once one open has failed for want of a slot, the later ones must fail too, as nothing was
  // closed in between.
  for (size_t i = opened; i < files.size(); ++i)
    EXPECT_EQ(files[i], nullptr);
  // Only the files that opened are closed; the entries after them are null.
  for (size_t i = 0; i < opened; ++i)
    EXPECT_TRUE(CloseBufferedFile(files[i]));
}

// The arguments after the program's own name, quoted or not; a double quote's
// byte is never the second byte of a character in code page 932.
TEST_F(RuntimeTest, CommandArgumentsFollowTheProgramsName)
{
  struct Case {
    UINT codePage;
    const char* commandLine;
    const char* arguments;
  };
  // Spaces and tabs before the argument are skipped, and a quote that is never closed takes the
  // rest of the line as the name, leaving no arguments. In the last case 0x95 0x5C is one
  // character whose second byte looks like a backslash.
  const Case cases[] = {
      {1252, "\"C:\\Program Files\\Brindlex\\Brindlex.exe\" u", "u"},
      {1252, "C:\\bx\\Brindlex.exe \t t", "t"},
      {1252, "\"C:\\bx\\Brindlex.exe\"", ""},
      {1252, "\"C:\\bx\\Brindlex.exe", ""},
      {1252, "", ""},
      {1252, "Brindlex.exe", ""},
      {932, "\"C:\\\x95\x5C\\Brindlex.exe\" u", "u"},
  };
  for (const Case& c : cases) {
    // Set anew for each case, because the simulation would otherwise keep the code page of the
    // case before.
    sim::SetCodePage(c.codePage);
    EXPECT_STREQ(CommandArguments(c.commandLine), c.arguments) << c.commandLine;
  }
}

}  // namespace
