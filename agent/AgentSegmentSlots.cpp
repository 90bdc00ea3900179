// Slots 98-113: the host's two instance pools and their forwarders, the
// sequence counter, the converter's thread release, the timeline segments
// and the dehaze option.
//
// The pool pointers, the default clip id and the dehaze option are single
// words the host sets without a lock; they are read and written atomically.
// The segments live under the clip lock.
#include "agent/AgentWord.h"
#include "agent/QoKelDspAgentImpl.h"
#include "engines/ImageRetouchMgr.h"
#include "engines/InstanceMgr.h"
#include "platform/Saturate.h"
#include "runtime/DumpMsg.h"

namespace KEL {

// ---- slots 98-100: the image-retouch pool ---------------------------------------------------

void QoKelDspAgentImpl::SetImageRetouchMgr(ImageRetouchMgr* pool) { StoreAgentWord(m_pImageRetouchMgr, pool); }

HRESULT QoKelDspAgentImpl::GetImageRetouchFromQueue(IQoImageRetouch** out) {
  ImageRetouchMgr* pool = LoadAgentWord(m_pImageRetouchMgr);
  if (pool == nullptr) return S_FALSE;
  return pool->GetImageRetouchFromQueue(out);
}

HRESULT QoKelDspAgentImpl::RecycleImageRetouchToQueue(IQoImageRetouch* instance) {
  ImageRetouchMgr* pool = LoadAgentWord(m_pImageRetouchMgr);
  if (pool == nullptr) return S_FALSE;
  return pool->RecycleImageRetouchToQueue(instance);
}

// ---- slots 101, 102 -------------------------------------------------------------------------

uint32_t QoKelDspAgentImpl::NextSequenceNumber() {
  CAgentAutoLock hold(m_seqLock);
  uint32_t n = m_seqNumber;
  if (n == 0xFFFFFFFFu) n = 0;  // 0xFFFFFFFF is never handed out
  m_seqNumber = n + 1;
  return n;
}

HRESULT QoKelDspAgentImpl::ReleaseConverterThreads() { return m_colorDepthConverter.ReleaseIdleThreads(); }

// ---- slots 103-109: the timeline segments ---------------------------------------------------

void QoKelDspAgentImpl::SetDefaultVideoId(uint32_t videoId) { StoreAgentWord(m_defaultVideoId, videoId); }

uint32_t QoKelDspAgentImpl::GetDefaultVideoId() { return LoadAgentWord(m_defaultVideoId); }

uint32_t QoKelDspAgentImpl::GetVideoIdAtTime(int64_t time) {
  CAutoReadLock hold(m_videoLock);
  uint32_t id = LoadAgentWord(m_defaultVideoId);
  for (const TimelineSegment& segment : m_segments) {
    if (segment.start > time) break;  // the end is not looked at
    id = segment.vid;
  }
  return id;
}

void QoKelDspAgentImpl::AddSegment(uint32_t videoId, int64_t markIn, int64_t markOut) {
  CAutoWriteLock hold(m_videoLock);
  TimelineSegment segment;
  segment.vid = videoId;
  segment.start = m_segments.empty() ? 0 : m_segments.back().end;
  segment.end = KelSat::AddInt64(segment.start, KelSat::SubInt64(markOut, markIn));
  try {
    m_segments.push_back(segment);
  } catch (const std::bad_alloc&) {
    DumpMsgA("KEL::QoKelDspAgentImpl::AddSegment, Error. Out of memory (video_id=%d)", videoId);
  }
}

void QoKelDspAgentImpl::RemoveSegment(int32_t index) {
  CAutoWriteLock hold(m_videoLock);
  if (index < 0 || static_cast<size_t>(index) >= m_segments.size()) return;
  m_segments.erase(m_segments.begin() + index);  // the later ones keep their times
}

void QoKelDspAgentImpl::ClearSegments() {
  CAutoWriteLock hold(m_videoLock);
  m_segments.clear();
}

void QoKelDspAgentImpl::SetSegmentTimes(uint32_t index, int64_t start, int64_t end) {
  CAutoWriteLock hold(m_videoLock);
  if (index >= m_segments.size()) return;
  m_segments[index].start = start;
  m_segments[index].end = end;
}

// ---- slots 110-113 ----------------------------------------------------------------------------

void QoKelDspAgentImpl::SetInstanceMgr(InstanceMgr<IBaseFilter>* pool) { StoreAgentWord(m_pInstanceMgr, pool); }

HRESULT QoKelDspAgentImpl::GetInstanceFromQueue(IBaseFilter** out) {
  InstanceMgr<IBaseFilter>* pool = LoadAgentWord(m_pInstanceMgr);
  if (pool == nullptr) return S_FALSE;
  return pool->GetInstanceFromQueue(out);
}

HRESULT QoKelDspAgentImpl::RecycleInstanceToQueue(IBaseFilter* instance) {
  InstanceMgr<IBaseFilter>* pool = LoadAgentWord(m_pInstanceMgr);
  if (pool == nullptr) return S_FALSE;
  return pool->RecycleInstanceToQueue(instance);
}

void QoKelDspAgentImpl::SetDehazeOption(uint32_t option) { StoreAgentWord(m_dehazeOption, option); }

}  // namespace KEL
