// Slot numbers of the interfaces called by slot. Under the Itanium ABI a
// pointer to a virtual member function holds 1 + the byte offset of its entry
// in the table of virtual functions, that is 1 + 8 x slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "kel/IQoImageRetouch.h"
#include "kel/IQoKelDspAgent.h"
#include "kel/KelFrameQueue.h"
#include "kel/KelMaskRecords.h"
#include "kel/KelObjectTrack.h"
#include "kel/KelTracking.h"

namespace {

// Pins the position of virtual functions in the tables of interfaces that are called by slot
// number. SlotOf turns a member pointer into its slot, the SLOT macros pair it with the expected
// number and the function's name, and ExpectSlots reports the mismatches. Static assertions beside
// the tables reject virtual destructors, which would take entries of their own. The last test
// implements the engine interface and calls it through the raw table. Slots follow declaration
// order, so moving or inserting a virtual function ahead of a listed one shows up here.
template <class PMF>
long SlotOf(PMF pmf) {
  // A member pointer is two words under this ABI, the function part and the adjustment of this;
  // with another size the copy into Rep would not line up.
  static_assert(sizeof(PMF) == 2 * sizeof(std::uintptr_t));
  struct Rep {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } rep;
  // The language has no cast from a member pointer to an integer, so the bytes are copied out.
  std::memcpy(&rep, &pmf, sizeof rep);
  // An even first word is the address of an ordinary function, and a nonzero adjustment leads to
  // another base's table. Both give -1, which equals no expected slot, so the case fails under its
  // name.
  if ((rep.ptr & 1) == 0 || rep.adj != 0) return -1;  // not a virtual function of the primary table
  // Slot 63 is stored as 1 + 8 x 63 = 505, and (505 - 1) / 8 gives 63 back.
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

// One row of a slot table. The name goes into the failure message, since two bare numbers would
// not tell which function moved.
struct SlotCase {
  std::string name;
  long expected;
  long actual;
};

void ExpectSlots(const std::vector<SlotCase>& cases) {
  // EXPECT lets the loop go on, so one inserted function shows as a run of cases, each one slot
  // too high, beginning where it was inserted.
  for (const SlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// #fn turns the function's name into text, so label and pointer come from the same token and
// cannot drift apart. The values follow SlotCase's field order: name, expected, actual.
#define SLOT(I, fn, n) SlotCase{#fn, n, SlotOf(&I::fn)}
// For overloaded names, where &I::fn alone is ambiguous: the cast to a member pointer type picks
// the overload. The slot number is added to the label because the overloads share one name.
#define SLOT_AS(I, fn, type, n) SlotCase{#fn " (" #n ")", n, SlotOf(static_cast<type>(&I::fn))}

TEST(InterfaceSlots, AgentOperationsSitInTheirDocumentedSlots) {
  using I = KEL::IQoKelDspAgent;
  using TCMap = HRESULT (I::*)(uint32_t, int64_t, std::vector<void*>*);
  using TCMapMask = HRESULT (I::*)(uint32_t, int64_t, std::vector<void*>*, uint32_t);
  // The list runs without a gap from 0 to 119, so swapping two of these functions is caught as
  // well as adding or removing one. The overloads at 46 and 47 differ by a trailing uint32_t, and
  // their declaration order decides which comes first. A function appended after slot 119 shifts
  // nothing and passes.
  ExpectSlots({
      SLOT(I, AddRef, 0),
      SLOT(I, Release, 1),
      SLOT(I, WriteLock, 2),
      SLOT(I, WriteUnlock, 3),
      SLOT(I, ReadLock, 4),
      SLOT(I, ReadUnlock, 5),
      SLOT(I, SetFrameRate, 6),
      SLOT(I, GetFrameDuration, 7),
      SLOT(I, AlignTimeToFrame, 8),
      SLOT(I, SetUserFlag, 9),
      SLOT(I, GetUserFlag, 10),
      SLOT(I, AddEffectData, 11),
      SLOT(I, ClearEffectData, 12),
      SLOT(I, AddMaskInfo, 13),
      SLOT(I, ClearMaskInfo, 14),
      SLOT(I, AddVideo, 15),
      SLOT(I, UpdateVideo, 16),
      SLOT(I, GetVideo, 17),
      SLOT(I, RemoveVideo, 18),
      SLOT(I, RemoveAllVideos, 19),
      SLOT(I, HasVideo, 20),
      SLOT(I, GetVideoDisplayRect, 21),
      SLOT(I, SetLUT, 22),
      SLOT(I, SetLUTStrength, 23),
      SLOT(I, ApplyLUT, 24),
      SLOT(I, ClearLUT, 25),
      SLOT(I, HasLUT, 26),
      SLOT(I, SetLUTMultiThread, 27),
      SLOT(I, ApplyLUTOnBuffer, 28),
      SLOT(I, OutputLutByLutImage, 29),
      SLOT(I, RequestFrameCapture, 30),
      SLOT(I, SetPlaybackCache, 31),
      SLOT(I, TryCacheFrameDuringPlayback, 32),
      SLOT(I, ResetPlaybackCache, 33),
      SLOT(I, ToSourceTime, 34),
      SLOT(I, IsEffectActiveAtTime, 35),
      SLOT(I, ApplyDspAgentEffect, 36),
      SLOT(I, GetEffectTimeRange, 37),
      SLOT(I, GetActivateEffectTaskCount, 38),
      SLOT(I, GetActivateEffectTasks, 39),
      SLOT(I, ReleaseActivateEffectTasks, 40),
      SLOT(I, GetActivateMaskInfo, 41),
      SLOT(I, ReleaseActivateMaskInfo, 42),
      SLOT(I, SetNewSegment, 43),
      SLOT(I, ConfigTaskByFuncId, 44),
      SLOT(I, HasEffectHandler, 45),
      SLOT_AS(I, GetInterpolatedTCMapFromEffectTasks, TCMap, 46),
      SLOT_AS(I, GetInterpolatedTCMapFromEffectTasks, TCMapMask, 47),
      SLOT(I, Add2Queue, 48),
      SLOT(I, IsExistInQueue, 49),
      SLOT(I, GetTrackResultInfoFromQueue, 50),
      SLOT(I, CopyMTMaskInfoDB, 51),
      SLOT(I, FlushQueue2DBUntilPos, 52),
      SLOT(I, ClearQueue, 53),
      SLOT(I, GetMaxTrackingID, 54),
      SLOT(I, QueryMotionTrackingMaskInfoDB, 55),
      SLOT(I, GetLatestTrackResultInfoFromQueue, 56),
      SLOT(I, DeleteMotionTrackingMaskInfoDBRange, 57),
      SLOT(I, DeleteMotionTrackingMaskInfoDBInterval, 58),
      SLOT(I, Dump, 59),
      SLOT(I, GetDumpImagePath, 60),
      SLOT(I, GetObjectTrack, 61),
      SLOT(I, GetTrackingValue1, 62),
      SLOT(I, SetTrackingValue1, 63),
      SLOT(I, GetTrackHistoryStream, 64),
      SLOT(I, SetTrackHistoryStream, 65),
      SLOT(I, SetInitTrackHistoryStream, 66),
      SLOT(I, GetInitTrackHistoryStream, 67),
      SLOT(I, ClearCurTrackHistoryStream, 68),
      SLOT(I, DeleteTrackingKeyFrame, 69),
      SLOT(I, SetFrameQueue, 70),
      SLOT(I, GetFrameQueue, 71),
      SLOT(I, SetTrackingValue2, 72),
      SLOT(I, GetTrackingValue2, 73),
      SLOT(I, SetTrackingFlag1, 74),
      SLOT(I, GetTrackingFlag1, 75),
      SLOT(I, SetTrackingValue3, 76),
      SLOT(I, GetTrackingValue3, 77),
      SLOT(I, SetTrackingFlag2, 78),
      SLOT(I, GetTrackingFlag2, 79),
      SLOT(I, SetTrackingValue4, 80),
      SLOT(I, GetTrackingValue4, 81),
      SLOT(I, SetMaskRecords, 82),
      SLOT(I, GetMaskRecords, 83),
      SLOT(I, SetDBMgr, 84),
      SLOT(I, CloseDB, 85),
      SLOT(I, GetTrackingValue5, 86),
      SLOT(I, SetTrackingValue5, 87),
      SLOT(I, GetApplyEffectTracking, 88),
      SLOT(I, SetUserFlag2, 89),
      SLOT(I, GetUserFlag2, 90),
      SLOT(I, GetOrvelModelFolder, 91),
      SLOT(I, SetMaskOverlay, 92),
      SLOT(I, GetMaskOverlay, 93),
      SLOT(I, PopHistogram, 94),
      SLOT(I, GetHistogram, 95),
      SLOT(I, GetLevelHistogram, 96),
      SLOT(I, GetLevelRGBHistogram, 97),
      SLOT(I, SetImageRetouchMgr, 98),
      SLOT(I, GetImageRetouchFromQueue, 99),
      SLOT(I, RecycleImageRetouchToQueue, 100),
      SLOT(I, NextSequenceNumber, 101),
      SLOT(I, ReleaseConverterThreads, 102),
      SLOT(I, SetDefaultVideoId, 103),
      SLOT(I, GetVideoIdAtTime, 104),
      SLOT(I, GetDefaultVideoId, 105),
      SLOT(I, AddSegment, 106),
      SLOT(I, RemoveSegment, 107),
      SLOT(I, ClearSegments, 108),
      SLOT(I, SetSegmentTimes, 109),
      SLOT(I, SetInstanceMgr, 110),
      SLOT(I, GetInstanceFromQueue, 111),
      SLOT(I, RecycleInstanceToQueue, 112),
      SLOT(I, SetDehazeOption, 113),
      SLOT(I, GetColorMatchInst, 114),
      SLOT(I, GetKestraneMgrInst, 115),
      SLOT(I, GetLensFlareInst, 116),
      SLOT(I, GetLightHitInst, 117),
      SLOT(I, GetOrvelMgrInst, 118),
      SLOT(I, GetMirraneMgrInst, 119),
  });
  // Under this ABI a virtual destructor takes two entries: declared ahead of AddRef, it would push
  // AddRef from slot 0 to 2 and the later functions along with it.
  static_assert(!std::has_virtual_destructor_v<I>, "the agent deletes itself in Release");
}

TEST(InterfaceSlots, ImageRetouchEngineSlots) {
  using I = IQoImageRetouch;
  // Only some slots are named, but each also pins how many entries precede it. RunTask at 63 needs
  // exactly 63 ahead of it, so an insertion between 47 and 62 moves RunTask and what follows while
  // DrawMaskOverlay at 41 still passes. A swap of two unnamed entries goes unnoticed.
  ExpectSlots({
      SLOT(I, QueryInterface, 0),
      SLOT(I, AddRef, 1),
      SLOT(I, Release, 2),
      SLOT(I, DrawMaskOverlay, 41),
      SLOT(I, SetSourceImage, 43),
      SLOT(I, SetSourceLayer, 44),
      SLOT(I, ReleaseSourceLayer, 45),
      SLOT(I, ReleaseSourceImage, 46),
      SLOT(I, RunTask, 63),
      SLOT(I, AddTask, 65),
      SLOT(I, FinishRun, 68),
      SLOT(I, AddMaskInfo, 70),
      SLOT(I, ClearRun, 72),
      SLOT(I, SetParameter, 75),
      SLOT(I, GetDeviceCount, 80),
      SLOT(I, GetDeviceInfo, 81),
      SLOT(I, SelectDevice, 82),
  });
  static_assert(!std::has_virtual_destructor_v<I>);
}

TEST(InterfaceSlots, ImageBufferSlots) {
  using I = IImageBuffer;
  // Eight consecutive slots starting with AddRef at 0. Nothing comes ahead of it here, whereas in
  // the engine interface QueryInterface takes slot 0 and AddRef is 1.
  ExpectSlots({
      SLOT(I, AddRef, 0),
      SLOT(I, Release, 1),
      SLOT(I, Lock, 2),
      SLOT(I, Unlock, 3),
      SLOT(I, GetWidth, 4),
      SLOT(I, GetHeight, 5),
      SLOT(I, GetBytesPerPixel, 6),
      SLOT(I, SetProperty, 7),
  });
  static_assert(!std::has_virtual_destructor_v<I>, "no destructor slot");
}

TEST(InterfaceSlots, ObjectTrackerSlots) {
  using I = IObjectTrack;
  // The first function checked is at slot 8, so the eight entries before it have to stay in the
  // interface although this table does not name them. Release sits at 12, not near the front as in
  // the buffer interface.
  ExpectSlots({
      SLOT(I, DeleteKeyFrame, 8),
      SLOT(I, GetHistoryStream, 9),
      SLOT(I, ClearHistoryStream, 10),
      SLOT(I, SetHistoryStream, 11),
      SLOT(I, Release, 12),
  });
  static_assert(!std::has_virtual_destructor_v<I>);
}

TEST(InterfaceSlots, TrackingDatabaseSlots) {
  // Three interfaces share this list, and each counts from its own slot 0. The Unused entries are
  // listed because they hold later functions in place: Unused08 at 8 keeps CommitTransaction at 9,
  // and Unused17 at 17 keeps CreateQuery at 18.
  ExpectSlots({
      SLOT(CDBAccessThreadMgr, PushTask, 3),
      SLOT(IQoTinyDB, AddRef, 0),
      SLOT(IQoTinyDB, Release, 1),
      SLOT(IQoTinyDB, Unused02, 2),
      SLOT(IQoTinyDB, Unused03, 3),
      SLOT(IQoTinyDB, CloseDatabase, 4),
      SLOT(IQoTinyDB, Unused08, 8),
      SLOT(IQoTinyDB, CommitTransaction, 9),
      SLOT(IQoTinyDB, Unused11, 11),
      SLOT(IQoTinyDB, Execute, 12),
      SLOT(IQoTinyDB, Unused17, 17),
      SLOT(IQoTinyDB, CreateQuery, 18),
      SLOT(IQoTinyDBQuery, DeletingDestructor, 0),
      SLOT(IQoTinyDBQuery, Run, 1),
      SLOT(IQoTinyDBQuery, GetRowCount, 2),
      SLOT(IQoTinyDBQuery, GetInt64, 3),
      SLOT(IQoTinyDBQuery, GetFloat, 4),
      SLOT(IQoTinyDBQuery, GetString, 5),
      SLOT(IQoTinyDBQuery, GetInt32, 6),
      SLOT(IQoTinyDBQuery, Unused09, 9),
      SLOT(IQoTinyDBQuery, Release, 10),
  });
  static_assert(!std::has_virtual_destructor_v<CDBAccessThreadMgr>);
  static_assert(!std::has_virtual_destructor_v<IQoTinyDB>);
  // The query's slot 0 is DeletingDestructor, an ordinary named function with one entry. A C++
  // virtual destructor in its place would take two and move Run from 1 to 2.
  static_assert(!std::has_virtual_destructor_v<IQoTinyDBQuery>);
}

TEST(InterfaceSlots, HostMaskRecordsAreDestroyedThroughSlotZero) {
  // DeletingDestructor has to be a plain virtual function, because C++ does not allow the address
  // of a real destructor to be taken. The derived records must keep it at slot 0, so that code
  // holding just the head can destroy any of them through the first entry.
  ExpectSlots({
      SLOT(KEL::RgnMaskHead, DeletingDestructor, 0),
      SLOT(KEL::RgnGradientMask, DeletingDestructor, 0),
      SLOT(KEL::RgnEllipseMask, DeletingDestructor, 0),
      SLOT(KEL::RgnSelectionMask, DeletingDestructor, 0),
      SLOT(KEL::RgnMotionTrackMask, DeletingDestructor, 0),
  });
  static_assert(!std::has_virtual_destructor_v<KEL::RgnMaskHead>);
  static_assert(!std::has_virtual_destructor_v<KEL::RgnSelectionMask>);
  static_assert(!std::has_virtual_destructor_v<KEL::RgnMotionTrackMask>);
}

// A host implementing only the named engine slots is callable through them.
struct RecordingEngine : IQoImageRetouch {
  // Slot numbers in the order of the calls; the test reads them to learn which override was
  // reached.
  std::vector<int> calls;
  HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
  // AddRef and Release return a constant because the engine lives on the test's stack and a count
  // reaching zero would have nothing to free.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT DrawMaskOverlay(const ImageDesc*, const ImageDesc*, const OverlayParams*) override { return Call(41); }
  HRESULT SetSourceImage(uint32_t, const ImageDesc*, const SourceImageParams*) override { return Call(43); }
  HRESULT SetSourceLayer(uint32_t, uint32_t, float, const ImageDesc*) override { return Call(44); }
  HRESULT ReleaseSourceLayer(uint32_t, uint32_t) override { return Call(45); }
  HRESULT ReleaseSourceImage(uint32_t) override { return Call(46); }
  // The region is passed by value, and its last field serves as a sign that the argument arrived
  // intact: anything but 7 there records -63 instead of 63.
  HRESULT RunTask(uint32_t, uint32_t, TaskRoi roi) override { return Call(roi.extra == 7 ? 63 : -63); }
  HRESULT AddTask(uint32_t, uint32_t, EffectTask*) override { return Call(65); }
  HRESULT FinishRun(uint32_t, uint32_t) override { return Call(68); }
  HRESULT AddMaskInfo(uint32_t, uint32_t, BaseMaskInfo*) override { return Call(70); }
  HRESULT ClearRun(uint32_t, uint32_t) override { return Call(72); }
  HRESULT SetParameter(uint32_t, uint32_t, const void*) override { return Call(75); }
  HRESULT GetDeviceCount(uint32_t*) override { return Call(80); }
  HRESULT GetDeviceInfo(uint32_t, ImageRetouchDeviceInfo*) override { return Call(81); }
  HRESULT SelectDevice(const ImageRetouchDeviceInfo*) override { return Call(82); }
  // Returns S_OK whatever the slot, so it is the recorded number that tells which override ran,
  // not the result.
  HRESULT Call(int slot) {
    calls.push_back(slot);
    return S_OK;
  }
};

TEST(InterfaceSlots, CallsThroughTheTableReachTheNamedSlot) {
  RecordingEngine engine;
  IQoImageRetouch* e = &engine;
  // Call slot 63 through the raw table, as a caller built elsewhere would.
  using RunFn = HRESULT (*)(IQoImageRetouch*, uint32_t, uint32_t, TaskRoi);
  // The object's first word is the address of its table of virtual functions, so no offset is
  // needed to reach it.
  void** table = *reinterpret_cast<void***>(e);
  TaskRoi roi{0, 0, 10, 10, 7};
  // The object goes in as an explicit first argument, which is how this ABI passes this. RunFn
  // must match RunTask's parameters exactly, as the compiler cannot check a call through a cast
  // pointer.
  EXPECT_EQ(reinterpret_cast<RunFn>(table[63])(e, 1, 1, roi), S_OK);
  // The engine does not override the slot after RunTask, so the interface's own default answers.
  // It records nothing, and the count below stays 1.
  EXPECT_EQ(e->Unused64(), E_NOTIMPL);
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0], 63);
}

}  // namespace
