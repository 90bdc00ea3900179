// The geometry of a frame as the rendering road uses it: whether the region
// of interest differs from the frame, the region completed to the frame, and
// the road's own check of the buffers before it writes anything.
#pragma once
#include <cstdint>

#include "kel/KelImage.h"

namespace KEL {

// (width != 0 and width != nSrcWidth) or (height != 0 and height != nSrcHeight).
bool RoiDiffersFromFrame(const DspFrameTask& task);

// The roi with a zero width or height completed to the rest of the frame in
// that direction (from x or y); extra is kept. Meaningful once the frame
// passed ValidateRenderGeometry.
TaskRoi CompleteRegion(const DspFrameTask& task);

// True when the completed region is not the whole frame (also a zero width or
// height with an offset).
bool RegionIsPartOfFrame(const DspFrameTask& task);

// What the road needs of the buffers (the frame call checks the same, and
// more, before anything is written): row lengths of at least 4 x width, the
// region inside the source, a destination holding the region when nRoiMode is
// nonzero and the region is a part of the frame, else the whole frame. False
// with a log line otherwise.
bool ValidateRenderGeometry(const DspFrameTask& task);

}  // namespace KEL
