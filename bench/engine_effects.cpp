// The library's own share of the light hit (a cached 1000 x 1000 template:
// the per-call copy and the engine calls) and of the lens flare (packed
// destinations processed in place; destinations of rows 4 x width + 64 bytes
// apart copied to packed rows and back) at 1920 x 1080 and 3840 x 2160, with
// the test modules doing no work, against memcpy of the bytes each copies.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engines/LensFlareEffect.h"
#include "engines/LightHitEffect.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Imaging.h"
#include "platform/Text.h"
#include "runtime/DebugImage.h"

namespace {

constexpr const char* kNoOp = "Optrel.NoOp,QUV_Picture.NoOp,QUV_PlugInHost.NoOp";
constexpr uint32_t kTemplateSide = 1000;

struct FrameSize {
  const char* name;
  uint32_t width, height;
};
const FrameSize kSizes[] = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};

// A working image of the size with rows stride apart.
struct Frame {
  std::vector<uint8_t> pixels;
  DspFrameTask task{};
  Frame(const FrameSize& size, uint32_t stride) : pixels(size_t{stride} * size.height) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
    task.destBuffer = task.srcBuffer = pixels.data();
    task.nSrcWidth = task.nDestWidth = size.width;
    task.nSrcHeight = task.nDestHeight = size.height;
    task.nSrcStride = task.nDestStride = stride;
    task.nAspectRatioX = 16;
    task.nAspectRatioY = 9;
  }
};

// A 1000 x 1000 PNG under the temporary folder, written once, removed at exit.
struct TemplateFileHolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kel_bench_template_" + std::to_string(std::random_device{}()) + ".png");
  TemplateFileHolder() {
    std::vector<uint8_t> pixels(size_t{kTemplateSide} * kTemplateSide * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    GpBitmap* bitmap = nullptr;
    GdipCreateBitmapFromScan0(kTemplateSide, kTemplateSide, kTemplateSide * 4, PixelFormat32bppARGB, pixels.data(),
                              &bitmap);
    CLSID png{};
    GetEncoderClsid(u"image/png", &png);
    GdipSaveImageToFile(bitmap, Utf8ToWide(path.string()).c_str(), &png, nullptr);
    GdipDisposeImage(bitmap);
  }
  ~TemplateFileHolder() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};
const std::filesystem::path& TemplateFile() {
  static const TemplateFileHolder file;
  return file.path;
}

void SetCopyCounters(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The cached template copied per call, the four adjustments and the five
// picture-host calls.
void BM_LightHit(benchmark::State& state, FrameSize size) {
  setenv("KEL_TEST_MODULE_FLAGS", kNoOp, 1);
  auto mgr = std::make_unique<ParamMgr::LightHitEffect>();
  mgr->Init(false);
  Frame frame(size, size.width * 4);
  EngineEffectParams params;
  params.hrLightHitGetParam = S_OK;
  params.lightHit.templatePaths.emplace_back(Utf8ToWide(TemplateFile().string()));
  params.lightHit.fList9 = params.lightHit.fList10 = 1.0f;
  if (mgr->ApplyLightHit(&frame.task, 30.0f, &params) != S_OK) {  // reads the template
    state.SkipWithError("the light hit does not run (test modules or template missing)");
    return;
  }
  for (auto _ : state) {
    mgr->ApplyLightHit(&frame.task, 30.0f, &params);
    benchmark::ClobberMemory();
  }
  unsetenv("KEL_TEST_MODULE_FLAGS");
  SetCopyCounters(state, ParamMgr::kLightHitTemplateSize);
}

void BM_LightHitCopy(benchmark::State& state) {
  std::vector<uint8_t> from(ParamMgr::kLightHitTemplateSize, 7), to(ParamMgr::kLightHitTemplateSize);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::ClobberMemory();
  }
  SetCopyCounters(state, to.size());
}

// pad 0: processed in place; otherwise copied to packed rows and back.
void BM_LensFlare(benchmark::State& state, FrameSize size, uint32_t pad) {
  setenv("KEL_TEST_MODULE_FLAGS", kNoOp, 1);
  ParamMgr::LensFlareEffect mgr;
  mgr.Init(false);
  Frame frame(size, size.width * 4 + pad);
  EngineEffectParams params;
  params.hrLensFlareGetParam = S_OK;
  if (mgr.ApplyLensFlare(&frame.task, &params) != S_OK) {
    state.SkipWithError("the lens flare does not run (test module missing)");
    return;
  }
  for (auto _ : state) {
    mgr.ApplyLensFlare(&frame.task, &params);
    benchmark::ClobberMemory();
  }
  unsetenv("KEL_TEST_MODULE_FLAGS");
  SetCopyCounters(state, pad == 0 ? 0 : 2 * size_t{size.width} * 4 * size.height);
}

// The padded lens flare's bytes: the rows to a packed buffer and back.
void BM_LensFlareCopy(benchmark::State& state, FrameSize size) {
  const size_t bytes = size_t{size.width} * 4 * size.height;
  std::vector<uint8_t> frame(bytes, 7), packed(bytes);
  for (auto _ : state) {
    std::memcpy(packed.data(), frame.data(), bytes);
    std::memcpy(frame.data(), packed.data(), bytes);
    benchmark::ClobberMemory();
  }
  SetCopyCounters(state, 2 * bytes);
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("LightHitCopy/memcpy", BM_LightHitCopy)->Unit(benchmark::kMicrosecond);
  for (const FrameSize& s : kSizes) {
    const std::string n = s.name;
    benchmark::RegisterBenchmark(("LightHit/" + n).c_str(), BM_LightHit, s)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("LensFlare/packed/" + n).c_str(), BM_LensFlare, s, 0u)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("LensFlare/padded/" + n).c_str(), BM_LensFlare, s, 64u)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("LensFlareCopy/memcpy/" + n).c_str(), BM_LensFlareCopy, s)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
