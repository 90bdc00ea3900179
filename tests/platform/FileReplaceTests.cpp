// Replacing a file in place: exclusive temporary files beside a path, and the rename over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/Win32.h"
#include "support/TempPath.h"

namespace {

namespace fs = std::filesystem;

// Runs the rename and temporary-file calls against real files. Each test works in a folder that
// SetUp empties and recreates and TearDown deletes, so entries can be counted and names reused.
// Contents go in and out through standard streams while the calls under test get UTF-16 paths, so
// each result is compared with what is really on disk.
class FileReplace : public testing::Test {
 protected:
  void SetUp() override {
    root_ = kel_test::UniqueTempPath("kelreplace");
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::u16string Win(const std::u16string& tail) const { return Utf8ToWide(root_.string()) + u"\\" + tail; }
  // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed before a later call renames it.
  static void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string Get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path root_;
};

TEST_F(FileReplace, MoveFileExReplacesOnlyWhenAsked) {
  Put(root_ / "a", "new");
  Put(root_ / "b", "old");
  EXPECT_FALSE(MoveFileExW(Win(u"a").c_str(), Win(u"b").c_str(), 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // A refused move must leave the target's old content in place.
  EXPECT_EQ(Get(root_ / "b"), "old");

  EXPECT_TRUE(MoveFileExW(Win(u"a").c_str(), Win(u"b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Get(root_ / "b"), "new");
  EXPECT_FALSE(fs::exists(root_ / "a"));

  EXPECT_TRUE(MoveFileExW(Win(u"b").c_str(), Win(u"c").c_str(), 0));  // nothing in the way
  EXPECT_EQ(Get(root_ / "c"), "new");

  EXPECT_FALSE(MoveFileExW(Win(u"missing").c_str(), Win(u"d").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  fs::create_directory(root_ / "dir");
  EXPECT_FALSE(MoveFileExW(Win(u"c").c_str(), Win(u"dir").c_str(), MOVEFILE_REPLACE_EXISTING));
  // With a folder as source or target the move fails even though replacing is allowed; the error
  // code is read for this second case only.
  EXPECT_FALSE(MoveFileExW(Win(u"dir").c_str(), Win(u"e").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_TRUE(fs::is_directory(root_ / "dir"));
  EXPECT_FALSE(MoveFileExW(Win(u"c").c_str(), Win(u"f").c_str(), 0x8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_FALSE(MoveFileExW(nullptr, Win(u"f").c_str(), 0));
  // None of the refused calls above may have moved or emptied the source.
  EXPECT_EQ(Get(root_ / "c"), "new");
}

TEST_F(FileReplace, TemporaryFilesAreNewAndApart) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 8; ++i) {
    std::u16string temp;
    HANDLE f = KelCreateTempFileBeside(Win(u"target.cube").c_str(), &temp);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(f, "x", 1, &written, nullptr));
    EXPECT_TRUE(CloseHandle(f));
    // The second member of the insert result is false for a name already in the set, so a repeated
    // name fails here.
    EXPECT_TRUE(seen.insert(temp).second);
    // "~" + 16 hex digits + ".tmp" in the folder of the target.
    const std::u16string prefix = Win(u"~");
    ASSERT_EQ(temp.size(), prefix.size() + 16 + 4);
    EXPECT_EQ(temp.substr(0, prefix.size()), prefix);
    EXPECT_EQ(temp.substr(temp.size() - 4), u".tmp");
  }
  // Eight distinct names alone would not prove eight files; the count shows that they outlive
  // their handles and that nothing else was created.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 8);
  EXPECT_FALSE(fs::exists(root_ / "target.cube"));

  // A marker value, to show that a failed call leaves the caller's string alone.
  std::u16string temp = u"unchanged";
  EXPECT_EQ(KelCreateTempFileBeside(Win(u"missing\\target.cube").c_str(), &temp), INVALID_HANDLE_VALUE);
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  EXPECT_EQ(temp, u"unchanged");
  EXPECT_EQ(KelCreateTempFileBeside(nullptr, &temp), INVALID_HANDLE_VALUE);
  EXPECT_EQ(KelCreateTempFileBeside(Win(u"t").c_str(), nullptr), INVALID_HANDLE_VALUE);
}

}  // namespace
