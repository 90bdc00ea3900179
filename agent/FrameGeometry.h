// The geometry of a frame request: its region of interest as the rendering
// roads use it, and the checks a frame passes before anything is written.
#pragma once
#include <cstdint>

#include "kel/KelImage.h"
#include "platform/KelTypes.h"

namespace KEL {

// The roi differs from the frame when (width != 0 and width != nSrcWidth) or
// (height != 0 and height != nSrcHeight).
bool RoiDiffersFromFrame(const DspFrameTask& task);

// The roi with a zero width or height replaced by the whole frame in that
// direction (x or y 0 there); extra is kept.
TaskRoi EffectiveRoi(const DspFrameTask& task);

// What the frame's roads need of its buffers, checked before anything is
// written (also before the LUT step):
// - buffers present, sizes above 0, every size and row length representable
//   by the pixel kernels (width x 8 and row lengths within INT32_MAX);
// - row lengths at least 4 x width for source and destination;
// - the roi inside the source (a zero width or height needs x or y 0);
// - a destination large enough for what the roads this frame can take write:
//   nothing for an analysis frame; the roi's size with nRoiMode nonzero and a
//   roi that differs from the frame; otherwise the source's size, except for a
//   frame without a roi whose flags are nonzero (the engine writes the
//   destination's own size).
// E_INVALIDARG with a log line when a rule is broken, S_OK otherwise.
HRESULT ValidateFrameGeometry(const DspFrameTask* task);

}  // namespace KEL
