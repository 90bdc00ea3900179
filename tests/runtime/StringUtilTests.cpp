/*
 * Checks the string and path helpers with tables of inputs and expected results, then the lookup
 * of a default browser. For the browser tests the fixture creates a real file in the temp
 * directory to stand for the program, and the tests write its path into registry commands. The
 * file and the registry content are removed again after a test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RuntimeTestUtil.h"
#include "runtime/StringUtil.h"

namespace {

// The second argument is a set of single characters, not a substring: with "-_ " a hyphen, an
// underscore and a space are each dropped wherever they stand.
TEST(StringUtil, RemoveChars) {
  struct Row {
    std::u16string text, chars, expected;
  };
  const Row rows[] = {
      {u"", u"abc", u""},
      {u"a-b_c d", u"-_ ", u"abcd"},
      {u"aaaa", u"a", u""},
      {u"keep", u"", u"keep"},
  };
  for (const Row& r : rows) EXPECT_EQ(RemoveChars(r.text, r.chars), r.expected);
}

// A null cap means no limit, and a cap of 0 replaces nothing. Without a cap, a shrinking
// replacement searches again from the front: four backslashes become three, two, then one. With a
// cap of 3, "a" to "ab" runs a, ab, abb, abbb. With a cap of 2, "aab" becomes "abbaa" and then
// "bbaabaa"; without a cap the same pair makes one pass and stops at "abbaa".
TEST(StringUtil, ReplaceAll) {
  // Named constants because the cap is passed by pointer and needs an address.
  constexpr UINT kOne = 1, kTwo = 2, kZero = 0, kThree = 3;
  struct Row {
    std::u16string text, from, to;
    const UINT* cap;
    std::u16string expected;
  };
  const Row rows[] = {
      {u"a.b.c", u".", u"\\", nullptr, u"a\\b\\c"},
      {u"a.b.c", u".", u"\\", &kOne, u"a\\b.c"},
      {u"a.b.c", u".", u"", &kZero, u"a.b.c"},
      // Searching again from the beginning: runs collapse.
      {u"a\\\\\\\\b", u"\\\\", u"\\", nullptr, u"a\\b"},
      {u"aab", u"ab", u"b", nullptr, u"b"},
      // Empty from: nothing to replace.
      {u"text", u"", u"x", nullptr, u"text"},
      // A to that contains from: each occurrence once, left to right.
      {u"a-a", u"a", u"aa", nullptr, u"aa-aa"},
      {u"x", u"x", u"<x>", nullptr, u"<x>"},
      // With a cap the search restarts at the front, up to the cap.
      {u"a", u"a", u"ab", &kThree, u"abbb"},
      {u"aab", u"ab", u"bbaa", &kTwo, u"bbaabaa"},
      // A longer to without from in it could feed itself for ever from the front.
      {u"aab", u"ab", u"bbaa", nullptr, u"abbaa"},
      {u"", u"a", u"b", nullptr, u""},
  };
  for (const Row& r : rows) EXPECT_EQ(ReplaceAll(r.text, r.from, r.to, r.cap), r.expected);
}

// Empty parts from doubled, leading or trailing backslashes are dropped. The two backslashes that
// open a server path are the exception and stay on its first part; on their own they give no
// parts.
TEST(StringUtil, SplitPath) {
  struct Row {
    std::u16string path;
    std::vector<std::u16string> parts;
  };
  const Row rows[] = {
      {u"C:\\Program Files\\App", {u"C:", u"Program Files", u"App"}},
      {u"\\\\server\\share\\dir", {u"\\\\server", u"share", u"dir"}},
      {u"a\\\\b\\", {u"a", u"b"}},
      {u"\\lead", {u"lead"}},
      {u"", {}},
      {u"\\\\", {}},
  };
  for (const Row& r : rows) EXPECT_EQ(SplitPath(r.path), r.parts);
}

TEST(StringUtil, PathsAndConversion) {
  EXPECT_EQ(AddTrailingBackslash(u"C:\\dir\\"), u"C:\\dir\\");
  EXPECT_EQ(AddTrailingBackslash(u"C:\\dir"), u"C:\\dir\\");
  EXPECT_EQ(AddTrailingBackslash(u""), u"\\");
  EXPECT_EQ(JoinPath(u"C:\\dir", u"file.txt"), u"C:\\dir\\file.txt");
  EXPECT_EQ(JoinPath(u"C:\\dir\\", u"file.txt"), u"C:\\dir\\file.txt");
  std::u16string out = u"old";
  // The literal is split before the e because a hex escape takes in all hex digits that follow,
  // and e is one.
  AnsiToWide("Gr\xC3\xBC\xC3\x9F" "e", out);  // UTF-8 "Grüße"
  EXPECT_EQ(out, u"Gr\u00FC\u00DFe");
  // Empty input has to clear the output, which still holds the text from the call before.
  AnsiToWide("", out);
  EXPECT_EQ(out, u"");
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KelPlatform::RegistryClear();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and thread id go into the file name, so that different tests do not share a file.
    m_program = (std::filesystem::temp_directory_path() /
                 ("kel_browser_" + std::string(info->name()) + "_" + std::to_string(GetCurrentThreadId())))
                    .string();
    // The temporary stream closes at the end of this statement, so the file exists before the test
    // body runs.
    std::ofstream(m_program) << "x";
  }
  void TearDown() override {
    std::remove(m_program.c_str());
    KelPlatform::RegistryClear();
  }
  static void SetCommand(const char16_t* key, const std::u16string& command) {
    // The null name writes the key's default value, which is where a shell open command is stored.
    ASSERT_EQ(kel_test::SeedValue(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, command.c_str(),
                                  static_cast<DWORD>((command.size() + 1) * 2)),
              ERROR_SUCCESS);
  }
  std::string m_program;
};

// The path between the quotes is taken as the program and the arguments after it are ignored; the
// answer depends on whether that file exists.
TEST_F(BrowserTest, QuotedProgramWithArgumentsTestsTheProgram) {
  EXPECT_EQ(HasDefaultBrowser(), FALSE);  // neither key
  SetCommand(u"http\\shell\\open\\command", u"\"" + Utf8ToWide(m_program) + u"\" -osint -url \"%1\"");
  EXPECT_EQ(HasDefaultBrowser(), TRUE);
}

TEST_F(BrowserTest, FallsBackToHtmlfileAndFailsForMissingProgram) {
  SetCommand(u"htmlfile\\shell\\open\\command", Utf8ToWide(m_program));
  EXPECT_EQ(HasDefaultBrowser(), TRUE);
  // The htmlfile command still names an existing file at this point. The result turns FALSE
  // because that key is consulted only when the http command cannot be read.
  SetCommand(u"http\\shell\\open\\command", u"\"/no/such/program\" %1");
  EXPECT_EQ(HasDefaultBrowser(), FALSE);  // the http command is read and does not exist
}

TEST_F(BrowserTest, PathOrFirstToken) {
  std::u16string exists = Utf8ToWide(m_program);
  EXPECT_EQ(PathOrFirstTokenExists(exists.data()), TRUE);
  // Leading quotes are skipped, and the text up to the next quote is tested as a path.
  std::u16string quoted = u"\"\"" + Utf8ToWide(m_program) + u"\" arg";
  EXPECT_EQ(PathOrFirstTokenExists(quoted.data()), TRUE);
  // The function puts a terminator in the caller's buffer, so the argument has to be writable.
  // Going through c_str() stops at that terminator, whereas the string object keeps its old
  // length.
  EXPECT_EQ(std::u16string(quoted.c_str()), u"\"\"" + Utf8ToWide(m_program));  // cut in place
  // Without quotes the whole text is tested as one path, so " arg" makes it a file that does not
  // exist.
  std::u16string unquoted = Utf8ToWide(m_program) + u" arg";
  EXPECT_EQ(PathOrFirstTokenExists(unquoted.data()), FALSE);
  std::u16string quotes = u"\"\"";
  EXPECT_EQ(PathOrFirstTokenExists(quotes.data()), FALSE);
  EXPECT_EQ(PathOrFirstTokenExists(nullptr), FALSE);
}

TEST_F(BrowserTest, RegReadValueOpensForReadingOnly) {
  const DWORD v = 77;
  ASSERT_EQ(kel_test::SeedDword(HKEY_LOCAL_MACHINE, u"SoftWare\\R", u"V", v), ERROR_SUCCESS);
  DWORD out = 0;
  EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, u"SoftWare\\R", u"V", &out, sizeof(out)), TRUE);
  EXPECT_EQ(out, 77u);
  EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, u"SoftWare\\R", u"Missing", &out, sizeof(out)), FALSE);
  EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, u"SoftWare\\None", u"V", &out, sizeof(out)), FALSE);
  uint16_t small = 0;
  // The stored DWORD takes four bytes and the buffer has two, so the read fails instead of
  // delivering half the value.
  EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, u"SoftWare\\R", u"V", &small, sizeof(small)), FALSE);
}

}  // namespace
