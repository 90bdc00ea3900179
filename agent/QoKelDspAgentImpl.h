// The agent object behind KEL::IQoKelDspAgent: its members in their fixed
// order, construction (logging, the IPP binding, the settings read once from
// the registry, the engine managers), reference counting and teardown.
//
// Locks (outermost first): m_externalLock (the host's, slots 2-5), m_videoLock
// (the clip lock: clips and clip-related fields), the tracking store's own
// lock. m_trackingLock is never held together with m_videoLock; no operation
// takes m_videoLock twice on one thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/FrameCapture.h"
#include "agent/VideoInfo.h"
#include "kel/IQoKelDspAgent.h"
#include "pixel/ColorDepthConverter.h"
#include "platform/Win32.h"
#include "regional/SimpleCompressMask.h"
#include "regional/TrackResultHandler.h"
#include "runtime/ReadWriteLock.h"

namespace ParamMgr {
class EngineMgr;
}  // namespace ParamMgr

namespace KEL {

// A timeline segment: the clip shown from start to end (100-ns units).
struct TimelineSegment {
  uint32_t vid;
  int64_t start;
  int64_t end;
};

// HKEY_LOCAL_MACHINE key of the settings read at construction.
inline constexpr const WCHAR* kAgentSettingsKey = u"SoftWare\\Tessary\\Velloq12";
// Characters of the dump path buffer and of the wide agent name.
inline constexpr size_t kAgentPathChars = 260;
// The object tracker module, relative to the host executable's folder, and the
// class id handed to its creation entry.
inline constexpr const WCHAR* kObjectTrackModuleFormat = u"%s\\QUVdlls\\Damsk.dll";
inline constexpr const char* kObjectTrackCreateEntry = "CreateDamskObject";
inline constexpr CLSID kObjectTrackClassId = {0x4B454C44, 0x414D, 0x534B, {0x8A, 0x31, 0x0C, 0x4F, 0x62, 0x6A, 0x54, 0x72}};

// A critical section member: created with its owner, deleted with it.
class CAgentCriticalSection {
 public:
  CAgentCriticalSection() { InitializeCriticalSection(&m_cs); }
  ~CAgentCriticalSection() { DeleteCriticalSection(&m_cs); }
  CAgentCriticalSection(const CAgentCriticalSection&) = delete;
  CAgentCriticalSection& operator=(const CAgentCriticalSection&) = delete;
  void Enter() { EnterCriticalSection(&m_cs); }
  void Leave() { LeaveCriticalSection(&m_cs); }

 private:
  CRITICAL_SECTION m_cs;
};

// Holds a CAgentCriticalSection for a scope.
class CAgentAutoLock {
 public:
  explicit CAgentAutoLock(CAgentCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
  ~CAgentAutoLock() { m_cs.Leave(); }
  CAgentAutoLock(const CAgentAutoLock&) = delete;
  CAgentAutoLock& operator=(const CAgentAutoLock&) = delete;

 private:
  CAgentCriticalSection& m_cs;
};

class QoKelDspAgentImpl final : public IQoKelDspAgent {
 public:
  // The factory behind CreateKelDspAgent: the new agent (count 1) or null when
  // it cannot be created. Never throws.
  static QoKelDspAgentImpl* Create(const char* agentName, const WCHAR* logRegistryKey, const WCHAR* ippModulePath,
                                   bool light) noexcept;

  // Throws std::bad_alloc (nothing is left bound or loaded then).
  QoKelDspAgentImpl(const char* agentName, const WCHAR* logRegistryKey, const WCHAR* ippModulePath, bool light);

  // ---- KEL::IQoKelDspAgent ----
  void AddRef() override;       // 0
  void Release() override;      // 1
  void WriteLock() override;    // 2
  void WriteUnlock() override;  // 3
  void ReadLock() override;     // 4
  void ReadUnlock() override;   // 5
  HRESULT SetFrameRate(double fps) override;
  int64_t GetFrameDuration() override;
  int64_t AlignTimeToFrame(int64_t time) override;
  void SetUserFlag(uint8_t flag) override;
  uint8_t GetUserFlag() override;

  HRESULT AddEffectData(uint32_t videoId, uint32_t funcId, void* data) override;
  HRESULT ClearEffectData(uint32_t videoId) override;
  HRESULT AddMaskInfo(uint32_t videoId, uint32_t maskKind, uint32_t maskId, HostMask** maskData) override;
  HRESULT ClearMaskInfo(uint32_t videoId) override;
  HRESULT AddVideo(uint32_t videoId, int64_t markIn, int64_t markOut, double videoRatio) override;
  HRESULT UpdateVideo(uint32_t videoId, int64_t markIn, int64_t markOut, double videoRatio) override;
  HRESULT GetVideo(uint32_t videoId, int64_t* markIn, int64_t* markOut, double* videoRatio) override;
  HRESULT RemoveVideo(uint32_t videoId) override;
  HRESULT RemoveAllVideos() override;
  bool HasVideo(uint32_t videoId) override;
  HRESULT GetVideoDisplayRect(uint32_t videoId, uint32_t width, uint32_t height, double aspect,
                              int32_t (*rect)[4]) override;

  HRESULT SetLUT(uint32_t videoId, const LutDesc* desc) override;
  HRESULT SetLUTStrength(uint32_t videoId, uint32_t percent) override;
  HRESULT ApplyLUT(uint32_t videoId, const ImageDesc* image) override;
  HRESULT ClearLUT(uint32_t videoId) override;
  bool HasLUT(uint32_t videoId) override;
  void SetLUTMultiThread(uint8_t enable) override;
  uint32_t ApplyLUTOnBuffer(uint32_t videoId, IImageBuffer* buffer) override;
  HRESULT OutputLutByLutImage(IQoImageRetouch* imageRetouch, ParamMgr::ColorMatcEffect* colorMatch,
                              DspFrameTask* task, uint32_t format, uint32_t reserved, uint32_t latticeSize,
                              const WCHAR* title, const WCHAR* folder, const WCHAR* notice,
                              const WCHAR* created) override;

  void RequestFrameCapture(uint32_t videoId, int64_t time, uint32_t mode) override;
  void SetPlaybackCache(uint32_t enable, int64_t intervalFrames) override;
  uint32_t TryCacheFrameDuringPlayback(uint32_t videoId, int64_t time, const uint8_t* pixels, uint32_t width,
                                       uint32_t height, uint32_t stride) override;
  void ResetPlaybackCache() override;
  int64_t ToSourceTime(uint32_t videoId, int64_t position) override;
  bool IsEffectActiveAtTime(uint32_t videoId, int64_t time, int32_t isSourceTime) override;

  HRESULT ApplyDspAgentEffect(const EngineSet* engines, DspFrameTask* task) override;

  HRESULT GetEffectTimeRange(uint32_t videoId, int64_t* start, int64_t* end) override;
  HRESULT GetActivateEffectTaskCount(uint32_t videoId, uint32_t* count) override;
  HRESULT GetActivateEffectTasks(uint32_t videoId, std::vector<EffectTask*>* tasks,
                                 const std::vector<uint32_t>* activeMaskIds, int64_t time) override;
  HRESULT ReleaseActivateEffectTasks(std::vector<EffectTask*>* tasks) override;
  HRESULT GetActivateMaskInfo(uint32_t videoId, BaseMaskInfo*** outArray, uint32_t* outCount,
                              const std::vector<uint32_t>* activeMaskIds, int64_t time, const uint32_t* frameSize,
                              uint32_t excludeMaskId, uint32_t aspectX, uint32_t aspectY,
                              int32_t noDisplayRect) override;
  HRESULT ReleaseActivateMaskInfo(BaseMaskInfo** array, int32_t count) override;
  void SetNewSegment(int64_t position) override;
  HRESULT ConfigTaskByFuncId(uint32_t videoId, uint32_t funcId, int64_t time,
                             const std::vector<uint32_t>* activeMaskIds, EffectTask* task) override;
  bool HasEffectHandler(uint32_t videoId, uint32_t funcId) override;
  HRESULT GetInterpolatedTCMapFromEffectTasks(uint32_t videoId, int64_t time, std::vector<void*>* curves) override;
  HRESULT GetInterpolatedTCMapFromEffectTasks(uint32_t videoId, int64_t time, std::vector<void*>* curves,
                                              uint32_t maskId) override;

  HRESULT Add2Queue(uint32_t trackingId, TrackResultInfo** item) override;
  bool IsExistInQueue(uint32_t videoId, uint32_t maskId, int64_t time) override;
  HRESULT GetTrackResultInfoFromQueue(uint32_t videoId, uint32_t maskId, int64_t time,
                                      TrackResultInfo** out) override;
  HRESULT CopyMTMaskInfoDB(uint32_t videoId, uint32_t srcMaskId, uint32_t dstMaskId) override;
  HRESULT FlushQueue2DBUntilPos(uint32_t trackingId, uint32_t videoId, uint32_t maskId, int64_t time) override;
  void ClearQueue() override;
  HRESULT GetMaxTrackingID(uint32_t* trackingId) override;
  HRESULT QueryMotionTrackingMaskInfoDB(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                        SimpleCompressMask** mask, int64_t time, float (*center)[2]) override;
  HRESULT GetLatestTrackResultInfoFromQueue(uint32_t videoId, uint32_t maskId, uint32_t reserved,
                                            SimpleCompressMask** mask, int64_t* time,
                                            float (*center)[2]) override;
  HRESULT DeleteMotionTrackingMaskInfoDBRange(uint32_t videoId, uint32_t maskId, int64_t time) override;
  HRESULT DeleteMotionTrackingMaskInfoDBInterval(uint32_t videoId, uint32_t maskId, int64_t start,
                                                 int64_t end) override;

  void Dump() override;
  const WCHAR* GetDumpImagePath() override;
  IObjectTrack* GetObjectTrack() override;
  int64_t GetTrackingValue1() override;
  void SetTrackingValue1(int64_t value) override;
  HRESULT GetTrackHistoryStream(void* a, void* b) override;
  void SetTrackHistoryStream(void* stream) override;
  HRESULT SetInitTrackHistoryStream(const void* stream, int32_t size) override;
  HRESULT GetInitTrackHistoryStream(void** stream, uint32_t* size) override;
  HRESULT ClearCurTrackHistoryStream() override;
  HRESULT DeleteTrackingKeyFrame(int64_t keyTime) override;
  void SetFrameQueue(HostFrameQueue* queue) override;
  HostFrameQueue* GetFrameQueue() override;
  void SetTrackingValue2(uint32_t value) override;
  uint32_t GetTrackingValue2() override;
  void SetTrackingFlag1(uint8_t value) override;
  uint8_t GetTrackingFlag1() override;
  void SetTrackingValue3(int64_t value) override;
  int64_t GetTrackingValue3() override;
  void SetTrackingFlag2(uint8_t value) override;
  uint8_t GetTrackingFlag2() override;
  uint32_t SetTrackingValue4(uint32_t value) override;
  uint32_t GetTrackingValue4() override;
  void SetMaskRecords(SimpleCompressMask** first, SimpleCompressMask** second, uint32_t (*size)[2]) override;
  void GetMaskRecords(SimpleCompressMask** first, SimpleCompressMask** second, uint32_t** size) override;
  bool SetDBMgr(CDBAccessThreadMgr* threadMgr, IQoTinyDB* db) override;
  void CloseDB() override;
  int64_t GetTrackingValue5() override;
  void SetTrackingValue5(int64_t value) override;
  uint8_t GetApplyEffectTracking() override;
  void SetUserFlag2(uint8_t flag) override;
  uint8_t GetUserFlag2() override;
  HostWString GetOrvelModelFolder() override;
  void SetMaskOverlay(uint8_t enable) override;
  uint8_t GetMaskOverlay() override;

  HRESULT PopHistogram(HistogramRecord* out) override;
  HistogramRecord GetHistogram() override;
  HistogramRecord GetLevelHistogram() override;
  HistogramRecord GetLevelRGBHistogram() override;
  void SetImageRetouchMgr(ImageRetouchMgr* pool) override;
  HRESULT GetImageRetouchFromQueue(IQoImageRetouch** out) override;
  HRESULT RecycleImageRetouchToQueue(IQoImageRetouch* instance) override;
  uint32_t NextSequenceNumber() override;
  HRESULT ReleaseConverterThreads() override;
  void SetDefaultVideoId(uint32_t videoId) override;
  uint32_t GetVideoIdAtTime(int64_t time) override;
  uint32_t GetDefaultVideoId() override;
  void AddSegment(uint32_t videoId, int64_t markIn, int64_t markOut) override;
  void RemoveSegment(int32_t index) override;
  void ClearSegments() override;
  void SetSegmentTimes(uint32_t index, int64_t start, int64_t end) override;
  void SetInstanceMgr(InstanceMgr<IBaseFilter>* pool) override;
  HRESULT GetInstanceFromQueue(IBaseFilter** out) override;
  HRESULT RecycleInstanceToQueue(IBaseFilter* instance) override;
  void SetDehazeOption(uint32_t option) override;
  ParamMgr::ColorMatcEffect* GetColorMatchInst() override;   // 114
  ParamMgr::KestraneMgr* GetKestraneMgrInst() override;      // 115
  ParamMgr::LensFlareEffect* GetLensFlareInst() override;    // 116
  ParamMgr::LightHitEffect* GetLightHitInst() override;      // 117
  ParamMgr::OrvelMgr* GetOrvelMgrInst() override;            // 118
  ParamMgr::MirraneMgr* GetMirraneMgrInst() override;        // 119

  // ---- members, in their fixed order ----
  std::string m_agentName;
  std::u16string m_agentNameW;
  CReadWriteLock m_videoLock;
  std::map<uint32_t, std::unique_ptr<VideoInfo>> m_videos;
  std::atomic<int32_t> m_refCount{1};
  HMODULE m_hObjectTrackModule = nullptr;
  IObjectTrack* m_pObjectTrack = nullptr;
  int64_t m_trackingValue1 = -2147483648LL;
  HostFrameQueue* m_pFrameQueue = nullptr;  // host-owned
  double m_frameRate = 29.97;
  std::atomic<int64_t> m_newSegmentPos{-1};  // read and reset atomically by the frames that render
  CAgentCriticalSection m_seqLock;
  uint32_t m_seqNumber = 0;
  uint32_t m_trackingValue2 = 0;
  TrackResultHandler m_trackResults;
  CAgentCriticalSection m_trackingLock;
  int64_t m_trackingValue3 = -1;
  SimpleCompressMask* m_pMaskRecord1 = nullptr;  // owned
  SimpleCompressMask* m_pMaskRecord2 = nullptr;  // owned
  uint32_t m_maskRecordSize[2] = {0, 0};
  std::unique_ptr<uint8_t[]> m_mt_init_stream;
  int32_t m_mt_init_stream_size = 0;
  uint8_t m_userFlag2 = 0;
  uint8_t m_bLutMultiThread = 1;
  uint8_t m_trackingFlag1 = 1;
  uint8_t m_trackingFlag2 = 0;
  uint32_t m_trackingValue4 = 0;
  int64_t m_trackingValue5 = INT64_MAX;
  uint8_t m_bApplyEffectTracking = 0;
  std::unique_ptr<WCHAR[]> m_pDumpImagePath;  // kAgentPathChars characters when set
  int64_t m_captureTime = -1;
  uint32_t m_captureVideoId = 0;
  uint32_t m_captureMode = 0;
  uint32_t m_cacheEnable = 0;
  int64_t m_cacheInterval = -1;
  uint8_t m_bMaskOverlay = 0;
  uint8_t m_userFlag = 0;
  std::unique_ptr<HistogramRecord> m_pCurHistogram;
  std::deque<std::unique_ptr<HistogramRecord>> m_histogramQueue;  // first in, first out
  HistogramRecord m_histogram;
  HistogramRecord m_levelHistogram;
  HistogramRecord m_levelRGBHistogram;
  // Guards m_pCurHistogram, m_histogramQueue and the three fixed records:
  // taken by slots 94-97 and by the per-frame call whenever it appends a
  // queued record or writes a fixed one. The frame has the engine fill
  // records of its own and stores them under this lock after the run, so a
  // reader never sees a record half written (m_fnQueueHistogram,
  // m_fnStoreHistogram). Never held with another agent lock.
  CAgentCriticalSection m_histogramLock;
  CReadWriteLock m_externalLock;
  ImageRetouchMgr* m_pImageRetouchMgr = nullptr;  // host-owned
  ColorDepthConverter m_colorDepthConverter;
  uint32_t m_defaultVideoId = 0;
  std::vector<TimelineSegment> m_segments;
  InstanceMgr<IBaseFilter>* m_pInstanceMgr = nullptr;  // host-owned
  uint32_t m_dehazeOption = 4;
  CAgentCriticalSection m_dehazeLock;
  ParamMgr::ColorMatcEffect* m_pColorMatch = nullptr;  // owned, as the managers below
  ParamMgr::KestraneMgr* m_pKestraneMgr = nullptr;
  ParamMgr::LensFlareEffect* m_pLensFlare = nullptr;
  ParamMgr::LightHitEffect* m_pLightHit = nullptr;
  ParamMgr::OrvelMgr* m_pOrvelMgr = nullptr;
  ParamMgr::MirraneMgr* m_pMirraneMgr = nullptr;
  // This agent holds one count of the process-wide IPP binding.
  bool m_bIppBound = false;
  // Frame pushes waiting for the host's queue with no agent lock held.
  CFramePushTracker m_framePushes;

  // Deletes every clip and empties the clip map (the caller holds the clip
  // lock for writing, or is the destructor).
  void m_fnRemoveAllVideos() noexcept;

  // Loads the object tracker module and creates the tracker, once: nothing
  // when a tracker exists; the module stays loaded once it was loaded. Takes
  // m_trackingLock, so two threads asking at once load it once.
  void LoadObjectTrack() noexcept;

  // Slots 46 and 47 (maskId null: the global curves).
  HRESULT m_fnGetInterpolatedTCMap(uint32_t videoId, int64_t time, std::vector<void*>* curves,
                                   const uint32_t* maskId);

  // Appends a record the engine has filled to the histogram queue, under
  // m_histogramLock. A null record does nothing.
  void m_fnQueueHistogram(std::unique_ptr<HistogramRecord> record) noexcept;
  // Copies a filled record into the fixed record of the target (Histogram,
  // LevelHistogram or LevelRGBHistogram), under m_histogramLock; a queued
  // target does nothing.
  void m_fnStoreHistogram(HistogramTarget target, const HistogramRecord& filled) noexcept;

  // Frame capture inside the per-frame call: with capture mode 1, the armed
  // request for this clip and aligned time receives a copy of the frame as
  // message 5 (FRAME_MESSAGE_CAPTURE_BEFORE_LUT) and stays armed; 1 when a
  // frame was queued.
  uint32_t CaptureFrameBeforeLut(uint32_t videoId, int64_t time, const uint8_t* pixels, uint32_t width,
                                 uint32_t height, uint32_t stride);
  // The armed request for this clip and aligned time receives a copy of the
  // frame as message; disarm clears the request. 1 when a frame was queued.
  uint32_t CaptureRequestedFrame(uint32_t videoId, int64_t time, const uint8_t* pixels, uint32_t width,
                                 uint32_t height, uint32_t stride, uint32_t message, bool disarm);
  // Slot 34's work; the caller holds the clip lock.
  int64_t m_fnToSourceTime(uint32_t videoId, int64_t position);
  // Slot 8's rule for a frame duration d: time unchanged when d is 0 or time
  // lies on the grid, else rounded to the nearest multiple of d.
  static int64_t AlignTimeToDuration(int64_t time, int64_t d);
  // The aligned time of a frame request at frame rate fps (steps of slots 34
  // and 8 on one reading of the rate); the caller holds the clip lock.
  int64_t m_fnFrameTime(const DspFrameTask& task, double fps);

 private:
  // Only Release destroys the agent, under the clip lock.
  ~QoKelDspAgentImpl();

  void m_fnReadSettings();
  // Stores a new clip (the caller holds the clip lock for writing).
  HRESULT m_fnAddVideo(uint32_t videoId, int64_t markIn, int64_t markOut, double videoRatio);
  void m_fnCreateEngineManagers(bool light) noexcept;
  static void m_fnFreeMaskRecord(SimpleCompressMask*& record) noexcept;
  static void m_fnDeleteManager(ParamMgr::EngineMgr* manager) noexcept;
  // The body of slot 29 (the slot turns exceptions into codes).
  HRESULT m_fnExportLut(IQoImageRetouch* imageRetouch, ParamMgr::ColorMatcEffect* colorMatch, DspFrameTask* task,
                        uint32_t format, uint32_t reserved, uint32_t latticeSize, const WCHAR* title,
                        const WCHAR* folder, const WCHAR* notice, const WCHAR* created);
};

}  // namespace KEL
