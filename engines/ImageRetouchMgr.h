// The host's pool of image-retouch engine instances, serving instances to any
// thread. The host constructs, configures and destroys the pool; the agent
// only forwards the host's get and recycle calls to the pool it was handed.
//
// Threads: every operation runs as a task on the pool's own worker thread
// while the caller waits (the worker and its task classes come with the pool
// itself; until then the operations answer E_NOTIMPL with a log line).
#pragma once
#include "kel/IQoImageRetouch.h"
#include "platform/KelTypes.h"

class ImageRetouchMgr {
 public:
  ImageRetouchMgr(bool twoShared, bool startGdiplus) noexcept : m_bTwoShared(twoShared), m_bStartGdiplus(startGdiplus) {}
  ~ImageRetouchMgr() = default;
  ImageRetouchMgr(const ImageRetouchMgr&) = delete;
  ImageRetouchMgr& operator=(const ImageRetouchMgr&) = delete;

  // Hands an instance out through *out; the task's HRESULT.
  HRESULT GetImageRetouchFromQueue(IQoImageRetouch** out);
  // Takes a handed-out instance back; the task's HRESULT.
  HRESULT RecycleImageRetouchToQueue(IQoImageRetouch* instance);

  bool m_bTwoShared = false;
  bool m_bStartGdiplus = false;
};
