#include "engines/ImageRetouchMgr.h"

#include "runtime/DumpMsg.h"

HRESULT ImageRetouchMgr::GetImageRetouchFromQueue(IQoImageRetouch** out) {
  (void)out;
  DumpMsgA("ImageRetouchMgr::GetImageRetouchFromQueue, Error. The pool's worker is not built");
  return E_NOTIMPL;
}

HRESULT ImageRetouchMgr::RecycleImageRetouchToQueue(IQoImageRetouch* instance) {
  (void)instance;
  DumpMsgA("ImageRetouchMgr::RecycleImageRetouchToQueue, Error. The pool's worker is not built");
  return E_NOTIMPL;
}
