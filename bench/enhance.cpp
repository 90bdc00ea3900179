// The library's own share of the AI enhancement (ParamMgr::OrvelMgr::ApplyCE:
// the zeroed output buffer, the run call, the copy back) with the Orvel test
// module in its no-op mode, at 1920x1080 and 3840x2160, against memcpy of the
// same frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engines/OrvelMgr.h"
#include "kel/KelEngineParams.h"
#include "platform/Win32.h"

namespace {

// Times the enhancement call on a working frame and, for comparison, a plain copy of equally many
// bytes. Both benchmarks take width and height from their arguments and report bytes processed, so
// their throughputs compare directly. The model folder and module flags are set before the manager
// is constructed and initialised, and a missing module skips the run.
struct Frame8 {
  UINT w, h, stride;
  // Declared after stride because both sizes use it: 1920 x 1080 gives 7680-byte rows and
  // 8,294,400 bytes per buffer.
  std::vector<uint8_t> src, dst;
  Frame8(UINT width, UINT height)
      : w(width), h(height), stride(width * 4), src(size_t{stride} * height), dst(size_t{stride} * height) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 31);
  }
};

bool SeedModelFolder() {
  // Resolved from the running executable, so the working directory does not matter.
  const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/OrvelModel";
  setenv("KEL_TEST_MODULE_FLAGS", "Orvel.NoOp", 1);
  return KelPlatform::RegistryLoadText("Windows Registry Editor Version 5.00\n\n"
                                       "[HKEY_CURRENT_USER\\SoftWare\\Tessary\\Velloq12]\n"
                                       "\"DownloadModel_x64Path\"=\"" +
                                       folder + "\"\n");
}

void BM_ApplyCE(benchmark::State& state) {
  Frame8 f(static_cast<UINT>(state.range(0)), static_cast<UINT>(state.range(1)));
  if (!SeedModelFolder()) {
    state.SkipWithError("registry");
    return;
  }
  ParamMgr::OrvelMgr mgr;
  mgr.Init(false);
  if (mgr.m_pPhotoAdj == nullptr) {
    state.SkipWithError("no Orvel module under bin/OrvelModel");
    return;
  }
  EngineEffectParams params;
  params.hrEnhanceParam = S_OK;
  for (auto _ : state) {
    // The same buffer goes in again on each iteration, without a reset.
    if (mgr.ApplyCE(f.dst.data(), f.w, f.h, f.stride, &params) != S_OK) {
      state.SkipWithError("ApplyCE failed");
      // SkipWithError does not end a range-for loop by itself.
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.src.size()));
}

void BM_MemcpyFrame8(benchmark::State& state) {
  Frame8 f(static_cast<UINT>(state.range(0)), static_cast<UINT>(state.range(1)));
  for (auto _ : state) {
    std::memcpy(f.dst.data(), f.src.data(), f.src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.src.size()));
}

}  // namespace

BENCHMARK(BM_ApplyCE)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame8)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
