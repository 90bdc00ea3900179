// The reference engine's white balance.
#include "testhost/ReferenceImageRetouch.h"

namespace KelTestHost {

CReferenceImageRetouch::CReferenceImageRetouch() { SetKeepHistory(false); }

CReferenceImageRetouch* CReferenceImageRetouch::Create() {
  auto* engine = new CReferenceImageRetouch;
  engine->DeleteOnLastRelease();
  return engine;
}

// The white-balance path bypasses the base Render, so it has to draw the paint itself, after
// balancing.
void CReferenceImageRetouch::Render(const RunRecord& run, const PaintSpec* paint) {
  const CTaskCopy* wb = nullptr;
  // The loop runs to the end, so the last matching task wins: 5000 followed by 3200 renders with
  // 3200.
  for (const auto& task : run.tasks)
    if (task->Id() == FUNCTION_SET_WB) wb = task.get();
  const int32_t kelvin = wb ? wb->Read<int32_t>(EffectTaskLayout::kWBTemperature) : 0;
  // A run without the task counts as 0 and goes to the base; past this test wb is not null.
  if (kelvin <= 0) {
    CTestImageRetouch::Render(run, paint);
    return;
  }
  const WhiteBalanceGains gains = ComputeWhiteBalanceGains(kelvin, wb->Read<int32_t>(EffectTaskLayout::kWBTint));
  const Region e = EffectiveRegion(run);
  KelReference::RenderWhiteBalance(run.source, e.x, e.y, e.width, e.height, run.output, gains);
  if (paint) RenderPaint(run, *paint);
}

}  // namespace KelTestHost
