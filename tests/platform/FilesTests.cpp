// Files, folders and shell paths with UTF-16 and backslash paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Win32.h"
#include "support/TempPath.h"

namespace {

// Drives the file and folder calls with backslash paths and checks the outcome both through their
// own return values and error codes and through std::filesystem on the same folder. The fixture
// gives each test an empty folder, which Win names in UTF-16 for the calls and root_ names
// natively for the checks. The ShellPath tests need no folder, as they only transform path
// strings.
class Files : public testing::Test {
 protected:
  void SetUp() override {
    root_ = kel_test::UniqueTempPath("kelfiles");
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // The test folder written with backslashes, plus a tail.
  std::u16string Win(const std::u16string& tail) const {
    std::u16string p = Utf8ToWide(root_.string()) + u"\\" + tail;
    // The native path has forward slashes; turning them all round makes the calls translate the
    // whole path, not just the tail.
    for (auto& c : p)
      if (c == u'/') c = u'\\';
    return p;
  }
  std::filesystem::path root_;
};

TEST_F(Files, CreateDirectoryWithParents) {
  const std::u16string deep = Win(u"a\\b\\c");
  EXPECT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "a" / "b" / "c"));
  EXPECT_TRUE(PathIsDirectoryW(deep.c_str()));
  // Unlike a plain "make sure it exists", a second creation reports that the folder is already
  // there.
  EXPECT_EQ(ERROR_ALREADY_EXISTS, SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr));
  EXPECT_EQ(ERROR_BAD_PATHNAME, SHCreateDirectoryExW(nullptr, u"relative\\dir", nullptr));

  HANDLE f = CreateFileW(Win(u"file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  // The handle is closed first, so the failures below come from a file being in the way and not
  // from an open handle.
  CloseHandle(f);
  EXPECT_EQ(ERROR_FILE_EXISTS, SHCreateDirectoryExW(nullptr, Win(u"file").c_str(), nullptr));
  // A file in the middle of the path gives the same code as a file at its end.
  EXPECT_EQ(ERROR_FILE_EXISTS, SHCreateDirectoryExW(nullptr, Win(u"file\\sub").c_str(), nullptr));

  EXPECT_TRUE(CreateDirectoryW(Win(u"single").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(Win(u"single").c_str(), nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // The parent x does not exist, and this call creates one level only, in contrast to
  // SHCreateDirectoryExW above.
  EXPECT_FALSE(CreateDirectoryW(Win(u"x\\y").c_str(), nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

TEST_F(Files, WriteReadDelete) {
  const std::u16string path = Win(u"\u00E9t\u00E9.bin");
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(f, "hello", 5, &written, nullptr));
  EXPECT_EQ(5u, written);
  char buffer[16];
  DWORD read = 0;
  EXPECT_FALSE(ReadFile(f, buffer, 5, &read, nullptr));  // opened for writing only
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  CloseHandle(f);
  // The same name in UTF-8 bytes: U+00E9 becomes C3 A9, which shows how the UTF-16 name is stored
  // on disk.
  EXPECT_TRUE(std::filesystem::exists(root_ / "\xC3\xA9t\xC3\xA9.bin"));
  EXPECT_TRUE(PathFileExistsW(path.c_str()));
  EXPECT_FALSE(PathIsDirectoryW(path.c_str()));

  f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  EXPECT_TRUE(ReadFile(f, buffer, sizeof buffer, &read, nullptr));
  // The buffer holds 16 bytes but the file 5, so read must give 5; the buffer has no terminator
  // and the string needs that length.
  EXPECT_EQ("hello", std::string(buffer, read));
  // At the end of the file a read still succeeds, so callers must look at the count to stop.
  EXPECT_TRUE(ReadFile(f, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(0u, read);  // end of file
  EXPECT_FALSE(WriteFile(f, "x", 1, &written, nullptr));
  CloseHandle(f);
  EXPECT_FALSE(WriteFile(f, "x", 1, &written, nullptr));  // closed
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());

  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
  f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // The last error is read before any other call can change it. CREATE_ALWAYS sets it even though
  // the handle is valid.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());  // success, but it was there
  CloseHandle(f);
  // Opening with CREATE_ALWAYS cut the five bytes written earlier, although nothing was written
  // this time.
  EXPECT_EQ(0u, std::filesystem::file_size(root_ / "\xC3\xA9t\xC3\xA9.bin"));

  EXPECT_TRUE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(PathFileExistsW(path.c_str()));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  // A missing folder and a missing file have different codes, so a caller can tell which of the
  // two to create.
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(Win(u"no\\file").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

TEST(ShellPath, RemoveFileSpec) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
    BOOL removed;
  };
  // The separator before the last part goes too, except where it is the root: C:\file keeps its
  // backslash. Without anything to remove the text stays as it is and the result is FALSE.
  const Case cases[] = {
      {u"C:\\dir\\file.txt", u"C:\\dir", TRUE},
      {u"C:\\file", u"C:\\", TRUE},
      {u"\\file", u"\\", TRUE},
      {u"/usr/bin/test", u"/usr/bin", TRUE},
      {u"C:\\dir\\", u"C:\\dir", TRUE},
      {u"file", u"file", FALSE},
      {u"C:\\", u"C:\\", FALSE},
      {u"", u"", FALSE},
  };
  for (const auto& c : cases) {
    WCHAR buffer[MAX_PATH];
    // The function edits the text in place, so each case needs a writable copy.
    wcscpy16(buffer, MAX_PATH, c.in);
    EXPECT_EQ(c.removed, PathRemoveFileSpecW(buffer)) << WideToUtf8(c.in);
    EXPECT_EQ(std::u16string(c.out), std::u16string(buffer)) << WideToUtf8(c.in);
  }
}

TEST(ShellPath, NativePath) {
  EXPECT_EQ("/a/b/c\xC3\xA9", KelNativePath(u"\\a\\b/c\u00E9"));
  // The cast picks the wide-string type for the null argument, which gives an empty path.
  EXPECT_EQ("", KelNativePath(static_cast<LPCWSTR>(nullptr)));
}

}  // namespace
