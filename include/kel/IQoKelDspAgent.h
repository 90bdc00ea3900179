// The agent interface: 120 operations in fixed slot order (the comment after
// each is its slot). Created by CreateKelDspAgent; no virtual destructor: the
// object deletes itself when Release drops the last reference.
#pragma once
#include <cstdint>
#include <vector>

#include "kel/IQoImageRetouch.h"
#include "kel/KelBase.h"
#include "kel/KelEffectTask.h"
#include "kel/KelEngineParams.h"
#include "kel/KelFrameQueue.h"
#include "kel/KelHistogram.h"
#include "kel/KelHostString.h"
#include "kel/KelImage.h"
#include "kel/KelLut.h"
#include "kel/KelMaskInfo.h"
#include "kel/KelObjectTrack.h"

// Types of later subsystems and of the host, reached only by pointer here.
struct HostMask;
// Incomplete types are enough for the pointers in these signatures. Code that reads members of
// these types or deletes such objects must include their full definitions.
struct TrackResultInfo;
struct SimpleCompressMask;
struct IQoTinyDB;
class CDBAccessThreadMgr;
class ImageRetouchMgr;
// Naming InstanceMgr<IBaseFilter> behind a pointer does not instantiate the template, so this
// declaration is all that slot 110 needs.
template <class T>
class InstanceMgr;
namespace ParamMgr {
// Of the ParamMgr types used below, this is the one declared here; the others, such as
// ColorMatcEffect, come from the included headers.
class OrvelMgr;
}  // namespace ParamMgr

namespace KEL {

// Compiled callers reach a method by its position in the virtual table, so inserting, removing or
// reordering a method shifts the slots after it and breaks callers that were not rebuilt. New
// operations belong after slot 119. The table starts with AddRef and Release and has no
// QueryInterface, so a pointer to this interface cannot stand in for an IUnknown pointer.
struct IQoKelDspAgent {
  // Reference counting, the external lock, frame rate and time alignment.
  virtual void AddRef() = 0;                                 // 0
  // Returns no count, so a caller cannot learn whether this call destroyed the object; it must
  // treat its pointer as dead afterwards.
  virtual void Release() = 0;                                // 1
  // The lock calls return nothing and have no try or timeout form. The interface offers no scoped
  // guard either, so a caller must pair each lock with its own unlock on every path, early returns
  // included.
  virtual void WriteLock() = 0;                              // 2
  virtual void WriteUnlock() = 0;                            // 3
  virtual void ReadLock() = 0;                               // 4
  virtual void ReadUnlock() = 0;                             // 5
  virtual HRESULT SetFrameRate(double fps) = 0;              // 6
  virtual int64_t GetFrameDuration() = 0;                    // 7
  virtual int64_t AlignTimeToFrame(int64_t time) = 0;        // 8
  virtual void SetUserFlag(uint8_t flag) = 0;                // 9
  virtual uint8_t GetUserFlag() = 0;                         // 10

  // Clips, effect data and masks.
  virtual HRESULT AddEffectData(uint32_t videoId, uint32_t funcId, void* data) = 0;  // 11
  virtual HRESULT ClearEffectData(uint32_t videoId) = 0;                           // 12
  // maskData is the address of a pointer, so the call is able to change the caller's pointer; read
  // it again afterwards instead of relying on an earlier copy.
  virtual HRESULT AddMaskInfo(uint32_t videoId, uint32_t maskKind, uint32_t maskId, HostMask** maskData) = 0;  // 13
  virtual HRESULT ClearMaskInfo(uint32_t videoId) = 0;                                                       // 14
  virtual HRESULT AddVideo(uint32_t videoId, int64_t markIn, int64_t markOut, double videoRatio) = 0;        // 15
  virtual HRESULT UpdateVideo(uint32_t videoId, int64_t markIn, int64_t markOut, double videoRatio) = 0;     // 16
  // Hands its results back through three separate pointers; the HRESULT tells whether they can be
  // used.
  virtual HRESULT GetVideo(uint32_t videoId, int64_t* markIn, int64_t* markOut, double* videoRatio) = 0;     // 17
  virtual HRESULT RemoveVideo(uint32_t videoId) = 0;                                                         // 18
  virtual HRESULT RemoveAllVideos() = 0;                                                                     // 19
  virtual bool HasVideo(uint32_t videoId) = 0;                                                               // 20
  // rect points to a whole array of four, so a caller passes the address of an int32_t[4] and the
  // compiler checks the length. The last two values are sizes, not edges: {10, 20, 100, 50} ends
  // at x = 110 and y = 70.
  virtual HRESULT GetVideoDisplayRect(uint32_t videoId, uint32_t width, uint32_t height, double aspect,
                                      int32_t (*rect)[4]) = 0;  // 21: {x, y, width, height}

  // The clip LUT and the LUT export.
  virtual HRESULT SetLUT(uint32_t videoId, const LutDesc* desc) = 0;             // 22
  // percent is unsigned, so a negative strength cannot be expressed: -1 would arrive as
  // 4294967295.
  virtual HRESULT SetLUTStrength(uint32_t videoId, uint32_t percent) = 0;        // 23
  virtual HRESULT ApplyLUT(uint32_t videoId, const ImageDesc* image) = 0;        // 24
  virtual HRESULT ClearLUT(uint32_t videoId) = 0;                                // 25
  virtual bool HasLUT(uint32_t videoId) = 0;                                     // 26
  virtual void SetLUTMultiThread(uint8_t enable) = 0;                            // 27
  // Returns uint32_t where slot 24 returns an HRESULT, so a caller must not assume that 0 means
  // success here.
  virtual uint32_t ApplyLUTOnBuffer(uint32_t videoId, IImageBuffer* buffer) = 0;  // 28
  virtual HRESULT OutputLutByLutImage(IQoImageRetouch* imageRetouch, ParamMgr::ColorMatcEffect* colorMatch,
                                      DspFrameTask* task, uint32_t format, uint32_t reserved, uint32_t latticeSize,
                                      const WCHAR* title, const WCHAR* folder, const WCHAR* notice,
                                      const WCHAR* created) = 0;  // 29

  // Frame capture and the playback cache.
  virtual void RequestFrameCapture(uint32_t videoId, int64_t time, uint32_t mode) = 0;  // 30
  virtual void SetPlaybackCache(uint32_t enable, int64_t intervalFrames) = 0;           // 31
  // stride is separate from width because rows may be padded; row y starts at pixels + y * stride
  // when stride counts bytes. Being unsigned, it cannot describe an image stored bottom-up through
  // a negative step.
  virtual uint32_t TryCacheFrameDuringPlayback(uint32_t videoId, int64_t time, const uint8_t* pixels, uint32_t width,
                                               uint32_t height, uint32_t stride) = 0;  // 32
  virtual void ResetPlaybackCache() = 0;                                                // 33
  virtual int64_t ToSourceTime(uint32_t videoId, int64_t position) = 0;                 // 34
  // Positions and source times are both plain int64_t, so the compiler cannot catch a mix-up;
  // isSourceTime has to say which of the two time is.
  virtual bool IsEffectActiveAtTime(uint32_t videoId, int64_t time, int32_t isSourceTime) = 0;  // 35

  // The per-frame operation.
  virtual HRESULT ApplyDspAgentEffect(const EngineSet* engines, DspFrameTask* task) = 0;  // 36

  // Queries and results.
  virtual HRESULT GetEffectTimeRange(uint32_t videoId, int64_t* start, int64_t* end) = 0;  // 37
  virtual HRESULT GetActivateEffectTaskCount(uint32_t videoId, uint32_t* count) = 0;       // 38
  // The vector receives raw task pointers, which do not free themselves when the vector goes away.
  // Hand the same vector to slot 40 when done with it. Passing a std::vector through the interface
  // also requires caller and library to agree on the standard library and its settings.
  virtual HRESULT GetActivateEffectTasks(uint32_t videoId, std::vector<EffectTask*>* tasks,
                                         const std::vector<uint32_t>* activeMaskIds, int64_t time) = 0;  // 39
  virtual HRESULT ReleaseActivateEffectTasks(std::vector<EffectTask*>* tasks) = 0;                      // 40
  // Gives back an array of record pointers together with its length; both are needed again for
  // slot 42. The length is uint32_t here and int32_t there, so the caller converts it. frameSize
  // must point to two values, the width followed by the height.
  virtual HRESULT GetActivateMaskInfo(uint32_t videoId, BaseMaskInfo*** outArray, uint32_t* outCount,
                                      const std::vector<uint32_t>* activeMaskIds, int64_t time,
                                      const uint32_t* frameSize /* width, height */, uint32_t excludeMaskId,
                                      uint32_t aspectX, uint32_t aspectY, int32_t noDisplayRect) = 0;  // 41
  virtual HRESULT ReleaseActivateMaskInfo(BaseMaskInfo** array, int32_t count) = 0;                   // 42
  virtual void SetNewSegment(int64_t position) = 0;                                                   // 43
  // Fills a task block that the caller supplies, unlike slot 39, which hands out tasks of its own;
  // this one is therefore not passed to slot 40.
  virtual HRESULT ConfigTaskByFuncId(uint32_t videoId, uint32_t funcId, int64_t time,
                                     const std::vector<uint32_t>* activeMaskIds, EffectTask* task) = 0;  // 44
  virtual bool HasEffectHandler(uint32_t videoId, uint32_t funcId) = 0;                                // 45
  virtual HRESULT GetInterpolatedTCMapFromEffectTasks(uint32_t videoId, int64_t time,
                                                      std::vector<void*>* curves) = 0;  // 46
  // Differs from slot 46 just by the trailing maskId. It has no default value, so the number of
  // arguments alone selects the overload.
  virtual HRESULT GetInterpolatedTCMapFromEffectTasks(uint32_t videoId, int64_t time, std::vector<void*>* curves,
                                                      uint32_t maskId) = 0;  // 47

  // The tracking result store.
  virtual HRESULT Add2Queue(uint32_t trackingId, TrackResultInfo** item) = 0;                            // 48
  virtual bool IsExistInQueue(uint32_t videoId, uint32_t maskId, int64_t time) = 0;                      // 49
  // Here time is an input that picks the record, as in slot 55; in slot 56 it is an output.
  virtual HRESULT GetTrackResultInfoFromQueue(uint32_t videoId, uint32_t maskId, int64_t time,
                                              TrackResultInfo** out) = 0;                                // 50
  virtual HRESULT CopyMTMaskInfoDB(uint32_t videoId, uint32_t srcMaskId, uint32_t dstMaskId) = 0;       // 51
  virtual HRESULT FlushQueue2DBUntilPos(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                        int64_t time) = 0;                                               // 52
  virtual void ClearQueue() = 0;                                                                         // 53
  virtual HRESULT GetMaxTrackingID(uint32_t* trackingId) = 0;                                            // 54
  // center points to an array of two floats, so a caller passes the address of a float[2], not the
  // address of its first element.
  virtual HRESULT QueryMotionTrackingMaskInfoDB(uint32_t trackingId, uint32_t videoId, uint32_t maskId,
                                                SimpleCompressMask** mask, int64_t time, float (*center)[2]) = 0;  // 55
  // Takes no time to look for: time is filled in by the call, so the caller learns which moment
  // the returned mask and center belong to.
  virtual HRESULT GetLatestTrackResultInfoFromQueue(uint32_t videoId, uint32_t maskId, uint32_t reserved,
                                                    SimpleCompressMask** mask, int64_t* time,
                                                    float (*center)[2]) = 0;  // 56
  virtual HRESULT DeleteMotionTrackingMaskInfoDBRange(uint32_t videoId, uint32_t maskId, int64_t time) = 0;  // 57
  virtual HRESULT DeleteMotionTrackingMaskInfoDBInterval(uint32_t videoId, uint32_t maskId, int64_t start,
                                                         int64_t end) = 0;  // 58

  // Dump, paths, the object tracker and host-held values.
  virtual void Dump() = 0;                                          // 59
  virtual const WCHAR* GetDumpImagePath() = 0;                      // 60
  virtual IObjectTrack* GetObjectTrack() = 0;                       // 61
  // The order of getter and setter varies between these pairs: values 1 and 5 have the getter
  // first, values 2, 3 and 4 the setter. Making them uniform would swap slots under compiled
  // callers without a compile error there.
  virtual int64_t GetTrackingValue1() = 0;                          // 62
  virtual void SetTrackingValue1(int64_t value) = 0;                // 63
  // Both arguments are untyped, so swapping them or passing the wrong kind of pointer compiles
  // without a warning.
  virtual HRESULT GetTrackHistoryStream(void* a, void* b) = 0;      // 64
  virtual void SetTrackHistoryStream(void* stream) = 0;             // 65
  // The size is signed here but unsigned in slot 67; a caller that passes a size it has read back
  // must convert it and stay within the int32_t range.
  virtual HRESULT SetInitTrackHistoryStream(const void* stream, int32_t size) = 0;  // 66
  virtual HRESULT GetInitTrackHistoryStream(void** stream, uint32_t* size) = 0;     // 67
  virtual HRESULT ClearCurTrackHistoryStream() = 0;                 // 68
  virtual HRESULT DeleteTrackingKeyFrame(int64_t keyTime) = 0;      // 69
  virtual void SetFrameQueue(HostFrameQueue* queue) = 0;            // 70
  virtual HostFrameQueue* GetFrameQueue() = 0;                      // 71
  virtual void SetTrackingValue2(uint32_t value) = 0;               // 72
  virtual uint32_t GetTrackingValue2() = 0;                         // 73
  virtual void SetTrackingFlag1(uint8_t value) = 0;                 // 74
  virtual uint8_t GetTrackingFlag1() = 0;                           // 75
  virtual void SetTrackingValue3(int64_t value) = 0;                // 76
  virtual int64_t GetTrackingValue3() = 0;                          // 77
  virtual void SetTrackingFlag2(uint8_t value) = 0;                 // 78
  virtual uint8_t GetTrackingFlag2() = 0;                           // 79
  // The one setter of the numbered tracking values that returns something.
  virtual uint32_t SetTrackingValue4(uint32_t value) = 0;           // 80
  virtual uint32_t GetTrackingValue4() = 0;                         // 81
  // size is the address of a two-element array here, while slot 83 takes the address of a pointer,
  // so the same variable cannot be passed to both.
  virtual void SetMaskRecords(SimpleCompressMask** first, SimpleCompressMask** second, uint32_t (*size)[2]) = 0;  // 82
  virtual void GetMaskRecords(SimpleCompressMask** first, SimpleCompressMask** second, uint32_t** size) = 0;      // 83
  // Reports success as a bool, so it must be tested directly: SUCCEEDED() would take false, which
  // is 0, for success.
  virtual bool SetDBMgr(CDBAccessThreadMgr* threadMgr, IQoTinyDB* db) = 0;  // 84
  virtual void CloseDB() = 0;                                       // 85
  virtual int64_t GetTrackingValue5() = 0;                          // 86
  virtual void SetTrackingValue5(int64_t value) = 0;                // 87
  // The interface has no setter for this value; callers can just read it.
  virtual uint8_t GetApplyEffectTracking() = 0;                     // 88
  virtual void SetUserFlag2(uint8_t flag) = 0;                      // 89
  virtual uint8_t GetUserFlag2() = 0;                               // 90
  // Returns the string by value, so the caller holds an object of its own that it must let go out
  // of scope normally.
  virtual HostWString GetOrvelModelFolder() = 0;                    // 91
  virtual void SetMaskOverlay(uint8_t enable) = 0;                  // 92
  virtual uint8_t GetMaskOverlay() = 0;                             // 93

  // Histograms, pools, segments and engines.
  virtual HRESULT PopHistogram(HistogramRecord* out) = 0;                           // 94
  // Slots 95 to 97 return a whole record by value and have no status, unlike slot 94, whose
  // HRESULT can tell the caller that there was nothing to deliver.
  virtual HistogramRecord GetHistogram() = 0;                                       // 95
  virtual HistogramRecord GetLevelHistogram() = 0;                                  // 96
  virtual HistogramRecord GetLevelRGBHistogram() = 0;                               // 97
  virtual void SetImageRetouchMgr(ImageRetouchMgr* pool) = 0;                       // 98
  virtual HRESULT GetImageRetouchFromQueue(IQoImageRetouch** out) = 0;              // 99
  // Takes the pointer by value, so the caller's variable still holds the old address afterwards.
  // Clear it: once handed back, the instance may be given to another user. The same goes for slot
  // 112.
  virtual HRESULT RecycleImageRetouchToQueue(IQoImageRetouch* instance) = 0;        // 100
  virtual uint32_t NextSequenceNumber() = 0;                                        // 101
  virtual HRESULT ReleaseConverterThreads() = 0;                                    // 102
  virtual void SetDefaultVideoId(uint32_t videoId) = 0;                             // 103
  virtual uint32_t GetVideoIdAtTime(int64_t time) = 0;                              // 104
  virtual uint32_t GetDefaultVideoId() = 0;                                         // 105
  // Returns no index, although slots 107 and 109 address segments by index, so the caller has to
  // keep track of positions itself.
  virtual void AddSegment(uint32_t videoId, int64_t markIn, int64_t markOut) = 0;   // 106
  virtual void RemoveSegment(int32_t index) = 0;                                    // 107
  virtual void ClearSegments() = 0;                                                 // 108
  // The index is unsigned here and signed in slot 107: a -1 kept as a marker for no segment would
  // arrive here as 4294967295.
  virtual void SetSegmentTimes(uint32_t index, int64_t start, int64_t end) = 0;     // 109
  virtual void SetInstanceMgr(InstanceMgr<IBaseFilter>* pool) = 0;                  // 110
  virtual HRESULT GetInstanceFromQueue(IBaseFilter** out) = 0;                      // 111
  virtual HRESULT RecycleInstanceToQueue(IBaseFilter* instance) = 0;                // 112
  virtual void SetDehazeOption(uint32_t option) = 0;                                // 113
  // Has the type of the colorMatch argument of slot 29.
  virtual ParamMgr::ColorMatcEffect* GetColorMatchInst() = 0;                       // 114
  // This manager and those of slots 116, 117 and 119 are the ones light mode leaves out, so
  // callers must allow for an agent without them. Colour match at slot 114 and Orvel at slot 118
  // are not on that list.
  virtual ParamMgr::KestraneMgr* GetKestraneMgrInst() = 0;                          // 115
  virtual ParamMgr::LensFlareEffect* GetLensFlareInst() = 0;                        // 116
  virtual ParamMgr::LightHitEffect* GetLightHitInst() = 0;                          // 117
  virtual ParamMgr::OrvelMgr* GetOrvelMgrInst() = 0;                                // 118
  virtual ParamMgr::MirraneMgr* GetMirraneMgrInst() = 0;                            // 119
};

}  // namespace KEL

// The library's only export: creates the agent with a reference count of 1, or
// null when it cannot be allocated. Null arguments take the defaults (empty
// name, default logging key, IPP module beside the host); light mode leaves
// out the Kestrane, lens-flare, light-hit and Mirrane managers.
using PFN_CreateKelDspAgent = KEL::IQoKelDspAgent* (*)(const char* agentName, const WCHAR* logRegistryKey,
                                                       const WCHAR* ippModulePath, bool light);

#if defined(__GNUC__)
// Keeps the function exported when the library is built with hidden symbol visibility by default.
#define KEL_DSP_AGENT_API __attribute__((visibility("default")))
#else
#define KEL_DSP_AGENT_API
#endif
// C linkage keeps the name unmangled, so a host can look it up by the plain string
// CreateKelDspAgent and call it through PFN_CreateKelDspAgent. The caller already owns the first
// reference: it needs one Release and no AddRef of its own. Check for null before the first call.
extern "C" KEL_DSP_AGENT_API KEL::IQoKelDspAgent* CreateKelDspAgent(const char* agentName, const WCHAR* logRegistryKey,
                                                                     const WCHAR* ippModulePath, bool light);
