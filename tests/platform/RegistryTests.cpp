// The registry store: ".reg" text format, sizes, error codes, access rights.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"
#include "support/TempPath.h"

namespace {

// Fills the registry store from text, files or API calls and reads it back through the Win32-style
// functions, checking sizes, types and error codes. The store is shared by the whole process, so
// the fixture clears it before and after each test. Read opens and closes its own key, and
// ReadString and ReadDword build on it. The environment tests run in child processes, because the
// store reads its variable only once, at first use.
class Registry : public testing::Test {
 protected:
  void SetUp() override { KelPlatform::RegistryClear(); }
  void TearDown() override { KelPlatform::RegistryClear(); }

  // Reads a value through a read-only key; type and raw bytes.
  static LONG Read(HKEY root, const char16_t* path, const char16_t* name, DWORD& type, std::vector<BYTE>& data) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD size = 0;
    // Without a buffer the call only reports type and size; the second call then fills a buffer of
    // exactly that size.
    rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
      data.assign(size, 0);
      rc = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    return rc;
  }
  static std::u16string ReadString(HKEY root, const char16_t* path, const char16_t* name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    // A missing value and a value of another type give the same marker text, so a test that must
    // tell them apart calls Read itself.
    if (Read(root, path, name, type, data) != ERROR_SUCCESS || type != REG_SZ) return u"<missing>";
    // The size is in bytes and counts the terminator: 18 bytes are 9 units, so the text has 8
    // characters.
    return std::u16string(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2 - 1);
  }
  static DWORD ReadDword(HKEY root, const char16_t* path, const char16_t* name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    // The size is checked before the copy, so a short value is never read past its end. The marker
    // 0xDEAD stands for any failure, so tests should not store it.
    if (Read(root, path, name, type, data) != ERROR_SUCCESS || type != REG_DWORD || data.size() != 4) return 0xDEAD;
    DWORD v;
    std::memcpy(&v, data.data(), 4);
    return v;
  }
};

// One sample for each form the loader accepts: escaped strings, a default value, numbers, bytes
// with a continued line, a typed byte list, and the removal of a value and of a whole key.
// Removals act on entries made earlier in the same text, so the order of the lines matters.
const char kFile[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; settings of the agent\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kel\\Agent]\r\n"
    "\"DumpPath\"=\"C:\\\\dump\\\\\"\r\n"
    "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
    "@=\"default text\"\r\n"
    "\"Level\"=dword:0000000a\r\n"
    "\"Blob\"=hex:01,02,ff\r\n"
    "\"Long\"=hex:00,01,02,\\\r\n"
    "  03,04\r\n"
    "\"Expand\"=hex(2):41,00,00,00\r\n"
    "\"Gone\"=\"x\"\r\n"
    "\"Gone\"=-\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kel\\Temp]\r\n"
    "\"A\"=\"1\"\r\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Kel\\Temp]\r\n"
    "[HKEY_CURRENT_USER\\Software\\Kel]\r\n"
    "\"Model\"=\"m\\u00e9\"\r\n"
    "[HKEY_CLASSES_ROOT\\KelClass]\r\n"
    "@=\"class\"\r\n";

TEST_F(Registry, FileFormat) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(KelPlatform::RegistryLoadText(kFile, "good.reg"));
  // A well-formed file must load without a single message.
  EXPECT_EQ("", testing::internal::GetCapturedStderr());

  const char16_t* agent = u"SOFTWARE\\Kel\\Agent";
  // Each doubled backslash in the file stands for one, which leaves 8 characters here.
  EXPECT_EQ(u"C:\\dump\\", ReadString(HKEY_LOCAL_MACHINE, agent, u"DumpPath"));
  EXPECT_EQ(u"say \"hi\"", ReadString(HKEY_LOCAL_MACHINE, agent, u"Quoted"));
  EXPECT_EQ(u"default text", ReadString(HKEY_LOCAL_MACHINE, agent, nullptr));
  // The default value, written as @ in the file, can be asked for with a null name or an empty
  // one.
  EXPECT_EQ(u"default text", ReadString(HKEY_LOCAL_MACHINE, agent, u""));
  EXPECT_EQ(10u, ReadDword(HKEY_LOCAL_MACHINE, agent, u"Level"));
  EXPECT_EQ(u"m\\u00e9", ReadString(HKEY_CURRENT_USER, u"Software\\Kel", u"Model"));  // no other escapes
  EXPECT_EQ(u"class", ReadString(HKEY_CLASSES_ROOT, u"KelClass", nullptr));

  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(ERROR_SUCCESS, Read(HKEY_LOCAL_MACHINE, agent, u"Blob", type, data));
  EXPECT_EQ(REG_BINARY, type);
  EXPECT_EQ((std::vector<BYTE>{0x01, 0x02, 0xFF}), data);
  ASSERT_EQ(ERROR_SUCCESS, Read(HKEY_LOCAL_MACHINE, agent, u"Long", type, data));
  // The backslash at the end of the line joins the next one, whose indent is ignored.
  EXPECT_EQ((std::vector<BYTE>{0, 1, 2, 3, 4}), data);
  ASSERT_EQ(ERROR_SUCCESS, Read(HKEY_LOCAL_MACHINE, agent, u"Expand", type, data));
  EXPECT_EQ(REG_EXPAND_SZ, type);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Read(HKEY_LOCAL_MACHINE, agent, u"Gone", type, data));
  // The whole key was removed, so this failure comes from opening the key and not from looking up
  // the value.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Read(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kel\\Temp", u"A", type, data));

  // The sizes are those of UTF-16 text with its terminator.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, agent, 0, KEY_READ, &key));
  DWORD size = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"DumpPath", nullptr, &type, nullptr, &size));
  EXPECT_EQ(18u, size);  // 8 characters + terminator
  RegCloseKey(key);
}

TEST_F(Registry, MalformedLinesAreReportedAndSkipped) {
  const char text[] =
      "REGEDIT4\n"                                  // 1
      "\"Early\"=\"no key yet\"\n"                  // 2
      "[HKEY_LOCAL_MACHINE\\Software\\Kel]\n"       // 3
      "\"Good1\"=dword:00000001\n"                  // 4
      "\"Bad\"=dword:xyz\n"                         // 5
      "this is not a line\n"                        // 6
      "\"Open=\"text\"\n"                           // 7
      "\"Hex\"=hex:1,zz\n"                          // 8
      "\"Kind\"=string:abc\n"                       // 9
      "[HKEY_LOCAL_MACHINE\\Software\\Kel\n"        // 10
      "[HKEY_NOWHERE\\Kel]\n"                       // 11
      "\"Lost\"=\"under a bad key\"\n"              // 12
      "[HKEY_LOCAL_MACHINE\\Software\\Kel]\n"       // 13
      "\"Good2\"=\"after the errors\"\n";           // 14
  testing::internal::CaptureStderr();
  // Bad lines do not make the load fail; the messages are the only sign of them.
  EXPECT_TRUE(KelPlatform::RegistryLoadText(text, "bad.reg"));
  const std::string err = testing::internal::GetCapturedStderr();
  for (int line : {2, 5, 6, 7, 8, 9, 10, 11})
    EXPECT_NE(std::string::npos, err.find("bad.reg:" + std::to_string(line) + ":")) << line << "\n" << err;
  for (int line : {1, 3, 4, 12, 13, 14})
    EXPECT_EQ(std::string::npos, err.find("bad.reg:" + std::to_string(line) + ":")) << line << "\n" << err;
  EXPECT_EQ(1u, ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Kel", u"Good1"));
  // A valid key line ends the skipping, so values after the errors are stored again.
  EXPECT_EQ(u"after the errors", ReadString(HKEY_LOCAL_MACHINE, u"Software\\Kel", u"Good2"));
  EXPECT_EQ(u"<missing>", ReadString(HKEY_LOCAL_MACHINE, u"Software\\Kel", u"Bad"));

  testing::internal::CaptureStderr();
  KelPlatform::RegistryLoadText("[HKEY_CURRENT_USER\\X]\n\"V\"=\"1\"\n", "noheader.reg");
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("noheader.reg:1:"));
  EXPECT_EQ(u"1", ReadString(HKEY_CURRENT_USER, u"X", u"V"));  // the rest still loads
}

TEST_F(Registry, LoadFileUtf8AndUtf16) {
  const auto dir = kel_test::UniqueTempPath("kelreg");
  std::filesystem::create_directories(dir);
  const std::string text = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Kel]\n\"Name\"=\"\xC3\xA9t\xC3\xA9\"\n";
  {
    std::ofstream(dir / "utf8.reg", std::ios::binary) << text;
    // The block ends the stream's life, so the file is complete on disk before it is loaded.
    std::ofstream out(dir / "utf16.reg", std::ios::binary);
    // The byte order mark FF FE announces little-endian UTF-16, so the loop writes the low byte
    // first: U+00E9 becomes E9 00.
    out << "\xFF\xFE";
    for (char16_t c : Utf8ToWide(text)) out << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
  }
  EXPECT_TRUE(KelPlatform::RegistryLoadFile((dir / "utf8.reg").string()));
  EXPECT_EQ(u"\u00E9t\u00E9", ReadString(HKEY_CURRENT_USER, u"Kel", u"Name"));
  // Without this the second check could be satisfied by the value from the first file.
  KelPlatform::RegistryClear();
  EXPECT_TRUE(KelPlatform::RegistryLoadFile((dir / "utf16.reg").string()));
  EXPECT_EQ(u"\u00E9t\u00E9", ReadString(HKEY_CURRENT_USER, u"Kel", u"Name"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(KelPlatform::RegistryLoadFile((dir / "missing.reg").string()));
  // Takes the message about the missing file out of the test output; its text is not checked.
  testing::internal::GetCapturedStderr();
  std::filesystem::remove_all(dir);
}

TEST_F(Registry, StringSizesInUtf16Bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kel", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  const std::u16string s99(99, u'x'), s100(100, u'y');
  // Sizes are passed in bytes with the terminator: 99 characters give (99 + 1) * 2 = 200, and 100
  // give 202.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"S99", 0, REG_SZ, reinterpret_cast<const BYTE*>(s99.c_str()), 200));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"S100", 0, REG_SZ, reinterpret_cast<const BYTE*>(s100.c_str()), 202));
  // Holds 200 bytes, so the first value fits exactly and the second is one character too long.
  WCHAR buffer[100];
  DWORD type = 0, size = sizeof buffer;
  EXPECT_EQ(200u, size);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"S99", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size));
  EXPECT_EQ(200u, size);
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(s99, std::u16string(buffer));
  // The size goes in as capacity and comes out as length, so it is set anew before each query.
  size = sizeof buffer;
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key, u"S100", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size));
  EXPECT_EQ(234, ERROR_MORE_DATA);
  EXPECT_EQ(202u, size);  // the size needed
  RegCloseKey(key);
}

TEST_F(Registry, ErrorCodesAndAccess) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing", 0, KEY_READ, &key));
  EXPECT_EQ(nullptr, key);
  DWORD disposition = 0;
  // Write access only: setting the value works, while reading it through the same handle is
  // refused.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kel\\Deep", 0, nullptr, 0, KEY_WRITE,
                                           nullptr, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  const DWORD v = 3;
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4));
  DWORD size = 4, out = 0;
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExW(key, u"LogLevel", nullptr, nullptr, reinterpret_cast<BYTE*>(&out), &size));
  RegCloseKey(key);
  // The path differs from the first only in case and must open the same key instead of making a
  // second one.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\KEL\\deep", 0, nullptr, 0, KEY_READ,
                                           nullptr, &key, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  RegCloseKey(key);

  // Names compare without case; a read-only key refuses writes with 5.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\kel\\DEEP", 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"LOGLEVEL", nullptr, nullptr, reinterpret_cast<BYTE*>(&out), &size));
  EXPECT_EQ(3u, out);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExW(key, u"LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(key, u"LogLevel"));
  // A buffer without a size cannot be bounded, so the call is refused although the value exists.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(key, u"LogLevel", nullptr, nullptr, reinterpret_cast<BYTE*>(&out), nullptr));
  HKEY sub = nullptr;
  // Creating a subkey counts as a write to its parent, so a read-only parent refuses it whatever
  // access is asked for the new key.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExW(key, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  // The first close ends the handle; a second close and any query must notice that.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExW(key, u"LogLevel", nullptr, nullptr, nullptr, &size));

  // Keys with subkeys are not deleted; an open handle to a deleted key says so.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Kel"));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kel\\Deep", 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Kel\\Deep"));
  // The handle itself is still valid and has to be closed; only the key behind it is gone, hence a
  // code other than that for a bad handle.
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExW(key, u"LogLevel", nullptr, nullptr, nullptr, &size));
  RegCloseKey(key);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Kel\\Deep"));
}

TEST_F(Registry, Enumeration) {
  // Subkeys are entered as b, A, c and values as z, a, so a sorted result can be told from one in
  // the order of entry.
  KelPlatform::RegistryLoadText(
      "REGEDIT4\n[HKEY_CURRENT_USER\\E\\b]\n[HKEY_CURRENT_USER\\E\\A]\n[HKEY_CURRENT_USER\\E\\c]\n"
      "[HKEY_CURRENT_USER\\E]\n\"z\"=\"1\"\n\"a\"=dword:00000002\n");
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"E", 0, KEY_READ, &key));
  std::vector<std::u16string> keys;
  WCHAR name[16];
  DWORD index = 0, length = 16;
  LONG rc;
  // The length goes in as room with the terminator and comes out as characters without it, so the
  // loop resets it to 16 after each item.
  while ((rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr)) == ERROR_SUCCESS) {
    keys.emplace_back(name, length);
    length = 16;
    ++index;
  }
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, rc);
  // Subkeys come back sorted without regard to case; by plain character codes any capital would
  // come first.
  EXPECT_EQ((std::vector<std::u16string>{u"A", u"b", u"c"}), keys);
  length = 1;  // no room beside the terminator
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));

  std::vector<std::u16string> values;
  DWORD type = 0;
  BYTE data[8];
  DWORD dataLength = sizeof data;
  length = 16;
  for (index = 0; (rc = RegEnumValueW(key, index, name, &length, nullptr, &type, data, &dataLength)) == ERROR_SUCCESS;
       ++index) {
    values.emplace_back(name, length);
    length = 16;
    dataLength = sizeof data;
  }
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, rc);
  EXPECT_EQ(259, ERROR_NO_MORE_ITEMS);
  EXPECT_EQ((std::vector<std::u16string>{u"z", u"a"}), values);  // in the order set
  dataLength = 2;
  length = 16;
  // Value 0 is z with the text 1, which takes two UTF-16 units or 4 bytes. Only 2 are offered, and
  // the size needed comes back.
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(key, 0, name, &length, nullptr, &type, data, &dataLength));
  EXPECT_EQ(4u, dataLength);
  RegCloseKey(key);
}

// A handle that was open across a clear reports its key as deleted, and the key itself can no
// longer be opened by name.
TEST_F(Registry, ClearInvalidatesOpenKeys) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  KelPlatform::RegistryClear();
  DWORD size = 0;
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, &size));
  RegCloseKey(key);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_READ, &key));
}

// Not part of the fixture, so it clears the shared store itself at both ends.
TEST(RegistryMT, ConcurrentWritersAndReaders) {
  KelPlatform::RegistryClear();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Each thread has a key of its own, T0 to T3, below a common parent. The threads compete for
      // the store, but nobody else changes the value a thread has just written.
      const std::u16string path = u"Software\\Kel\\T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      HKEY key = nullptr;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &key, nullptr));
      for (DWORD i = 0; i < 200; ++i) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4));
        DWORD out = 0, size = 4;
        // Written as V and read as v, so the look-up without case is exercised under load too.
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&out), &size));
        ASSERT_EQ(i, out);
      }
      RegCloseKey(key);
    });
  // All threads must have closed their keys before the store is cleared.
  for (auto& th : threads) th.join();
  KelPlatform::RegistryClear();
}

// Run in a fresh process: the environment file is read at the store's first use.
void ReadsEnvironmentFile(const char* file) {
  setenv("KEL_REGISTRY_FILE", file, 1);
  HKEY key = nullptr;
  DWORD v = 0, size = 4;
  // The first registry call of the process, which makes the store read the file; the variable
  // therefore has to be set before it.
  const bool ok = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Env", 0, KEY_READ, &key) == ERROR_SUCCESS &&
                  RegQueryValueExW(key, u"Level", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) ==
                      ERROR_SUCCESS &&
                  v == 7;
  // Ends the child process, as the parent expects, and carries the answer in the exit code.
  std::exit(ok ? 0 : 1);
}

void EmptyVariableMeansEmptyRegistry() {
  setenv("KEL_REGISTRY_FILE", "", 1);
  HKEY key = nullptr;
  std::exit(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key) == ERROR_FILE_NOT_FOUND ? 0 : 1);
}

TEST(RegistryEnvironment, FileNamedByTheVariableLoadsAtFirstUse) {
  // In this style the child starts the test program anew instead of continuing a fork, so a store
  // already used by other tests is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto file = kel_test::UniqueTempPath("kelenv").string() + ".reg";
  // The last text is the fourth line and is malformed on purpose.
  std::ofstream(file) << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Env]\n\"Level\"=dword:00000007\nbroken\n";
  EXPECT_EXIT(ReadsEnvironmentFile(file.c_str()), testing::ExitedWithCode(0), ":4: ");
  EXPECT_EXIT(EmptyVariableMeansEmptyRegistry(), testing::ExitedWithCode(0), "");
  std::filesystem::remove(file);
}

}  // namespace
