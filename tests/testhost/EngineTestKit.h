// Small builders for driving the host-side image-retouch engines the way the
// rendering road does.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kel/IQoImageRetouch.h"
#include "kel/KelEffectTask.h"
#include "kel/KelHistogram.h"
#include "kel/KelImage.h"
#include "kel/KelMaskInfo.h"

namespace engine_kit {

// Builds the task blocks, images, mask records and call sequence that the engine tests hand to an
// IQoImageRetouch. An Image lends its own bytes to both a source descriptor and an output task,
// and the mask structs chain their info, data and runs by pointer. RenderRun gathers such pointers
// and Drive turns them into one run's calls. RenderRun owns none of them, so a test must keep its
// tasks, masks and images alive until Drive returns.
inline std::unique_ptr<EffectTask> MakeTask(FunctionId id) {
  auto task = std::make_unique<EffectTask>();
  task->nFunctionId = id;
  return task;
}

// Writes by byte offset, so T decides how many bytes change: Put<int32_t> touches four. The offset
// plus sizeof(T) must stay inside EffectTask, as nothing checks it.
template <class T>
void Put(EffectTask& task, uint32_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(&task) + offset, &value, sizeof value);
}

// A BGRA image with its bytes, 8 or 16 bits per channel.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  // Bytes from one row's start to the next, padding included: 5 pixels of 16-bit BGRA with 8 bytes
  // of padding give 48.
  uint32_t rowLength = 0;
  bool is16 = false;
  std::vector<uint8_t> bytes;

  // rowLength has to stay declared before bytes, because members are initialized in declaration
  // order and the buffer size is computed from it.
  Image(uint32_t w, uint32_t h, bool sixteen, uint32_t padBytes = 0, uint8_t fill = 0)
      : width(w), height(h), rowLength(w * (sixteen ? 8u : 4u) + padBytes), is16(sixteen),
        bytes(size_t{rowLength} * h, fill) {}
  uint8_t* Data() { return bytes.data(); }
  uint8_t* Px8(uint32_t x, uint32_t y) { return bytes.data() + size_t{y} * rowLength + size_t{x} * 4; }
  uint16_t Get16(uint32_t x, uint32_t y, uint32_t c) const {
    uint16_t v;
    std::memcpy(&v, bytes.data() + size_t{y} * rowLength + size_t{x} * 8 + c * 2, 2);
    return v;
  }
  void Set16(uint32_t x, uint32_t y, uint32_t c, uint16_t v) {
    std::memcpy(bytes.data() + size_t{y} * rowLength + size_t{x} * 8 + c * 2, &v, 2);
  }
  // The descriptor points into this Image's buffer and is valid only while the Image lives.
  ImageDesc Desc() {
    ImageDesc d;
    if (is16) {
      d.Describe16Bit(bytes.data(), width, height);
      // Describe16Bit takes no row length, so a padded one has to be filled in after it.
      d.nRowLength = rowLength;
    } else {
      d.Describe8Bit(bytes.data(), width, height, rowLength);
    }
    return d;
  }
  // The task borrows the buffer as the render target, so the Image must outlive the run that uses
  // it.
  std::unique_ptr<EffectTask> OutputTask() {
    auto t = MakeTask(FUNCTION_GET_BUFFER);
    t->outputImage.pPixels = bytes.data();
    t->outputImage.nWidth = width;
    t->outputImage.nHeight = height;
    t->outputImage.nRowLength = rowLength;
    if (is16) {
      t->outputImage.nPixelType = IMAGE_PIXEL_TYPE_BGRA16;
      t->outputImage.b16Bit = 1;
    }
    return t;
  }
};

inline std::unique_ptr<EffectTask> FrameTimeTask(int64_t time) {
  auto t = MakeTask(FUNCTION_SET_FRAME_TIME);
  t->llFrameTime = time;
  return t;
}

inline std::unique_ptr<EffectTask> HistogramTask(FunctionId id, HistogramRecord* record, uint32_t w, uint32_t h) {
  auto t = MakeTask(id);
  t->pHistogram = record;
  t->nHistogramRegion[kHistogramRegionWidth] = w;
  t->nHistogramRegion[kHistogramRegionHeight] = h;
  return t;
}

// A kind-54 record with one data record of the given runs.
struct CompressMask {
  CompressMaskInfo info;
  CompressMaskData data;
  std::vector<MaskRun> runs;
  // Takes the runs over first and then links info to data and data to runs, all inside this
  // object. An empty list gives a null pRuns with a count of 0.
  CompressMask(uint32_t id, std::vector<MaskRun> r, bool invert = false) : runs(std::move(r)) {
    data.nMaskId = id;
    data.nRunCount = static_cast<int32_t>(runs.size());
    data.bInvert = invert ? 1 : 0;
    data.pRuns = runs.empty() ? nullptr : runs.data();
    info.data = &data;
    info.count = 1;
  }
  // A copy's pointers would still lead into the source object, so copying is ruled out.
  CompressMask(const CompressMask&) = delete;
};

struct GradientMask {
  GradientMaskInfo info;
  GradientMaskData data;
  GradientMask(int32_t id, int32_t x, int32_t y, float angle) {
    data.nMaskId = id;
    data.nX = x;
    data.nY = y;
    data.fAngle = angle;
    info.data = &data;
    info.count = 1;
  }
  GradientMask(const GradientMask&) = delete;
};

struct EllipseMask {
  EllipseMaskInfo info;
  EllipseMaskData data;
  EllipseMask(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    data.nMaskId = id;
    data.nX = x;
    data.nY = y;
    data.nWidth = w;
    data.nHeight = h;
    info.data = &data;
    info.count = 1;
  }
  EllipseMask(const EllipseMask&) = delete;
};

// One rendering run in the documented order: source, layer, frame time,
// effect tasks, masks, histogram tasks, output, run, finish, clear, releases.
// The frame-time and histogram blocks are destroyed right after AddTask.
struct RenderRun {
  uint32_t channel = 3;
  ImageDesc source{};
  std::vector<EffectTask*> effects;
  std::vector<BaseMaskInfo*> masks;
  std::vector<std::pair<FunctionId, HistogramRecord*>> histograms;
  EffectTask* output = nullptr;
  // All zeros asks for the whole source; the histogram tasks then get a width and height of 0 too.
  TaskRoi region{};
  int64_t frameTime = 1000;

  // Uses one number as channel and layer. ClearRun is part of the sequence even without an output,
  // so analysis runs, which must not clear, are called by hand in the tests.
  void Drive(IQoImageRetouch& e) const {
    const SourceImageParams params;
    e.SetSourceImage(channel, &source, &params);
    e.SetSourceLayer(channel, channel, 1.0f, &source);
    {
      auto t = FrameTimeTask(frameTime);
      e.AddTask(channel, channel, t.get());
    }
    for (EffectTask* t : effects) e.AddTask(channel, channel, t);
    for (BaseMaskInfo* m : masks) e.AddMaskInfo(channel, channel, m);
    const uint32_t w = static_cast<uint32_t>(region.width);
    const uint32_t h = static_cast<uint32_t>(region.height);
    for (const auto& [id, record] : histograms) {
      auto t = HistogramTask(id, record, w, h);
      e.AddTask(channel, channel, t.get());
    }
    if (output) e.AddTask(channel, channel, output);
    e.RunTask(channel, channel, region);
    e.FinishRun(channel, channel);
    e.ClearRun(channel, channel);
    e.ReleaseSourceLayer(channel, channel);
    e.ReleaseSourceImage(channel);
  }
};

}  // namespace engine_kit
