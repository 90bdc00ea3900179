// Agent interface slots 6-35: frame rate and time alignment, clips, effect
// and mask data, the clip LUT, frame capture and the playback cache.
//
// Every slot that reads clip state holds the clip lock for reading, every
// slot that changes it for writing, also the LUT slots the host is asked to
// keep apart from clip changes. A frame capture or cache push copies the frame
// under the clip lock and waits for the host queue's free slot after
// releasing it.
#include <cmath>
#include <limits>
#include <new>

#include "agent/AgentWord.h"
#include "agent/FrameCapture.h"
#include "agent/ImageBuffer.h"
#include "agent/QoKelDspAgentImpl.h"
#include "pixel/LutApply.h"
#include "platform/Saturate.h"
#include "regional/RegionalMaskHandler.h"
#include "runtime/DumpMsg.h"
#include "runtime/ReadWriteLock.h"

namespace KEL {
namespace {

// The clip of an id, or null (the caller holds the clip lock).
VideoInfo* FindVideo(QoKelDspAgentImpl& agent, uint32_t videoId) {
  // The map owns the clip, so the returned pointer is good only while the lock is held:
  // RemoveVideo can destroy the object as soon as the lock is released.
  auto it = agent.m_videos.find(videoId);
  return it == agent.m_videos.end() ? nullptr : it->second.get();
}

// A 128-bit value for a log line, saturated to 64 bits.
int64_t SaturateForLog(__int128 v) {
  // Bounds are tested in 128 bits before narrowing, so a difference of 2^64 prints as the int64_t
  // maximum instead of wrapping to 0.
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Applies a clip's LUT to an image by its kind. 1 when an application ran,
// 0 when the record could not be used (logged with the caller's texts).
struct LutLogs {
  // One text for each way ApplyClipLut can refuse a record, so that a log line names the slot the
  // host called rather than this shared helper.
  const char* lut1DFailed;
  const char* lut3DFailed;
  const char* unsupported;
};
// Runs with the clip lock held by the caller, since lut belongs to the clip and must outlive the
// pixel pass. True means that an application was started for the record; the result of the
// application itself is dropped.
bool ApplyClipLut(tagLutBase* lut, const ImageDesc& desc, uint32_t strength, uint8_t multiThread,
                  const LutLogs& logs) {
  switch (lut->nKind) {
    case LUT_KIND_1D: {
      // The kind field and the real type of the object are checked against each other: a record
      // marked 1D that is not a tagLut1D gives null here and is refused instead of being read with
      // the wrong layout.
      auto* lut1D = dynamic_cast<tagLut1D*>(lut);
      if (lut1D == nullptr) {
        DumpMsgA("%s", logs.lut1DFailed);
        return false;
      }
      (void)ApplyLut1D(desc, lut1D, strength, multiThread);
      return true;
    }
    case LUT_KIND_3D: {
      auto* lut3D = dynamic_cast<tagLut3D*>(lut);
      if (lut3D == nullptr) {
        DumpMsgA("%s", logs.lut3DFailed);
        return false;
      }
      (void)ApplyLut3D(desc, lut3D, strength, multiThread);
      return true;
    }
    default:
      DumpMsgA("%s", logs.unsupported);
      return false;
  }
}

// The capture steps shared by CaptureFrameBeforeLut and CaptureRequestedFrame:
// the copy and the disarm under the clip lock, the push after it.
uint32_t CaptureFrame(QoKelDspAgentImpl& agent, uint32_t videoId, int64_t time, const uint8_t* pixels, uint32_t width,
                      uint32_t height, uint32_t stride, uint32_t message, bool disarm, bool onlyBeforeLutMode) {
  // Both capture slots log under this name, also when the call came through CaptureFrameBeforeLut.
  constexpr const char* kCaller = "KEL::QoKelDspAgentImpl::CaptureRequestedFrame";
  // Both are filled under the lock and used after it, because the push may wait for the host and
  // must not hold up other clip slots meanwhile.
  HostFrameQueue* queue = nullptr;
  CImageBuffer* image = nullptr;
  {
    // The write lock, though mostly reads follow: matching the request and disarming it have to be
    // one step, or two threads with the same frame could both take a one-time request.
    CAutoWriteLock lock(agent.m_videoLock);
    if (onlyBeforeLutMode && agent.m_captureMode != 1) return 0;
    if (agent.m_pFrameQueue == nullptr || pixels == nullptr) return 0;
    // The match is exact, with no tolerance for time. A request for clip 3 at 800000 is not met by
    // clip 3 at 800001, so the caller must pass times on the same grid as the request.
    if (videoId != agent.m_captureVideoId || time != agent.m_captureTime) return 0;
    if (!IsUsableFrameQueue(agent.m_pFrameQueue, kCaller)) return 0;
    image = CopyFrameToImageBuffer(pixels, width, height, stride, kCaller);
    if (image == nullptr) return 0;  // the request stays armed
    // Reached after the copy succeeded. From here the request is spent, even if Begin or the push
    // below fails; without disarm the same request can match again on a later call.
    if (disarm) {
      agent.m_captureTime = -1;
      agent.m_captureVideoId = 0;
    }
    queue = agent.m_pFrameQueue;
    // Begin has to happen while the clip lock is held. SetFrameQueue swaps the queue under the
    // write lock and then waits until the old one is unused, so a push is either registered before
    // the swap and waited for, or sees the new queue.
    if (!agent.m_framePushes.Begin(queue)) {
      image->Release();
      return 0;
    }
  }
  const bool pushed = PushFrameMessage(queue, message, time, image);
  // Must run whether or not the push worked: SetFrameQueue waits for registered pushes to finish
  // before it lets go of an old queue.
  agent.m_framePushes.End(queue);
  // The image is released here only when the push failed; after a successful push this code must
  // not touch it again.
  if (!pushed) {
    image->Release();
    return 0;
  }
  return 1;
}

}  // namespace

// ---- slots 6-10: frame rate, time alignment, user flag --------------------------------------

HRESULT QoKelDspAgentImpl::SetFrameRate(double fps) {
  // NaN and the infinities are turned away before they can reach the duration computation. A
  // stored NaN would also defeat the comparison below, since it never equals itself.
  if (!std::isfinite(fps)) {
    DumpMsgA("KEL::QoKelDspAgentImpl::SetFrameRate, Error. FrameRate=%lf is not finite", fps);
    return E_INVALIDARG;
  }
  // An unchanged rate returns without taking the clip lock or writing a log line, so a host may
  // repeat the call cheaply.
  if (fps == LoadAgentWord(m_frameRate)) return S_OK;
  CAutoWriteLock lock(m_videoLock);
  DumpMsgA("KEL::QoKelDspAgentImpl::SetFrameRate FrameRate=%lf", fps);
  StoreAgentWord(m_frameRate, fps);
  return S_OK;
}

// Takes no clip lock, which lets TryCacheFrameDuringPlayback call it while holding the write lock.
int64_t QoKelDspAgentImpl::GetFrameDuration() { return FrameDurationFromFps(LoadAgentWord(m_frameRate)); }

int64_t QoKelDspAgentImpl::AlignTimeToFrame(int64_t time) { return AlignTimeToDuration(time, GetFrameDuration()); }

// Rounds a non-negative time to the nearest multiple of d, halves upwards. With d = 400000, time
// 900000 gives 1100000 / 400000 = 2, so 800000; time 1000000 gives 1200000 / 400000 = 3, so
// 1200000.
int64_t QoKelDspAgentImpl::AlignTimeToDuration(int64_t time, int64_t d) {
  // A zero duration would divide by zero, so the time passes through as it is. A time already on
  // the grid is returned early as well.
  if (d == 0 || time % d == 0) return time;
  return (KelSat::AddInt64(time, d / 2) / d) * d;
}

// Takes no lock itself. Unless nTimeMode is 1, the position is relative to the clip's mark-in and
// the clip map is read, so the caller must hold the clip lock. The rate is a parameter, so a
// caller can use one rate for a whole frame even if SetFrameRate runs meanwhile.
int64_t QoKelDspAgentImpl::m_fnFrameTime(const DspFrameTask& task, double fps) {
  const int64_t t = task.nTimeMode == 1 ? task.llPosition : m_fnToSourceTime(task.nVideoId, task.llPosition);
  return AlignTimeToDuration(t, FrameDurationFromFps(fps));
}

void QoKelDspAgentImpl::SetUserFlag(uint8_t flag) {
  CAutoWriteLock lock(m_videoLock);
  m_userFlag = flag;
}

uint8_t QoKelDspAgentImpl::GetUserFlag() {
  CAutoReadLock lock(m_videoLock);
  return m_userFlag;
}

// ---- slots 11-14: effect data and masks --------------------------------------------------------

HRESULT QoKelDspAgentImpl::AddEffectData(uint32_t videoId, uint32_t funcId, void* data) {
  CAutoWriteLock lock(m_videoLock);
  DumpMsgA("QoKelDspAgent::AddEffectData, Info. video_id=%d, func_id=%d", videoId, funcId);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) {
    DumpMsgA("QoKelDspAgent::AddEffectData, Error. Video not found");
    return E_FAIL;
  }
  return video->AddEffectData(funcId, data);
}

HRESULT QoKelDspAgentImpl::ClearEffectData(uint32_t videoId) {
  CAutoWriteLock lock(m_videoLock);
  DumpMsgA("QoKelDspAgent::ClearEffectData, Info. GetCurrentThreadId=%x, video_id=%d", GetCurrentThreadId(), videoId);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) {
    DumpMsgA("QoKelDspAgent::ClearEffectData, Error. Video not found");
    return E_FAIL;
  }
  return video->ClearEffectData();
}

HRESULT QoKelDspAgentImpl::AddMaskInfo(uint32_t videoId, uint32_t maskKind, uint32_t maskId, HostMask** maskData) {
  CAutoWriteLock lock(m_videoLock);
  DumpMsgA("QoKelDspAgent::AddMaskInfo, Info. video_id=%d, mask_id=%d", videoId, maskId);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) {
    DumpMsgA("QoKelDspAgent::AddMaskInfo, Error. Video not found");
    return E_FAIL;
  }
  try {
    // m_trackResults is handed over by address and is therefore used under the same write lock as
    // the clip. The catch turns an allocation failure into an HRESULT, so that it does not leave
    // the interface as a C++ exception.
    return video->AddMaskInfo(static_cast<int32_t>(maskKind), maskId, maskData, &m_trackResults);
  } catch (const std::bad_alloc&) {
    DumpMsgA("QoKelDspAgent::AddMaskInfo, Error. Out of memory");
    return E_OUTOFMEMORY;
  }
}

HRESULT QoKelDspAgentImpl::ClearMaskInfo(uint32_t videoId) {
  CAutoWriteLock lock(m_videoLock);
  DumpMsgA("QoKelDspAgent::ClearMaskInfo, Info. GetCurrentThreadId=%x, video_id=%d", GetCurrentThreadId(), videoId);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) {
    DumpMsgA("QoKelDspAgent::ClearMaskInfo, Error. Video not found");
    return E_FAIL;
  }
  return video->ClearMaskInfo();
}

// ---- slots 15-21: clips ---------------------------------------------------------------------------

HRESULT QoKelDspAgentImpl::m_fnAddVideo(uint32_t videoId, int64_t markIn, int64_t markOut, double videoRatio) {
  try {
    m_videos.emplace(videoId, std::make_unique<VideoInfo>(&videoId, markIn, markOut, videoRatio));
    return S_OK;
  } catch (const std::bad_alloc&) {
    DumpMsgA("KEL::QoKelDspAgentImpl::AddVideo, Error. Out of memory (video_id=%d)", videoId);
    return E_OUTOFMEMORY;
  }
}

HRESULT QoKelDspAgentImpl::AddVideo(uint32_t videoId, int64_t markIn, int64_t markOut, double videoRatio) {
  CAutoWriteLock lock(m_videoLock);
  // The check and the insertion share one write lock, so two threads adding the same id cannot
  // both succeed. A duplicate leaves the existing clip's marks and ratio alone; UpdateVideo is the
  // slot that changes them.
  if (FindVideo(*this, videoId) != nullptr) return E_FAIL;
  return m_fnAddVideo(videoId, markIn, markOut, videoRatio);
}

HRESULT QoKelDspAgentImpl::UpdateVideo(uint32_t videoId, int64_t markIn, int64_t markOut, double videoRatio) {
  CAutoWriteLock lock(m_videoLock);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) {
    // The clip is added as AddVideo does; the caller still learns it was missing.
    (void)m_fnAddVideo(videoId, markIn, markOut, videoRatio);
    return E_FAIL;
  }
  // The clip object is kept and only its marks and ratio are set through it, so no new VideoInfo
  // replaces the one already in the map.
  video->SetMarkInOut(&markIn, &markOut);
  video->SetVideoRatio(videoRatio);
  return S_OK;
}

HRESULT QoKelDspAgentImpl::GetVideo(uint32_t videoId, int64_t* markIn, int64_t* markOut, double* videoRatio) {
  // The marks are required and tested before the lock is taken. The ratio is optional, and on an
  // unknown clip none of the three outputs is written.
  if (markIn == nullptr || markOut == nullptr) {
    DumpMsgA("KEL::QoKelDspAgentImpl::GetVideo Null Pointer : markIn=%p, markOut=%p", static_cast<void*>(markIn),
             static_cast<void*>(markOut));
    return E_POINTER;
  }
  CAutoReadLock lock(m_videoLock);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) return E_FAIL;
  video->GetMarkInOut(markIn, markOut);
  if (videoRatio != nullptr) *videoRatio = video->GetVideoRatio();
  return S_OK;
}

HRESULT QoKelDspAgentImpl::RemoveVideo(uint32_t videoId) {
  CAutoWriteLock lock(m_videoLock);
  // Erasing an unknown id does nothing, so removing a clip twice also returns S_OK.
  m_videos.erase(videoId);
  return S_OK;
}

HRESULT QoKelDspAgentImpl::RemoveAllVideos() {
  CAutoWriteLock lock(m_videoLock);
  m_fnRemoveAllVideos();
  return S_OK;
}

// The answer holds for the moment of the call: another thread can add or remove the clip once the
// lock is released, so the other slots look the clip up again themselves.
bool QoKelDspAgentImpl::HasVideo(uint32_t videoId) {
  CAutoReadLock lock(m_videoLock);
  return FindVideo(*this, videoId) != nullptr;
}

HRESULT QoKelDspAgentImpl::GetVideoDisplayRect(uint32_t videoId, uint32_t width, uint32_t height, double aspect,
                                               int32_t (*rect)[4]) {
  if (rect == nullptr) {
    DumpMsgA("KEL::QoKelDspAgentImpl::GetVideoDisplayRect Null Pointer : rect");
    return E_POINTER;
  }
  CAutoReadLock lock(m_videoLock);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) return E_FAIL;
  video->CalcVideoRect(KelSat::IntToInt<int32_t>(width), KelSat::IntToInt<int32_t>(height), aspect, *rect);
  return S_OK;
}

// ---- slots 22-28: the clip LUT ---------------------------------------------------------------------

HRESULT QoKelDspAgentImpl::SetLUT(uint32_t videoId, const LutDesc* desc) {
  CAutoWriteLock lock(m_videoLock);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) return E_FAIL;
  try {
    return video->SetLut(desc);
  } catch (const std::bad_alloc&) {
    DumpMsgA("KEL::QoKelDspAgentImpl::SetLUT, Error. Out of memory (video_id=%d)", videoId);
    return E_OUTOFMEMORY;
  }
}

HRESULT QoKelDspAgentImpl::SetLUTStrength(uint32_t videoId, uint32_t percent) {
  CAutoWriteLock lock(m_videoLock);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) return E_FAIL;
  video->SetLutStrength(percent);
  return S_OK;
}

// The read lock covers the whole pixel pass, because the table is used through the clip's pointer.
// SetLUT and ClearLUT take the write lock and so wait until the pass is over, while several
// ApplyLUT calls can run side by side.
HRESULT QoKelDspAgentImpl::ApplyLUT(uint32_t videoId, const ImageDesc* image) {
  if (image == nullptr) {
    DumpMsgA("KEL::QoKelDspAgentImpl::ApplyLUT Null Pointer : image");
    return E_POINTER;
  }
  CAutoReadLock lock(m_videoLock);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) return E_FAIL;
  tagLutBase* lut = nullptr;
  video->GetLut(&lut);
  if (lut == nullptr) return E_FAIL;
  const LutLogs logs{"KEL::QoKelDspAgentImpl::ApplyLUTdynamic_cast to lut1D failed!!",
                     "KEL::QoKelDspAgentImpl::ApplyLUTdynamic_cast to lut3D failed!!",
                     "KEL::QoKelDspAgentImpl::ApplyLUTUnsupport Type!!"};
  if (!ApplyClipLut(lut, *image, static_cast<uint32_t>(video->GetLutStrength()), m_bLutMultiThread, logs))
    return E_FAIL;
  return S_OK;
}

HRESULT QoKelDspAgentImpl::ClearLUT(uint32_t videoId) {
  CAutoWriteLock lock(m_videoLock);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) return E_FAIL;
  video->ClearLut();
  return S_OK;
}

bool QoKelDspAgentImpl::HasLUT(uint32_t videoId) {
  CAutoReadLock lock(m_videoLock);
  VideoInfo* video = FindVideo(*this, videoId);
  return video != nullptr && video->HasLut();
}

void QoKelDspAgentImpl::SetLUTMultiThread(uint8_t enable) {
  CAutoWriteLock lock(m_videoLock);
  m_bLutMultiThread = enable;
}

// Looks the LUT up twice: first to leave early without locking the buffer, then again once the
// buffer is locked, because the clip lock is released in between. Returns 1 if an application ran,
// otherwise 0.
uint32_t QoKelDspAgentImpl::ApplyLUTOnBuffer(uint32_t videoId, IImageBuffer* buffer) {
  if (buffer == nullptr) {
    DumpMsgA("KEL::QoKelDspAgentImpl::ApplyLUTOnBuffer Null Pointer : buffer");
    return 0;
  }
  // Fetches the clip and its LUT together, and must be called with the clip lock held. The
  // pointers from the first lookup are not reused, since the clip may be gone by the second.
  auto clipLut = [&](VideoInfo** video) -> tagLutBase* {
    *video = FindVideo(*this, videoId);
    tagLutBase* lut = nullptr;
    if (*video != nullptr) (*video)->GetLut(&lut);
    return lut;
  };
  VideoInfo* video = nullptr;
  {
    // A clip without a LUT leaves the buffer untouched.
    CAutoReadLock lock(m_videoLock);
    if (clipLut(&video) == nullptr) return 0;
  }
  // The buffer's lock before the clip lock: a host thread that holds the
  // image and waits for the clip lock cannot be waiting on this call.
  uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  buffer->Lock(&pixels, &width, &height);
  uint32_t applied = 0;
  // Guards the row length below: width * 4 is computed in 32 bits and would wrap for a width above
  // 1073741823.
  if (pixels == nullptr || width > std::numeric_limits<uint32_t>::max() / 4u) {
    DumpMsgA("KEL::QoKelDspAgentImpl::ApplyLUTOnBuffer, Error. Unusable buffer: pixels=%p, width=%u",
             static_cast<void*>(pixels), width);
  } else {
    CAutoReadLock lock(m_videoLock);
    if (tagLutBase* lut = clipLut(&video); lut != nullptr) {  // the clip may have changed meanwhile
      ImageDesc desc;
      desc.pPixels = pixels;
      desc.nWidth = width;
      desc.nHeight = height;
      // Four bytes per pixel with no padding between rows: a width of 1920 gives 7680.
      desc.nRowLength = width * 4u;
      const LutLogs logs{"KEL::QoKelDspAgentImpl::ApplyLUTOnBufferdynamic_cast to lut1D failed!!",
                         "KEL::QoKelDspAgentImpl::ApplyLUTOnBufferdynamic_cast to lut3D failed!!",
                         "KEL::QoKelDspAgentImpl::ApplyLUTOnBufferNot suppport Type"};
      applied =
          ApplyClipLut(lut, desc, static_cast<uint32_t>(video->GetLutStrength()), m_bLutMultiThread, logs) ? 1 : 0;
    }
  }
  // Reached on each path after Lock, the unusable buffer included, so the host's buffer is not
  // left locked. The clip lock has already been released at this point, the reverse of the order
  // in which they were taken.
  buffer->Unlock();
  return applied;
}

// ---- slots 30-33: frame capture and the playback cache ----------------------------------------

void QoKelDspAgentImpl::RequestFrameCapture(uint32_t videoId, int64_t time, uint32_t mode) {
  CAutoWriteLock lock(m_videoLock);
  m_captureVideoId = videoId;
  m_captureTime = time;
  m_captureMode = mode;
}

void QoKelDspAgentImpl::SetPlaybackCache(uint32_t enable, int64_t intervalFrames) {
  CAutoWriteLock lock(m_videoLock);
  // The begin times of the clips stay as they are, so a new interval still counts from the old
  // begin time until ResetPlaybackCache is called.
  m_cacheEnable = enable;
  m_cacheInterval = intervalFrames;
}

uint32_t QoKelDspAgentImpl::CaptureFrameBeforeLut(uint32_t videoId, int64_t time, const uint8_t* pixels,
                                                  uint32_t width, uint32_t height, uint32_t stride) {
  // Does not disarm, so the same request can still be served by CaptureRequestedFrame afterwards.
  // The last argument limits this capture to requests made with mode 1.
  return CaptureFrame(*this, videoId, time, pixels, width, height, stride, FRAME_MESSAGE_CAPTURE_BEFORE_LUT, false,
                      true);
}

uint32_t QoKelDspAgentImpl::CaptureRequestedFrame(uint32_t videoId, int64_t time, const uint8_t* pixels,
                                                  uint32_t width, uint32_t height, uint32_t stride, uint32_t message,
                                                  bool disarm) {
  return CaptureFrame(*this, videoId, time, pixels, width, height, stride, message, disarm, false);
}

// Caches the frames whose distance from the clip's begin time is an exact multiple of interval *
// duration. With duration 400000, interval 5 and begin 1000000 the period is 2000000: time 5000000
// has remainder 0 and is pushed, time 5400000 has remainder 400000 and is skipped.
uint32_t QoKelDspAgentImpl::TryCacheFrameDuringPlayback(uint32_t videoId, int64_t time, const uint8_t* pixels,
                                                         uint32_t width, uint32_t height, uint32_t stride) {
  constexpr const char* kCaller = "KEL::QoKelDspAgentImpl::TryCacheFrameDuringPlayback";
  HostFrameQueue* queue = nullptr;
  CImageBuffer* image = nullptr;
  {
    CAutoWriteLock lock(m_videoLock);
    if (m_pFrameQueue == nullptr || pixels == nullptr || m_cacheEnable == 0) return 0;
    VideoInfo* video = FindVideo(*this, videoId);
    if (video == nullptr) return 0;
    if (!IsUsableFrameQueue(m_pFrameQueue, kCaller)) return 0;

    int64_t begin = video->GetCacheBeginTime();
    // -1 marks a clip with no begin time yet. The first frame to get here becomes the start, so
    // its difference is 0 and it is cached whenever the period is not 0. This write to the clip is
    // why the slot takes the write lock.
    if (begin == -1) {
      DumpMsgA("KEL::QoKelDspAgentImpl::TryCacheFrameDuringPlayback SetCacheBeginTime = %lld",
               static_cast<long long>(time));
      video->SetCacheBeginTime(time);
      begin = time;
    }
    // In 128 bits: neither the difference nor the period can overflow.
    const int64_t duration = GetFrameDuration();
    const __int128 diff = static_cast<__int128>(time) - begin;
    const __int128 period = static_cast<__int128>(duration) * m_cacheInterval;
    // A zero period must not reach the modulo. The 0 used in its place is just for the log line
    // and does not count as a hit, because the period is tested before mod.
    const __int128 mod = period != 0 ? diff % period : 0;
    DumpMsgA(
        "KEL::QoKelDspAgentImpl::TryCacheFrameDuringPlayback vid=%d, ctime=%lld, btime=%lld, itvl=%lld, dur=%lld, "
        "diff=%lld, mod=%lld",
        videoId, static_cast<long long>(time), static_cast<long long>(begin),
        static_cast<long long>(m_cacheInterval), static_cast<long long>(duration),
        static_cast<long long>(SaturateForLog(diff)), static_cast<long long>(SaturateForLog(mod)));
    if (period == 0) {
      // An interval (or duration) of 0 caches nothing.
      DumpMsgA("%s, Warning. Cache interval=%lld, duration=%lld: nothing is cached", kCaller,
               static_cast<long long>(m_cacheInterval), static_cast<long long>(duration));
      return 0;
    }
    // A frame before the begin time is judged the same way, as the remainder of a negative
    // multiple is also 0: a difference of -2000000 with period 2000000 is cached.
    if (mod != 0) return 0;

    DumpMsgA("KEL::QoKelDspAgentImpl::TryCacheFrameDuringPlayback CreateImageBuffer");
    // The copy is made after the interval test, so skipped frames cost no allocation.
    image = CopyFrameToImageBuffer(pixels, width, height, stride, kCaller);
    if (image == nullptr) return 0;
    queue = m_pFrameQueue;
    // Registered under the clip lock for the same reason as in CaptureFrame: SetFrameQueue must be
    // able to wait for this push before the old queue is dropped.
    if (!m_framePushes.Begin(queue)) {
      image->Release();
      return 0;
    }
  }
  const bool pushed = PushFrameMessage(queue, FRAME_MESSAGE_PLAYBACK_CACHE, time, image);
  m_framePushes.End(queue);
  if (!pushed) {
    image->Release();
    return 0;
  }
  return 1;
}

void QoKelDspAgentImpl::ResetPlaybackCache() {
  CAutoWriteLock lock(m_videoLock);
  // Back to the unset mark, so each clip takes its next eligible frame as the new start of its
  // interval.
  for (auto& [id, video] : m_videos) video->SetCacheBeginTime(-1);
}

// ---- slots 34-35: source time and effect activity --------------------------------------------

int64_t QoKelDspAgentImpl::ToSourceTime(uint32_t videoId, int64_t position) {
  CAutoReadLock lock(m_videoLock);
  return m_fnToSourceTime(videoId, position);
}

// The caller holds the clip lock, which lets slots that already have it convert a time without
// taking it again. A position counts from the mark-in: mark-in 5000 and position 200 give 5200. An
// unknown clip gives -1.
int64_t QoKelDspAgentImpl::m_fnToSourceTime(uint32_t videoId, int64_t position) {
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) return -1;
  int64_t markIn = 0;
  int64_t markOut = 0;
  video->GetMarkInOut(&markIn, &markOut);
  return KelSat::AddInt64(markIn, position);
}

bool QoKelDspAgentImpl::IsEffectActiveAtTime(uint32_t videoId, int64_t time, int32_t isSourceTime) {
  CAutoReadLock lock(m_videoLock);
  // Any value other than 1 means that time is a position in the clip. For an unknown clip this
  // yields -1, which is never compared because the lookup below then returns false.
  if (isSourceTime != 1) time = m_fnToSourceTime(videoId, time);
  VideoInfo* video = FindVideo(*this, videoId);
  if (video == nullptr) return false;
  int64_t start = 0;
  int64_t end = 0;
  if (FAILED(video->GetEffectTimeRange(&start, &end))) return false;
  // An end of -1 means the range has no end. With a start of 0 as well, the effect counts as
  // active at any time, even a negative one.
  if (end == -1) return start == 0 || time >= start;
  // Both ends belong to the range: for 100 to 200, time 200 is active and 201 is not.
  return start <= time && time <= end;
}

}  // namespace KEL
