/*
 * Runs CRegistry against the platform registry, which the fixture empties before and after a test.
 * A CRegistry needs a successful Open or CreateKey before its queries and writes can work. Calls
 * return TRUE or FALSE and leave the details in m_lError, m_dwType and m_dwSize, so the tests read
 * these members right after the call they belong to. Outputs are preset with a recognizable value
 * to show that a failed query leaves them alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>

#include "RuntimeTestUtil.h"
#include "runtime/CRegistry.h"

using kel_test::SeedDword;
using kel_test::SeedString;
using kel_test::SeedValue;

namespace {

// ReadUse16bitsColorDepth, tested at the end, reads its value from this same key.
const std::u16string kProduct = u"SoftWare\\Tessary\\Velloq12";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { KelPlatform::RegistryClear(); }
  void TearDown() override { KelPlatform::RegistryClear(); }
};

// Open does not create a key. On failure the handle stays null, but the path is still recorded,
// and later queries fail without touching their output. Error 2 is ERROR_FILE_NOT_FOUND.
TEST_F(RegistryTest, MissingKeyFailsWithError2AndKeepsPresets) {
  CRegistry reg(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg.Open(HKEY_LOCAL_MACHINE, kProduct.c_str(), TRUE), FALSE);
  EXPECT_EQ(reg.m_lError, 2);
  EXPECT_EQ(reg.m_hKey, nullptr);
  EXPECT_EQ(reg.m_strKeyPath, kProduct);
  DWORD value = 42;
  EXPECT_EQ(reg.QueryDWORD(u"ApplyEffectTracking", &value), FALSE);
  EXPECT_EQ(value, 42u);
  std::u16string text = u"preset";
  EXPECT_EQ(reg.QueryString(u"DumpImagePath", text), FALSE);
  EXPECT_EQ(text, u"preset");
  // The destructor closes nothing and does not fail.
}

TEST_F(RegistryTest, QueryResultsAreRecorded) {
  ASSERT_EQ(SeedDword(HKEY_LOCAL_MACHINE, kProduct, u"ApplyEffectTracking", 5), ERROR_SUCCESS);
  // Read as a little-endian DWORD, the bytes 1, 2, 0, 0 give 0x00000201.
  const BYTE four[4] = {1, 2, 0, 0};
  ASSERT_EQ(SeedValue(HKEY_LOCAL_MACHINE, kProduct, u"Bin", REG_BINARY, four, 4), ERROR_SUCCESS);
  CRegistry reg;
  ASSERT_EQ(reg.Open(HKEY_LOCAL_MACHINE, kProduct.c_str(), TRUE), TRUE);
  EXPECT_EQ(reg.m_lError, 0);
  DWORD value = 0;
  EXPECT_EQ(reg.QueryDWORD(u"applyeffecttracking", &value), TRUE);  // names compare without case
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(reg.m_dwType, REG_DWORD);
  EXPECT_EQ(reg.m_dwSize, 4u);
  // Another type that fits in four bytes is read; the type shows what it was.
  EXPECT_EQ(reg.QueryDWORD(u"Bin", &value), TRUE);
  EXPECT_EQ(value, 0x0201u);
  EXPECT_EQ(reg.m_dwType, REG_BINARY);
  // A new preset, so that the failing query cannot pass by leaving an older result behind.
  value = 9;
  EXPECT_EQ(reg.QueryDWORD(u"Missing", &value), FALSE);
  EXPECT_EQ(reg.m_lError, 2);
  EXPECT_EQ(value, 9u);
}

// 99 characters and the terminator make 100 characters, or 200 bytes, which is the most
// QueryString accepts. One character more fails with 234, ERROR_MORE_DATA, and the caller's string
// is left whole rather than filled with a cut value.
TEST_F(RegistryTest, StringLimitIs99Characters) {
  struct Row {
    size_t length;
    BOOL ok;
    LONG error;
  };
  const Row rows[] = {{0, TRUE, 0}, {1, TRUE, 0}, {99, TRUE, 0}, {100, FALSE, 234}, {300, FALSE, 234}};
  for (const Row& r : rows) {
    const std::u16string value(r.length, u'p');
    ASSERT_EQ(SeedString(HKEY_LOCAL_MACHINE, kProduct, u"DumpImagePath", value), ERROR_SUCCESS);
    CRegistry reg;
    ASSERT_EQ(reg.Open(HKEY_LOCAL_MACHINE, kProduct.c_str(), TRUE), TRUE);
    // Lets an empty string that was read be told from an output that was not written.
    std::u16string out = u"preset";
    EXPECT_EQ(reg.QueryString(u"DumpImagePath", out), r.ok) << r.length;
    EXPECT_EQ(reg.m_lError, r.error) << r.length;
    EXPECT_EQ(out, r.ok ? value : u"preset") << r.length;
    if (r.ok) {
      EXPECT_EQ(reg.m_dwType, REG_SZ);
      // The size is in bytes and includes the terminator: 2 for an empty string, 200 for 99
      // characters.
      EXPECT_EQ(reg.m_dwSize, (r.length + 1) * 2);
    }
  }
}

TEST_F(RegistryTest, ReadOnlyKeyRefusesWritesAndFullAccessWrites) {
  // Seeded first because Open fails on a missing key.
  ASSERT_EQ(SeedDword(HKEY_CURRENT_USER, kProduct, u"X", 1), ERROR_SUCCESS);
  {
    CRegistry reg;
    ASSERT_EQ(reg.Open(HKEY_CURRENT_USER, kProduct.c_str(), TRUE), TRUE);
    // The last argument of Open selects the access: TRUE opens for reading, so a write is refused
    // with an error code; FALSE below allows both.
    EXPECT_EQ(reg.SetDWORD(u"X", 2), FALSE);
    EXPECT_EQ(reg.m_lError, ERROR_ACCESS_DENIED);
  }
  CRegistry reg;
  ASSERT_EQ(reg.Open(HKEY_CURRENT_USER, kProduct.c_str(), FALSE), TRUE);
  EXPECT_EQ(reg.SetDWORD(u"X", 2), TRUE);
  EXPECT_EQ(reg.m_dwType, REG_DWORD);
  EXPECT_EQ(reg.m_dwSize, 4u);
  EXPECT_EQ(reg.SetString(u"S", u"abc"), TRUE);
  EXPECT_EQ(reg.m_dwType, REG_SZ);
  // Three characters and the terminator, two bytes each.
  EXPECT_EQ(reg.m_dwSize, 8u);
  const BYTE guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(reg.SetBinary16(u"G", guid), TRUE);
  BYTE back[16] = {};
  EXPECT_EQ(reg.QueryBinary16(u"G", back), TRUE);
  EXPECT_EQ(std::memcmp(back, guid, 16), 0);
  DWORD value = 0;
  EXPECT_EQ(reg.QueryDWORD(u"X", &value), TRUE);
  EXPECT_EQ(value, 2u);
  std::u16string s;
  EXPECT_EQ(reg.QueryString(u"S", s), TRUE);
  EXPECT_EQ(s, u"abc");
  EXPECT_EQ(reg.ValueExists(u"S"), TRUE);
  EXPECT_EQ(reg.DeleteValue(u"S"), TRUE);
  EXPECT_EQ(reg.ValueExists(u"S"), FALSE);
  // ValueExists leaves its error code behind too, so a missing value can be told from other
  // failures.
  EXPECT_EQ(reg.m_lError, 2);
}

TEST_F(RegistryTest, KeysAndEnumeration) {
  CRegistry reg;
  // CreateKey also leaves the new key open in reg, so the calls below need no Open.
  ASSERT_EQ(reg.CreateKey(HKEY_CURRENT_USER, u"SoftWare\\Enum"), TRUE);
  std::list<std::u16string> names = {u"keep"};
  EXPECT_EQ(reg.EnumSubKeys(names), TRUE);  // no subkeys: the list is unchanged
  EXPECT_EQ(names, std::list<std::u16string>{u"keep"});
  EXPECT_EQ(reg.SetDWORD(u"A", 1), TRUE);
  EXPECT_EQ(reg.SetDWORD(u"B", 2), TRUE);
  // A call that finds nothing leaves the list as it was, so the list is emptied here before its
  // exact content is compared.
  names.clear();
  EXPECT_EQ(reg.EnumValueNames(names), TRUE);
  EXPECT_EQ(names, (std::list<std::u16string>{u"A", u"B"}));
  ASSERT_EQ(SeedDword(HKEY_CURRENT_USER, u"SoftWare\\Enum\\Child", u"V", 1), ERROR_SUCCESS);
  // The name is relative to the open key, whereas DeleteKey below takes a root and a full path of
  // its own.
  EXPECT_EQ(reg.KeyExists(u"Child"), TRUE);
  EXPECT_EQ(reg.KeyExists(u"Nope"), FALSE);
  EXPECT_EQ(reg.m_lError, 2);
  names.clear();
  EXPECT_EQ(reg.EnumSubKeys(names), TRUE);
  EXPECT_EQ(names, std::list<std::u16string>{u"Child"});
  EXPECT_EQ(reg.DeleteKey(HKEY_CURRENT_USER, u"SoftWare\\Enum\\Child"), TRUE);
  // Deleting the same key again is reported as a failure with error 2, not passed over.
  EXPECT_EQ(reg.DeleteKey(HKEY_CURRENT_USER, u"SoftWare\\Enum\\Child"), FALSE);
  EXPECT_EQ(reg.m_lError, 2);
  reg.Close();
  EXPECT_EQ(reg.m_hKey, nullptr);
  // Close resets the handle to null, and a later call on the object fails instead of using the old
  // handle.
  EXPECT_EQ(reg.EnumSubKeys(names), FALSE);
}

// A missing value counts as 1, while a stored 0 has to come back as 0, so the function must tell
// absent from zero.
TEST_F(RegistryTest, Use16bitsColorDepth) {
  EXPECT_EQ(ReadUse16bitsColorDepth(), 1u);
  ASSERT_EQ(SeedDword(HKEY_LOCAL_MACHINE, kProduct, u"Use16bitsColorDepth", 0), ERROR_SUCCESS);
  EXPECT_EQ(ReadUse16bitsColorDepth(), 0u);
}

}  // namespace
