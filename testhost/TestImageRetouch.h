// The host's image-retouch engine as tests see it: an IQoImageRetouch that
// checks the call protocol of every run, keeps deep copies of every task and
// mask record it is given, renders identity (or a known value for one chosen
// function id under the mask coverage), fills histogram records and draws the
// overlay marker, and records everything for tests to assert. Host side only:
// not part of the product.
//
// Protocol of one run on channel c (calls on other channels run apart):
//   43 SetSourceImage(c, image, {1, 0, ...})
//   44 SetSourceLayer(c, c, 1.0, the same image)
//   65 AddTask: new segment (at most once), frame time (once), effect tasks
//   70 AddMaskInfo (each mask record)
//   65 AddTask: histogram tasks (0x23, 0x33, 0x63)
//   65 AddTask: FUNCTION_GET_BUFFER (exactly once)
//   63 RunTask(c, c, region)
//   68 FinishRun, 72 ClearRun, 45 ReleaseSourceLayer, 46 ReleaseSourceImage
// An analysis run has one 0x23 histogram task, no output block and no
// ClearRun. Every call of a run comes from the thread that opened it. Each
// departure is recorded as a violation and the offending call is ignored.
//
// Rendering (RunTask): the region {x, y, width, height} of the source (0 =
// the rest of the source in that direction) is written to the output block
// from its first pixel: identity by default (exact when source and output
// have the same depth; 8 to 16 bits multiplies by 257, 16 to 8 bits rounds
// value / 257). With a paint set for function id F and a task of id F in the
// run, every region pixel under F's mask coverage receives the paint value.
// Coverage of a task whose id has a regional mask area: the union of the run's
// mask records whose mask id is one of the ids of the task's filled sections;
// of any other task: the union of all the run's mask records, or the whole
// region when the run has none. Mask coverage, in source pixel coordinates:
//   kind 54: the runs (x .. x + length - 1 of row y), or everything outside
//            them when bInvert is set;
//   kind 118: (x - nX)^2 / (nWidth/2)^2 + (y - nY)^2 / (nHeight/2)^2 <= 1
//            (the angle is not used; an empty axis covers nothing);
//   kind 38: (x - nX) cos(a) + (y - nY) sin(a) >= 0, a = fAngle in degrees
//            (cos and sin of multiples of 90 degrees are exact).
//
// Histogram records (tasks 0x23, 0x33, 0x63), filled before the render from
// the region pixels of the source (16-bit values are taken >> 8):
//   table[0], table[1], table[2]: 256 u32 counts of B, G and R;
//   table[3]: 256 u32 counts of the luma (77 R + 150 G + 29 B) >> 8;
//   nResult: {function id, pixels counted, region width, region height, the
//            five region words of the task}; bFlag 0; result bytes zero.
//
// Overlay (slot 41, outside a run): a square of kOverlayMarkerSize pixels
// (clipped) at the region's top-left corner (nLeft, nTop) of the image is set
// to kOverlayMarkerBGRA.
//
// Devices (slots 80-82): one device per configured type (default {4}).
// GetDeviceCount reports their number (or the count set in its place);
// GetDeviceInfo keeps a copy of the records as it received them, then fills
// the device type of each; SelectDevice records the type and the index of the
// chosen record in the last GetDeviceInfo array. A failure set for one of the
// three makes it answer that code: GetDeviceCount still writes its count,
// GetDeviceInfo fills nothing, SelectDevice selects nothing.
// QueryInterface answers IID_IUnknown and IID_IQoImageRetouch.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kel/IQoImageRetouch.h"
#include "kel/KelEffectTask.h"
#include "kel/KelHistogram.h"
#include "kel/KelImage.h"
#include "kel/KelMaskInfo.h"
#include "platform/Win32.h"

namespace KelTestHost {

inline constexpr uint8_t kOverlayMarkerBGRA[4] = {0xFD, 0x00, 0xFD, 0xFF};
inline constexpr uint32_t kOverlayMarkerSize = 8;

// Slots of IQoImageRetouch, for call records.
enum ImageRetouchSlot : uint32_t {
  kSlotDrawMaskOverlay = 41,
  kSlotSetSourceImage = 43,
  kSlotSetSourceLayer = 44,
  kSlotReleaseSourceLayer = 45,
  kSlotReleaseSourceImage = 46,
  kSlotRunTask = 63,
  kSlotAddTask = 65,
  kSlotFinishRun = 68,
  kSlotAddMaskInfo = 70,
  kSlotClearRun = 72,
  kSlotSetParameter = 75,
  kSlotGetDeviceCount = 80,
  kSlotGetDeviceInfo = 81,
  kSlotSelectDevice = 82,
};

// A deep copy of one task block as AddTask received it. The tone-curve tables
// of the records the task's function id owns are copied too (global records;
// regional records of the filled sections) and the copy points at its own
// tables; every other curve pointer of the copy is null. The histogram record
// and output pixel pointers are kept: they belong to the caller.
class CTaskCopy {
 public:
  explicit CTaskCopy(const EffectTask& task);
  CTaskCopy(const CTaskCopy&) = delete;
  CTaskCopy& operator=(const CTaskCopy&) = delete;

  const EffectTask& Task() const { return *m_task; }
  FunctionId Id() const { return m_task->nFunctionId; }
  template <class T>
  T Read(uint32_t offset) const {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(m_task.get()) + offset, sizeof(T));
    return v;
  }
  // True when the id has a regional mask area of the block.
  bool IsRegional() const;
  // True when the id's mask area names the mask of each section.
  bool HasLinkedMaskIds() const;
  // The mask ids of the filled sections, in section order.
  std::vector<uint32_t> LinkedMaskIds() const;
  // What was wrong with the block (empty when nothing).
  const std::string& Problem() const { return m_problem; }

 private:
  void CopyCurve(uint32_t recordOffset);

  std::unique_ptr<EffectTask> m_task;
  std::vector<std::unique_ptr<int32_t[]>> m_curves;
  std::string m_problem;
};

// A deep copy of one mask record with its data (and runs).
class CMaskCopy {
 public:
  explicit CMaskCopy(const BaseMaskInfo& mask);
  CMaskCopy(const CMaskCopy&) = delete;
  CMaskCopy& operator=(const CMaskCopy&) = delete;

  uint32_t InfoType() const { return m_infoType; }
  int32_t Count() const { return m_count; }
  const void* OriginalRecord() const { return m_original; }
  bool HasData() const { return m_hasData; }
  const GradientMaskData& Gradient() const { return m_gradient; }  // kind 38
  const EllipseMaskData& Ellipse() const { return m_ellipse; }      // kind 118
  // Kind 54: the data records; each pRuns points at the copy's own runs.
  const std::vector<CompressMaskData>& Compress() const { return m_compress; }
  // The mask id of every data record.
  std::vector<uint32_t> MaskIds() const;
  // What was wrong with the record (empty when nothing).
  const std::string& Problem() const { return m_problem; }
  // Coverage at source pixel (x, y); with ids, only data records whose mask id
  // is listed count.
  bool Covers(int32_t x, int32_t y, const std::vector<uint32_t>* ids = nullptr) const;
  // ORs the coverage of the rectangle [x0, x0 + width) x [y0, y0 + height)
  // into cover (width x height bytes, 1 = covered).
  void Rasterize(uint8_t* cover, int32_t x0, int32_t y0, uint32_t width, uint32_t height,
                 const std::vector<uint32_t>* ids) const;

 private:
  bool Listed(uint32_t id, const std::vector<uint32_t>* ids) const;
  bool GeometryCovers(int32_t x, int32_t y) const;  // kinds 38 and 118

  std::string m_problem;
  uint32_t m_infoType = 0;
  int32_t m_count = 0;
  const void* m_original = nullptr;
  bool m_hasData = false;
  GradientMaskData m_gradient{};
  double m_gradientCos = 0.0;
  double m_gradientSin = 0.0;
  EllipseMaskData m_ellipse{};
  std::vector<CompressMaskData> m_compress;
  std::vector<std::vector<MaskRun>> m_runs;
};

struct HistogramTaskRecord {
  FunctionId functionId = 0;
  HistogramRecord* pRecord = nullptr;  // the caller's record
  uint32_t regionWords[kHistogramRegionWords] = {};
};

// One run, complete when ReleaseSourceImage ended it.
struct RunRecord {
  uint32_t channel = 0;
  DWORD threadId = 0;
  ImageDesc source{};
  SourceImageParams sourceParams{};
  bool hasLayer = false;
  ImageDesc layer{};
  float layerOpacity = 0.0f;
  std::vector<FunctionId> taskIds;                      // every AddTask, in order
  std::vector<std::shared_ptr<const CTaskCopy>> tasks;  // the same, deep copies
  std::vector<std::shared_ptr<const CMaskCopy>> masks;  // every AddMaskInfo, in order
  std::vector<HistogramTaskRecord> histograms;
  bool newSegment = false;
  bool hasFrameTime = false;
  int64_t frameTime = 0;
  bool hasOutput = false;
  TaskOutputImage output{};
  bool ran = false;
  TaskRoi region{};
  bool analysis = false;  // ran without an output block
  bool painted = false;   // the paint function was among the tasks
  bool finished = false;
  bool cleared = false;
  bool layerReleased = false;
  bool ended = false;

  // The effect tasks of the run: every task but the new-segment, frame-time,
  // histogram and output blocks, in order.
  std::vector<FunctionId> EffectTaskIds() const;
  size_t CountTasks(FunctionId id) const;
};

struct CallRecord {
  uint32_t slot = 0;
  uint32_t channel = 0;
  uint32_t layer = 0;
  DWORD threadId = 0;
};

struct OverlayRecord {
  ImageDesc target{};
  ImageDesc image{};
  bool sameImage = false;  // the two descriptors were the same pointer
  OverlayParams params{};
};

struct ParameterRecord {
  uint32_t parameterId = 0;
  uint32_t size = 0;
  uint32_t value = 0;  // the first 4 bytes of the value (0 when shorter or null)
};

// The paint of one function id: an 8-bit value for 8-bit outputs and a 16-bit
// value for 16-bit outputs (B, G, R, A).
struct PaintSpec {
  FunctionId functionId = 0;
  uint8_t bgra8[4] = {};
  uint16_t bgra16[4] = {};
};

class CTestImageRetouch : public IQoImageRetouch {
 public:
  CTestImageRetouch();
  CTestImageRetouch(const CTestImageRetouch&) = delete;
  CTestImageRetouch& operator=(const CTestImageRetouch&) = delete;
  virtual ~CTestImageRetouch();

  // A heap engine with one reference that deletes itself on its last Release
  // (as a pooled instance does). An engine built directly is never deleted by
  // Release.
  static CTestImageRetouch* Create();

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT DrawMaskOverlay(const ImageDesc* target, const ImageDesc* image, const OverlayParams* overlay) override;
  HRESULT SetSourceImage(uint32_t channel, const ImageDesc* image, const SourceImageParams* params) override;
  HRESULT SetSourceLayer(uint32_t channel, uint32_t layer, float opacity, const ImageDesc* image) override;
  HRESULT ReleaseSourceLayer(uint32_t channel, uint32_t layer) override;
  HRESULT ReleaseSourceImage(uint32_t channel) override;
  HRESULT RunTask(uint32_t channel, uint32_t layer, TaskRoi region) override;
  HRESULT AddTask(uint32_t channel, uint32_t layer, EffectTask* task) override;
  HRESULT FinishRun(uint32_t channel, uint32_t layer) override;
  HRESULT AddMaskInfo(uint32_t channel, uint32_t layer, BaseMaskInfo* mask) override;
  HRESULT ClearRun(uint32_t channel, uint32_t layer) override;
  HRESULT SetParameter(uint32_t parameterId, uint32_t size, const void* value) override;
  HRESULT GetDeviceCount(uint32_t* count) override;
  HRESULT GetDeviceInfo(uint32_t count, ImageRetouchDeviceInfo* devices) override;
  HRESULT SelectDevice(const ImageRetouchDeviceInfo* device) override;

  // Configuration (takes effect from the next run).
  void SetPaint(FunctionId functionId, const uint8_t bgra8[4]);  // 16-bit value = 8-bit x 257
  void SetPaint(const PaintSpec& paint);
  void ClearPaint();
  // Every call must then carry this channel.
  void ExpectChannel(uint32_t channel);
  // false: keep only the last completed run and the calls since the previous
  // one (for benchmarks and long loops). Violations are always kept.
  void SetKeepHistory(bool keep);
  // Device types GetDeviceInfo reports, one device each (default {4}).
  void SetDeviceTypes(const std::vector<uint64_t>& types);
  // GetDeviceCount reports count instead of the number of types (nullopt: the number).
  void SetReportedDeviceCount(std::optional<uint32_t> count);
  // Slot 80, 81 or 82 answers hr (S_OK: works again).
  void SetCallFailure(uint32_t slot, HRESULT hr);

  // Observations (copies, safe while other threads render).
  std::vector<RunRecord> Runs() const;  // completed runs, oldest first
  RunRecord LastRun() const;            // empty record when none completed
  size_t CompletedRunCount() const;     // including runs no longer kept
  size_t OpenRunCount() const;          // runs opened and not ended
  std::vector<CallRecord> Calls() const;
  std::vector<uint32_t> CallSlots() const;
  std::vector<std::string> Violations() const;
  bool HasViolations() const;
  std::vector<OverlayRecord> Overlays() const;
  std::vector<ParameterRecord> Parameters() const;
  std::vector<uint64_t> SelectedDevices() const;  // llDeviceType of each SelectDevice
  // Index of each selected record in the last GetDeviceInfo array (-1: outside it).
  std::vector<int64_t> SelectedDeviceIndices() const;
  // The first records of the last GetDeviceInfo call as they arrived (at most
  // kReceivedDeviceRecords).
  std::vector<ImageRetouchDeviceInfo> ReceivedDevices() const;
  static constexpr size_t kReceivedDeviceRecords = 8;
  ULONG RefCount() const;
  // Forgets every record and violation (open runs stay open).
  void ResetRecords();

 protected:
  // Release of the last reference deletes the engine (heap engines only).
  void DeleteOnLastRelease() { m_selfDelete = true; }

  // Writes the region of the run's source into its output. The default is
  // identity followed by the paint; runs reach it with a valid source, output
  // and region.
  virtual void Render(const RunRecord& run, const PaintSpec* paint);

  struct Region {
    uint32_t x, y, width, height;
  };
  static Region EffectiveRegion(const RunRecord& run);
  static void RenderIdentity(const RunRecord& run);
  static void RenderPaint(const RunRecord& run, const PaintSpec& paint);

 private:
  struct OpenRun;
  OpenRun* FindRun(uint32_t channel);
  void Violation(std::string text);
  void RecordCall(uint32_t slot, uint32_t channel, uint32_t layer);
  // Checks the channel, the layer and the run's state for a call inside a
  // run; null when the call must be ignored.
  OpenRun* RunForCall(const char* name, uint32_t channel, uint32_t layer, bool checkLayer);
  void EndRun(uint32_t channel);
  void FillHistograms(const RunRecord& run);

  mutable CRITICAL_SECTION m_cs;
  std::atomic<ULONG> m_refCount{1};
  bool m_selfDelete = false;
  bool m_keepHistory = true;
  bool m_hasExpectedChannel = false;
  uint32_t m_expectedChannel = 0;
  bool m_hasPaint = false;
  PaintSpec m_paint{};
  std::vector<uint64_t> m_deviceTypes{IMAGE_RETOUCH_DEVICE_TYPE_PREFERRED};
  std::optional<uint32_t> m_reportedDeviceCount;
  HRESULT m_hrDeviceCount = S_OK;
  HRESULT m_hrDeviceInfo = S_OK;
  HRESULT m_hrSelectDevice = S_OK;
  const ImageRetouchDeviceInfo* m_deviceArray = nullptr;  // of the last GetDeviceInfo (not owned)
  uint32_t m_deviceArrayCount = 0;
  std::vector<ImageRetouchDeviceInfo> m_received;
  std::vector<int64_t> m_selectedIndices;
  std::map<uint32_t, std::unique_ptr<OpenRun>> m_open;
  std::vector<RunRecord> m_runs;
  size_t m_completedRuns = 0;
  std::vector<CallRecord> m_calls;
  std::vector<std::string> m_violations;
  std::vector<OverlayRecord> m_overlays;
  std::vector<ParameterRecord> m_parameters;
  std::vector<uint64_t> m_selected;
};

}  // namespace KelTestHost
