// Pixel kernels on full frames (1920x1080 and 3840x2160 BGRA): both conversion
// directions, the 33^3 3D LUT, a streaming memcpy of frames (the bandwidth
// limit), and, when found at build time, OpenColorIO's CPU processor on the
// same LUT and Little CMS converting 8-bit sRGB to 16-bit linear (and back).
// Every benchmark cycles through enough frames that they do not fit the cache.
// "threads:all": the converter and the memcpy slice frames over a CThreadPool
// (one slice per processor), the LUT forms share rows among OpenMP threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pixel/ColorDepthConverter.h"
#include "pixel/CpuSimdLevel.h"
#include "pixel/LutApply.h"
#include "runtime/ThreadPool.h"

#if defined(KEL_BENCH_HAVE_OCIO)
#include <OpenColorIO/OpenColorIO.h>
#endif
#if defined(KEL_BENCH_HAVE_LCMS2)
#include <lcms2.h>
#endif

namespace {

// Rounded up to whole frames by FrameRing: a 1080p frame of 4 bytes per pixel has 8,294,400 bytes
// and gives 25 frames, a 2160p frame of 8 bytes per pixel gives 4.
constexpr size_t kRingBytes = size_t{192} << 20;  // per ring: far beyond the last-level cache
constexpr int kLutSize = 33;

struct FrameSize {
  const char* name;
  int width, height;
};
const FrameSize kSizes[] = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};

// A ring of frames of one pixel size, filled with a smooth test pattern.
struct FrameRing {
  int width, height, pixelBytes;
  size_t frameBytes;
  // Each frame is its own allocation owned by the ring, so pointers from Next stay valid as long
  // as the ring lives.
  std::vector<std::unique_ptr<uint8_t[]>> frames;
  size_t next = 0;

  // Every byte is written here, so the memory has been touched before any timing starts.
  FrameRing(int w, int h, int bytes) : width(w), height(h), pixelBytes(bytes) {
    frameBytes = static_cast<size_t>(w) * h * bytes;
    // Ceiling division, with at least two frames so that consecutive calls to Next return
    // different buffers.
    const size_t count = std::max<size_t>(2, (kRingBytes + frameBytes - 1) / frameBytes);
    for (size_t i = 0; i < count; ++i) {
      frames.emplace_back(new uint8_t[frameBytes]);
      uint8_t* f = frames.back().get();
      if (bytes == 4) {
        // Image-like: smooth gradients and waves with a little grain.
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            uint8_t* p = f + (static_cast<size_t>(y) * w + x) * 4;
            // The shift by 29 keeps the top 3 bits of the 32-bit product, so the grain is 0 to 7.
            // The frame index i makes it differ between frames.
            const uint32_t grain = (static_cast<uint32_t>(x * 7919 + y * 104729 + i * 31) * 2654435761u) >> 29;
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h + grain);
            // The wave stays within 28 to 228, so the cast cannot wrap; adding i shifts its phase
            // from frame to frame.
            p[2] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.004 + y * 0.007 + i));
            p[3] = 255;
          }
      } else {
        // Other pixel sizes get a plain byte pattern with no regard to channels, so 16-bit sources
        // carry varying alpha values too.
        for (size_t b = 0; b < frameBytes; ++b) f[b] = static_cast<uint8_t>((b * 2654435761u >> 13) + b / 4093);
      }
    }
  }
  // Hands out frames in turn and wraps at the end. Nothing guards the index, so a ring must be
  // used from one thread; here the benchmark loop calls it and workers see only the pointers.
  uint8_t* Next() {
    uint8_t* f = frames[next].get();
    next = (next + 1) % frames.size();
    return f;
  }
};

// Call it after the timed loop, when the iteration count is final. kIsRate divides the total by
// the elapsed time: 100 frames of 1080p in 0.1 s are 207.36 million pixels, or 2073.6 MPix/s.
void Finish(benchmark::State& state, int width, int height) {
  const int64_t pixels = static_cast<int64_t>(width) * height;
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(pixels) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// ---- streaming memcpy ----------------------------------------------------------
// With all threads the frame is cut into one slice per processor on a
// CThreadPool, as the converter does, so both see the same threading costs.
struct CopySlice {
  // Both pointers borrow from the rings, and the pool gets the address of this struct, so it must
  // stay in place until its task has been waited for.
  const uint8_t* src;
  uint8_t* dst;
  size_t bytes;
};
// Pool callback: the context is the address of one jobs entry. Slices do not overlap, so the tasks
// need no locking.
HRESULT CopySliceTask(void* context) {
  const CopySlice* slice = static_cast<const CopySlice*>(context);
  std::memcpy(slice->dst, slice->src, slice->bytes);
  return S_OK;
}

void BM_Memcpy(benchmark::State& state, FrameSize size, int pixelBytes, bool allThreads) {
  FrameRing src(size.width, size.height, pixelBytes), dst(size.width, size.height, pixelBytes);
  CThreadPool pool;
  // The lower bound of 1 keeps the division by slices below valid even if the pool reports no
  // threads.
  const int slices = allThreads ? std::max(1, static_cast<int>(pool.GetMaxThreads())) : 1;
  // Sized once and never resized, because the tasks hold addresses of these elements.
  std::vector<CopySlice> jobs(slices);
  std::vector<UINT> ids(slices);
  const size_t rowBytes = static_cast<size_t>(size.width) * pixelBytes;
  // Rounds down, and the last slice takes the remainder: 1080 rows on 16 slices are 67 rows each
  // and 75 for the last.
  const size_t rowsPerSlice = static_cast<size_t>(size.height) / slices;
  for (auto _ : state) {
    const uint8_t* s = src.Next();
    uint8_t* d = dst.Next();
    if (!allThreads) {
      std::memcpy(d, s, src.frameBytes);
    } else {
      for (int i = 0; i < slices; ++i) {
        const size_t first = i * rowsPerSlice * rowBytes;
        // Ending the last slice at frameBytes instead of a multiple of rowsPerSlice is what covers
        // the leftover rows.
        const size_t end = i == slices - 1 ? src.frameBytes : (i + 1) * rowsPerSlice * rowBytes;
        jobs[i] = CopySlice{s + first, d + first, end - first};
        if (pool.AddTask(&CopySliceTask, &jobs[i], &ids[i], 0) != S_OK) state.SkipWithError("AddTask failed");
      }
      // All slices must finish before the next iteration, which overwrites jobs and ids; it also
      // makes the measured time cover the whole frame.
      for (int i = 0; i < slices; ++i) {
        HRESULT result = S_OK;
        pool.WaitTask(ids[i], INFINITE, &result);
      }
    }
    benchmark::DoNotOptimize(d);
    // Makes the compiler treat the written memory as observed, so the copies cannot be dropped as
    // dead stores.
    benchmark::ClobberMemory();
  }
  // Counts each frame once, not once for reading and once for writing.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.frameBytes));
  Finish(state, size.width, size.height);
}

// ---- colour-depth conversion -------------------------------------------------
using To16Fn = HRESULT (*)(ColorDepthConverter*, const BYTE*, int, int, int, UINT, WORD*, int);
using To8Fn = HRESULT (*)(ColorDepthConverter*, const WORD*, int, int, int, UINT, BYTE*, int);

// The plain and the SIMD form share this signature, so both are measured through the same loop and
// the same indirect call.
void BM_To16Bit(benchmark::State& state, FrameSize size, To16Fn fn, bool allThreads) {
  ColorDepthConverter converter;
  // Mode 1 is used for the all-threads variant and 0 for the single-threaded one, set once before
  // timing.
  converter.SetMode(allThreads ? 1 : 0);
  FrameRing src(size.width, size.height, 4), dst(size.width, size.height, 8);
  for (auto _ : state) {
    // Both strides are in bytes, even though the destination is a WORD pointer: at 1080p they are
    // 7680 for the source and 15360 for the destination.
    if (fn(&converter, src.Next(), size.width, size.height, size.width * 4, 65535,
           reinterpret_cast<WORD*>(dst.Next()), size.width * 8) != S_OK)
      state.SkipWithError("conversion failed");
    benchmark::ClobberMemory();
  }
  Finish(state, size.width, size.height);
}

void BM_To8Bit(benchmark::State& state, FrameSize size, To8Fn fn, bool allThreads) {
  ColorDepthConverter converter;
  converter.SetMode(allThreads ? 1 : 0);
  FrameRing src(size.width, size.height, 8), dst(size.width, size.height, 4);
  for (auto _ : state) {
    // The reverse of BM_To16Bit: the 8-byte ring is now the source, so the strides swap, and the
    // value argument is 255 instead of 65535.
    if (fn(&converter, reinterpret_cast<const WORD*>(src.Next()), size.width, size.height, size.width * 8, 255,
           dst.Next(), size.width * 4) != S_OK)
      state.SkipWithError("conversion failed");
    benchmark::ClobberMemory();
  }
  Finish(state, size.width, size.height);
}

// ---- 3D LUT --------------------------------------------------------------------
// A smooth, non-trivial 33^3 lattice: entry (i0, i1, i2), i0 fastest, float c for byte c.
std::vector<float> MakeLattice() {
  // Three floats for each of 33 * 33 * 33 = 35,937 entries, 107,811 in all.
  std::vector<float> values(3 * kLutSize * kLutSize * kLutSize);
  // Dividing by 32, not 33, makes the indices 0 to 32 cover 0 to 1 with both ends included.
  const float last = static_cast<float>(kLutSize - 1);
  for (int i2 = 0; i2 < kLutSize; ++i2)
    for (int i1 = 0; i1 < kLutSize; ++i1)
      for (int i0 = 0; i0 < kLutSize; ++i0) {
        const float b = i0 / last, g = i1 / last, r = i2 / last;
        // Entry (1, 2, 3) starts at 3 * ((3 * 33 + 2) * 33 + 1) = 10002. BM_OcioLut3D reads with
        // the same formula, so the two must change together.
        float* e = &values[3 * ((i2 * kLutSize + i1) * kLutSize + i0)];
        // The weights of the first two outputs add up to 1, so results stay within 0 to 1. Mixing
        // channels keeps the lattice from being three independent curves.
        e[0] = 0.9f * b + 0.1f * g * g;
        e[1] = 0.8f * g + 0.2f * std::sqrt(r * b);
        e[2] = r * r * (3.0f - 2.0f * r);
      }
  return values;
}

void BM_Lut3D(benchmark::State& state, FrameSize size, KelPixel::LutForm form, bool allThreads) {
  const std::vector<float> lattice = MakeLattice();
  // The table only points into lattice, which therefore has to outlive the loop and keep its
  // storage.
  const KelPixel::LutTableArgs table{kLutSize, static_cast<int64_t>(lattice.size()), lattice.data(), {0, 0, 0}, {1, 1, 1}};
  FrameRing frames(size.width, size.height, 4);
  for (auto _ : state) {
    // Rebuilt for every frame because the pixel pointer changes; the stride is in bytes.
    KelPixel::LutImageArgs image{frames.Next(), size.width, size.height, size.width * 4, 2, 0, 0, 0, 0};
    if (KelPixel::RunLutForm(form, &image, &table, 70, allThreads) != S_OK) state.SkipWithError("LUT failed");
    benchmark::ClobberMemory();
  }
  Finish(state, size.width, size.height);
}

#if defined(KEL_BENCH_HAVE_OCIO)
namespace OCIO = OCIO_NAMESPACE;

void BM_OcioLut3D(benchmark::State& state, FrameSize size) {
  const std::vector<float> lattice = MakeLattice();
  OCIO::Lut3DTransformRcPtr lut = OCIO::Lut3DTransform::Create(kLutSize);
  lut->setInterpolation(OCIO::INTERP_LINEAR);  // trilinear
  for (int i2 = 0; i2 < kLutSize; ++i2)
    for (int i1 = 0; i1 < kLutSize; ++i1)
      for (int i0 = 0; i0 < kLutSize; ++i0) {
        // Our entries are stored blue, green, red and OpenColorIO takes red first, so both indices
        // and values are reversed. Entry (32, 0, 0), full blue, holds (0.9, 0, 0) and is passed as
        // setValue(0, 0, 32, 0, 0, 0.9).
        const float* e = &lattice[3 * ((i2 * kLutSize + i1) * kLutSize + i0)];
        // Red (byte 2) drives axis 2 of our lattice.
        lut->setValue(i2, i1, i0, e[2], e[1], e[0]);
      }
  // A raw config brings no colour conversion of its own, so the processor holds just the LUT.
  OCIO::ConstConfigRcPtr config = OCIO::Config::CreateRaw();
  OCIO::ConstProcessorRcPtr processor = config->getProcessor(lut);
  // Built for 8-bit input and output before the loop, so the preparation of the processor is not
  // timed.
  OCIO::ConstCPUProcessorRcPtr cpu =
      processor->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_UINT8, OCIO::BIT_DEPTH_UINT8, OCIO::OPTIMIZATION_DEFAULT);
  FrameRing frames(size.width, size.height, 4);
  for (auto _ : state) {
    // The descriptor wraps the frame without copying it, and the one-argument apply writes the
    // result back in place. A later round through the ring thus starts from already converted
    // pixels.
    OCIO::PackedImageDesc image(frames.Next(), size.width, size.height, OCIO::CHANNEL_ORDERING_BGRA,
                                OCIO::BIT_DEPTH_UINT8, 1, 4, static_cast<ptrdiff_t>(size.width) * 4);
    cpu->apply(image);
    benchmark::ClobberMemory();
  }
  Finish(state, size.width, size.height);
}
#endif

#if defined(KEL_BENCH_HAVE_LCMS2)
void BM_LcmsTo16BitLinear(benchmark::State& state, FrameSize size) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  // These are the sRGB primaries, and the white point is close to that of sRGB, so the conversion
  // mainly removes the sRGB tone curve.
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  // One identity curve serves all three channels, which is why it is freed only once after the
  // loop.
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE linearRgb = cmsCreateRGBProfile(&white, &primaries, curves);
  // Without cmsFLAGS_COPY_ALPHA, Little CMS would leave the alpha of the destination unwritten.
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_BGRA_8, linearRgb, TYPE_BGRA_16,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
  FrameRing src(size.width, size.height, 4), dst(size.width, size.height, 8);
  for (auto _ : state) {
    // The whole frame is passed as a single line of width * height pixels, which works only
    // because the rows have no padding.
    cmsDoTransform(transform, src.Next(), dst.Next(), static_cast<cmsUInt32Number>(size.width) * size.height);
    benchmark::ClobberMemory();
  }
  cmsDeleteTransform(transform);
  cmsFreeToneCurve(linear);
  cmsCloseProfile(linearRgb);
  cmsCloseProfile(srgb);
  Finish(state, size.width, size.height);
}

// The reverse direction, for comparison with To8Bit.
void BM_LcmsTo8BitSrgb(benchmark::State& state, FrameSize size) {
  // The same two profiles as in BM_LcmsTo16BitLinear, kept identical so that both directions
  // describe the same conversion.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE linearRgb = cmsCreateRGBProfile(&white, &primaries, curves);
  // Source and destination profiles and formats are swapped against the forward direction; the
  // formats must match the pixel sizes of the rings below, 8 bytes in and 4 out.
  cmsHTRANSFORM transform = cmsCreateTransform(linearRgb, TYPE_BGRA_16, srgb, TYPE_BGRA_8,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
  FrameRing src(size.width, size.height, 8), dst(size.width, size.height, 4);
  for (auto _ : state) {
    cmsDoTransform(transform, src.Next(), dst.Next(), static_cast<cmsUInt32Number>(size.width) * size.height);
    benchmark::ClobberMemory();
  }
  // Released after the loop, outside the measured time.
  cmsDeleteTransform(transform);
  cmsFreeToneCurve(linear);
  cmsCloseProfile(linearRgb);
  cmsCloseProfile(srgb);
  Finish(state, size.width, size.height);
}
#endif

// Registers everything during static initialisation. The SIMD converter forms are added only when
// the processor reports at least SSE4.1, so on lesser hardware those names are simply absent from
// the results.
const int kRegistered = [] {
  const bool sse41 = KelPixel::HardwareCpuSimdLevel() >= CPU_SIMD_SSE41;
  for (const FrameSize& size : kSizes) {
    const std::string s = size.name;
    for (bool all : {false, true}) {
      const std::string t = all ? "/threads:all" : "/threads:1";
      // Wall time is needed because with all threads the calling thread mostly waits, and its own
      // CPU time would make the copy look far too fast. The 4 and 8 are bytes per pixel, matching
      // the 8-bit and 16-bit frames.
      benchmark::RegisterBenchmark(("Memcpy8bitFrame/" + s + t).c_str(), BM_Memcpy, size, 4, all)->UseRealTime();
      benchmark::RegisterBenchmark(("Memcpy16bitFrame/" + s + t).c_str(), BM_Memcpy, size, 8, all)->UseRealTime();
      benchmark::RegisterBenchmark(("To16Bit_normal/" + s + t).c_str(), BM_To16Bit, size, &To16Bit_normal, all)
          ->UseRealTime();
      if (sse41)
        benchmark::RegisterBenchmark(("To16Bit_SIMD/" + s + t).c_str(), BM_To16Bit, size, &To16Bit_SIMD, all)
            ->UseRealTime();
      benchmark::RegisterBenchmark(("To8Bit_normal/" + s + t).c_str(), BM_To8Bit, size, &To8Bit_normal, all)
          ->UseRealTime();
      if (sse41)
        benchmark::RegisterBenchmark(("To8Bit_SIMD/" + s + t).c_str(), BM_To8Bit, size, &To8Bit_SIMD, all)
            ->UseRealTime();
      benchmark::RegisterBenchmark(("Lut3D33_SIMD/" + s + t).c_str(), BM_Lut3D, size, KelPixel::LutForm::Vector3D, all)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("Lut3D33_normal/" + s + t).c_str(), BM_Lut3D, size, KelPixel::LutForm::Normal3D,
                                   all)
          ->UseRealTime();
    }
#if defined(KEL_BENCH_HAVE_OCIO)
    // Placed outside the thread loop because this benchmark calls apply from one thread only; the
    // fixed suffix keeps its name in line with the others.
    benchmark::RegisterBenchmark(("OpenColorIO_Lut3D33_trilinear/" + s + "/threads:1").c_str(), BM_OcioLut3D, size)
        ->UseRealTime();
#endif
#if defined(KEL_BENCH_HAVE_LCMS2)
    benchmark::RegisterBenchmark(("LittleCMS_sRGB8_to_linear16/" + s + "/threads:1").c_str(), BM_LcmsTo16BitLinear,
                                 size)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("LittleCMS_linear16_to_sRGB8/" + s + "/threads:1").c_str(), BM_LcmsTo8BitSrgb, size)
        ->UseRealTime();
#endif
  }
  return 0;
}();

}  // namespace
