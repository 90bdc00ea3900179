// Slots 94-97: the histogram records the per-frame call filled, and the two
// helpers through which the per-frame call stores them. Every access to the
// queue, the current record and the fixed records holds m_histogramLock.
#include <cstring>

#include "agent/QoKelDspAgentImpl.h"
#include "runtime/DumpMsg.h"

namespace KEL {

void QoKelDspAgentImpl::m_fnQueueHistogram(std::unique_ptr<HistogramRecord> record) noexcept {
  if (!record) return;
  CAgentAutoLock hold(m_histogramLock);
  try {
    m_histogramQueue.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
    DumpMsgA("KEL::QoKelDspAgentImpl::m_fnQueueHistogram, Error. Out of memory; the record is dropped");
  }
}

void QoKelDspAgentImpl::m_fnStoreHistogram(HistogramTarget target, const HistogramRecord& filled) noexcept {
  HistogramRecord* fixed = nullptr;
  switch (target) {
    case HistogramTarget::Histogram:
      fixed = &m_histogram;
      break;
    case HistogramTarget::LevelHistogram:
      fixed = &m_levelHistogram;
      break;
    case HistogramTarget::LevelRGBHistogram:
      fixed = &m_levelRGBHistogram;
      break;
    case HistogramTarget::NewQueuedRecord:
      return;
  }
  if (fixed == nullptr || fixed == &filled) return;
  CAgentAutoLock hold(m_histogramLock);
  std::memcpy(static_cast<void*>(fixed), &filled, sizeof(HistogramRecord));
}

// ---- slot 94 ---------------------------------------------------------------------------------

HRESULT QoKelDspAgentImpl::PopHistogram(HistogramRecord* out) {
  CAgentAutoLock hold(m_histogramLock);
  if (!m_histogramQueue.empty()) {
    m_pCurHistogram = std::move(m_histogramQueue.front());
    m_histogramQueue.pop_front();
  }
  if (out != nullptr) {
    if (m_pCurHistogram)
      std::memcpy(static_cast<void*>(out), m_pCurHistogram.get(), sizeof(HistogramRecord));
    else
      *out = HistogramRecord{};  // nothing was ever queued: an empty record
  }
  return S_OK;
}

// ---- slots 95-97 -----------------------------------------------------------------------------

HistogramRecord QoKelDspAgentImpl::GetHistogram() {
  CAgentAutoLock hold(m_histogramLock);
  return m_histogram;
}

HistogramRecord QoKelDspAgentImpl::GetLevelHistogram() {
  CAgentAutoLock hold(m_histogramLock);
  return m_levelHistogram;
}

HistogramRecord QoKelDspAgentImpl::GetLevelRGBHistogram() {
  CAgentAutoLock hold(m_histogramLock);
  return m_levelRGBHistogram;
}

}  // namespace KEL
