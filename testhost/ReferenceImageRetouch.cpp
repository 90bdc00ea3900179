// The reference engine's white balance.
#include "testhost/ReferenceImageRetouch.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace KelTestHost {

WhiteBalanceGains ComputeWhiteBalanceGains(int32_t kelvin, int32_t tint) {
  const double t = std::clamp<double>(kelvin, 2000.0, 50000.0);
  const double s = (200.0 - 1000000.0 / t) / 300.0;
  const double n = std::clamp<double>(tint, -150.0, 150.0);
  WhiteBalanceGains g;
  g.r = std::exp2(s / 2.0);
  g.g = std::exp2(-n / 300.0);
  g.b = std::exp2(-s / 2.0);
  return g;
}

CReferenceImageRetouch::CReferenceImageRetouch() { SetKeepHistory(false); }

CReferenceImageRetouch* CReferenceImageRetouch::Create() {
  auto* engine = new CReferenceImageRetouch;
  engine->DeleteOnLastRelease();
  return engine;
}

namespace {

// Per-channel tables over every value of the depth: out = min(max, round(v x gain)).
template <class T>
std::vector<T> GainTable(double gain, uint32_t maxValue) {
  std::vector<T> table(size_t{maxValue} + 1);
  for (uint32_t v = 0; v <= maxValue; ++v)
    table[v] = static_cast<T>(std::min<double>(maxValue, std::floor(v * gain + 0.5)));
  return table;
}

template <class T>
void ApplyGains(const uint8_t* src, uint32_t srcRowLength, uint8_t* dst, uint32_t dstRowLength, uint32_t width,
                uint32_t height, const WhiteBalanceGains& gains) {
  const uint32_t maxValue = sizeof(T) == 2 ? 65535u : 255u;
  const std::vector<T> tb = GainTable<T>(gains.b, maxValue);
  const std::vector<T> tg = GainTable<T>(gains.g, maxValue);
  const std::vector<T> tr = GainTable<T>(gains.r, maxValue);
  std::vector<T> row(size_t{width} * 4);
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(row.data(), src + size_t{y} * srcRowLength, row.size() * sizeof(T));
    for (size_t i = 0; i < row.size(); i += 4) {
      row[i] = tb[row[i]];
      row[i + 1] = tg[row[i + 1]];
      row[i + 2] = tr[row[i + 2]];
    }
    std::memcpy(dst + size_t{y} * dstRowLength, row.data(), row.size() * sizeof(T));
  }
}

}  // namespace

void CReferenceImageRetouch::Render(const RunRecord& run, const PaintSpec* paint) {
  const CTaskCopy* wb = nullptr;
  for (const auto& task : run.tasks)
    if (task->Id() == FUNCTION_SET_WB) wb = task.get();
  const int32_t kelvin = wb ? wb->Read<int32_t>(EffectTaskLayout::kWBTemperature) : 0;
  if (kelvin <= 0) {
    CTestImageRetouch::Render(run, paint);
    return;
  }
  const WhiteBalanceGains gains = ComputeWhiteBalanceGains(kelvin, wb->Read<int32_t>(EffectTaskLayout::kWBTint));
  const Region e = EffectiveRegion(run);
  const bool src16 = run.source.b16Bit == 1;
  const bool dst16 = run.output.b16Bit == 1;
  const uint8_t* src = run.source.pPixels + size_t{e.y} * run.source.nRowLength + size_t{e.x} * (src16 ? 8u : 4u);
  uint32_t srcRowLength = run.source.nRowLength;
  if (src16 != dst16) {
    // Mixed depths: convert into the output first, then apply in place.
    RenderIdentity(run);
    src = run.output.pPixels;
    srcRowLength = run.output.nRowLength;
  }
  if (dst16)
    ApplyGains<uint16_t>(src, srcRowLength, run.output.pPixels, run.output.nRowLength, e.width, e.height, gains);
  else
    ApplyGains<uint8_t>(src, srcRowLength, run.output.pPixels, run.output.nRowLength, e.width, e.height, gains);
  if (paint) RenderPaint(run, *paint);
}

}  // namespace KelTestHost
