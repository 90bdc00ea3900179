// Module loading: the ".dll" to ".so" mapping, look-up by name, reference counts.
#include <gtest/gtest.h>

#include <string>

#include "platform/Win32.h"

namespace {

// Loads, finds and frees modules by path, bare name and address, and checks that these routes lead
// to the same handle. This helper gives the executable's path, from which the folder of the probe
// module is derived. The tests load a real library and a module registered in the process, and
// follow the reference count until a handle stops being valid.
std::u16string ExePath() {
  WCHAR buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  return std::u16string(buffer, n);
}

// The host folder written with backslashes only, as Windows callers write it.
std::u16string BackslashFolder() {
  std::u16string path = ExePath();
  // Drops the last slash as well, so callers add their own separator before a file name.
  path.resize(path.rfind(u'/'));
  for (auto& c : path)
    if (c == u'/') c = u'\\';
  return path;
}

using AnswerFn = int (*)();

TEST(Module, ExecutableFileName) {
  const std::u16string exe = ExePath();
  ASSERT_GT(exe.size(), 14u);
  EXPECT_EQ(u'/', exe[0]);
  // The expected ending, slash included, is 14 characters long.
  EXPECT_EQ(std::u16string(u"/test_platform"), exe.substr(exe.size() - 14));

  WCHAR small[5];
  SetLastError(0);
  EXPECT_EQ(5u, GetModuleFileNameW(nullptr, small, 5));  // cut: the size comes back
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // Of the five places one goes to the terminator, so four characters of the path arrive.
  EXPECT_EQ(exe.substr(0, 4), std::u16string(small));

  // The address of a static variable lies within the executable's image, which a local variable on
  // the stack would not.
  static int local = 0;
  EXPECT_EQ(GetModuleHandleW(nullptr), KelPlatform::ModuleFromAddress(&local));
}

TEST(Module, DllPathLoadsTheSoBesideIt) {
  const std::u16string path = BackslashFolder() + u"\\KelPlatformProbe.dll";
  HMODULE byPath = LoadLibraryW(path.c_str());
  ASSERT_NE(nullptr, byPath) << "KelPlatformProbe.so is built into the bin folder";
  auto answer = reinterpret_cast<AnswerFn>(GetProcAddress(byPath, "KelProbeAnswer"));
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  SetLastError(0);
  EXPECT_EQ(nullptr, GetProcAddress(byPath, "NoSuchExport"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());

  // A bare name is looked up beside the executable; the same module comes back.
  HMODULE byName = LoadLibraryW(u"KelPlatformProbe.dll");
  EXPECT_EQ(byPath, byName);
  HMODULE noExtension = LoadLibraryA("KelPlatformProbe");
  EXPECT_EQ(byPath, noExtension);
  EXPECT_EQ(byPath, GetModuleHandleW(u"KelPlatformProbe.dll"));
  EXPECT_EQ(byPath, GetModuleHandleW(path.c_str()));
  EXPECT_EQ(byPath, KelPlatform::ModuleFromAddress(reinterpret_cast<const void*>(answer)));

  WCHAR file[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(byPath, file, MAX_PATH * 4);
  const std::u16string name(file, n);
  // The file name shows the .so really loaded, not the .dll asked for; with its slash it has 20
  // characters.
  EXPECT_EQ(std::u16string(u"/KelPlatformProbe.so"), name.substr(name.size() - 20));

  // Reference counted: three loads need three frees.
  EXPECT_TRUE(FreeLibrary(noExtension));
  EXPECT_TRUE(FreeLibrary(byName));
  // One of three loads is left. The look-ups by GetModuleHandleW above added no reference,
  // otherwise the third free would not unload the module.
  EXPECT_EQ(byPath, GetModuleHandleW(u"KelPlatformProbe.dll"));
  EXPECT_TRUE(FreeLibrary(byPath));
  EXPECT_EQ(nullptr, GetModuleHandleW(u"KelPlatformProbe.dll"));
  EXPECT_FALSE(FreeLibrary(byPath));
  // The old handle value is now refused instead of being passed on to the unloaded library.
  EXPECT_EQ(nullptr, GetProcAddress(byPath, "KelProbeAnswer"));
}

TEST(Module, MissingModule) {
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryW(u"NoSuchModule.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  EXPECT_EQ(nullptr, LoadLibraryW(u"C:\\nowhere\\NoSuchModule.dll"));
  EXPECT_EQ(nullptr, LoadLibraryW(nullptr));
  EXPECT_EQ(nullptr, GetModuleHandleW(u"NoSuchModule.dll"));
}

int FakeExport() { return 7; }
// The comparison is exact, so any other name gives null, as a missing export does.
FARPROC FakeLookup(const char* name) {
  return std::string(name) == "Fake" ? reinterpret_cast<FARPROC>(&FakeExport) : nullptr;
}

TEST(Module, BuiltinModulesAnswerFromInside) {
  KelPlatform::RegisterBuiltinModule(u"kelfake.dll", FakeLookup);
  // Registered in lower case without a folder, yet found by a full path in capitals: only the file
  // name counts, without regard to case. The look-up as KelFake below shows that the extension is
  // optional too.
  HMODULE m = LoadLibraryW(u"C:\\Windows\\System32\\KELFAKE.DLL");
  ASSERT_NE(nullptr, m);
  auto fn = reinterpret_cast<AnswerFn>(GetProcAddress(m, "Fake"));
  ASSERT_NE(nullptr, fn);
  EXPECT_EQ(7, fn());
  EXPECT_EQ(nullptr, GetProcAddress(m, "Other"));
  EXPECT_EQ(m, GetModuleHandleW(u"KelFake"));
  EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace
