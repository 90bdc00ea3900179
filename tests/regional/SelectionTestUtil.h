// Selection-mask helpers shared by the handler tests, the agent tests and the
// fuzz target: host-built outlines, key frames and records, and one
// evaluation read back as plain runs.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

#include "kel/KelFunctionIds.h"
#include "kel/KelMaskInfo.h"
#include "regional/MaskHandler.h"
#include "regional/RegionalMaskHandler.h"
#include "regional/RgnSelectionMaskHandler.h"
#include "tests/support/MaskRuns.h"

namespace selection_test {

using KEL::KeyframeInfo;
using KEL::OutlinePoint;
using kel_test::Runs;

struct NPt {
  float x, y;
};

inline OutlinePoint Normalised(uint32_t kind, float x, float y) {
  OutlinePoint p{};
  p.nKind = kind;
  p.x.f = x;
  p.y.f = y;
  return p;
}

// Anchors joined by straight segments (both control points on the segment's
// ends), as fractions of the video rectangle.
inline std::vector<OutlinePoint> StraightOutline(std::initializer_list<NPt> anchors) {
  const std::vector<NPt> a(anchors);
  std::vector<OutlinePoint> out;
  for (size_t k = 0; k < a.size(); ++k) {
    const NPt& p = a[k];
    const NPt& q = a[(k + 1) % a.size()];
    out.push_back(Normalised(0, p.x, p.y));
    out.push_back(Normalised(1, p.x, p.y));
    out.push_back(Normalised(1, q.x, q.y));
  }
  return out;
}

// The box from (left, top) to (right, bottom).
inline std::vector<OutlinePoint> Box(float left, float top, float right, float bottom) {
  return StraightOutline({{left, top}, {right, top}, {right, bottom}, {left, bottom}});
}

// A key frame as the host builds it: the normalised outline, no pixel outline
// and a zero rectangle.
inline KeyframeInfo* NewKeyframe(int64_t time, std::vector<OutlinePoint> points) {
  auto* k = new KeyframeInfo{};
  k->Time = time;
  k->vPoints = std::move(points);
  return k;
}

inline KEL::RgnSelectionMask* NewSelection(std::vector<KeyframeInfo*> keys, uint32_t maskId = 7, int32_t group = 1,
                                           uint8_t invert = 0, uint8_t endAtLastKey = 0) {
  auto* m = new KEL::RgnSelectionMask;
  m->nMaskId = maskId;
  m->nGroup = group;
  m->nFuncId = FUNCTION_EFFECTINFO_COMPMASK;
  m->vKeyframeInfo = std::move(keys);
  m->bInvert = invert;
  m->bEndAtLastKey = endAtLastKey;
  return m;
}

// A record whose slot 0 is counted, with the number of entries its lists
// still held then.
struct CountedSelection final : KEL::RgnSelectionMask {
  static inline int destroyed = 0;
  static inline size_t entriesAtDestruction = 0;
  void DeletingDestructor(uint32_t flags) override {
    ++destroyed;
    entriesAtDestruction = vKeyframeInfo.size() + vValue1.size() + vValue2.size();
    this->~CountedSelection();
    if ((flags & 1) != 0) ::operator delete(this);
  }

 private:
  ~CountedSelection() = default;
};

// One evaluation, its record read back and released.
using Evaluation = kel_test::MaskEvaluation;
inline Evaluation Evaluate(KEL::RegionalMaskHandler& handler, int64_t time, double fps, uint32_t width,
                           uint32_t height, const int32_t rect[4], const uint8_t* merged = nullptr,
                           uint32_t infoType = FUNCTION_EFFECTINFO_COMPMASK) {
  return kel_test::EvaluateKind54(handler, time, fps, width, height, rect, merged, infoType);
}

// The same run {x, length} on each of the rows first..last.
inline Runs Rows(int16_t first, int16_t last, std::initializer_list<std::pair<int16_t, int16_t>> spans) {
  Runs out;
  for (int16_t y = first; y <= last; ++y)
    for (const auto& [x, length] : spans) out.push_back({x, y, length});
  return out;
}

}  // namespace selection_test
