// Slots 37-47: the per-time queries of a clip and the release of their
// results; slots 59, 60, 70, 71: the dump, the dump folder and the frame
// queue.
#include <new>

#include "agent/AgentWord.h"
#include "agent/EffectTaskRelease.h"
#include "agent/QoKelDspAgentImpl.h"
#include "agent/VideoInfoGather.h"
#include "runtime/DumpMsg.h"

namespace KEL {

#define KEL_QUERY_NOT_BUILT(name) DumpMsgA("KEL::QoKelDspAgentImpl::" name ", Error. Not implemented")

// ---- slots 37-47 ------------------------------------------------------------------------------

HRESULT QoKelDspAgentImpl::GetEffectTimeRange(uint32_t videoId, int64_t* start, int64_t* end) {
  (void)videoId, (void)start, (void)end;
  KEL_QUERY_NOT_BUILT("GetEffectTimeRange");
  return E_NOTIMPL;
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
  (void)videoId, (void)tasks, (void)activeMaskIds, (void)time;
  KEL_QUERY_NOT_BUILT("GetActivateEffectTasks");
  return E_NOTIMPL;
}

HRESULT QoKelDspAgentImpl::ReleaseActivateEffectTasks(std::vector<EffectTask*>* tasks) {
  if (tasks == nullptr) {
    DumpMsgA("QoKelDspAgentImpl::ReleaseActivateEffectTasks, Error. tasks is NULL");
    return E_POINTER;
  }
  CAutoWriteLock hold(m_videoLock);
  // Every curve table of every curve record goes with its task, global and regional.
  ReleaseEffectTasks(tasks);
  return S_OK;
}

HRESULT QoKelDspAgentImpl::GetActivateMaskInfo(uint32_t videoId, BaseMaskInfo*** outArray, uint32_t* outCount,
                                               const std::vector<uint32_t>* activeMaskIds, int64_t time,
                                               const uint32_t* frameSize, uint32_t excludeMaskId, uint32_t aspectX,
                                               uint32_t aspectY, int32_t noDisplayRect) {
  (void)videoId, (void)outArray, (void)outCount, (void)activeMaskIds, (void)time, (void)frameSize;
  (void)excludeMaskId, (void)aspectX, (void)aspectY, (void)noDisplayRect;
  KEL_QUERY_NOT_BUILT("GetActivateMaskInfo");
  return E_NOTIMPL;
}

HRESULT QoKelDspAgentImpl::ReleaseActivateMaskInfo(BaseMaskInfo** array, int32_t count) {
  if (array == nullptr) {
    DumpMsgA("QoKelDspAgentImpl::ReleaseActivateMaskInfo, Error. maskInfo is NULL");
    return E_FAIL;
  }
  CAutoWriteLock hold(m_videoLock);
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
  (void)videoId, (void)funcId, (void)time, (void)activeMaskIds, (void)task;
  KEL_QUERY_NOT_BUILT("ConfigTaskByFuncId");
  return E_NOTIMPL;
}

bool QoKelDspAgentImpl::HasEffectHandler(uint32_t videoId, uint32_t funcId) {
  const auto it = m_videos.find(videoId);  // no lock: the host keeps clip changes apart
  return it != m_videos.end() && it->second && it->second->HasEffectHandler(funcId);
}

HRESULT QoKelDspAgentImpl::GetInterpolatedTCMapFromEffectTasks(uint32_t videoId, int64_t time,
                                                               std::vector<void*>* curves) {
  (void)videoId, (void)time, (void)curves;
  KEL_QUERY_NOT_BUILT("GetInterpolatedTCMapFromEffectTasks");
  return E_NOTIMPL;
}

HRESULT QoKelDspAgentImpl::GetInterpolatedTCMapFromEffectTasks(uint32_t videoId, int64_t time,
                                                               std::vector<void*>* curves, uint32_t maskId) {
  (void)videoId, (void)time, (void)curves, (void)maskId;
  KEL_QUERY_NOT_BUILT("GetInterpolatedTCMapFromEffectTasks");
  return E_NOTIMPL;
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
  CAutoWriteLock hold(m_videoLock);
  StoreAgentWord(m_pFrameQueue, queue);
}

HostFrameQueue* QoKelDspAgentImpl::GetFrameQueue() { return LoadAgentWord(m_pFrameQueue); }

}  // namespace KEL
