// The example host's image-retouch engine.
#include "ExampleImageRetouch.h"

#include <algorithm>

#include "ReferenceWhiteBalance.h"
#include "kel/KelFunctionIds.h"

namespace KelExample {

// No interface is ever handed out, so the reference count stays as it was; the out pointer is
// cleared when there is one.
HRESULT CExampleImageRetouch::QueryInterface(const GUID&, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CExampleImageRetouch::SetSourceImage(uint32_t channel, const ImageDesc* image, const SourceImageParams*) {
  if (image == nullptr || image->pPixels == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(m_lock);
  Run& run = m_runs[channel];
  // Starting from an empty run drops the white balance and output of an earlier one, so tasks must
  // be added after the source. Only the descriptor is copied: the pixels must stay valid until
  // RunTask has returned.
  run = Run{};
  run.source = *image;
  run.hasSource = true;
  return S_OK;
}

HRESULT CExampleImageRetouch::ReleaseSourceImage(uint32_t channel) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_runs.erase(channel);
  return S_OK;
}

HRESULT CExampleImageRetouch::AddTask(uint32_t channel, uint32_t, EffectTask* task) {
  if (task == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(m_lock);
  // This creates the entry for an unknown channel, but without a source RunTask still answers
  // E_FAIL.
  Run& run = m_runs[channel];
  if (task->nFunctionId == FUNCTION_SET_WB) {
    run.nTemperature = task->wb.nTemperature;
    run.nTint = task->wb.nTint;
  } else if (task->nFunctionId == FUNCTION_GET_BUFFER) {
    run.output = task->outputImage;
    run.hasOutput = run.output.pPixels != nullptr;
  }
  return S_OK;  // the block is the agent's again once this returns
}

HRESULT CExampleImageRetouch::RunTask(uint32_t channel, uint32_t, TaskRoi region) {
  Run run;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = m_runs.find(channel);
    if (found == m_runs.end() || !found->second.hasSource) return E_FAIL;
    // Working on a copy lets the rendering run without holding the lock.
    run = found->second;
  }
  if (!run.hasOutput) return S_OK;  // an analysis run: nothing to draw
  if (region.x < 0 || region.y < 0 || region.width < 0 || region.height < 0) return E_INVALIDARG;
  // A zero width or height is the rest of the source in that direction.
  const ImageDesc& s = run.source;
  const uint32_t x = static_cast<uint32_t>(region.x), y = static_cast<uint32_t>(region.y);
  if (x >= s.nWidth || y >= s.nHeight) return E_INVALIDARG;
  // With a source 100 wide and x = 30, width 0 becomes 70, while width 80 is refused below (110 >
  // 100), not clipped.
  const uint32_t width = region.width > 0 ? static_cast<uint32_t>(region.width) : s.nWidth - x;
  const uint32_t height = region.height > 0 ? static_cast<uint32_t>(region.height) : s.nHeight - y;
  if (uint64_t{x} + width > s.nWidth || uint64_t{y} + height > s.nHeight || run.output.nWidth < width ||
      run.output.nHeight < height)
    return E_INVALIDARG;
  // Without a temperature the gains stay 1 and the tint has no effect. Temperature 5000 with tint
  // 30 scales only green, by 2^-0.1, about 0.933.
  const KelReference::WhiteBalanceGains gains =
      run.nTemperature > 0 ? KelReference::ComputeWhiteBalanceGains(run.nTemperature, run.nTint)
                           : KelReference::WhiteBalanceGains{};
  KelReference::RenderWhiteBalance(s, x, y, width, height, run.output, gains);
  return S_OK;
}

HRESULT CExampleImageRetouch::ClearRun(uint32_t channel, uint32_t) {
  std::lock_guard<std::mutex> hold(m_lock);
  const auto found = m_runs.find(channel);
  // The source stays, so new tasks can follow without setting it again; an unknown channel gets no
  // entry.
  if (found != m_runs.end()) {
    found->second.nTemperature = found->second.nTint = 0;
    found->second.hasOutput = false;
  }
  return S_OK;
}

HRESULT CExampleImageRetouch::GetDeviceCount(uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

}  // namespace KelExample
