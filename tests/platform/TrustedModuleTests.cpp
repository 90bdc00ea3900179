// Modules from a folder a user setting names: the path handed back for the
// load names the file that was checked, whatever links on the way do later.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Win32.h"
#include "support/TempPath.h"

namespace {

namespace fs = std::filesystem;

fs::path ProbeModule() {
  WCHAR buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  return fs::path(WideToUtf8(std::u16string(buffer, n))).parent_path() / "KelPlatformProbe.so";
}

class TrustedModule : public testing::Test {
 protected:
  void SetUp() override {
    root_ = kel_test::UniqueTempPath("keltrust");
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::permissions(root_, fs::perms(0755));
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Folder(const std::string& name, fs::perms mode) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    fs::permissions(folder, mode);
    return folder;
  }
  static void CopyProbe(const fs::path& to) {
    fs::copy_file(ProbeModule(), to);
    fs::permissions(to, fs::perms(0755));
  }
  static std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }
  // The file a loaded module came from.
  static std::string LoadedFile(HMODULE module) {
    WCHAR buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH * 4);
    return WideToUtf8(std::u16string(buffer, n));
  }
  fs::path root_;
};

TEST_F(TrustedModule, LoadPathIsTheFileCheckedEvenWhenALinkOnTheWayChanges) {
  const fs::path own = Folder("own", fs::perms(0755));
  const fs::path open = Folder("open", fs::perms(0777));
  const fs::path other = Folder("other", fs::perms(0777));
  const fs::path named = Folder("named", fs::perms(0755));
  CopyProbe(own / "real.so");
  CopyProbe(other / "real.so");
  fs::create_symlink(own / "real.so", open / "link.so");
  fs::create_symlink(open / "link.so", named / "Orvel.so");

  std::string reason;
  std::u16string checked;
  ASSERT_TRUE(KelIsTrustedModuleFile(Wide(named).c_str(), (Wide(named) + u"\\Orvel.dll").c_str(), &reason, &checked))
      << reason;

  // Anyone may point the link in the open folder elsewhere before the load.
  fs::remove(open / "link.so");
  fs::create_symlink(other / "real.so", open / "link.so");
  ASSERT_EQ(fs::canonical(named / "Orvel.so"), other / "real.so");

  HMODULE module = LoadLibraryExW(checked.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(LoadedFile(module), (own / "real.so").string());
  EXPECT_TRUE(FreeLibrary(module));

  // The path the check was given now loads the other file.
  HMODULE given = LoadLibraryExW((Wide(named) + u"\\Orvel.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(LoadedFile(given), (other / "real.so").string());
  EXPECT_TRUE(FreeLibrary(given));
}

TEST_F(TrustedModule, LoadPathKeepsTheCheckedFileName) {
  // Link targets whose names the loader would otherwise map to another file
  // ("x.dll" to "x.so", "x" to "x.so", "x." to "x"), each beside that other file.
  const struct {
    const char* target;
    const char* other;
  } cases[] = {{"real.so", nullptr}, {"real.dll", "real.so"}, {"real", "real.so"}, {"real.", "real"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const fs::path own = Folder("own", fs::perms(0755));
    const fs::path named = Folder("named", fs::perms(0755));
    CopyProbe(own / c.target);
    if (c.other != nullptr) CopyProbe(own / c.other);
    fs::create_symlink(own / c.target, named / "Orvel.so");

    std::string reason;
    std::u16string checked;
    ASSERT_TRUE(
        KelIsTrustedModuleFile(Wide(named).c_str(), (Wide(named) + u"\\Orvel.dll").c_str(), &reason, &checked))
        << reason;
    HMODULE module = LoadLibraryExW(checked.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadedFile(module), (own / c.target).string());
    EXPECT_TRUE(FreeLibrary(module));
    fs::remove_all(own);
    fs::remove_all(named);
  }
}

}  // namespace
