// The AI-enhancement manager: model folder from the registry, repeated Init,
// missing folder or module, interop refused, the trusted-folder check, the
// PhotoAdj run and the enhance forwarders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <thread>
#include "EngineTestSupport.h"
#include "ModuleCalls.h"
#include "engines/ColorMatcEffect.h"
#include "engines/OrvelMgr.h"
#include "kel/KelEngineParams.h"

using namespace ParamMgr;
using EngineTest::ExeFolder;
using KelTestModule::OrvelCall;
using Lines = std::vector<std::string>;

namespace {

// ".reg" text with the model folder value; the folder uses the layer's backslash.
std::string RegText(const std::string& folder) {
  // In .reg text a backslash starts an escape inside quotes, so backslashes and quotes get one in
  // front: a\b is written as a\\b. Without this the folder read back would differ from the one
  // seeded.
  std::string escaped;
  for (char c : folder) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_CURRENT_USER\\SoftWare\\Tessary\\Velloq12]\n"
         "\"DownloadModel_x64Path\"=\"" +
         escaped + "\"\n";
}

class OrvelManager : public EngineTest::EngineFixture {
 protected:
  static std::string ModelFolder() { return ExeFolder().string() + "\\OrvelModel"; }
  // The assertion returns from this helper and not from the calling test, which runs on with a
  // recorded failure.
  static void SeedFolder(const std::string& folder) { ASSERT_TRUE(KelPlatform::RegistryLoadText(RegText(folder))); }
  static std::string ModelPath(OrvelMgr& mgr) { return WideToUtf8(mgr.GetModelPath()); }
  // Goes through the manager's own module handle, so the module has to be loaded: with a null
  // handle TakeModuleCalls records a failure. The calls are taken out, and a second call returns
  // just the newer ones.
  static std::vector<OrvelCall> Calls(OrvelMgr& mgr) {
    return EngineTest::TakeModuleCalls<OrvelCall>(mgr.m_hOrvelModule, "TakeOrvelCalls");
  }
};

// The constructor reads and loads nothing. The first Init reads the folder, loads the module,
// creates both instances and initialises PhotoAdj; Enhance is created but left uninitialised until
// InitEnhance is called.
TEST_F(OrvelManager, LoadsFromTheRegistryFolderOnFirstInit) {
  SeedFolder(ModelFolder());
  auto* mgr = new OrvelMgr;
  EXPECT_EQ(ModelPath(*mgr), "");  // nothing read before Init
  EXPECT_TRUE(TakeTrace().empty());

  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_EQ(ModelPath(*mgr), ModelFolder());
  // The module is kept in m_hOrvelModule and the base handle stays null, so a check of m_hModule
  // says nothing about this manager.
  EXPECT_EQ(mgr->m_hModule, nullptr);
  EXPECT_NE(mgr->m_hOrvelModule, nullptr);
  // These narrow copies are what the requests point to later, so they have to stay valid and
  // unchanged as long as the manager runs frames.
  EXPECT_EQ(std::string(mgr->m_szModelFolderA), ModelFolder());
  EXPECT_EQ(std::string(mgr->m_szModelFileA), ModelFolder() + "\\PhotoAdj.orv");
  EXPECT_EQ(TakeTrace(), (Lines{
                             "Orvel load",
                             "Orvel CreateInstance Enhance I1",
                             "Orvel CreateInstance PhotoAdj I2",
                             "Orvel I2 Initialize kind=18 version=1 in=0 out=0 params=0,0,0,0 file=" + ModelFolder() +
                                 "\\PhotoAdj.orv folder=" + ModelFolder() + " last=4",
                         }));

  // Everything exists: further calls change nothing.
  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_EQ(mgr->Init(false), S_OK);
  EXPECT_TRUE(TakeTrace().empty());

  // Both instances are released before the module that holds their code is unloaded.
  delete static_cast<EngineMgr*>(mgr);
  EXPECT_EQ(TakeTrace(), (Lines{"Orvel I1 Release", "Orvel I2 Release", "Orvel unload live=0"}));
}

TEST_F(OrvelManager, MissingRegistryValueIsReadAgainAtTheNextInit) {
  OrvelMgr mgr;
  // Init returns S_OK although there was no folder to load from. Whether enhancement is available
  // shows in m_pPhotoAdj, not in this result.
  EXPECT_EQ(mgr.Init(false), S_OK);
  EXPECT_EQ(ModelPath(mgr), "");
  EXPECT_EQ(mgr.m_hOrvelModule, nullptr);
  EXPECT_EQ(mgr.m_pPhotoAdj, nullptr);
  EXPECT_TRUE(TakeTrace().empty());

  // An empty path is not kept as a final answer: with the value now present, the same manager
  // loads on its next Init.
  SeedFolder(ModelFolder());
  EXPECT_EQ(mgr.Init(false), S_OK);
  EXPECT_EQ(ModelPath(mgr), ModelFolder());
  EXPECT_NE(mgr.m_pPhotoAdj, nullptr);
  EXPECT_NE(mgr.m_pEnhance, nullptr);
}

TEST_F(OrvelManager, FolderWithoutTheModuleIsLoggedAtEveryInit) {
  // Built from the test's own trace path, so it does not collide with the real model folder. It
  // exists but holds no module.
  const std::filesystem::path folder = m_tracePath.string() + ".model";
  std::filesystem::create_directory(folder);
  SeedFolder(folder.string());
  {
    OrvelMgr mgr;
    EXPECT_EQ(mgr.Init(false), S_OK);
    EXPECT_EQ(mgr.Init(false), S_OK);
    EXPECT_EQ(ModelPath(mgr), folder.string());
    EXPECT_EQ(mgr.m_hOrvelModule, nullptr);
    EXPECT_EQ(mgr.m_pPhotoAdj, nullptr);
  }
  std::filesystem::remove(folder);
  // One line per Init, two in all: the missing module is looked for again each time, even though
  // the path is already known.
  EXPECT_EQ(LogLinesWith("[QoKelDspAgent] Orvel DLL (" + folder.string() + "\\Orvel.dll) does not exist!!!").size(), 2u);
  EXPECT_TRUE(TakeTrace().empty());
}

// When the folder itself is missing, the manager keeps the path it read but does not write the
// "does not exist" line that a missing module in an existing folder produces.
TEST_F(OrvelManager, MissingFolderKeepsTheValueReadAndLoadsNothing) {
  SeedFolder("/nonexistent/kel/model");
  OrvelMgr mgr;
  EXPECT_EQ(mgr.Init(false), S_OK);
  EXPECT_EQ(ModelPath(mgr), "/nonexistent/kel/model");
  EXPECT_EQ(mgr.m_hOrvelModule, nullptr);
  EXPECT_TRUE(LogLinesWith("does not exist").empty());
}

// Interop mode is refused with a code, not an exception, and changes nothing.
TEST_F(OrvelManager, InteropInitIsNotImplemented) {
  SeedFolder(ModelFolder());
  OrvelMgr mgr;
  EXPECT_EQ(mgr.Init(true), E_NOTIMPL);
  // Still empty, so the refusal comes before the registry is read.
  EXPECT_EQ(ModelPath(mgr), "");
  EXPECT_EQ(mgr.m_hOrvelModule, nullptr);
  EXPECT_TRUE(TakeTrace().empty());
  // The refusal leaves no state behind: a normal Init on the same manager works.
  EXPECT_EQ(mgr.Init(false), S_OK);
  EXPECT_NE(mgr.m_pPhotoAdj, nullptr);
}

// ---- the PhotoAdj run -------------------------------------------------------------------

// A 3 x 2 image with a stride of 16 (4 bytes of padding per row, 0xEE).
struct Frame {
  static constexpr UINT kWidth = 3, kHeight = 2, kStride = 16;
  // The colour values cover both ends of the range and the middle, and the alpha values 40, 0, 1,
  // 4, 250 and 8 all differ, so an inverted or misplaced alpha is noticed.
  static constexpr uint8_t kInput[kStride * kHeight] = {
      10, 20, 30, 40, 0, 0, 0, 0,         255, 255, 255, 1, 0xEE, 0xEE, 0xEE, 0xEE,
      1,  2,  3,  4,  100, 150, 200, 250, 5,   6,   7,   8, 0xEE, 0xEE, 0xEE, 0xEE,
  };
  std::vector<uint8_t> bytes{std::begin(kInput), std::end(kInput)};
  // The module's output: B, G, R inverted, alpha kept; the rows' padding is
  // not the image's and stays.
  static std::vector<uint8_t> Enhanced() {
    // For example, the pixel 100, 150, 200, 250 becomes 155, 105, 55, 250. Applying it twice gives
    // the input back.
    return {
        245, 235, 225, 40, 255, 255, 255, 0,   0,   0,   0,   1, 0xEE, 0xEE, 0xEE, 0xEE,
        254, 253, 252, 4,  155, 105, 55,  250, 250, 249, 248, 8, 0xEE, 0xEE, 0xEE, 0xEE,
    };
  }
};

// The block as the enhance handler fills it, with parameters of its own.
EngineEffectParams EnhanceBlock() {
  EngineEffectParams params;
  params.hrEnhanceParam = S_OK;
  // The rectangle 11 to 14 arrives in nParams 0 to 3 of the request, nReserved38 in nLast and
  // fStrength in the word at pad60. The values differ, so a field in the wrong place is seen.
  params.enhance.nLeft = 11;
  params.enhance.nTop = 12;
  params.enhance.nWidth = 13;
  params.enhance.nHeight = 14;
  params.enhance.nReserved38 = 4;
  params.enhance.fStrength = 0.25f;
  return params;
}

class OrvelEnhance : public OrvelManager {};

TEST_F(OrvelEnhance, RunsTheBlocksRequestAndCopiesTheOutputBack) {
  SeedFolder(ModelFolder());
  OrvelMgr mgr;
  Frame frame;
  EngineEffectParams params = EnhanceBlock();
  // No Init before this: ApplyCE initialises the manager itself when the PhotoAdj instance is
  // missing.
  EXPECT_EQ(mgr.ApplyCE(frame.bytes.data(), Frame::kWidth, Frame::kHeight, Frame::kStride, &params), S_OK);
  EXPECT_EQ(frame.bytes, Frame::Enhanced());

  const auto calls = Calls(mgr);
  // One call from the initialisation and one from the run.
  ASSERT_EQ(calls.size(), 2u);
  // The PhotoAdj initialisation: the request and two zeros.
  EXPECT_EQ(calls[0].type, "PhotoAdj");
  EXPECT_EQ(calls[0].slot, 0);
  EXPECT_EQ(calls[0].a, 0u);
  EXPECT_EQ(calls[0].b, 0u);
  const OrvelCall& run = calls[1];
  EXPECT_EQ(run.type, "PhotoAdj");
  EXPECT_EQ(run.slot, 1);
  EXPECT_EQ(run.request.nKind, 18u);
  EXPECT_EQ(run.request.nVersion, 1u);
  ASSERT_TRUE(run.hasInput);
  ASSERT_TRUE(run.hasOutput);
  EXPECT_EQ(run.input.pPixels, frame.bytes.data());
  EXPECT_NE(run.output.pPixels, nullptr);
  // The module writes to a buffer separate from the caller's image. That is why a failed run can
  // leave the image as it was.
  EXPECT_NE(run.output.pPixels, frame.bytes.data());
  // The output has the stride of the input as well, so both can be walked with the same row
  // offsets when the result is copied back.
  for (const OrvelImage* image : {&run.input, &run.output}) {
    EXPECT_EQ(image->nWidth, 3u);
    EXPECT_EQ(image->nHeight, 2u);
    EXPECT_EQ(image->nStride, 16u);
    EXPECT_EQ(image->nBytesPerPixel, 4u);
  }
  EXPECT_EQ(run.inputAfter, 0u);
  EXPECT_EQ(run.outputAfter, 0u);
  EXPECT_EQ((std::array<UINT, 4>{run.request.nParams[0], run.request.nParams[1], run.request.nParams[2],
                                 run.request.nParams[3]}),
            (std::array<UINT, 4>{11, 12, 13, 14}));
  // Compared as pointers: the request refers to the manager's own buffers and not to temporary
  // text. The two checks after it compare the text the module found there.
  EXPECT_EQ(run.request.pszModelFile, mgr.m_szModelFileA);
  EXPECT_EQ(run.request.pszModelFolder, mgr.m_szModelFolderA);
  EXPECT_EQ(run.modelFile, ModelFolder() + "\\PhotoAdj.orv");
  EXPECT_EQ(run.modelFolder, ModelFolder());
  EXPECT_EQ(run.request.nLast, 4u);
  float last4;
  // Copies the bits into a float, which avoids reading the word through a pointer of another type.
  std::memcpy(&last4, run.request.pad60, sizeof last4);
  EXPECT_EQ(last4, 0.25f);  // the block's last word goes along
}

// The region of interest is enhanced in place inside the frame: the copy back
// stays within the region's rows, also on the frame's last row.
TEST_F(OrvelEnhance, ViewIntoALargerFrameChangesOnlyItsPixels) {
  SeedFolder(ModelFolder());
  OrvelMgr mgr;
  // 48 bytes with no room at the end. The view starts at byte 20 and has two rows of stride 16, so
  // copying whole strides would run to byte 52, past the buffer; copying 8 bytes per row ends at
  // 44.
  std::vector<uint8_t> frame(4 * 4 * 3);  // 4 x 3, packed, exactly its size
  // Each byte holds its own offset, so a change shows where it happened. Byte 20 must become 235,
  // while byte 23, an alpha, stays 23.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  EngineEffectParams params = EnhanceBlock();
  // Columns 1 and 2 of rows 1 and 2.
  EXPECT_EQ(mgr.ApplyCE(frame.data() + 16 + 4, 2, 2, 16, &params), S_OK);
  std::vector<uint8_t> expected(frame.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(i);
  for (size_t y : {1, 2})
    for (size_t x : {1, 2})
      for (size_t c = 0; c < 3; ++c) expected[y * 16 + x * 4 + c] = static_cast<uint8_t>(255 - expected[y * 16 + x * 4 + c]);
  EXPECT_EQ(frame, expected);
}

// The module's error comes back unchanged from ApplyCE and the output is not copied. The log line
// carries the same code, since E_UNEXPECTED is 0x8000ffff.
TEST_F(OrvelEnhance, FailedRunKeepsTheImage) {
  SeedFolder(ModelFolder());
  SetFlags("Orvel.RunFails");
  OrvelMgr mgr;
  Frame frame;
  const std::vector<uint8_t> before = frame.bytes;
  EngineEffectParams params = EnhanceBlock();
  EXPECT_EQ(mgr.ApplyCE(frame.bytes.data(), Frame::kWidth, Frame::kHeight, Frame::kStride, &params), E_UNEXPECTED);
  EXPECT_EQ(frame.bytes, before);
  EXPECT_EQ(LogLinesWith("ParamMgr::OrvelMgr::ApplyCE Error. Run hr=0x8000ffff").size(), 1u);
}

// Without the registry value each frame tries Init again; once the value is
// there the next frame runs.
TEST_F(OrvelEnhance, EveryFrameInitialisesUntilTheModelIsThere) {
  OrvelMgr mgr;
  Frame frame;
  const std::vector<uint8_t> before = frame.bytes;
  EngineEffectParams params = EnhanceBlock();
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(mgr.ApplyCE(frame.bytes.data(), Frame::kWidth, Frame::kHeight, Frame::kStride, &params), E_FAIL);
  // Two failed frames, two lines. The newline in the search text also fixes where the message
  // ends.
  EXPECT_EQ(LogLinesWith("ParamMgr::OrvelMgr::ApplyCE pAIEnhance is NULL\n").size(), 2u);
  EXPECT_EQ(frame.bytes, before);
  SeedFolder(ModelFolder());
  // This one call reads the folder, loads the module and enhances the frame, so no frame is lost
  // once the value is there.
  EXPECT_EQ(mgr.ApplyCE(frame.bytes.data(), Frame::kWidth, Frame::kHeight, Frame::kStride, &params), S_OK);
  EXPECT_EQ(frame.bytes, Frame::Enhanced());
}

TEST_F(OrvelEnhance, OutOfMemoryKeepsTheImage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator stops at an allocation this size";
#else
  SeedFolder(ModelFolder());
  OrvelMgr mgr;
  // Done beforehand so that the module is loaded and its recorded calls can be read at the end.
  mgr.Init(false);
  std::vector<uint8_t> pixels(16, 9);
  EngineEffectParams params = EnhanceBlock();
  // 2^31 rows of 2^31 bytes: the request the image describes cannot be met.
  EXPECT_EQ(mgr.ApplyCE(pixels.data(), 1, 0x80000000u, 0x80000000u, &params), E_OUTOFMEMORY);
  EXPECT_EQ(pixels, std::vector<uint8_t>(16, 9));
  // The run never reached the module.
  EXPECT_TRUE(Calls(mgr).size() == 1u);  // the initialisation only
#endif
}

// The three forwarders pass their arguments to the Enhance instance and return its answer. Without
// the instance they return one fixed code and log their own name.
TEST_F(OrvelEnhance, ForwardersWithoutAndWithTheEnhanceInstance) {
  // Zeroed, so it carries no images. The 77 in nParams[2] is a mark to recognise the request in
  // the recorded calls.
  OrvelRequest request{};
  request.nKind = 18;
  request.nVersion = 1;
  request.nParams[2] = 77;
  {
    // Never initialised, and the forwarders do not make up for it: unlike ApplyCE, they do not
    // call Init.
    OrvelMgr empty;
    EXPECT_EQ(empty.RunEnhance(&request), static_cast<HRESULT>(0x8032001Cu));
    EXPECT_EQ(empty.InitEnhance(&request, 5, 6), static_cast<HRESULT>(0x8032001Cu));
    EXPECT_EQ(empty.EnhanceSlot5(7, 8), static_cast<HRESULT>(0x8032001Cu));
    for (const char* method : {"RunEnhance", "InitEnhance", "EnhanceSlot5"})
      EXPECT_TRUE(HasLogLine(std::string("ParamMgr::OrvelMgr::") + method + " m_pEnhance is NULL")) << method;
  }

  SeedFolder(ModelFolder());
  OrvelMgr mgr;
  mgr.Init(false);
  Calls(mgr);  // the PhotoAdj initialisation
  EXPECT_EQ(mgr.InitEnhance(&request, 5, 6), S_OK);
  EXPECT_EQ(mgr.RunEnhance(&request), E_POINTER);  // the instance's answer: the request has no images
  EXPECT_EQ(mgr.EnhanceSlot5(7, 8), S_OK);
  const auto calls = Calls(mgr);
  ASSERT_EQ(calls.size(), 3u);
  for (const OrvelCall& call : calls) EXPECT_EQ(call.type, "Enhance");
  // The recorded slot tells which method was reached: InitEnhance is slot 0, RunEnhance slot 1 and
  // EnhanceSlot5 slot 5, in the order they were called above.
  EXPECT_EQ(calls[0].slot, 0);
  EXPECT_EQ(calls[0].request.nParams[2], 77u);
  EXPECT_EQ(calls[0].a, 5u);
  EXPECT_EQ(calls[0].b, 6u);
  EXPECT_EQ(calls[1].slot, 1);
  EXPECT_EQ(calls[1].request.nParams[2], 77u);
  EXPECT_EQ(calls[2].slot, 5);
  EXPECT_EQ(calls[2].a, 7u);
  EXPECT_EQ(calls[2].b, 8u);
  // The test passes just 7 and 8, so this third value does not come from the caller's arguments.
  EXPECT_EQ(calls[2].c, 1);
}

// ---- the trusted-folder check -----------------------------------------------------------

// Copies of bin/OrvelModel under a folder of the test's own, with the group and
// other write bits of the build folder cleared.
class OrvelTrust : public OrvelManager {
 protected:
  void SetUp() override {
    OrvelManager::SetUp();
    m_root = std::filesystem::path(m_tracePath.string() + ".trust");
    std::filesystem::create_directories(m_root);
    // Set explicitly, because the mode of a new folder depends on the umask and could leave it
    // writable by the group.
    std::filesystem::permissions(m_root, std::filesystem::perms(0755));
    // The expected refusals contain full paths, and a linked module is reported under its real
    // folder. Resolving links in the root first keeps the texts equal. canonical needs an existing
    // path, so this follows the creation.
    m_root = std::filesystem::canonical(m_root);
  }
  void TearDown() override {
    std::filesystem::remove_all(m_root);
    OrvelManager::TearDown();
  }
  // copy_file fails when the target exists, so a name can be used once per case; the loop below
  // clears the root in between. The folder's mode is set last, and a case then loosens what it
  // wants to test.
  std::filesystem::path CopyModel(const std::string& name) {
    const std::filesystem::path folder = m_root / name;
    std::filesystem::create_directories(folder);
    for (const char* file : {"Orvel.dll", "Orvel.so", "PhotoAdj.orv"}) {
      std::filesystem::copy_file(ExeFolder() / "OrvelModel" / file, folder / file);
      std::filesystem::permissions(folder / file,
                                   std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::remove);
    }
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    return folder;
  }
  std::filesystem::path m_root;
};

// Each case prepares a fresh copy, names it in the registry and states the refusal it expects. A
// refused module must not be loaded at all, and the log must give both the path looked for and the
// reason.
TEST_F(OrvelTrust, ModuleLoadsOnlyFromAFolderTheUserAloneControls) {
  using std::filesystem::path;
  using std::filesystem::perms;
  struct Case {
    const char* name;
    // Prepares the copy; returns the folder the registry names and the reason
    // of the refusal (empty: the module loads).
    std::function<std::pair<std::string, std::string>(const path& folder)> setup;
  };
  const std::string kWritable = " is writable by group or others";
  // The loader opens Orvel.so for "Orvel.dll"; that is the module file checked.
  const Case cases[] = {
      {"0755", [](const path& f) { return std::pair{f.string(), std::string()}; }},
      {"folder 0775",
       [&](const path& f) {
         // Group write on the folder is enough for a refusal, even with the files themselves
         // unchanged.
         std::filesystem::permissions(f, perms(0775));
         return std::pair{f.string(), f.string() + kWritable};
       }},
      {"folder 0777",
       [&](const path& f) {
         std::filesystem::permissions(f, perms(0777));
         return std::pair{f.string(), f.string() + kWritable};
       }},
      {"module file 0664",
       [&](const path& f) {
         // The folder is in order here, so the reason names the file instead.
         std::filesystem::permissions(f / "Orvel.so", perms(0664));
         return std::pair{f.string(), (f / "Orvel.so").string() + kWritable};
       }},
      {"relative folder",
       [&](const path& f) {
         // The same well-protected folder as in the first case, refused just for being written as
         // a relative path.
         const std::string relative = std::filesystem::relative(f, std::filesystem::current_path()).string();
         return std::pair{relative, "the folder " + relative + " is not a full path"};
       }},
      {"link into a folder writable by others",
       [&](const path& f) {
         // The model folder itself stays in order and just the link's target folder is open. The
         // reason names the target folder, so the link has to be followed before the check.
         const path shared = CopyModel("shared");
         std::filesystem::permissions(shared, perms(0777));
         // create_symlink fails when the name is taken, so the copied file goes first.
         std::filesystem::remove(f / "Orvel.so");
         std::filesystem::create_symlink(shared / "Orvel.so", f / "Orvel.so");
         return std::pair{f.string(), shared.string() + kWritable};
       }},
      {"link into a folder of the user's own",
       [&](const path& f) {
         // The counterpart: a link is not refused for being a link. What counts is where it leads.
         const path own = CopyModel("own");
         std::filesystem::remove(f / "Orvel.so");
         std::filesystem::create_symlink(own / "Orvel.so", f / "Orvel.so");
         return std::pair{f.string(), std::string()};
       }},
  };
  for (const Case& c : cases) {
    const path folder = CopyModel("model");
    const auto [registryFolder, reason] = c.setup(folder);
    // Clears what the previous case seeded before the new folder is written.
    KelPlatform::RegistryClear();
    SeedFolder(registryFolder);
    ClearLog();
    {
      OrvelMgr mgr;
      // Init returns S_OK even for a refused module, so the pointers and the log decide. It runs
      // twice because the refusal is expected in the log each time.
      EXPECT_EQ(mgr.Init(false), S_OK);
      EXPECT_EQ(mgr.Init(false), S_OK);
      // Taken while the manager is alive, so the load is looked for before release lines are
      // written.
      const Lines trace = TakeTrace();
      const bool loaded = std::find(trace.begin(), trace.end(), "Orvel load") != trace.end();
      if (reason.empty()) {
        EXPECT_NE(mgr.m_hOrvelModule, nullptr) << c.name;
        EXPECT_NE(mgr.m_pPhotoAdj, nullptr) << c.name;
        EXPECT_TRUE(loaded) << c.name;
        EXPECT_TRUE(LogLinesWith("refused").empty()) << c.name;
      } else {
        EXPECT_EQ(mgr.m_hOrvelModule, nullptr) << c.name;
        EXPECT_EQ(mgr.m_pPhotoAdj, nullptr) << c.name;
        EXPECT_FALSE(loaded) << c.name;
        // At every Init, naming the path and the reason.
        EXPECT_EQ(LogLinesWith("ParamMgr::OrvelMgr::Init Error. Orvel DLL (" + registryFolder +
                               "\\Orvel.dll) refused: " + reason)
                      .size(),
                  2u)
            << c.name;
      }
    }
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
    // Drops the lines written when the manager was destroyed; otherwise they would be searched in
    // the next case.
    TakeTrace();
  }
}

// The accessor's Init and the model-folder query run on different host threads.
class OrvelManagerMT : public OrvelManager {};

TEST_F(OrvelManagerMT, ModelPathWhileInitRuns) {
  SeedFolder(ModelFolder());
  OrvelMgr mgr;
  // Releases both threads together, so the reads overlap the first Init, the one that changes the
  // path.
  std::latch start(2);
  std::thread initThread([&] {
    start.arrive_and_wait();
    for (int i = 0; i < 20; ++i) mgr.Init(false);
  });
  std::vector<std::string> seen;
  start.arrive_and_wait();
  // Results are collected here and checked after the join, which keeps the loop tight and the
  // overlap likely.
  for (int i = 0; i < 200; ++i) seen.push_back(ModelPath(mgr));
  initThread.join();
  // A reader may come before or after the path is set, so both are right. A half-written path
  // would match neither.
  for (const std::string& path : seen) EXPECT_TRUE(path.empty() || path == ModelFolder()) << path;
  EXPECT_EQ(ModelPath(mgr), ModelFolder());
}

// Frames rendered on several host threads at once: the first one initialises
// the manager, the others look at the PhotoAdj instance under its lock.
TEST_F(OrvelManagerMT, ConcurrentFramesInitialiseOnce) {
  SeedFolder(ModelFolder());
  OrvelMgr mgr;
  // Shared by the three threads without a lock, so ApplyCE must treat the block as read-only.
  EngineEffectParams params;
  params.hrEnhanceParam = S_OK;
  constexpr int kThreads = 3;
  std::latch start(kThreads);
  // Sized before the threads start. Each thread appends to its own inner vector, so no lock is
  // needed.
  std::vector<std::vector<HRESULT>> results(kThreads);
  std::vector<std::thread> frames;
  for (int t = 0; t < kThreads; ++t)
    frames.emplace_back([&, t] {
      // Each thread enhances its own 4 by 4 image; what they share is the manager and the block.
      std::vector<uint8_t> pixels(4 * 4 * 4, 20);
      start.arrive_and_wait();
      for (int i = 0; i < 10; ++i) results[t].push_back(mgr.ApplyCE(pixels.data(), 4, 4, 16, &params));
    });
  for (auto& f : frames) f.join();
  // Whichever frame creates the instance, every frame finds it.
  for (const auto& perThread : results)
    for (HRESULT hr : perThread) EXPECT_EQ(hr, S_OK);
  size_t runs = 0, others = 0;
  // I2 is the PhotoAdj instance, created second. A second instance would run under another name
  // and be counted in others, failing both checks.
  for (const std::string& line : TakeTrace()) ++(line == "Orvel I2 Run" ? runs : others);
  EXPECT_EQ(runs, size_t{kThreads} * 10);
  // The module load, two CreateInstance lines and one Initialize. If two threads had initialised,
  // there would be more.
  EXPECT_EQ(others, 4u);  // loaded and initialised once
}

// Two frames enhanced on different images while a third is colour-matched.
TEST_F(OrvelManagerMT, EnhanceTwoImagesAndColourMatchAtOnce) {
  SeedFolder(ModelFolder());
  OrvelMgr orvel;
  // Both managers are initialised before the threads start, so this test is about running at the
  // same time and not about the first Init.
  orvel.Init(false);
  ColorMatcEffect colorMatch;
  colorMatch.Init(false);
  constexpr int kRounds = 5;  // odd: each enhanced image ends inverted
  EngineEffectParams enhance = EnhanceBlock();
  EngineEffectParams match;
  match.hrColorMatchGetParam = S_OK;
  match.colorMatch.fColor = 1.0f;  // all the way to the target
  match.colorMatch.fTarget1 = 10.0f, match.colorMatch.fTarget2 = 100.0f, match.colorMatch.fBrightness = 90.0f;

  Frame a, b;
  // Makes the two images differ in one byte, so output that went to the wrong image is noticed: b
  // must end with 156 there, a with 245.
  b.bytes[0] = 99;
  std::vector<uint8_t> c(4 * 8 * 8, 50);
  std::latch start(3);
  // One vector per thread, read after the joins.
  std::vector<HRESULT> results[3];
  std::thread threads[] = {
      std::thread([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
          results[0].push_back(orvel.ApplyCE(a.bytes.data(), Frame::kWidth, Frame::kHeight, Frame::kStride, &enhance));
      }),
      std::thread([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
          results[1].push_back(orvel.ApplyCE(b.bytes.data(), Frame::kWidth, Frame::kHeight, Frame::kStride, &enhance));
      }),
      std::thread([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) results[2].push_back(colorMatch.Apply(c.data(), 8, 8, 32, &match));
      }),
  };
  for (auto& t : threads) t.join();
  for (const auto& perThread : results) EXPECT_EQ(perThread, std::vector<HRESULT>(kRounds, S_OK));
  EXPECT_EQ(a.bytes, Frame::Enhanced());
  std::vector<uint8_t> enhancedB = Frame::Enhanced();
  enhancedB[0] = 255 - 99;
  EXPECT_EQ(b.bytes, enhancedB);
  // Target (10, 100, 90): slot 95 (10, 100, 90) -> (10, 155, 45); slot 14 ->
  // (20, 1155, 38): B 38, G 255, R 20; alpha kept.
  for (size_t i = 0; i < c.size(); i += 4)
    ASSERT_EQ((std::array<uint8_t, 4>{c[i], c[i + 1], c[i + 2], c[i + 3]}), (std::array<uint8_t, 4>{38, 255, 20, 50}))
        << i;
  // One initialisation plus two threads of five runs, 11 calls. The colour matching goes through
  // another module and adds none.
  EXPECT_EQ(Calls(orvel).size(), 1u + 2 * kRounds);
}

}  // namespace
