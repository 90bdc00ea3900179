// Kind-54 mask helpers shared by the selection and motion-track tests (no test
// framework here, so the fuzz targets use them too): runs compared and
// printed, one slot-1 evaluation read back as plain runs and released, and a
// frame rendered through slot 36 whose painted pixels are read back as runs.
#pragma once
#include <cstdint>
#include <ostream>
#include <vector>

#include "kel/IQoKelDspAgent.h"
#include "kel/KelFunctionIds.h"
#include "kel/KelImage.h"
#include "kel/KelMaskInfo.h"
#include "regional/RegionalMaskHandler.h"
#include "regional/RgnMotionTrackMaskHandler.h"

inline bool operator==(const MaskRun& a, const MaskRun& b) {
  return a.x == b.x && a.y == b.y && a.length == b.length;
}
inline std::ostream& operator<<(std::ostream& os, const MaskRun& r) {
  return os << "{" << r.x << "," << r.y << "," << r.length << "}";
}

namespace kel_test {

using Runs = std::vector<MaskRun>;

// One evaluation into a fresh kind-54 record (infoType written into it), the
// record read back and released through the kind-54 release.
struct MaskEvaluation {
  HRESULT hr = E_FAIL;
  int32_t count = 0;
  bool attached = false;
  CompressMaskData data{};  // pRuns cleared; the runs are in runs
  Runs runs;
  bool released = false;  // the release answered S_OK and cleared the data
};

inline MaskEvaluation EvaluateKind54(KEL::RegionalMaskHandler& handler, int64_t time, double fps, uint32_t width,
                                     uint32_t height, const int32_t rect[4], const uint8_t* merged = nullptr,
                                     uint32_t infoType = FUNCTION_EFFECTINFO_COMPMASK) {
  CompressMaskInfo info;
  info.InfoType = infoType;
  BaseMaskInfo* p = &info;
  const EffectTaskContext ctx{nullptr, time, fps};
  const uint32_t size[2] = {width, height};
  MaskEvaluation e;
  e.hr = handler.ConfigMaskInfoByTime(&p, &ctx, size, rect, merged);
  e.count = info.count;
  e.attached = info.data != nullptr;
  if (info.data != nullptr) {
    const auto* d = static_cast<const CompressMaskData*>(info.data);
    e.data = *d;
    if (d->pRuns != nullptr) e.runs.assign(d->pRuns, d->pRuns + d->nRunCount);
    e.data.pRuns = nullptr;
  }
  info.InfoType = FUNCTION_EFFECTINFO_COMPMASK;
  e.released = KEL::RgnMotionTrackMaskHandler::ReleaseMaskInfo(&p) == S_OK && info.data == nullptr;
  return e;
}

// A width x height frame of a patterned source for slot 36; a test engine
// that paints white (65535 in 16 bits, exact both ways) under the masks shows
// where it painted.
struct PaintedFrame {
  static constexpr uint8_t kPaint[4] = {255, 255, 255, 255};

  PaintedFrame(uint32_t w, uint32_t h) : width(w), height(h), src(size_t{w} * h * 4), dst(size_t{w} * h * 4, 0xCD) {}

  // Source pixel (x, y, channel c).
  static uint8_t Pixel(uint32_t x, uint32_t y, uint32_t c) {
    return static_cast<uint8_t>(c == 3 ? 255 : (x * 7 + y * 13 + c * 61 + 5) & 0xFF);
  }

  // Renders the clip's frame at time on the engine channel through slot 36.
  HRESULT Render(KEL::IQoKelDspAgent& agent, IQoImageRetouch& engine, uint32_t videoId, int64_t time, uint32_t channel) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        for (uint32_t c = 0; c < 4; ++c) src[(size_t{y} * width + x) * 4 + c] = Pixel(x, y, c);
    task = DspFrameTask{};
    task.nVideoId = videoId;
    task.nRetouchChannel = channel;
    task.llPosition = time;
    task.nTimeMode = 1;
    task.srcBuffer = src.data();
    task.destBuffer = dst.data();
    task.nSrcWidth = task.nDestWidth = width;
    task.nSrcHeight = task.nDestHeight = height;
    task.nSrcStride = task.nDestStride = width * 4;
    EngineSet engines{};
    engines.imageRetouch = &engine;
    return agent.ApplyDspAgentEffect(&engines, &task);
  }

  // The painted pixels as runs, or the first pixel that is neither painted
  // nor the source's as a run of length -1.
  Runs Painted() const {
    Runs out;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = dst.data() + (size_t{y} * width + x) * 4;
        const bool painted = p[0] == 255 && p[1] == 255 && p[2] == 255;
        bool source = true;
        for (uint32_t c = 0; c < 4; ++c) source = source && p[c] == Pixel(x, y, c);
        if (!painted && !source) return {{static_cast<int16_t>(x), static_cast<int16_t>(y), -1}};
        if (!painted || source) continue;
        if (!out.empty() && out.back().y == static_cast<int16_t>(y) && out.back().x + out.back().length == int(x))
          ++out.back().length;
        else
          out.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), 1});
      }
    }
    return out;
  }

  uint32_t width, height;
  std::vector<uint8_t> src, dst;
  DspFrameTask task{};
};

}  // namespace kel_test
