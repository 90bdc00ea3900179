// The binding: loading by path, the counted table, and ResizeBuffer_8u's codes
// through the built module and its test variants (bin/ipptest).
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"
#include "runtime/IppBinding.h"

namespace {

// PathRemoveFileSpecW cuts the file name off in place, and callers add the separator themselves
// before appending a relative path.
std::u16string ExeFolder() {
  WCHAR exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  PathRemoveFileSpecW(exe);
  return exe;
}

// Variant(u"IppNoMemory") names ipptest\IppNoMemory.dll beside the test executable.
std::u16string Variant(const char16_t* name) { return ExeFolder() + u"\\ipptest\\" + name + u".dll"; }

// The function table is a global with a bind count, so a binding left over from one test would
// decide which module the next one uses. Unbinding on both sides of a test keeps them independent,
// also when an ASSERT leaves the body early.
class IppBinding : public ::testing::Test {
 protected:
  void SetUp() override { UnbindAll(); }
  void TearDown() override { UnbindAll(); }
  // Loads are counted, so one Unload is not enough after two Loads; the loop goes on until the
  // table reports that nothing is bound.
  static void UnbindAll() {
    while (g_IppFunctionTable.IsLoaded()) g_IppFunctionTable.Unload();
  }
  // A 4 x 4 BGRA resize to 2 x 2 into a buffer prefilled with 0xAB.
  static IppStatus Resize(int32_t interpolation, int32_t channels, std::vector<uint8_t>& dst) {
    // The 64 bytes suffice for up to four channels. They all hold 10, so a resize by either method
    // must give 10 as well, and a success can be checked without working out filter weights.
    static const std::vector<uint8_t> src(4 * 4 * 4, 10);
    // The buffer is refilled on each call, so bytes from an earlier resize cannot pass for a
    // result. 0xAB differs from the source value 10, which tells written bytes from untouched
    // ones.
    dst.assign(2 * 2 * 4, 0xAB);
    // Both steps follow the channel count: with 4 channels a source row is 16 bytes and an output
    // row 8.
    return ResizeBuffer_8u(interpolation, channels, src.data(), {4, 4}, 4 * channels, dst.data(), {2, 2}, {0, 0},
                           2 * channels);
  }
};

// What Resize leaves in dst when ResizeBuffer_8u fails before writing.
const std::vector<uint8_t> kUntouched(2 * 2 * 4, 0xAB);

TEST_F(IppBinding, TableStartsEmptyAndNothingResizesBeforeALoad) {
  EXPECT_FALSE(g_IppFunctionTable.IsLoaded());
  EXPECT_EQ(g_IppFunctionTable.m_hModule, nullptr);
  EXPECT_EQ(g_IppFunctionTable.ippiResizeGetSize_8u, nullptr);
  EXPECT_EQ(g_strIppRelativePath, u"Kernel\\Photo\\IPPDLL.dll");
  std::vector<uint8_t> dst;
  // -118 reports that the entries needed for the resize are not bound. StatusCodes expects the
  // same code from loaded modules that lack them.
  EXPECT_EQ(Resize(ippLinear, 4, dst), -118);
  EXPECT_EQ(dst, kUntouched);
  // Two channels give -5 once a module is loaded, so -118 here fixes the order of the checks.
  EXPECT_EQ(Resize(ippSuper, 2, dst), -118);  // not loaded comes first
}

TEST_F(IppBinding, DefaultPathIsBesideTheHostExecutable) {
  ASSERT_TRUE(g_IppFunctionTable.Load(nullptr));
  ASSERT_TRUE(g_IppFunctionTable.IsLoaded());
  WCHAR path[MAX_PATH] = {};
  // The return value is the length of the path, and 0 means failure. A failed call would leave
  // nothing to compare below.
  ASSERT_GT(GetModuleFileNameW(g_IppFunctionTable.m_hModule, path, MAX_PATH), 0u);
  const std::string native = KelNativePath(path);
  // This string appears only in the failure message; the checks compare the end of the path and
  // its folder separately.
  const std::string expected = KelNativePath(ExeFolder() + u"\\Kernel\\Photo\\IPPDLL.so");
  // "/Kernel/Photo/IPPDLL.so" is 23 characters long, so the number must change with the name. The
  // default relative path ends in .dll while the module found ends in .so.
  EXPECT_EQ(native.substr(native.size() - 23), "/Kernel/Photo/IPPDLL.so");
  // Same file, whatever doubled separators the joined path holds.
  EXPECT_EQ(native.find(KelNativePath(ExeFolder())), 0u) << native << " vs " << expected;
  // Every entry the module exports is resolved; the ones it lacks stay null.
  const IppFunctionTable& t = g_IppFunctionTable;
  EXPECT_NE(t.ippiResizeGetBufferSize_8u, nullptr);
  EXPECT_NE(t.ippiResizeGetSize_8u, nullptr);
  EXPECT_NE(t.ippiResizeLinearInit_8u, nullptr);
  EXPECT_NE(t.ippiResizeSuperInit_8u, nullptr);
  EXPECT_NE(t.ippiResizeLinear_8u_C1R, nullptr);
  EXPECT_NE(t.ippiResizeLinear_8u_C3R, nullptr);
  EXPECT_NE(t.ippiResizeLinear_8u_C4R, nullptr);
  EXPECT_NE(t.ippiResizeSuper_8u_C1R, nullptr);
  EXPECT_NE(t.ippiResizeSuper_8u_C3R, nullptr);
  EXPECT_NE(t.ippiResizeSuper_8u_C4R, nullptr);
  EXPECT_NE(t.ippsMalloc_8u, nullptr);
  EXPECT_NE(t.ippsFree, nullptr);
  EXPECT_NE(t.ippMalloc, nullptr);
  EXPECT_NE(t.ippFree, nullptr);
  // Load succeeded although these are null, so a missing export does not make it fail. Code that
  // calls through the table has to check the entry it needs.
  EXPECT_EQ(t.ippiCopy_8u_C4MR, nullptr);
  EXPECT_EQ(t.ippiErode_8u_C1R, nullptr);
  EXPECT_EQ(t.ippiResizeGetBufSize, nullptr);
}

TEST_F(IppBinding, LoadIsCountedAndTheLastUnloadFreesTheModule) {
  ASSERT_TRUE(g_IppFunctionTable.Load(nullptr));
  // The handle is kept to show that the next Load, though it names another file, leaves the first
  // module in place.
  const HMODULE first = g_IppFunctionTable.m_hModule;
  // A second load binds nothing new, whatever path it names.
  ASSERT_TRUE(g_IppFunctionTable.Load(Variant(u"IppNoMemory").c_str()));
  EXPECT_EQ(g_IppFunctionTable.m_hModule, first);
  // The second Load still counts, so each successful Load needs its own Unload.
  EXPECT_EQ(g_IppFunctionTable.m_nBindCount, 2);

  std::vector<uint8_t> dst;
  // The count goes from 2 to 1 and the entries stay usable.
  g_IppFunctionTable.Unload();
  EXPECT_TRUE(g_IppFunctionTable.IsLoaded());
  EXPECT_EQ(Resize(ippLinear, 4, dst), 0);  // the other agent still resizes
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 10));

  g_IppFunctionTable.Unload();
  EXPECT_FALSE(g_IppFunctionTable.IsLoaded());
  // The last Unload clears the entries as well as the handle, so no pointer into the freed module
  // remains in the table.
  EXPECT_EQ(g_IppFunctionTable.ippiResizeLinear_8u_C4R, nullptr);
  EXPECT_EQ(g_IppFunctionTable.ippsFree, nullptr);
  g_IppFunctionTable.Unload();  // harmless
  EXPECT_FALSE(g_IppFunctionTable.IsLoaded());
  // The extra Unload left the count at 0 and did not take it to -1, which would put later loads
  // and unloads out of step.
  EXPECT_EQ(g_IppFunctionTable.m_nBindCount, 0);
  EXPECT_EQ(Resize(ippLinear, 4, dst), -118);
}

// A failed Load adds nothing to the count, so it must not be paired with an Unload.
TEST_F(IppBinding, MissingModuleIsNotBound) {
  EXPECT_FALSE(g_IppFunctionTable.Load((ExeFolder() + u"\\ipptest\\NoSuchModule.dll").c_str()));
  EXPECT_FALSE(g_IppFunctionTable.IsLoaded());
  EXPECT_EQ(g_IppFunctionTable.m_nBindCount, 0);
}

// One resize through one module: what to load, the two arguments that vary, and the code expected
// back.
struct CodeCase {
  const char16_t* module;  // null: the product module
  int32_t interpolation;
  int32_t channels;
  IppStatus expected;
};

TEST_F(IppBinding, StatusCodes) {
  // Channel counts of 0, 2 and 5 give -5, and IppNoMemory gives -4. IppPartial shows that entries
  // are checked per combination: linear fails with 3 channels but works with 4, while
  // super-sampling works with 3 and fails with 4.
  const CodeCase cases[] = {
      {nullptr, ippLinear, 4, 0},        {nullptr, ippSuper, 4, 0},         {nullptr, ippLinear, 2, -5},
      {nullptr, ippSuper, 0, -5},        {nullptr, ippLinear, 5, -5},       {u"IppNoMemory", ippLinear, 4, -4},
      {u"IppNoMemory", ippSuper, 1, -4}, {u"IppPartial", ippLinear, 3, -118}, {u"IppPartial", ippSuper, 4, -118},
      {u"IppPartial", ippLinear, 4, 0},  {u"IppPartial", ippSuper, 3, 0},   {u"IppNoCore", ippLinear, 4, -118},
      {u"IppNoCore", ippSuper, 1, -118},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.module ? KelNativePath(c.module) : "IPPDLL") << " interpolation "
                                    << c.interpolation << " channels " << c.channels);
    // The temporary string from Variant lives until the end of this full expression, which is long
    // enough for the pointer handed to Load.
    ASSERT_TRUE(g_IppFunctionTable.Load(c.module ? Variant(c.module).c_str() : nullptr));
    std::vector<uint8_t> dst;
    EXPECT_EQ(Resize(c.interpolation, c.channels, dst), c.expected);
    // A failure must leave the output as it was, whichever code it gives.
    if (c.expected != 0) {
      EXPECT_EQ(dst, kUntouched);
    }
    // Without this the next Load would merely raise the count, and the next case would run against
    // the module of this one.
    UnbindAll();
  }
}

TEST_F(IppBinding, ModuleStatusPassesThrough) {
  ASSERT_TRUE(g_IppFunctionTable.Load(nullptr));
  std::vector<uint8_t> src(16, 1), dst(16, 0xAB);
  // Zero sizes and a short source step: the module's own negative codes.
  EXPECT_EQ(ResizeBuffer_8u(ippLinear, 1, src.data(), {0, 4}, 4, dst.data(), {2, 2}, {0, 0}, 2), ippStsSizeErr);
  // A row of four one-channel pixels needs 4 bytes, so a step of 3 is too short.
  EXPECT_EQ(ResizeBuffer_8u(ippLinear, 1, src.data(), {4, 4}, 3, dst.data(), {2, 2}, {0, 0}, 2), ippStsStepErr);
  EXPECT_EQ(ResizeBuffer_8u(ippLinear, 1, nullptr, {4, 4}, 4, dst.data(), {2, 2}, {0, 0}, 2), ippStsNullPtrErr);
  // One check after the three calls is enough, as none of them may write to dst.
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xAB));
}

TEST_F(IppBinding, ResizesThroughTheModule) {
  ASSERT_TRUE(g_IppFunctionTable.Load(nullptr));
  // 4 x 4 to 2 x 2 super-sampling: each output is the mean of its 2 x 2 block.
  const uint8_t src[16] = {0, 4, 8, 8, 2, 2, 8, 9, 100, 100, 50, 50, 101, 100, 50, 51};
  uint8_t dst[4] = {};
  ASSERT_EQ(ResizeBuffer_8u(ippSuper, 1, src, {4, 4}, 4, dst, {2, 2}, {0, 0}, 2), 0);
  // The fractions are all 0 or .25, so these values do not depend on whether the module truncates
  // or rounds to nearest.
  const uint8_t box[4] = {2, 8, 100, 50};  // 8/4, 33/4 -> 8, 401/4 -> 100, 201/4 -> 50
  EXPECT_EQ(0, std::memcmp(dst, box, 4));
  // Any code but 8 interpolates linearly: the same bytes as code 2.
  const uint8_t row[4] = {0, 40, 80, 120};
  uint8_t linear[6] = {}, other[6] = {};
  ASSERT_EQ(ResizeBuffer_8u(ippLinear, 1, row, {4, 1}, 4, linear, {6, 1}, {0, 0}, 6), 0);
  for (int32_t code : {0, 1, 6, 16}) {
    ASSERT_EQ(ResizeBuffer_8u(code, 1, row, {4, 1}, 4, other, {6, 1}, {0, 0}, 6), 0) << code;
    EXPECT_EQ(0, std::memcmp(linear, other, 6)) << code;
  }
  // Centres of 6 outputs over 4 inputs: -1/6, 1/2, 7/6, 11/6, 5/2, 19/6 (clamped).
  const uint8_t expected[6] = {0, 20, 47, 73, 100, 120};
  EXPECT_EQ(0, std::memcmp(linear, expected, 6));
}

// Agents bind and unbind on their own threads while one binding is held
// throughout: the module stays loaded and the count comes back.
TEST(IppBindingMT, ConcurrentBindsKeepTheModuleLoaded) {
  while (g_IppFunctionTable.IsLoaded()) g_IppFunctionTable.Unload();
  // This binding is held until the end, so the threads' unloads never bring the count to 0.
  ASSERT_TRUE(g_IppFunctionTable.Load(nullptr));
  const HMODULE module = g_IppFunctionTable.m_hModule;
  constexpr int kThreads = 6;
  // The latch holds each thread until all six have arrived, so that their loops overlap instead of
  // running one after another.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int n = 0; n < 200; ++n) {
        // Unload follows a successful Load only; an unmatched one would take away the binding held
        // by the main thread.
        if (g_IppFunctionTable.Load(nullptr)) g_IppFunctionTable.Unload();
      }
    });
  // The threads must have finished before the handle and the count are read without further
  // synchronisation.
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_IppFunctionTable.m_hModule, module);
  // The 6 x 200 pairs cancel out and leave the one binding made before the threads started. A lost
  // update to the count would show up here.
  EXPECT_EQ(g_IppFunctionTable.m_nBindCount, 1);
  g_IppFunctionTable.Unload();
  EXPECT_FALSE(g_IppFunctionTable.IsLoaded());
}

}  // namespace
