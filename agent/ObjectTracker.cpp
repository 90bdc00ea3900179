// The object tracker: the Damsk module, loaded beside the host executable on
// first use, one tracker created through its creation entry, and slots 61,
// 64-69 which pass the host's history-stream and key-frame requests to it.
//
// Threads: the tracker pointer, the module handle and the init stream copy are
// guarded by m_trackingLock; LoadObjectTrack takes it too, so concurrent first
// uses load the module and create the tracker once.
#include <cstring>
#include <new>

#include "agent/QoKelDspAgentImpl.h"
#include "runtime/DumpMsg.h"

namespace KEL {

void QoKelDspAgentImpl::LoadObjectTrack() noexcept {
  CAgentAutoLock hold(m_trackingLock);
  if (m_pObjectTrack != nullptr) return;

  WCHAR folder[MAX_PATH] = {};
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetModuleFileNameW(nullptr, folder, MAX_PATH);
  if (length == 0 || GetLastError() == static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) {
    DumpMsgA("KEL::QoKelDspAgentImpl::LoadObjectTrack, Error. The host executable's path is not available");
    return;
  }
  PathRemoveFileSpecW(folder);
  WCHAR path[MAX_PATH] = {};
  if (KelFormatW(path, MAX_PATH, kObjectTrackModuleFormat, folder) < 0) {
    DumpMsgW(u"KEL::QoKelDspAgentImpl::LoadObjectTrack, Error. Path too long: %s", folder);
    return;
  }
  if (!PathFileExistsW(path)) {
    DumpMsgW(u"[QoKelDspAgent] QoKelDspAgentImpl() DLL (%s) does not exist!!!\n", path);
    return;
  }
  if (m_hObjectTrackModule == nullptr) {
    m_hObjectTrackModule = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_hObjectTrackModule == nullptr) return;
  }
  auto create =
      reinterpret_cast<PFN_CreateDamskObject>(GetProcAddress(m_hObjectTrackModule, kObjectTrackCreateEntry));
  if (create == nullptr) return;

  IObjectTrack* tracker = nullptr;
  HRESULT hr = E_FAIL;
  try {
    hr = create(&kObjectTrackClassId, &tracker);
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  if (FAILED(hr)) {
    // A tracker handed out with a failure is not used.
    DumpMsgA("KEL::QoKelDspAgentImpl::LoadObjectTrack, Error. CreateDamskObject failed hr=0x%08X",
             static_cast<uint32_t>(hr));
    if (tracker != nullptr) (void)tracker->Release();
    return;
  }
  m_pObjectTrack = tracker;  // stays null when the module made none
}

// ---- slot 61 ----------------------------------------------------------------------------------

IObjectTrack* QoKelDspAgentImpl::GetObjectTrack() {
  LoadObjectTrack();
  CAgentAutoLock hold(m_trackingLock);
  return m_pObjectTrack;
}

// ---- slots 64, 65, 68, 69: requests to the tracker ------------------------------------------

HRESULT QoKelDspAgentImpl::GetTrackHistoryStream(void* a, void* b) {
  CAgentAutoLock hold(m_trackingLock);
  if (m_pObjectTrack == nullptr) {
    DumpMsgA("KEL::QoKelDspAgentImpl::GetTrackHistoryStream Null Pointer : m_pObjectTrack\n");
    return E_POINTER;
  }
  return m_pObjectTrack->GetHistoryStream(a, b);
}

void QoKelDspAgentImpl::SetTrackHistoryStream(void* stream) {
  CAgentAutoLock hold(m_trackingLock);
  if (m_pObjectTrack == nullptr) return;
  (void)m_pObjectTrack->SetHistoryStream(stream);
}

HRESULT QoKelDspAgentImpl::ClearCurTrackHistoryStream() {
  DumpMsgA("KEL::QoKelDspAgentImpl::ClearCurTrackHistoryStream() enter\n");
  CAgentAutoLock hold(m_trackingLock);
  if (m_pObjectTrack == nullptr) return S_OK;
  return m_pObjectTrack->ClearHistoryStream(nullptr, nullptr);
}

HRESULT QoKelDspAgentImpl::DeleteTrackingKeyFrame(int64_t keyTime) {
  CAgentAutoLock hold(m_trackingLock);
  if (m_pObjectTrack == nullptr) {
    DumpMsgA("KEL::QoKelDspAgentImpl::DeleteTrackingKeyFrame Null Pointer : m_pObjectTrack\n");
    return E_POINTER;
  }
  const int64_t key = keyTime;
  return m_pObjectTrack->DeleteKeyFrame(&key);
}

// ---- slots 66, 67: the initial history stream -------------------------------------------------

HRESULT QoKelDspAgentImpl::SetInitTrackHistoryStream(const void* stream, int32_t size) {
  CAgentAutoLock hold(m_trackingLock);
  DumpMsgA("KEL::QoKelDspAgentImpl::SetInitTrackHistoryStream stream_size=%d, stream=%p", size, stream);
  std::unique_ptr<uint8_t[]> copy;
  if (size > 0 && stream != nullptr) {
    copy.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!copy) {
      DumpMsgA("KEL::QoKelDspAgentImpl::SetInitTrackHistoryStream, Error. Out of memory (stream_size=%d)", size);
      return E_OUTOFMEMORY;  // the copy held stays
    }
    std::memcpy(copy.get(), stream, static_cast<size_t>(size));
  }
  // The copy held goes after the new one is taken: the stream may be that copy.
  m_mt_init_stream = std::move(copy);
  m_mt_init_stream_size = size;
  return S_OK;
}

HRESULT QoKelDspAgentImpl::GetInitTrackHistoryStream(void** stream, uint32_t* size) {
  CAgentAutoLock hold(m_trackingLock);
  if (!m_mt_init_stream) {
    DumpMsgA("KEL::QoKelDspAgentImpl::GetInitTrackHistoryStream Null Pointer : m_mt_init_stream\n");
    return E_POINTER;
  }
  if (stream == nullptr || size == nullptr) {
    DumpMsgA("KEL::QoKelDspAgentImpl::GetInitTrackHistoryStream Null Pointer : stream or size\n");
    return E_POINTER;
  }
  *stream = m_mt_init_stream.get();
  *size = static_cast<uint32_t>(m_mt_init_stream_size);
  return S_OK;
}

}  // namespace KEL
