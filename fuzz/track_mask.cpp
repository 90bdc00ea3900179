// Motion-track masks: stored text parsed as a run-length mask, converted to
// frame-pixel runs at any frame size and rectangle, then drawn into the frame.
// Every run must lie inside the frame (and inside what 16-bit runs address).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "regional/RgnMotionTrackMaskHandler.h"
#include "regional/SimpleCompressMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 4 + 16;
  if (size < kHead) return 0;
  uint16_t side[2];
  std::memcpy(side, data, sizeof side);
  int32_t rect[4];
  std::memcpy(rect, data + 4, sizeof rect);
  const uint32_t frame[2] = {side[0], side[1]};
  std::u16string text(data + kHead, data + size);

  SimpleCompressMask mask;
  if (!WStringToSimpleCompressMask(&mask, &text)) return 0;
  if (!text.empty()) std::abort();  // the text is consumed

  std::vector<MaskRun> runs(mask.nCount + 1);
  const int32_t kept = KEL::ConvertMaskRuns(mask, frame, rect, runs.data());
  if (kept < 0 || static_cast<uint32_t>(kept) > mask.nCount) std::abort();
  if (KEL::ConvertMaskRuns(mask, frame, rect, nullptr) != kept) std::abort();
  const int64_t width = std::min<int64_t>(frame[0], 32767);
  const int64_t height = std::min<int64_t>(frame[1], 32767);
  for (int32_t i = 0; i < kept; ++i) {
    const MaskRun& r = runs[static_cast<size_t>(i)];
    if (r.x < 0 || r.y < 0 || r.length <= 0) std::abort();
    if (r.y >= height || int64_t{r.x} + r.length > width) std::abort();
  }

  // Drawn into an exactly sized frame, so the address sanitizer sees any
  // write past it.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (pixels == 0 || pixels > (size_t{1} << 22)) return 0;
  std::vector<uint8_t> raster(pixels, 0);
  for (int32_t i = 0; i < kept; ++i) {
    const MaskRun& r = runs[static_cast<size_t>(i)];
    std::memset(raster.data() + static_cast<size_t>(r.y) * static_cast<size_t>(width) + static_cast<size_t>(r.x), 255,
                static_cast<size_t>(r.length));
  }
  return 0;
}
