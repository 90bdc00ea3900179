// The example host's image-retouch engine: renders the white-balance task
// (FUNCTION_SET_WB) with the reference colour model (ReferenceWhiteBalance.h)
// and every other task as identity; masks, histograms and the overlay are
// accepted and not drawn. A host's engine written against the public headers
// only; one run per channel at a time, as the agent drives it:
//   43 SetSourceImage, 44 SetSourceLayer, 65 AddTask (effect tasks, then
//   FUNCTION_GET_BUFFER: where to write), 70 AddMaskInfo, 63 RunTask,
//   68 FinishRun, 72 ClearRun, 45 ReleaseSourceLayer, 46 ReleaseSourceImage.
// A stack object: AddRef and Release only count.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "kel/IQoImageRetouch.h"
#include "kel/KelEffectTask.h"
#include "kel/KelImage.h"

namespace KelExample {

class CExampleImageRetouch : public IQoImageRetouch {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  ULONG AddRef() override { return ++m_refCount; }
  ULONG Release() override { return --m_refCount; }
  HRESULT DrawMaskOverlay(const ImageDesc*, const ImageDesc*, const OverlayParams*) override { return S_OK; }
  HRESULT SetSourceImage(uint32_t channel, const ImageDesc* image, const SourceImageParams* params) override;
  HRESULT SetSourceLayer(uint32_t, uint32_t, float, const ImageDesc*) override { return S_OK; }
  HRESULT ReleaseSourceLayer(uint32_t, uint32_t) override { return S_OK; }
  HRESULT ReleaseSourceImage(uint32_t channel) override;
  HRESULT RunTask(uint32_t channel, uint32_t layer, TaskRoi region) override;
  HRESULT AddTask(uint32_t channel, uint32_t layer, EffectTask* task) override;
  HRESULT FinishRun(uint32_t, uint32_t) override { return S_OK; }
  HRESULT AddMaskInfo(uint32_t, uint32_t, BaseMaskInfo*) override { return S_OK; }
  HRESULT ClearRun(uint32_t channel, uint32_t layer) override;
  HRESULT SetParameter(uint32_t, uint32_t, const void*) override { return S_OK; }
  HRESULT GetDeviceCount(uint32_t* count) override;
  HRESULT GetDeviceInfo(uint32_t, ImageRetouchDeviceInfo*) override { return S_OK; }
  HRESULT SelectDevice(const ImageRetouchDeviceInfo*) override { return S_OK; }

 private:
  struct Run {
    ImageDesc source{};
    bool hasSource = false;
    int32_t nTemperature = 0;  // 0: no white balance this run
    int32_t nTint = 0;
    TaskOutputImage output{};
    bool hasOutput = false;
  };
  std::atomic<ULONG> m_refCount{1};
  std::mutex m_lock;
  std::map<uint32_t, Run> m_runs;  // by channel
};

}  // namespace KelExample
