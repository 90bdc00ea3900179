// Slots 37-47: the per-time queries of a clip and the release of their
// results; slots 59, 60, 70, 71: the dump, the dump folder and the frame
// queue.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "agent/AgentWord.h"
#include "agent/EffectTaskRelease.h"
#include "agent/QoKelDspAgentImpl.h"
#include "agent/VideoInfoGather.h"
#include "runtime/DumpMsg.h"

namespace KEL {

namespace {

// The frame rate as the clip's handlers receive it on every query road.
float QueryFps(double& frameRate) { return static_cast<float>(LoadAgentWord(frameRate)); }

// Clears each entry of entries[0, n) that repeats an earlier one, logging it:
// an object the host hands in twice is released once.
template <class T>
void ClearRepeatedEntries(T** entries, size_t n, const char* operation, const char* what) noexcept {
  if (entries == nullptr || n < 2) return;
  const std::less<T*> before;
  auto clear = [&](size_t i) {
    DumpMsgA("QoKelDspAgentImpl::%s, Error. The same %s is passed twice (%p)", operation, what,
             static_cast<void*>(entries[i]));
    entries[i] = nullptr;
  };
  try {
    std::vector<T*> repeated(entries, entries + n);
    std::sort(repeated.begin(), repeated.end(), before);
    size_t kept = 0;
    for (size_t i = 1; i < n; ++i)
      if (repeated[i] != nullptr && repeated[i] == repeated[i - 1] && (kept == 0 || repeated[kept - 1] != repeated[i]))
        repeated[kept++] = repeated[i];
    if (kept == 0) return;
    repeated.resize(kept);
    std::vector<bool> seen(kept, false);
    for (size_t i = 0; i < n; ++i) {
      const auto it = std::lower_bound(repeated.begin(), repeated.end(), entries[i], before);
      if (it == repeated.end() || *it != entries[i]) continue;
      const auto k = static_cast<size_t>(it - repeated.begin());
      if (seen[k]) clear(i);
      seen[k] = true;
    }
  } catch (const std::bad_alloc&) {
    // No room for a copy: the entries are sorted in place (their order is not kept).
    std::sort(entries, entries + n, before);
    T* last = nullptr;
    for (size_t i = 0; i < n; ++i) {
      T* p = entries[i];
      if (p != nullptr && p == last) clear(i);
      last = p;
    }
  }
}

}  // namespace

// ---- slots 37-47 ------------------------------------------------------------------------------

HRESULT QoKelDspAgentImpl::GetEffectTimeRange(uint32_t videoId, int64_t* start, int64_t* end) {
  CAutoReadLock hold(m_videoLock);
  const auto it = m_videos.find(videoId);
  if (it == m_videos.end() || !it->second) return E_FAIL;
  return it->second->GetEffectTimeRange(start, end);
}

HRESULT QoKelDspAgentImpl::GetActivateEffectTaskCount(uint32_t videoId, uint32_t* count) {
  if (count == nullptr) {
    DumpMsgA("QoKelDspAgentImpl::GetActivateEffectTaskCount, Error. taskCount is NULL");
    return E_FAIL;
  }
  CAutoReadLock hold(m_videoLock);
  if (m_videos.empty()) {
    *count = 0;
    DumpMsgA("QoKelDspAgentImpl::GetActivateEffectTaskCount, Error. m_videos is empty");
    return E_FAIL;
  }
  const auto it = m_videos.find(videoId);
  // A clip that is not registered has no task: the count says so.
  *count = it == m_videos.end() || !it->second ? 0 : it->second->GetEffectHandlerCount();
  return S_OK;
}

HRESULT QoKelDspAgentImpl::GetActivateEffectTasks(uint32_t videoId, std::vector<EffectTask*>* tasks,
                                                  const std::vector<uint32_t>* activeMaskIds, int64_t time) {
  CAutoReadLock hold(m_videoLock);
  if (m_videos.empty()) {
    DumpMsgA("QoKelDspAgentImpl::GetActivateEffectTasks, Error. m_videos is empty");
    return E_FAIL;
  }
  const auto it = m_videos.find(videoId);
  if (it == m_videos.end() || !it->second) return S_OK;  // nothing to add
  try {
    return it->second->GetActivateEffectTasks(tasks, activeMaskIds, &time, QueryFps(m_frameRate));
  } catch (const std::bad_alloc&) {
    DumpMsgA("QoKelDspAgentImpl::GetActivateEffectTasks, Error. Out of memory (video_id=%d)", videoId);
    return E_OUTOFMEMORY;
  }
}

HRESULT QoKelDspAgentImpl::ReleaseActivateEffectTasks(std::vector<EffectTask*>* tasks) {
  if (tasks == nullptr) {
    DumpMsgA("QoKelDspAgentImpl::ReleaseActivateEffectTasks, Error. tasks is NULL");
    return E_POINTER;
  }
  CAutoWriteLock hold(m_videoLock);
  ClearRepeatedEntries(tasks->data(), tasks->size(), "ReleaseActivateEffectTasks", "task");
  // Every curve table of every curve record goes with its task, global and regional.
  ReleaseEffectTasks(tasks);
  return S_OK;
}

HRESULT QoKelDspAgentImpl::GetActivateMaskInfo(uint32_t videoId, BaseMaskInfo*** outArray, uint32_t* outCount,
                                               const std::vector<uint32_t>* activeMaskIds, int64_t time,
                                               const uint32_t* frameSize, uint32_t excludeMaskId, uint32_t aspectX,
                                               uint32_t aspectY, int32_t noDisplayRect) {
  CAutoReadLock hold(m_videoLock);
  if (outCount == nullptr) {
    DumpMsgA("QoKelDspAgentImpl::GetActivateMaskInfo, Error. size is NULL");
    return E_FAIL;
  }
  if (m_videos.empty()) {
    DumpMsgA("QoKelDspAgentImpl::GetActivateMaskInfo, Error. m_videos is empty");
    return E_FAIL;
  }
  const auto it = m_videos.find(videoId);
  if (it == m_videos.end() || !it->second) return S_OK;  // nothing written

  // The outputs start empty, so a failure finds only what the gathering made.
  if (outArray != nullptr) *outArray = nullptr;
  *outCount = 0;
  HRESULT hr = E_FAIL;
  try {
    // The clip reports the ids of the masks it found active into the host's list.
    hr = it->second->GetActivateMaskInfo(outArray, outCount, const_cast<std::vector<uint32_t>*>(activeMaskIds), &time,
                                         frameSize, excludeMaskId, QueryFps(m_frameRate), aspectX, aspectY,
                                         noDisplayRect);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    DumpMsgA("QoKelDspAgentImpl::GetActivateMaskInfo, Error. Can't get activate maskInfo");
    // Released here, within the read hold; the host finds empty outputs and
    // the failure, so it releases nothing a second time.
    if (outArray != nullptr && *outArray != nullptr)
      ReleaseMaskInfoArray(*outArray, static_cast<int32_t>(std::min<uint32_t>(*outCount, INT32_MAX)));
    if (outArray != nullptr) *outArray = nullptr;
    *outCount = 0;
    return hr;
  }
  return S_OK;
}

HRESULT QoKelDspAgentImpl::ReleaseActivateMaskInfo(BaseMaskInfo** array, int32_t count) {
  if (array == nullptr) {
    DumpMsgA("QoKelDspAgentImpl::ReleaseActivateMaskInfo, Error. maskInfo is NULL");
    return E_FAIL;
  }
  CAutoWriteLock hold(m_videoLock);
  ClearRepeatedEntries(array, count > 0 ? static_cast<size_t>(count) : 0, "ReleaseActivateMaskInfo", "maskInfo");
  // Every record goes, one of an unknown type too (logged; it is not the engine's to keep).
  ReleaseMaskInfoArray(array, count);
  return S_OK;
}

void QoKelDspAgentImpl::SetNewSegment(int64_t position) {
  CAutoWriteLock hold(m_videoLock);
  DumpMsgA("KEL::QoKelDspAgentImpl::SetNewSegment position=%lld", static_cast<long long>(position));
  m_newSegmentPos.store(position, std::memory_order_release);  // the frame submission reads and resets it atomically
}

HRESULT QoKelDspAgentImpl::ConfigTaskByFuncId(uint32_t videoId, uint32_t funcId, int64_t time,
                                              const std::vector<uint32_t>* activeMaskIds, EffectTask* task) {
  CAutoReadLock hold(m_videoLock);
  if (m_videos.empty()) {
    DumpMsgA("QoKelDspAgentImpl::GetActivateEffectTasks, Error. m_videos is empty");
    return E_FAIL;
  }
  const auto it = m_videos.find(videoId);
  if (it == m_videos.end() || !it->second) return E_FAIL;
  try {
    return it->second->ConfigTaskByFuncId(static_cast<int32_t>(funcId), time, QueryFps(m_frameRate), activeMaskIds,
                                          task);
  } catch (const std::bad_alloc&) {
    DumpMsgA("QoKelDspAgentImpl::ConfigTaskByFuncId, Error. Out of memory (func_id=%d)", static_cast<int32_t>(funcId));
    return E_OUTOFMEMORY;
  }
}

bool QoKelDspAgentImpl::HasEffectHandler(uint32_t videoId, uint32_t funcId) {
  const auto it = m_videos.find(videoId);  // no lock: the host keeps clip changes apart
  return it != m_videos.end() && it->second && it->second->HasEffectHandler(funcId);
}

HRESULT QoKelDspAgentImpl::GetInterpolatedTCMapFromEffectTasks(uint32_t videoId, int64_t time,
                                                               std::vector<void*>* curves) {
  return m_fnGetInterpolatedTCMap(videoId, time, curves, nullptr);
}

HRESULT QoKelDspAgentImpl::GetInterpolatedTCMapFromEffectTasks(uint32_t videoId, int64_t time,
                                                               std::vector<void*>* curves, uint32_t maskId) {
  return m_fnGetInterpolatedTCMap(videoId, time, curves, &maskId);
}

HRESULT QoKelDspAgentImpl::m_fnGetInterpolatedTCMap(uint32_t videoId, int64_t time, std::vector<void*>* curves,
                                                    const uint32_t* maskId) {
  CAutoReadLock hold(m_videoLock);
  if (m_videos.empty()) {
    DumpMsgA("QoKelDspAgentImpl::GetInterpolatedTCMapFromEffectTasks, Error. m_videos is empty");
    return E_FAIL;
  }
  const auto it = m_videos.find(videoId);
  if (it == m_videos.end() || !it->second) return E_FAIL;
  const float fps = QueryFps(m_frameRate);
  try {
    // The curve tables appended belong to the host from here on.
    return maskId == nullptr ? it->second->GetInterpolatedTCMap(&time, fps, curves)
                             : it->second->GetInterpolatedTCMap(&time, fps, curves, *maskId);
  } catch (const std::bad_alloc&) {
    DumpMsgA("QoKelDspAgentImpl::GetInterpolatedTCMapFromEffectTasks, Error. Out of memory (video_id=%d)", videoId);
    return E_OUTOFMEMORY;
  }
}

// ---- slots 59, 60 -------------------------------------------------------------------------------

void QoKelDspAgentImpl::Dump() {
  if (!g_bDumpMsg.load(std::memory_order_relaxed)) return;
  CAutoReadLock hold(m_videoLock);
  DumpMsgA("========================== Dump QoDspAgent(%s) ============================ (S)", m_agentName.c_str());
  for (const auto& [id, video] : m_videos)
    if (video) video->DumpVideoInfoData();
  DumpMsgA("============================================================================= (E)");
}

const WCHAR* QoKelDspAgentImpl::GetDumpImagePath() { return m_pDumpImagePath.get(); }  // fixed at construction

// ---- slots 70, 71 -------------------------------------------------------------------------------

void QoKelDspAgentImpl::SetFrameQueue(HostFrameQueue* queue) {
  HostFrameQueue* old = nullptr;
  {
    CAutoWriteLock hold(m_videoLock);
    old = LoadAgentWord(m_pFrameQueue);
    StoreAgentWord(m_pFrameQueue, queue);
  }
  // Pushes that took the old queue before the change finish with it first.
  if (old != nullptr && old != queue) m_framePushes.WaitUntilUnused(old);
}

HostFrameQueue* QoKelDspAgentImpl::GetFrameQueue() { return LoadAgentWord(m_pFrameQueue); }

}  // namespace KEL
