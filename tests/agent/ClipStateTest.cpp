// KEL::VideoInfo: the handler table, effect data hand-over, masks by kind, the
// LUT and its strength, the dump. Ownership is checked under asan (leaks,
// double frees).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "agent/VideoInfo.h"
#include "AgentTestSupport.h"
#include "handlers/HandlerTestUtil.h"
#include "kel/KelEffectData.h"
#include "kel/KelFunctionIds.h"
#include "regional/RegionalEffectHandler.h"
#include "regional/RegionalMaskHandler.h"

using kel_test::LogCapture;
using kel_test::NewKey;
using KEL::VideoInfo;

namespace {

// Drives KEL::VideoInfo through its public calls and reads the resulting state back. Effect and
// mask records accepted with S_OK belong to the clip from then on, while refused ones stay with
// the test; a LUT is copied instead. The counting mask records make each destruction visible
// through static counters, which keep their value between tests and so are reset before measuring.
// The range flag works alike: a test lowers m_bRangeDirty by hand, then expects a change to raise
// it. LogCapture has to exist before the calls whose lines are examined.
std::unique_ptr<VideoInfo> NewClip(uint32_t id = 7) {
  return std::make_unique<VideoInfo>(&id, 1000, 90000, 16.0 / 9.0);
}

// Ids are collected in the order ForEach visits the handlers, so comparing the result with
// kVisitOrder checks the order as well as the content.
std::vector<uint32_t> VisitedIds(const VideoInfo& clip) {
  std::vector<uint32_t> ids;
  clip.EffectHandlers().ForEach([&](const KEL::EffectHandlerBase& h) { ids.push_back(h.GetFunctionId()); });
  return ids;
}

// The documented visiting order of the 52 handlers.
const std::vector<uint32_t> kVisitOrder = {
    0x11,     0x191,    0x171,    0x101,    0x21,     0x41,     0x221,    0x100241, 0x61,     0x81,     0xE1,
    0x121,    0x141,    0x1000A1, 0x400001, 0x71,     0x2A1,    0x2C1,    0x440001, 0x2B1,    0x2D1,    0x2E1,
    0x181,    0x281,    0x251,    0x3C1,    0x371,    0x301,    0x3A1,    0x490001, 0x100391, 0x1B1,    0x460001,
    0x31,     0xF1,     0x51,     0x111,    0x1E1,    0x480001, 0x231,    0x361,    0x381,    0x351,    0x131,
    0x350001, 0x360001, 0x380001, 0x390001, 0x450001, 0x410001, 0x420001, 0x470001,
};
// Used for membership only, so it is sorted by value and not by visiting order. These 16 ids must
// have a RegionalEffectHandler; the other 36 in kVisitOrder must not.
const std::vector<uint32_t> kRegionalIds = {0x31,  0x51,  0xF1,  0x111, 0x131, 0x1E1, 0x231, 0x2A1,
                                            0x2B1, 0x2D1, 0x351, 0x361, 0x371, 0x381, 0x3C1, 0x100391};

// Host mask records that count their destruction.
struct CountingGradient final : KEL::RgnGradientMask {
  // One counter serves all instances and is not reset by the type itself, so a test sets it to 0
  // before the part it measures.
  static inline int destroyed = 0;
  CountingGradient(uint32_t maskId, int32_t group) {
    nMaskId = maskId;
    nGroup = group;
    nFuncId = FUNCTION_EFFECTINFO_GMASK;
  }
  // Bit 0 of flags decides whether the memory is freed too. With 1 the record must come from new;
  // with the bit clear, the object is destroyed but its storage stays with the caller.
  void DeletingDestructor(uint32_t flags) override {
    ++destroyed;
    this->~CountingGradient();
    if ((flags & 1) != 0) ::operator delete(this);
  }

 private:
  // Being private, the destructor keeps a plain delete or a local variable of this type from
  // compiling, so destruction has to go through DeletingDestructor and is counted.
  ~CountingGradient() = default;
};

// Works like CountingGradient but has its own counter, so that when one kind replaces the other
// the test can tell which record was destroyed.
struct CountingEllipse final : KEL::RgnEllipseMask {
  static inline int destroyed = 0;
  explicit CountingEllipse(uint32_t maskId) {
    nMaskId = maskId;
    nFuncId = FUNCTION_EFFECTINFO_EMASK;
  }
  void DeletingDestructor(uint32_t flags) override {
    ++destroyed;
    this->~CountingEllipse();
    if ((flags & 1) != 0) ::operator delete(this);
  }

 private:
  ~CountingEllipse() = default;
};

// Hands a record over the way the host does: a pointer to its pointer.
template <class R>
HRESULT AddMask(VideoInfo& clip, int32_t kind, uint32_t maskId, R* record) {
  // The static_cast comes first because it adjusts the address to the RgnMaskHead part of the
  // record; reinterpret_cast changes only the type. Casting straight from the derived record would
  // pass a wrong address if that part were not at its start. The local host lives only until the
  // call returns, so its address must not be kept.
  HostMask* host = reinterpret_cast<HostMask*>(static_cast<KEL::RgnMaskHead*>(record));
  return clip.AddMaskInfo(kind, maskId, &host, nullptr);
}

TEST(ClipState, NewClipHoldsItsIdentityAndDefaults) {
  // The constructor gets the address of NewClip's own parameter, which is gone when NewClip
  // returns, so the clip has to take the value 42 while it is being built.
  auto clip = NewClip(42);
  EXPECT_EQ(clip->GetVideoId(), 42u);
  int64_t in = 0, out = 0;
  clip->GetMarkInOut(&in, &out);
  EXPECT_EQ(in, 1000);
  EXPECT_EQ(out, 90000);
  clip->GetMarkInOut(nullptr, &out);  // either pointer may be null
  EXPECT_EQ(clip->GetVideoRatio(), 16.0 / 9.0);
  EXPECT_FALSE(clip->HasLut());
  EXPECT_EQ(clip->GetLutStrength(), 70);
  EXPECT_EQ(clip->GetCacheBeginTime(), -1);
  EXPECT_EQ(clip->GetMaskCount(), 0u);
  EXPECT_EQ(clip->m_llRangeStart, -1);
  EXPECT_EQ(clip->m_llRangeEnd, -1);
  // The flag starts raised, so a test that wants to see a call raise it must lower it first.
  EXPECT_TRUE(clip->m_bRangeDirty);

  const int64_t newIn = 5, newOut = 6;
  clip->SetMarkInOut(&newIn, &newOut);
  clip->SetVideoRatio(4.0 / 3.0);
  clip->SetCacheBeginTime(333667);
  clip->GetMarkInOut(&in, &out);
  EXPECT_EQ(in, 5);
  EXPECT_EQ(out, 6);
  EXPECT_EQ(clip->GetVideoRatio(), 4.0 / 3.0);
  EXPECT_EQ(clip->GetCacheBeginTime(), 333667);
}

TEST(ClipState, HandlersAreVisitedInTheFixedOrder) {
  auto clip = NewClip();
  EXPECT_EQ(clip->GetEffectHandlerCount(), 52u);
  EXPECT_EQ(VisitedIds(*clip), kVisitOrder);
  for (uint32_t id : kVisitOrder) {
    const KEL::EffectHandlerBase* h = clip->EffectHandlers().Find(id);
    ASSERT_NE(h, nullptr) << id;
    EXPECT_EQ(h->GetEffectData(), nullptr) << id;
    const bool regional = std::find(kRegionalIds.begin(), kRegionalIds.end(), id) != kRegionalIds.end();
    // Comparing the cast result with list membership checks both directions: a regional id with a
    // plain handler fails, and so does a plain id with a regional handler.
    EXPECT_EQ(dynamic_cast<const KEL::RegionalEffectHandler*>(h) != nullptr, regional) << id;
  }
  EXPECT_TRUE(clip->HasEffectHandler(FUNCTION_SET_BLACKWHITE));
  EXPECT_TRUE(clip->HasEffectHandler(FUNCTION_SET_ENHANCE));
  // Not every function id has a handler; this one serves as the example of an id outside the
  // table.
  EXPECT_FALSE(clip->HasEffectHandler(FUNCTION_GET_BUFFER));
}

TEST(ClipState, EffectDataReplacesAndReleasesTheRecordHeld) {
  auto clip = NewClip();
  // Lowered here so that only AddEffectData can account for the raised flag below.
  clip->m_bRangeDirty = false;
  auto* first = new WBEffectData{};
  first->vTemperature.push_back(NewKey<KeyValueI32>(0, 3000));
  auto* second = new WBEffectData{};
  second->vTemperature.push_back(NewKey<KeyValueI32>(0, 7000));
  second->vTint.push_back(NewKey<KeyValueI32>(0, 4));

  EXPECT_EQ(clip->AddEffectData(FUNCTION_SET_WB, first), S_OK);
  EXPECT_TRUE(clip->m_bRangeDirty);
  EXPECT_EQ(clip->AddEffectData(FUNCTION_SET_WB, second), S_OK);  // the first is released (asan: no leak)
  const KEL::EffectHandlerBase* wb = clip->EffectHandlers().Find(FUNCTION_SET_WB);
  ASSERT_NE(wb, nullptr);
  // Comparing addresses shows that the handler holds the very record handed over, not a copy. The
  // test must therefore not delete it.
  EXPECT_EQ(wb->GetEffectData(), second);
  // Handing over the record held keeps it.
  EXPECT_EQ(clip->AddEffectData(FUNCTION_SET_WB, second), S_OK);
  // Replacing normally releases the record held. Doing that here without first comparing the
  // pointers would leave the handler with a freed record.
  EXPECT_EQ(wb->GetEffectData(), second);
}

TEST(ClipState, EffectDataForAnIdWithoutHandlerIsRefused) {
  LogCapture log;
  auto clip = NewClip();
  // The record is a local variable, so a refused call must not take it over: releasing it would
  // free memory that never came from new.
  WBEffectData record{};  // stays the caller's
  for (uint32_t id : {0u, FUNCTION_GET_BUFFER, FUNCTION_SET_NEW_SEGMENT, 0xFFFFFFFFu})
    EXPECT_EQ(clip->AddEffectData(id, &record), E_INVALIDARG) << id;
  EXPECT_EQ(clip->GetEffectHandlerCount(), 52u);
  // Ids are logged in decimal, and the match on the line's end picks out one of the four refusals.
  EXPECT_EQ(AgentTest::CountEndingWith(log.Lines(), "KEL::VideoInfo::AddEffectData, Error. No handler for func_id=19"), 1u);
}

TEST(ClipState, ClearEffectDataEmptiesEveryHandler) {
  auto clip = NewClip();
  auto* wb = new WBEffectData{};
  wb->vTemperature.push_back(NewKey<KeyValueI32>(0, 5000));
  auto* tone = new ToneEffectData{};
  ASSERT_EQ(clip->AddEffectData(FUNCTION_SET_WB, wb), S_OK);
  ASSERT_EQ(clip->AddEffectData(FUNCTION_SET_TONE, tone), S_OK);
  // The two calls above raised the flag, so it is lowered again before the clear is tested.
  clip->m_bRangeDirty = false;
  EXPECT_EQ(clip->ClearEffectData(), S_OK);
  EXPECT_TRUE(clip->m_bRangeDirty);
  clip->EffectHandlers().ForEach([](const KEL::EffectHandlerBase& h) { EXPECT_EQ(h.GetEffectData(), nullptr); });
  // Clearing drops the records but keeps all 52 handlers, which is why data can be added again
  // below without rebuilding the table.
  EXPECT_EQ(clip->GetEffectHandlerCount(), 52u);
  // Records handed over after a clear are released with the clip.
  auto* again = new WBEffectData{};
  again->vTint.push_back(NewKey<KeyValueI32>(0, 1));
  EXPECT_EQ(clip->AddEffectData(FUNCTION_SET_WB, again), S_OK);
}

TEST(ClipState, ClearEffectHandlersEmptiesTheTable) {
  auto clip = NewClip();
  ASSERT_EQ(clip->AddEffectData(FUNCTION_SET_WB, new WBEffectData{}), S_OK);
  // Unlike ClearEffectData, this removes the handlers themselves, including the one that holds a
  // record. Afterwards even an id that had a handler is reported as missing.
  clip->ClearEffectHandlers();
  EXPECT_EQ(clip->GetEffectHandlerCount(), 0u);
  EXPECT_FALSE(clip->HasEffectHandler(FUNCTION_SET_WB));
}

TEST(ClipState, MaskKindsOutsideTheFourAreRefused) {
  LogCapture log;
  auto clip = NewClip();
  clip->m_bRangeDirty = false;
  auto* record = new CountingGradient(3, 1);
  CountingGradient::destroyed = 0;
  // 80 is 16 + 64, two kinds accepted on their own, so kinds are matched as whole values and not
  // combined as flags. The same record can be offered each time because a refusal leaves it
  // untouched.
  for (int32_t kind : {0, 1, 15, 17, 33, 80, -16})
    EXPECT_EQ(AddMask(*clip, kind, 3, record), E_INVALIDARG) << kind;
  // Here the pointer to the record pointer is itself null, which is an error. A valid pointer to a
  // null record is accepted, as the next test shows.
  EXPECT_EQ(clip->AddMaskInfo(16, 3, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(clip->GetMaskCount(), 0u);
  EXPECT_FALSE(clip->m_bRangeDirty);
  EXPECT_EQ(CountingGradient::destroyed, 0);  // the record stays the caller's
  EXPECT_EQ(AgentTest::CountEndingWith(log.Lines(), "KEL::VideoInfo::AddMaskInfo, Error. Unsupported mask kind (17)"),
            1u);
  // Every call was refused, so the test still owns the record; flag 1 destroys it and frees its
  // memory.
  record->DeletingDestructor(1);
}

TEST(ClipState, MaskHandlersAreCreatedByKindAndReplacedById) {
  auto clip = NewClip();
  CountingGradient::destroyed = 0;
  CountingEllipse::destroyed = 0;
  clip->m_bRangeDirty = false;
  ASSERT_EQ(AddMask(*clip, 16, 3, new CountingGradient(3, 2)), S_OK);
  EXPECT_TRUE(clip->m_bRangeDirty);
  ASSERT_EQ(AddMask(*clip, 64, 1, new CountingEllipse(1)), S_OK);
  EXPECT_EQ(clip->GetMaskCount(), 2u);
  const KEL::RegionalMaskHandler* three = clip->MaskHandlers().at(3);
  EXPECT_NE(dynamic_cast<const KEL::RgnGradientMaskHandler*>(three), nullptr);
  // The handler exposes the id, group and function id found in the record; group 2 differs from
  // the default that the ellipse records leave in place.
  EXPECT_EQ(three->m_nMaskId, 3u);
  EXPECT_EQ(three->m_nGroup, 2);
  EXPECT_EQ(three->m_nFuncId, FUNCTION_EFFECTINFO_GMASK);
  EXPECT_NE(dynamic_cast<const KEL::RgnEllipseMaskHandler*>(clip->MaskHandlers().at(1)), nullptr);

  // The same mask id again: the old handler goes with its record.
  ASSERT_EQ(AddMask(*clip, 64, 3, new CountingEllipse(3)), S_OK);
  EXPECT_EQ(clip->GetMaskCount(), 2u);
  EXPECT_EQ(CountingGradient::destroyed, 1);
  EXPECT_NE(dynamic_cast<const KEL::RgnEllipseMaskHandler*>(clip->MaskHandlers().at(3)), nullptr);
  std::vector<uint32_t> ids;
  for (const auto& [id, h] : clip->MaskHandlers()) ids.push_back(id);
  // The ids were added as 3, then 1, but come out ascending, so iteration follows the key and not
  // the order of insertion.
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3}));

  // The record already held, handed over again: under its own id it is kept
  // (not destroyed under the new handler); under another id it is refused.
  auto* held = new CountingEllipse(3);
  // The record carries id 3 but is filed under 5: the key is the mask id argument, not the id
  // inside the record.
  ASSERT_EQ(AddMask(*clip, 64, 5, held), S_OK);
  CountingEllipse::destroyed = 0;
  const KEL::RegionalMaskHandler* before = clip->MaskHandlers().at(5);
  EXPECT_EQ(AddMask(*clip, 64, 5, held), S_OK);
  // The same address shows that the existing handler was kept and not rebuilt around the record.
  EXPECT_EQ(clip->MaskHandlers().at(5), before);
  // Accepting this would leave handlers 5 and 6 owning one record, which would then be destroyed
  // twice.
  EXPECT_EQ(AddMask(*clip, 64, 6, held), E_INVALIDARG);
  EXPECT_EQ(clip->MaskHandlers().count(6), 0u);
  EXPECT_EQ(CountingEllipse::destroyed, 0);
  EXPECT_EQ(clip->GetMaskCount(), 3u);
  clip->ClearMaskInfo();
  EXPECT_EQ(CountingEllipse::destroyed, 3);  // ids 1, 3 and 5, each once
  ASSERT_EQ(AddMask(*clip, 64, 1, new CountingEllipse(1)), S_OK);
  ASSERT_EQ(AddMask(*clip, 64, 3, new CountingEllipse(3)), S_OK);
  CountingEllipse::destroyed = 0;

  // A null record gives a handler that holds nothing.
  HostMask* none = nullptr;
  ASSERT_EQ(clip->AddMaskInfo(16, 9, &none, nullptr), S_OK);
  EXPECT_EQ(clip->MaskHandlers().at(9)->m_nMaskId, 0u);
  // The handlers are now 1, 3 and 9; one without a record still counts as a mask.
  EXPECT_EQ(clip->GetMaskCount(), 3u);

  clip->m_bRangeDirty = false;
  EXPECT_EQ(clip->ClearMaskInfo(), S_OK);
  EXPECT_TRUE(clip->m_bRangeDirty);
  EXPECT_EQ(clip->GetMaskCount(), 0u);
  // Only ids 1 and 3 held ellipses, so the empty handler 9 adds nothing to the counter.
  EXPECT_EQ(CountingEllipse::destroyed, 2);

  // Masks still held go with the clip.
  ASSERT_EQ(AddMask(*clip, 16, 4, new CountingGradient(4, 0)), S_OK);
  clip.reset();
  // The counter was not reset in between: one gradient went when id 3 was replaced, and the second
  // goes here with the clip.
  EXPECT_EQ(CountingGradient::destroyed, 2);
}

// ---- LUT ---------------------------------------------------------------------------------

LutDesc Desc(uint32_t kind, uint32_t size, const std::vector<float>& values) {
  // The descriptor only points into values, so the vector must outlive the call that reads it.
  // nCount is the number of floats, not of table entries. The domain limits differ per channel, so
  // swapped channels or bounds would be noticed.
  LutDesc d{};
  d.nKind = kind;
  d.nSize = size;
  d.nCount = static_cast<int32_t>(values.size());
  d.fDomainMin[0] = -0.5f, d.fDomainMin[1] = 0.0f, d.fDomainMin[2] = 0.25f;
  d.fDomainMax[0] = 1.0f, d.fDomainMax[1] = 2.0f, d.fDomainMax[2] = 4.0f;
  d.pValues = values.data();
  return d;
}

TEST(ClipState, LutIsCopiedAndReplacedBy3DThen1D) {
  auto clip = NewClip();
  std::vector<float> cube(2 * 2 * 2 * 3);
  // Division by 32 is exact in floating point, so the values can be compared for equality later,
  // for example 23/32 in the last slot.
  for (size_t i = 0; i < cube.size(); ++i) cube[i] = static_cast<float>(i) / 32.0f;
  LutDesc d3 = Desc(1, 2, cube);
  ASSERT_EQ(clip->SetLut(&d3), S_OK);
  cube[0] = 99.0f;  // the descriptor stays the host's; the clip holds its own copy

  tagLutBase* lut = nullptr;
  // GetLut hands out the clip's own record. A later SetLut or ClearLut releases it, so the pointer
  // must be fetched again after each.
  clip->GetLut(&lut);
  ASSERT_NE(lut, nullptr);
  EXPECT_TRUE(clip->HasLut());
  EXPECT_NE(dynamic_cast<tagLut3D*>(lut), nullptr);
  EXPECT_EQ(lut->nKind, LUT_KIND_3D);
  EXPECT_EQ(lut->nSize, 2u);
  // An edge of 2 gives 2 x 2 x 2 entries of three floats each, hence 24.
  EXPECT_EQ(lut->nCount, 24);
  EXPECT_EQ(lut->fDomainMin[0], -0.5f);
  EXPECT_EQ(lut->fDomainMin[2], 0.25f);
  EXPECT_EQ(lut->fDomainMax[1], 2.0f);
  EXPECT_EQ(lut->fDomainMax[2], 4.0f);
  ASSERT_NE(lut->pValues, nullptr);
  // The copied table must start on a 16-byte boundary, which a plain float array does not promise
  // by its type.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(lut->pValues) % 16, 0u);
  // Still 0 although the source now starts with 99, which shows that the values were copied.
  EXPECT_EQ(lut->pValues[0], 0.0f);
  EXPECT_EQ(lut->pValues[23], 23.0f / 32.0f);

  // Any nonzero kind is 3D; kind 0 replaces it with a 1D record (the 3D one released).
  std::vector<float> curve = {0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f};
  LutDesc d1 = Desc(0, 3, curve);
  ASSERT_EQ(clip->SetLut(&d1), S_OK);
  clip->GetLut(&lut);
  ASSERT_NE(lut, nullptr);
  EXPECT_NE(dynamic_cast<tagLut1D*>(lut), nullptr);
  EXPECT_EQ(lut->nKind, LUT_KIND_1D);
  EXPECT_EQ(lut->nCount, 9);
  EXPECT_EQ(lut->pValues[3], 0.5f);
  LutDesc d7 = Desc(7, 2, cube);
  ASSERT_EQ(clip->SetLut(&d7), S_OK);
  clip->GetLut(&lut);
  // The descriptor's 7 is not stored as given; the record holds LUT_KIND_3D.
  EXPECT_EQ(lut->nKind, LUT_KIND_3D);

  clip->ClearLut();
  EXPECT_FALSE(clip->HasLut());
  clip->GetLut(&lut);
  EXPECT_EQ(lut, nullptr);
}

TEST(ClipState, LutWithoutValuesHasNoTable) {
  auto clip = NewClip();
  for (int32_t count : {0, -5}) {
    // The empty vector is a temporary that is gone after this line, which does no harm because a
    // count of 0 or -5 means no values are read. The size of 17 is stored all the same.
    LutDesc d = Desc(1, 17, {});
    d.nCount = count;
    ASSERT_EQ(clip->SetLut(&d), S_OK);
    tagLutBase* lut = nullptr;
    clip->GetLut(&lut);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->pValues, nullptr);
    EXPECT_EQ(lut->nSize, 17u);
  }
}

TEST(ClipState, BadLutDescriptorsKeepTheLutHeld) {
  LogCapture log;
  auto clip = NewClip();
  std::vector<float> curve(6, 0.5f);
  LutDesc good = Desc(0, 2, curve);
  ASSERT_EQ(clip->SetLut(&good), S_OK);
  tagLutBase* held = nullptr;
  clip->GetLut(&held);

  EXPECT_EQ(clip->SetLut(nullptr), E_POINTER);
  LutDesc noValues = Desc(1, 2, curve);
  // The count is still 6 here, so a null pointer is an error, unlike in a descriptor without
  // values.
  noValues.pValues = nullptr;
  EXPECT_EQ(clip->SetLut(&noValues), E_POINTER);
  tagLutBase* now = nullptr;
  clip->GetLut(&now);
  // The address is unchanged, so the descriptor is checked before the old LUT is released.
  EXPECT_EQ(now, held);
  EXPECT_EQ(AgentTest::CountEndingWith(log.Lines(), "KEL::VideoInfo::SetLut Null Pointer : desc"), 1u);
}

TEST(ClipState, LutStrengthIsStoredUnchecked) {
  auto clip = NewClip();
  // 250 shows that there is no limit at 100; the value goes in unsigned and comes back signed.
  for (uint32_t percent : {0u, 100u, 250u}) {
    clip->SetLutStrength(percent);
    EXPECT_EQ(clip->GetLutStrength(), static_cast<int32_t>(percent));
  }
}

// ---- dump -------------------------------------------------------------------------------------

TEST(ClipState, DumpPrintsNothingWithLoggingOff) {
  LogCapture log;
  g_bDumpMsg = false;
  NewClip()->DumpVideoInfoData();
  EXPECT_TRUE(log.Lines().empty());
}

TEST(ClipState, DumpListsTheClipTheLutAndEveryHandlerInOrder) {
  LogCapture log;
  auto clip = NewClip(5);
  clip->DumpVideoInfoData();
  std::vector<std::string> headings;
  // Only lines naming this function are kept, so other captured output cannot shift the positions
  // tested below.
  for (const std::string& line : log.Lines())
    if (line.find("KEL::VideoInfo::DumpVideoInfoData ") != std::string::npos) headings.push_back(line);
  ASSERT_GE(headings.size(), 7u);
  auto ends = [](const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_TRUE(ends(headings[0], "===VideoInfo start==="));
  EXPECT_TRUE(ends(headings[1], "m_video_id=5"));
  EXPECT_TRUE(ends(headings[2], "mark_in_time=1000"));
  EXPECT_TRUE(ends(headings[3], "mark_out_time=90000"));
  EXPECT_TRUE(ends(headings[4], "==LUT=="));
  EXPECT_TRUE(ends(headings[5], "==EffectDataBase =="));  // no LUT lines without a LUT
  // 17 and 401 are 0x11 and 0x191, the first two ids in kVisitOrder.
  EXPECT_TRUE(ends(headings[6], "### func_id=FUNCTION_SET_BLACKWHITE(17) ###"));
  EXPECT_TRUE(ends(headings[7], "### func_id=FUNCTION_SET_BWTINT(401) ###"));
  // 4653057 is 0x470001, the last id in kVisitOrder. Together with the two mask and end lines
  // after it, that puts it third from the end.
  EXPECT_TRUE(ends(headings[headings.size() - 3], "### func_id=4653057(4653057) ###"));  // no name: decimal
  EXPECT_TRUE(ends(headings[headings.size() - 2], "==MaskInfo=="));
  EXPECT_TRUE(ends(headings.back(), "===VideoInfo end==="));

  // Without this, the LUT heading of the first dump would be counted again.
  log.Clear();
  std::vector<float> curve(6, 0.5f);
  LutDesc d = Desc(0, 2, curve);
  ASSERT_EQ(clip->SetLut(&d), S_OK);
  clip->DumpVideoInfoData();
  headings.clear();
  for (const std::string& line : log.Lines())
    if (line.find("KEL::VideoInfo::DumpVideoInfoData ") != std::string::npos && line.find("LUT") != std::string::npos)
      headings.push_back(line);
  // The ==LUT== heading passes the filter too, so it sits at index 0 and the four detail lines
  // follow.
  ASSERT_EQ(headings.size(), 5u);
  EXPECT_TRUE(ends(headings[1], "LUT size=2"));
  EXPECT_TRUE(ends(headings[2], "LUT domain min=(-0.500000,0.000000,0.250000)"));
  EXPECT_TRUE(ends(headings[3], "LUT domain max=(1.000000,2.000000,4.000000)"));
  // The data size is the number of floats, 2 entries of 3, and not a size in bytes.
  EXPECT_TRUE(ends(headings[4], "LUT data size=6"));

  // Masks follow their heading in mask id order, each named by its handler's id.
  log.Clear();
  // Key and record id differ on purpose: keys 2 and 5 set the order, while the printed numbers 20
  // and 50 come from the records.
  ASSERT_EQ(AddMask(*clip, 16, 5, new CountingGradient(50, 0)), S_OK);
  ASSERT_EQ(AddMask(*clip, 64, 2, new CountingEllipse(20)), S_OK);
  clip->DumpVideoInfoData();
  headings.clear();
  for (const std::string& line : log.Lines())
    if (line.find("KEL::VideoInfo::DumpVideoInfoData ") != std::string::npos) headings.push_back(line);
  ASSERT_GE(headings.size(), 4u);
  EXPECT_TRUE(ends(headings[headings.size() - 4], "==MaskInfo=="));
  EXPECT_TRUE(ends(headings[headings.size() - 3], "### mask_id=20 ###"));
  EXPECT_TRUE(ends(headings[headings.size() - 2], "### mask_id=50 ###"));
  EXPECT_TRUE(ends(headings.back(), "===VideoInfo end==="));
}

}  // namespace
