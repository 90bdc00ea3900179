/*
 * Holds the out-of-line part of keyframe evaluation: the log calls made by the header's search and
 * value templates, and the checked form of the straight-line formula. The scalar template
 * interpolates through that function. The array template tests the key distance itself, calls the
 * function just to log a zero distance, and computes its elements with LinearValue directly.
 */
#include "handlers/KeyframeEval.h"

#include "runtime/DumpMsg.h"

namespace KelKeyframe {

void LogNullOutPointers() { DumpMsgA("FindPreviousAndNextKeyValue kv_pre or kv_next is NULL!"); }
void LogEmptyList() { DumpMsgA("FindPreviousAndNextKeyValue vec.size()==0"); }
void LogExactKey(int64_t time, int64_t frame, int64_t keyFrame, int64_t keyTime) {
  DumpMsgA("FindPreviousAndNextKeyValue time=%lld, frame_num=%lld, calc_frame_num=%lld, got exist key=%lld",
           static_cast<long long>(time), static_cast<long long>(frame), static_cast<long long>(keyFrame),
           static_cast<long long>(keyTime));
}
void LogNullValue() { DumpMsgA("CalculateCurrentValue(), Error. value is NULL."); }
void LogNullArrayRet() { DumpMsgA("CalculateCurrentValue(), Error. arrayRet is NULL."); }
void LogNoKeyFound() { DumpMsgA("CalculateCurrentValue(), Error. vector.size()==0"); }
void LogLinearFailed() { DumpMsgA("CalculateCurrentValue(), Error. CalculateInterpolationValue_Linear() fail."); }
void LogNullKeyArray() { DumpMsgA("CalculateCurrentValue(), Error. key array is NULL."); }

}  // namespace KelKeyframe

HRESULT CalculateInterpolationValue_Linear(double x1, double y1, double x2, double y2, double x, double* currentY) {
  // An exact comparison is enough here: the templates pass x1 = 0 and the key distance as x2, so
  // they are equal when both keys have the same time.
  if (x1 == x2) {
    DumpMsgA("CalculateInterpolationValue_Linear(), Error. x1 == x2, will devide by 0.");
    return E_FAIL;
  }
  if (currentY == nullptr) {
    DumpMsgA("CalculateInterpolationValue_Linear(), Error. currentY is NULL.");
    return E_FAIL;
  }
  *currentY = KelKeyframe::LinearValue(y1, y2, x2 - x1, x - x1);
  return S_OK;
}
