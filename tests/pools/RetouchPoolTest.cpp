// The image-retouch pool on one calling thread: a table of scripted cases over
// the modes and the prior instance, checked against the engines made, the
// shared records' use counts and the lists; a table of device choices; then the
// releases, GDI+, the module road and the decisions taken where the pool's
// documents leave a gap.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PoolTestSupport.h"
#include "engines/ImageRetouchMgr.h"
#include "platform/Imaging.h"

namespace {

using namespace PoolTest;
using KelTestHost::CTestImageRetouch;
using KelTestHost::CTestImageRetouchServer;
using KelTestHost::InstanceRecord;

// Calls ImageRetouchMgr from one thread; each task-backed call returns after the worker has
// finished it, so the pool's lists, use counts and last log lines can be read straight away.
// Results are judged from three sides: the pool's own members, the records the test server keeps
// of its engines, and the captured log. Engines are named by their place in creation order, which
// lets a table state who is handed out without knowing addresses. The pool does not release what
// it still holds when it is destroyed, so a test must empty it first or release the engines
// itself.
const char* const kCreated = "ImageRetouchMgr::m_fnCreateImageRetouchInst Initial QoImageRetouch success!";
// 0x8007000E is E_OUTOFMEMORY, the answer of the class while FailCreate is on. This text has no
// line end while others have one: the capture strips a single newline, the logger's, so a message
// that carries its own keeps it.
const char* const kCreateFailed = "ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Can't create CLSID_ImageRetouch, hr=0x8007000E";
const char* const kRecycleIgnored =
    "ImageRetouchMgr::m_fnRecycleImageRetouchToQueue [Err] the instance is not handed out, ignored\n";

// The place in creation order (1, 2, ... since the records were reset) of the
// live engine of server at that address (0: none).
UINT SerialIn(CTestImageRetouchServer& server, const IQoImageRetouch* instance) {
  const std::vector<InstanceRecord> records = server.Records();
  // The address of a released engine may be given to a later one, so released records are passed
  // over. If engine 1 is released and engine 2 is made at the same address, the answer is 2.
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].object == instance && !records[i].released) return static_cast<UINT>(i + 1);
  return 0;
}

// The engine behind an instance of the registered class (this executable's copy).
CTestImageRetouch* Engine(IQoImageRetouch* instance) { return static_cast<CTestImageRetouch*>(instance); }

class RetouchPoolFixture : public PoolFixture {
 protected:
  UINT Serial(const IQoImageRetouch* instance) { return SerialIn(RetouchServer(), instance); }
  // Keeps the order of the list, so comparing the result checks the order in which the pool holds
  // its instances as well as which ones it holds.
  std::vector<UINT> Serials(const std::vector<IQoImageRetouch*>& list) {
    std::vector<UINT> v;
    for (const IQoImageRetouch* p : list) v.push_back(Serial(p));
    return v;
  }
  std::vector<UINT> ShareSerials(const ImageRetouchMgr& pool) {
    std::vector<UINT> v;
    for (const ShareInstance* r : pool.m_share) v.push_back(Serial(r->pRetouch));
    return v;
  }
  static std::vector<int32_t> Counts(const ImageRetouchMgr& pool) {
    std::vector<int32_t> v;
    for (const ShareInstance* r : pool.m_share) v.push_back(r->nUseCount);
    return v;
  }
  // One instance of each kind the pool holds: handed out, idle, shared (two,
  // the pool being made with twoShared) and the prior one, which stays enabled.
  struct Held {
    IQoImageRetouch* out = nullptr;
    IQoImageRetouch* idle = nullptr;
    IQoImageRetouch* shared = nullptr;
  };
  // Makes five engines in a known order: 1 out, 2 idle, 3 and 4 shared, 5 prior. It needs a pool
  // with two shared instances and leaves it in share mode with the prior first in m_share.
  static Held HoldEveryKind(ImageRetouchMgr& pool) {
    Held h;
    EXPECT_EQ(pool.GetImageRetouchFromQueue(&h.out), S_OK);
    EXPECT_EQ(pool.GetImageRetouchFromQueue(&h.idle), S_OK);
    // Recycled only after both gets; recycled earlier, the same engine would have served the
    // second get and nothing would be idle.
    EXPECT_EQ(pool.RecycleImageRetouchToQueue(h.idle), S_OK);
    pool.SetShareMode(true);
    EXPECT_EQ(pool.GetImageRetouchFromQueue(&h.shared), S_OK);
    pool.SetPriorInstance(true);
    // The two ordinary shared records and the prior one, which is put in front of them.
    EXPECT_EQ(pool.m_share.size(), 3u);
    return h;
  }
  // Every engine was made and released on the worker, with COM initialised there.
  static void ExpectAllOnWorker(const std::vector<InstanceRecord>& records, DWORD worker) {
    // Meant for engines that are already gone: one still alive fails the released check. The COM
    // count of 1 at both ends shows that the worker initialised COM once and had not yet left it
    // at the release.
    for (const InstanceRecord& r : records) {
      SCOPED_TRACE("engine " + std::to_string(r.serial));
      EXPECT_EQ(r.createThread, worker);
      EXPECT_EQ(r.createComCount, 1);
      EXPECT_TRUE(r.released);
      EXPECT_EQ(r.releaseThread, worker);
      EXPECT_EQ(r.releaseComCount, 1);
    }
  }
};

// ---- modes and the prior instance -----------------------------------------------------

enum class Op {
  Share,        // SetShareMode(true)
  Normal,       // SetShareMode(false)
  Get,          // a get hands out engine serial (0: E_FAIL and null)
  Recycle,      // RecycleImageRetouchToQueue of the engine serial: S_OK
  Prior,        // SetPriorInstance(true)
  NoPrior,      // SetPriorInstance(false)
  SetCounts,    // the records' use counts set directly
  ExpectShare,  // m_share holds engines serials with use counts counts
  ReleaseAll,   // ReleaseAllImageRetouchInQueue: S_OK
  FailCreate,   // creations fail from here
  CreateWorks,  // creations work again
};

// One line of a script. Get and Recycle read serial, SetCounts reads counts, ExpectShare reads
// serials and counts; the other operations need op alone.
struct Step {
  Op op;
  UINT serial = 0;
  std::vector<UINT> serials = {};
  std::vector<int32_t> counts = {};
};

Step Do(Op op, UINT serial = 0) { return {op, serial}; }
Step Get(UINT serial) { return {Op::Get, serial}; }
Step SetCounts(std::vector<int32_t> counts) { return {Op::SetCounts, 0, {}, std::move(counts)}; }
// The two lists run in parallel in the order of m_share, and two empty lists state that there are
// no shared records.
Step Share(std::vector<UINT> serials, std::vector<int32_t> counts) {
  return {Op::ExpectShare, 0, std::move(serials), std::move(counts)};
}

// The fields after steps describe the pool when the last step is done, before the test's own
// cleanup, so engines released by that cleanup do not belong in released.
struct ModeCase {
  const char* name;
  bool twoShared;
  std::vector<Step> steps;
  // In list order, with the last recycled at the back, which is the end the next get takes from:
  // after recycling 1 and then 2, a get answers 2 and leaves {1}.
  std::vector<UINT> lazyer;    // at the end
  std::vector<UINT> worker;
  UINT prior;                  // the prior record's engine (0: none)
  size_t made;                 // engines made
  std::vector<UINT> released;  // engines released by the steps
  // Each has to appear at least once; other lines and repeats are allowed.
  Lines logs;                  // lines that appear
};

// A share-mode get takes the record with the least count, the earlier one on a tie. Very large
// counts are first lowered by the least: {0x40000005, 0x40000002} becomes {3, 0}, and the get
// makes it {3, 1}. A least count of 0x3FFFFFFF is left alone. With both at 0x7FFFFFFF, the int32_t
// maximum, one more increment would overflow; lowering gives {0, 0} and then {1, 0}. Enabling the
// prior sets every count to 0, so {3, 1, 2} serves 3, 1, 2, 3 and ends at {2, 1, 1}.
const ModeCase kModeCases[] = {
    {"OneSharedInstanceServesEveryGet",
     false,
     {Do(Op::Share), Get(1), Share({1}, {1}), Get(1), Share({1}, {2}), Do(Op::Recycle, 1), Share({1}, {2})},
     {},
     {},
     0,
     1,
     {},
     {kCreated}},
    {"TwoSharedInstancesAlternate",
     true,
     {Do(Op::Share), Get(1), Share({1, 2}, {1, 0}), Get(2), Get(1), Get(2), Share({1, 2}, {2, 2})},
     {},
     {},
     0,
     2,
     {},
     {}},
    {"ALeastCountAboveTheLimitIsTakenOffEveryCount",
     true,
     {Do(Op::Share), Get(1), SetCounts({0x40000005, 0x40000002}), Get(2), Share({1, 2}, {3, 1})},
     {},
     {},
     0,
     2,
     {},
     {}},
    {"ALeastCountAtTheLimitStays",
     true,
     {Do(Op::Share), Get(1), SetCounts({0x3FFFFFFF, 0x40000000}), Get(1), Share({1, 2}, {0x40000000, 0x40000000})},
     {},
     {},
     0,
     2,
     {},
     {}},
    {"CountsAtTheTopChooseTheFirstRecord",
     true,
     {Do(Op::Share), Get(1), SetCounts({0x7FFFFFFF, 0x7FFFFFFF}), Get(1), Share({1, 2}, {1, 0})},
     {},
     {},
     0,
     2,
     {},
     {}},
    {"NormalModeHandsOutTheLastRecycledFirst",
     false,
     {Get(1), Get(2), Do(Op::Recycle, 1), Do(Op::Recycle, 2), Get(2), Share({}, {})},
     {1},
     {2},
     0,
     2,
     {},
     {"ImageRetouchMgr::GetImageRetouchFromQueue() enter\n", "ImageRetouchMgr::GetImageRetouchFromQueue() end\n",
      "ImageRetouchMgr::m_fnGetImageRetouchFromQueue() enter\n",
      "ImageRetouchMgr::m_fnGetImageRetouchFromQueue worker count=0, lazyer count=0",
      "ImageRetouchMgr::m_fnGetImageRetouchFromQueue worker count=0, lazyer count=2",
      "ImageRetouchMgr::m_fnGetImageRetouchFromQueue() end\n", "ImageRetouchMgr::m_fnRecycleImageRetouchToQueue() enter\n",
      "ImageRetouchMgr::m_fnRecycleImageRetouchToQueue() end\n"}},
    {"ModesKeepTheirOwnInstances",
     false,
     {Get(1), Do(Op::Share), Get(2), Do(Op::Normal), Do(Op::Recycle, 1), Get(1), Share({2}, {1})},
     {},
     {1},
     0,
     2,
     {},
     {}},
    {"PriorEnabledAfterTheSharedInstancesGoesFirst",
     true,
     {Do(Op::Share), Get(1), Do(Op::Prior), Share({3, 1, 2}, {0, 0, 0}), Get(3), Get(1), Get(2), Get(3),
      Share({3, 1, 2}, {2, 1, 1})},
     {},
     {},
     3,
     3,
     {},
     {}},
    {"PriorEnabledBeforeTheFirstGetIsTheOnlyShared",
     true,
     {Do(Op::Prior), Do(Op::Share), Get(1), Get(1), Share({1}, {2})},
     {},
     {},
     1,
     1,
     {},
     {}},
    {"PriorEnabledTwiceIsListedOnce",
     false,
     {Do(Op::Prior), Do(Op::Prior), Share({1}, {0})},
     {},
     {},
     1,
     1,
     {},
     {}},
    {"PriorDisabledKeepsTheOthersCountsAndReturnsWithoutANewInstance",
     true,
     {Do(Op::Share), Get(1), Do(Op::Prior), Get(3), Get(1), Do(Op::NoPrior), Share({1, 2}, {1, 0}), Get(2),
      Share({1, 2}, {1, 1}), Do(Op::Prior), Share({3, 1, 2}, {0, 0, 0})},
     {},
     {},
     3,
     3,
     {},
     {}},
    {"ShareModeReleaseAllTakesTheDisabledPriorAndALaterEnablingMakesANewOne",
     true,
     {Do(Op::Share), Get(1), Do(Op::Prior), Do(Op::NoPrior), Do(Op::ReleaseAll), Share({}, {}), Do(Op::Prior),
      Share({4}, {0}), Get(4)},
     {},
     {},
     4,
     4,
     {1, 2, 3},
     {}},
    {"NormalModeReleaseAllLeavesTheSharedRecords",
     false,
     {Get(1), Do(Op::Recycle, 1), Do(Op::Share), Get(2), Do(Op::Normal), Do(Op::ReleaseAll), Share({2}, {1})},
     {},
     {},
     0,
     2,
     {1},
     {}},
    {"AFailedPriorCreationResetsEveryCount",
     true,
     {Do(Op::Share), Get(1), Get(2), Get(1), Share({1, 2}, {2, 1}), Do(Op::FailCreate), Do(Op::Prior),
      Share({1, 2}, {0, 0}), Do(Op::CreateWorks), Get(1)},
     {},
     {},
     0,
     2,
     {},
     {kCreateFailed}},
    {"AShareModeGetThatCanMakeNoInstanceFails",
     true,
     {Do(Op::Share), Do(Op::FailCreate), Get(0), Share({}, {}), Do(Op::CreateWorks), Get(1), Share({1, 2}, {1, 0})},
     {},
     {},
     0,
     2,
     {},
     {kCreateFailed}},
    {"ANormalModeGetThatCanMakeNoInstanceFails",
     false,
     {Get(1), Do(Op::FailCreate), Get(0), Do(Op::CreateWorks), Get(2)},
     {},
     {1, 2},
     0,
     2,
     {},
     {kCreateFailed}},
};

// Found by GoogleTest through argument lookup; without it a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class RetouchPoolModes : public RetouchPoolFixture, public ::testing::WithParamInterface<ModeCase> {};

// Interprets the steps in order against a fresh pool, then compares the final state, and only
// after that empties the pool and checks where its engines lived and died.
TEST_P(RetouchPoolModes, EnginesCountsAndLists) {
  const ModeCase& c = GetParam();
  auto pool = std::make_unique<ImageRetouchMgr>(c.twoShared, false);
  // Read while the pool exists, because the comparison with the engine records comes after the
  // pool is destroyed.
  const DWORD worker = pool->GetWorkerThreadId();
  ASSERT_NE(worker, 0u);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (s.op) {
      case Op::Share:
        pool->SetShareMode(true);
        break;
      case Op::Normal:
        pool->SetShareMode(false);
        break;
      case Op::Get: {
        // A pointer that is neither null nor an engine, so a get that leaves it untouched fails
        // both checks below.
        IQoImageRetouch* got = reinterpret_cast<IQoImageRetouch*>(0x1);  // overwritten
        EXPECT_EQ(pool->GetImageRetouchFromQueue(&got), s.serial ? S_OK : E_FAIL);
        if (s.serial == 0) {
          EXPECT_EQ(got, nullptr);
        } else {
          EXPECT_EQ(Serial(got), s.serial);
        }
        break;
      }
      case Op::Recycle: {
        // Turns the serial back into an address through the server's records. Serials start at 1,
        // so a Recycle step must name at least 1, and the assertion guards the upper end before
        // the vector is indexed.
        const std::vector<InstanceRecord> records = RetouchServer().Records();
        ASSERT_LE(s.serial, records.size());
        // The record keeps the address as const void*; the cast back relies on it being the
        // address of the interface that the pool handed out.
        auto* instance = static_cast<IQoImageRetouch*>(const_cast<void*>(records[s.serial - 1].object));
        EXPECT_EQ(pool->RecycleImageRetouchToQueue(instance), S_OK);
        break;
      }
      case Op::Prior:
        pool->SetPriorInstance(true);
        break;
      case Op::NoPrior:
        pool->SetPriorInstance(false);
        break;
      case Op::SetCounts:
        // Checked first because the loop indexes m_share by the script's own length.
        ASSERT_EQ(pool->m_share.size(), s.counts.size());
        // Written from this thread without a lock: the previous call has returned, so the worker
        // has no task that could be using the records.
        for (size_t k = 0; k < s.counts.size(); ++k) pool->m_share[k]->nUseCount = s.counts[k];
        break;
      case Op::ExpectShare:
        EXPECT_EQ(ShareSerials(*pool), s.serials);
        EXPECT_EQ(Counts(*pool), s.counts);
        break;
      case Op::ReleaseAll:
        EXPECT_EQ(pool->ReleaseAllImageRetouchInQueue(), S_OK);
        break;
      case Op::FailCreate:
        RetouchServer().SetSwitch(ServerSwitch::FailCreate, true);
        break;
      case Op::CreateWorks:
        RetouchServer().SetSwitch(ServerSwitch::FailCreate, false);
        break;
    }
  }

  // The final state is read before ReleaseEverything, which would empty all of these lists.
  EXPECT_EQ(Serials(pool->m_lazyer), c.lazyer);
  EXPECT_EQ(Serials(pool->m_worker), c.worker);
  // Without a prior record the result is 0, the same value the table uses for none.
  EXPECT_EQ(pool->m_pPriorShare ? Serial(pool->m_pPriorShare->pRetouch) : 0u, c.prior);
  const std::vector<InstanceRecord> records = RetouchServer().Records();
  EXPECT_EQ(records.size(), c.made);
  std::vector<UINT> released;
  // Collected in creation order, so the table lists released serials ascending whatever order the
  // pool released them in.
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].released) released.push_back(static_cast<UINT>(i + 1));
  EXPECT_EQ(released, c.released);
  for (const std::string& line : c.logs) EXPECT_GE(CountLine(line), 1u) << line;

  RetouchServer().SetSwitch(ServerSwitch::FailCreate, false);
  ReleaseEverything(*pool);
  // The release in share mode frees the prior record as well and clears the pointer, so a later
  // enabling would have to make a new instance.
  EXPECT_EQ(pool->m_pPriorShare, nullptr);
  EXPECT_TRUE(pool->m_share.empty());
  pool.reset();
  // The records belong to the server and outlive the pool, so releases can be compared with the
  // worker's id even though that thread has ended.
  ExpectAllOnWorker(RetouchServer().Records(), worker);
  EXPECT_EQ(RetouchLive(), 0);
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, RetouchPoolModes, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// ---- device selection --------------------------------------------------------------------

using KelTestHost::kSlotGetDeviceCount;
using KelTestHost::kSlotGetDeviceInfo;
using KelTestHost::kSlotSelectDevice;
using KelTestHost::kSlotSetParameter;

// The high bit makes this a failing HRESULT; as an unsigned literal it does not fit the signed
// type, hence the cast.
constexpr HRESULT kDeviceFailure = static_cast<HRESULT>(0x887A0004u);
// What creating a prior instance calls when it finds no device to choose: one parameter, the
// count, and nothing after it.
const std::vector<uint32_t> kWithoutDevice = {kSlotSetParameter, kSlotGetDeviceCount};
// The full path of a device choice. The first SetParameter carries id 8 and the second id 16, and
// comparing whole vectors also fixes the order of the calls.
const std::vector<uint32_t> kWithDevice = {kSlotSetParameter, kSlotGetDeviceCount, kSlotGetDeviceInfo,
                                           kSlotSetParameter, kSlotSelectDevice};

// One answer of the engine and what the pool must make of it: types holds one device type per
// record, and its length is the device count.
struct DeviceCase {
  const char* name;
  std::vector<uint64_t> types;
  uint32_t failingSlot;  // 0: none
  // A failing call still appears here, since the engine notes the slot before it answers, while a
  // failed selection leaves selected empty.
  std::vector<uint32_t> calls;
  std::vector<int64_t> selected;  // record indices
  const char* log;                // the failure's line (null: none)
};

// The choice is the first record of type 4, else record 0: {1, 4, 4} selects index 1 and {1, 2}
// selects index 0. A failing count call does not stop the choice if a count was written: {1, 4}
// still selects 1. After a failing info call the records keep their preset type 0xFFFFFFFF, so no
// type 4 is found and index 0 is selected although the engine has a type 4 at index 1.
const DeviceCase kDeviceCases[] = {
    {"TheFirstDeviceOfType4", {1, 4, 4}, 0, kWithDevice, {1}, nullptr},
    {"Record0WithoutAType4", {1, 2}, 0, kWithDevice, {0}, nullptr},
    {"NoDeviceNoSelection", {}, 0, kWithoutDevice, {}, nullptr},
    {"AFailingCountGoesOnWithTheCountLeft",
     {1, 4},
     kSlotGetDeviceCount,
     kWithDevice,
     {1},
     "ImageRetouchMgr::m_fnCreateImageRetouchInst (*retouch)->GetDeviceCount(unCount) failed hr=0x887A0004\n"},
    {"AFailingCountWithoutDevices",
     {},
     kSlotGetDeviceCount,
     kWithoutDevice,
     {},
     "ImageRetouchMgr::m_fnCreateImageRetouchInst (*retouch)->GetDeviceCount(unCount) failed hr=0x887A0004\n"},
    {"AFailingInfoLeavesThePresetRecordsAndSelectsRecord0",
     {1, 4},
     kSlotGetDeviceInfo,
     kWithDevice,
     {0},
     "ImageRetouchMgr::m_fnCreateImageRetouchInst (*retouch)->GetDeviceInfo(unCount, pDevInfo) failed "
     "hr=0x887A0004\n"},
    {"AFailingSelection",
     {4},
     kSlotSelectDevice,
     kWithDevice,
     {},
     "ImageRetouchMgr::m_fnCreateImageRetouchInst (*retouch)->SelectDevice(pDevInfo[nTargetIndex]) failed "
     "hr=0x887A0004\n"},
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class RetouchPoolDevices : public RetouchPoolFixture, public ::testing::WithParamInterface<DeviceCase> {};

// Each failure is logged once but does not fail the creation, so the prior instance exists in
// every case and its engine can be asked what it was told.
TEST_P(RetouchPoolDevices, ThePriorInstanceSelectsItsDevice) {
  const DeviceCase& c = GetParam();
  RetouchServer().SetDeviceTypes(c.types);
  // Set before the prior is enabled, as the device calls are made while the instance is being
  // created.
  if (c.failingSlot) RetouchServer().SetCallFailure(c.failingSlot, kDeviceFailure);
  ImageRetouchMgr pool(false, false);
  pool.SetPriorInstance(true);
  ASSERT_NE(pool.m_pPriorShare, nullptr);  // the creation succeeded whatever the engine answered
  CTestImageRetouch* engine = Engine(pool.m_pPriorShare->pRetouch);
  EXPECT_EQ(engine->CallSlots(), c.calls);
  const auto parameters = engine->Parameters();
  // The second parameter is sent only when a device is about to be selected, so the number of
  // parameters follows from the expected calls.
  const size_t expectedParameters = c.calls == kWithDevice ? 2 : 1;
  ASSERT_EQ(parameters.size(), expectedParameters);
  EXPECT_EQ(parameters[0].parameterId, 8u);
  if (expectedParameters == 2) {
    EXPECT_EQ(parameters[1].parameterId, 16u);
  }
  for (const auto& p : parameters) {
    EXPECT_EQ(p.size, 4u);
    EXPECT_EQ(p.value, 1u);
  }
  EXPECT_EQ(engine->SelectedDeviceIndices(), c.selected);
  // Every record reached the engine preset.
  for (const ImageRetouchDeviceInfo& d : engine->ReceivedDevices()) {
    // These are the values the pool fills in before it asks for the device info. An engine that
    // writes nothing leaves them in place, which is what the failing info case depends on.
    EXPECT_EQ(d.nReserved00, 0u);
    EXPECT_EQ(d.llDeviceType, 0xFFFFFFFFu);
    EXPECT_EQ(d.nReserved10, 2u);
    // Counts the zero entries instead of comparing the array, so all 1024 must have been cleared
    // before the call.
    EXPECT_EQ(std::count(std::begin(d.engineData), std::end(d.engineData), 0), 1024);
  }
  // No array is passed when the count is 0, so nothing may have been received on the short path.
  EXPECT_EQ(engine->ReceivedDevices().size(), c.calls == kWithDevice ? c.types.size() : 0u);
  if (c.log) {
    EXPECT_EQ(CountLine(c.log), 1u);
  }
  // Catches a second failure line with another text, which the exact match above would miss.
  EXPECT_EQ(CountContaining("failed hr="), c.log ? 1u : 0u);

  // An instance a get makes has parameter 8 only.
  pool.SetShareMode(false);
  IQoImageRetouch* plain = nullptr;
  ASSERT_EQ(pool.GetImageRetouchFromQueue(&plain), S_OK);
  // The vector has one entry: no device count was even asked for, so device choice belongs to the
  // prior instance alone.
  EXPECT_EQ(Engine(plain)->CallSlots(), std::vector<uint32_t>{kSlotSetParameter});
  EXPECT_EQ(Engine(plain)->Parameters()[0].parameterId, 8u);
  ReleaseEverything(pool);
  EXPECT_EQ(RetouchLive(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RetouchPoolDevices, ::testing::ValuesIn(kDeviceCases),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

class RetouchPoolTest : public RetouchPoolFixture {};

TEST_F(RetouchPoolTest, ADeviceArrayThatCannotBeMadeSkipsTheSelection) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer by default ends the process on an allocation this large instead of letting it
  // fail, so the case cannot be run under it.
  GTEST_SKIP() << "the sanitizer's allocator stops at an allocation this size";
#else
  RetouchServer().SetReportedDeviceCount(0xFFFFFFFFu);  // 4.5e12 bytes of records
  ImageRetouchMgr pool(false, false);
  pool.SetPriorInstance(true);
  ASSERT_NE(pool.m_pPriorShare, nullptr);
  // The calls stop after the count: without an array there is nothing to pass to GetDeviceInfo,
  // and the instance is still kept and usable.
  EXPECT_EQ(Engine(pool.m_pPriorShare->pRetouch)->CallSlots(), kWithoutDevice);
  // 4294967295 records of 1048 bytes are 4501125725160 bytes. The figure shows that the size is
  // worked out in 64 bits; in 32 bits it would wrap to a small number and the allocation could
  // succeed.
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] no memory for 4294967295 device records "
                      "(4501125725160 bytes), no device selected\n"),
            1u);
  // A release-all in normal mode leaves shared records, the prior among them, so the mode has to
  // change first.
  pool.SetShareMode(true);
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  EXPECT_EQ(RetouchLive(), 0);
#endif
}

// The device choice goes with making a prior instance, not with the pool's first one: after a
// release, the next enabling has to repeat all five calls.
TEST_F(RetouchPoolTest, EachNewPriorInstanceSelectsItsDevice) {
  ImageRetouchMgr pool(false, false);
  pool.SetPriorInstance(true);
  IQoImageRetouch* first = pool.m_pPriorShare->pRetouch;
  EXPECT_EQ(Engine(first)->CallSlots(), kWithDevice);
  pool.SetShareMode(true);
  // Frees the first engine, so first must not be used from here on.
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  pool.SetPriorInstance(true);
  ASSERT_NE(pool.m_pPriorShare, nullptr);
  // Serial 2 shows a new engine even if it was given the address of the first.
  EXPECT_EQ(Serial(pool.m_pPriorShare->pRetouch), 2u);
  EXPECT_EQ(Engine(pool.m_pPriorShare->pRetouch)->CallSlots(), kWithDevice);
  EXPECT_EQ(Engine(pool.m_pPriorShare->pRetouch)->SelectedDevices(), std::vector<uint64_t>{4});
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  EXPECT_EQ(RetouchLive(), 0);
}

// ---- creation and release ------------------------------------------------------------------

TEST_F(RetouchPoolTest, CreateAndReleaseAnInstanceOfTheCaller) {
  auto pool = std::make_unique<ImageRetouchMgr>(false, false);
  const DWORD worker = pool->GetWorkerThreadId();
  IQoImageRetouch* made = nullptr;
  // The new instance belongs to the caller and enters neither list, so it has to go back through
  // ReleaseImageRetouchInst and not through a recycle.
  ASSERT_EQ(pool->CreateImageRetouchInst(&made, nullptr), S_OK);
  EXPECT_EQ(Serial(made), 1u);
  EXPECT_EQ(Engine(made)->CallSlots(), std::vector<uint32_t>{kSlotSetParameter});  // no device selection
  EXPECT_TRUE(pool->m_lazyer.empty());
  EXPECT_TRUE(pool->m_worker.empty());
  // Ignored but answered S_OK, so a caller can't tell from the result that the instance is still
  // its own to release.
  EXPECT_EQ(pool->RecycleImageRetouchToQueue(made), S_OK);  // not handed out: ignored
  EXPECT_EQ(CountLine(kRecycleIgnored), 1u);
  EXPECT_TRUE(pool->m_lazyer.empty());
  EXPECT_EQ(pool->CreateImageRetouchInst(nullptr, nullptr), E_INVALIDARG);
  // Going through the pool makes the release run on the worker, which is what the record check
  // below requires.
  EXPECT_EQ(pool->ReleaseImageRetouchInst(made), S_OK);
  pool.reset();
  ExpectAllOnWorker(RetouchServer().Records(), worker);
  EXPECT_EQ(RetouchLive(), 0);
}

TEST_F(RetouchPoolTest, AFailedCreationAnswersEFailWithNull) {
  ImageRetouchMgr pool(false, false);
  IQoImageRetouch* made = reinterpret_cast<IQoImageRetouch*>(0x1);
  // The class answers S_OK with a null pointer, hence hr=0x0 in the log. The pool must test the
  // pointer too and turn this into E_FAIL.
  RetouchServer().SetSwitch(ServerSwitch::CreateNull, true);  // success without an object
  EXPECT_EQ(pool.CreateImageRetouchInst(&made, nullptr), E_FAIL);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Can't create CLSID_ImageRetouch, hr=0x0"), 1u);
  // With the class gone from the table, creation answers 0x80040154, which is REGDB_E_CLASSNOTREG.
  KelTestHost::UnregisterImageRetouchClass();
  made = reinterpret_cast<IQoImageRetouch*>(0x1);
  EXPECT_EQ(pool.CreateImageRetouchInst(&made, nullptr), E_FAIL);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Can't create CLSID_ImageRetouch, "
                      "hr=0x80040154"),
            1u);
  // A share-mode get with two shared instances tries twice, once each.
  pool.m_bTwoShared = true;
  pool.SetShareMode(true);
  EXPECT_EQ(pool.GetImageRetouchFromQueue(&made), E_FAIL);
  // One line from the creation above and one for each of the two shared instances: the first
  // failure does not stop the second attempt.
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Can't create CLSID_ImageRetouch, "
                      "hr=0x80040154"),
            3u);
  EXPECT_EQ(CountContaining(kCreated), 0u);
  EXPECT_TRUE(RetouchServer().Records().empty());
}

TEST_F(RetouchPoolTest, ReleaseOfNullOrOfAnInstanceThePoolHoldsIsRefused) {
  ImageRetouchMgr pool(true, false);
  // The task itself turns null away, before the pool's own release code looks at any list.
  EXPECT_EQ(pool.ReleaseImageRetouchInst(nullptr), E_POINTER);
  EXPECT_EQ(CountLine("ReleaseImageRetouchInstTask::m_fnTaskExecute Null Pointer : m_pRetouch\n"), 1u);

  const Held h = HoldEveryKind(pool);
  // Read while the prior is enabled; disabling it takes its record out of m_share.
  IQoImageRetouch* prior = pool.m_pPriorShare->pRetouch;
  pool.SetPriorInstance(false);  // held while disabled too
  // With the prior out of the list, m_share holds the two ordinary records. h.shared is the first
  // of them, so index 1 names the other one and the five pointers are all different.
  for (IQoImageRetouch* held : {h.out, h.idle, h.shared, pool.m_share[1]->pRetouch, prior})
    EXPECT_EQ(pool.ReleaseImageRetouchInst(held), E_INVALIDARG) << Serial(held);
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnReleaseImageRetouchInst [Err] the instance is in the pool, not released\n"),
            5u);
  // Releasing any of the five would have left the pool with a dangling pointer, so all must still
  // be alive.
  EXPECT_EQ(RetouchLive(), 5);
  ReleaseEverything(pool);
  EXPECT_EQ(RetouchLive(), 0);
}

// ---- GDI+ -------------------------------------------------------------------------------------

TEST_F(RetouchPoolTest, APoolThatStartsGdiplusShutsItDownOnce) {
  // The call list covers the whole process, so the test compares against its length now and not
  // against zero.
  const size_t before = KelPlatform::GdiplusCalls().size();
  const int startedBefore = KelPlatform::GdiplusStartupCount();
  {
    ImageRetouchMgr pool(false, true);
    const auto calls = KelPlatform::GdiplusCalls();
    ASSERT_EQ(calls.size(), before + 1);
    const KelPlatform::GdiplusCall& start = calls.back();
    EXPECT_TRUE(start.startup);
    // GDI+ is started by the constructor on the calling thread, not on the pool's worker.
    EXPECT_EQ(start.threadId, GetCurrentThreadId());
    EXPECT_EQ(start.status, GpOk);
    EXPECT_EQ(start.version, 1u);
    EXPECT_FALSE(start.debugCallback);
    EXPECT_EQ(start.suppressBackgroundThread, FALSE);
    EXPECT_EQ(start.suppressExternalCodecs, FALSE);
    // GDI+ needs an output structure only when its background thread is suppressed, which the flag
    // above says it is not.
    EXPECT_FALSE(start.output);
    // The pool has to keep the token, as the shutdown must be given the same one.
    EXPECT_EQ(pool.m_gdiplusToken, start.token);
    EXPECT_EQ(KelPlatform::GdiplusStartupCount(), startedBefore + 1);
  }
  const auto calls = KelPlatform::GdiplusCalls();
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_FALSE(calls.back().startup);
  EXPECT_TRUE(calls.back().known);
  // The index before is the start made by this pool, the first call after the count was taken, so
  // the two tokens must pair up.
  EXPECT_EQ(calls.back().token, calls[before].token);
  EXPECT_EQ(calls.back().threadId, GetCurrentThreadId());
  EXPECT_EQ(KelPlatform::GdiplusStartupCount(), startedBefore);
}

TEST_F(RetouchPoolTest, APoolWithoutGdiplusNeverCallsIt) {
  const size_t before = KelPlatform::GdiplusCalls().size();
  {
    ImageRetouchMgr pool(true, false);
    IQoImageRetouch* got = nullptr;
    // A get, a recycle and a release-all cover the pool's normal work, so the unchanged count
    // below speaks for more than the constructor and destructor.
    ASSERT_EQ(pool.GetImageRetouchFromQueue(&got), S_OK);
    ASSERT_EQ(pool.RecycleImageRetouchToQueue(got), S_OK);
    ASSERT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  }
  EXPECT_EQ(KelPlatform::GdiplusCalls().size(), before);
}

TEST_F(RetouchPoolTest, AFailedGdiplusStartIsNotShutDown) {
  const size_t before = KelPlatform::GdiplusCalls().size();
  KelPlatform::SetGdiplusStartupFailure(GpGenericError);
  { ImageRetouchMgr pool(false, true); }
  // The failure setting is global, so it is put back at once to keep it from reaching later tests.
  KelPlatform::SetGdiplusStartupFailure(GpOk);
  const auto calls = KelPlatform::GdiplusCalls();
  // The failed start is the only call: it gave no token, so the destructor has nothing it could
  // shut down.
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_TRUE(calls.back().startup);
  EXPECT_EQ(calls.back().status, GpGenericError);
  EXPECT_EQ(CountLine("ImageRetouchMgr::ImageRetouchMgr() [Err] GdiplusStartup failed status=1\n"), 1u);
}

// ---- construction, task ids, destruction -----------------------------------------------------

TEST_F(RetouchPoolTest, ConstructionAndDestructionLogInOrder) {
  { ImageRetouchMgr pool(true, true); }
  const Lines expected = {"ImageRetouchMgr::ImageRetouchMgr() enter\n", "ImageRetouchMgr::ImageRetouchMgr() end\n",
                          "ImageRetouchMgr::~ImageRetouchMgr() enter\n", "ImageRetouchMgr::~ImageRetouchMgr() end\n"};
  // Compares the whole log, so it also shows that a pool holding nothing ends without the line
  // about instances not released.
  EXPECT_EQ(Log(), expected);
}

TEST_F(RetouchPoolTest, TaskIdsCountFromOneAcrossAllOperations) {
  ImageRetouchMgr pool(false, false);
  EXPECT_EQ(pool.m_nTaskId, 0u);
  IQoImageRetouch* made = nullptr;
  IQoImageRetouch* got = nullptr;
  ASSERT_EQ(pool.CreateImageRetouchInst(&made, nullptr), S_OK);
  EXPECT_EQ(pool.m_nTaskId, 1u);
  ASSERT_EQ(pool.GetImageRetouchFromQueue(&got), S_OK);
  EXPECT_EQ(pool.RecycleImageRetouchToQueue(got), S_OK);
  // A get with a null out pointer still goes to the worker and uses up an id.
  EXPECT_EQ(pool.GetImageRetouchFromQueue(nullptr), S_OK);
  pool.SetPriorInstance(true);
  pool.SetShareMode(true);  // no task
  EXPECT_EQ(pool.ReleaseImageRetouchInst(made), S_OK);
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  // Creation 1, get 2, recycle 3, null get 4, prior 5, release 6, release-all 7; the mode switch
  // takes no number.
  EXPECT_EQ(pool.m_nTaskId, 7u);
  EXPECT_TRUE(pool.m_mapTaskResult.empty());  // every result was collected
  EXPECT_EQ(CountContaining("ImageRetouchMgr::m_fnSendTask Send Task From Thread " +
                            std::to_string(GetCurrentThreadId())),
            7u);
  EXPECT_EQ(CountContaining("ImageRetouchMgr::m_fnSendTask Task Complete For Thread " +
                            std::to_string(GetCurrentThreadId())),
            7u);
  // The release above ran in share mode and freed the prior alone. The recycled instance is still
  // idle in the normal-mode list and needs a second release-all.
  pool.SetShareMode(false);
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  EXPECT_EQ(RetouchLive(), 0);
}

TEST_F(RetouchPoolTest, AGetWithoutOutPointerDoesNothingOnTheWorker) {
  ImageRetouchMgr pool(false, false);
  // S_OK here does not mean that an instance was handed out; a caller that passes null learns
  // nothing from it.
  EXPECT_EQ(pool.GetImageRetouchFromQueue(nullptr), S_OK);
  // The task returns before it enters the pool's own get, so no instance is made that nobody could
  // recycle.
  EXPECT_EQ(CountContaining("m_fnGetImageRetouchFromQueue"), 0u);
  EXPECT_TRUE(RetouchServer().Records().empty());
}

TEST_F(RetouchPoolTest, DestructionReleasesNothingAndCountsWhatItLeaves) {
  std::vector<IQoImageRetouch*> left;
  {
    ImageRetouchMgr pool(true, false);
    const Held h = HoldEveryKind(pool);
    // Copied before the pool goes, as its lists and records end with it. m_share[0] is the prior,
    // the other two are the ordinary shared ones.
    left = {h.out, h.idle, pool.m_share[0]->pRetouch, pool.m_share[1]->pRetouch, pool.m_share[2]->pRetouch};
  }
  // The prior is counted by itself, so the three records in m_share read as shared=2 and prior=1.
  EXPECT_EQ(CountLine("ImageRetouchMgr::~ImageRetouchMgr() [Err] instances not released: idle=1, handed out=1, "
                      "shared=2, prior=1\n"),
            1u);
  EXPECT_EQ(RetouchLive(), 5);
  // The destructor frees its records but not the engines, so these references have passed to the
  // test, which releases each once.
  for (IQoImageRetouch* instance : left) {
    EXPECT_NE(Serial(instance), 0u);  // still valid
    instance->Release();
  }
  EXPECT_EQ(RetouchLive(), 0);
}

TEST_F(RetouchPoolTest, ADisabledPriorLeftAtDestructionIsCountedAndItsRecordFreed) {
  IQoImageRetouch* prior = nullptr;
  {
    ImageRetouchMgr pool(false, false);
    pool.SetPriorInstance(true);
    prior = pool.m_pPriorShare->pRetouch;
    // Takes the record out of m_share, so the destructor has to find it through the pool's prior
    // pointer to count it.
    pool.SetPriorInstance(false);
  }
  EXPECT_EQ(CountLine("ImageRetouchMgr::~ImageRetouchMgr() [Err] instances not released: idle=0, handed out=0, "
                      "shared=0, prior=1\n"),
            1u);
  // One release is enough to end the engine: being enabled and then disabled left a single
  // reference.
  prior->Release();
  EXPECT_EQ(RetouchLive(), 0);
}

// ---- the module road -----------------------------------------------------------------------

inline std::u16string RetouchModulePath() {
  return Utf8ToWide(ExeFolder().string() + "\\Retouch\\KelImageRetouch.dll");
}

TEST_F(RetouchPoolTest, ModuleInstancesComeFromItsFactoryAndThePoolLeavesTheModuleAlone) {
  HMODULE module = LoadLibraryW(RetouchModulePath().c_str());
  ASSERT_NE(module, nullptr);
  using ServerFn = CTestImageRetouchServer* (*)();
  auto serverOf = reinterpret_cast<ServerFn>(GetProcAddress(module, "KelImageRetouchServer"));
  ASSERT_NE(serverOf, nullptr);
  CTestImageRetouchServer* server = serverOf();
  server->SetEnvironment(KelTestHost::ThisCopyEnvironment());
  // Reading the trace also empties it, so the check after the pool's end sees only what happened
  // in between.
  EXPECT_EQ(TakeTrace(), Lines{"KelImageRetouch load"});

  auto pool = std::make_unique<ImageRetouchMgr>(false, false);
  const DWORD worker = pool->GetWorkerThreadId();
  IQoImageRetouch* made = nullptr;
  // A module handle sends the creation to that module's own class factory; null, as in the tests
  // above, goes through the COM class table.
  ASSERT_EQ(pool->CreateImageRetouchInst(&made, module), S_OK);
  EXPECT_TRUE(server->Made(made));
  // The registered class of this executable made nothing, so the instance cannot have come by way
  // of the class table.
  EXPECT_TRUE(RetouchServer().Records().empty());
  EXPECT_EQ(CountLine(kCreated), 1u);

  struct Failure {
    ServerSwitch which;
    const char* log;
  };
  // Each way to fail has its own line: no factory (80040111, CLASS_E_CLASSNOTAVAILABLE), a factory
  // whose creation fails, and one that succeeds without an object. On this road the hr is logged
  // without 0x.
  for (const Failure& f :
       {Failure{ServerSwitch::FailLookup, "ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Can't get spFactory hr=80040111"},
        Failure{ServerSwitch::FailCreate, "ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Init ImageRetouch Fail! hr=8007000E"},
        Failure{ServerSwitch::CreateNull, "ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Init ImageRetouch Fail! hr=0"}}) {
    SCOPED_TRACE(f.log);
    server->SetSwitch(f.which, true);
    IQoImageRetouch* failed = reinterpret_cast<IQoImageRetouch*>(0x1);
    EXPECT_EQ(pool->CreateImageRetouchInst(&failed, module), E_FAIL);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(CountLine(f.log), 1u);
    // Turned off before the next round, since a lookup that still failed would hide the creation
    // failures after it.
    server->SetSwitch(f.which, false);
  }

  // The engine's code lies in the module, so it must be released before FreeLibrary.
  EXPECT_EQ(pool->ReleaseImageRetouchInst(made), S_OK);
  pool.reset();
  EXPECT_TRUE(TakeTrace().empty());  // the pool neither loaded nor freed the module
  const auto records = server->Records();
  // The three failed attempts left no record; only the first creation made an engine.
  ASSERT_EQ(records.size(), 1u);
  ExpectAllOnWorker(records, worker);
  // The server is part of the module too, so this is the last moment it may be used.
  server->ResetRecords();
  FreeLibrary(module);
  EXPECT_EQ(TakeTrace(), Lines{"KelImageRetouch unload live=0"});
}

TEST_F(RetouchPoolTest, AModuleWithoutDllGetClassObjectCannotGiveAFactory) {
  ImageRetouchMgr pool(false, false);
  HMODULE probe = LoadLibraryW(Utf8ToWide(ExeFolder().string() + "\\KelPlatformProbe.dll").c_str());
  ASSERT_NE(probe, nullptr);
  IQoImageRetouch* made = nullptr;
  // The module loads but lacks the export, so the lookup gives 8007007F, the HRESULT form of
  // ERROR_PROC_NOT_FOUND, and the caller sees plain E_FAIL.
  EXPECT_EQ(pool.CreateImageRetouchInst(&made, probe), E_FAIL);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnCreateImageRetouchInst [Err] Can't get spFactory hr=8007007F"), 1u);
  FreeLibrary(probe);
}

// ---- decisions --------------------------------------------------------------------------------

TEST_F(RetouchPoolTest, ForeignAndRepeatedRecyclesAreIgnored) {
  ImageRetouchMgr pool(false, false);
  IQoImageRetouch* got = nullptr;
  ASSERT_EQ(pool.GetImageRetouchFromQueue(&got), S_OK);
  EXPECT_EQ(pool.RecycleImageRetouchToQueue(got), S_OK);
  EXPECT_EQ(pool.RecycleImageRetouchToQueue(got), S_OK);  // already idle
  // An address that is no object: the recycle may only compare it with the list, as a call through
  // it would crash.
  EXPECT_EQ(pool.RecycleImageRetouchToQueue(reinterpret_cast<IQoImageRetouch*>(0x10)), S_OK);
  EXPECT_EQ(pool.RecycleImageRetouchToQueue(nullptr), S_OK);
  // Listed once: a second entry would let two later gets hand the same instance to two callers.
  EXPECT_EQ(pool.m_lazyer, std::vector<IQoImageRetouch*>{got});
  EXPECT_TRUE(pool.m_worker.empty());
  // The repeated and the foreign recycle are logged; null is passed over without a line.
  EXPECT_EQ(CountLine(kRecycleIgnored), 2u);
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  EXPECT_EQ(RetouchLive(), 0);
}

TEST_F(RetouchPoolTest, ReleaseAllWithAnInstanceOutWarnsAndReleasesTheIdleOnes) {
  ImageRetouchMgr pool(false, false);
  IQoImageRetouch* out = nullptr;
  IQoImageRetouch* idle = nullptr;
  ASSERT_EQ(pool.GetImageRetouchFromQueue(&out), S_OK);
  ASSERT_EQ(pool.GetImageRetouchFromQueue(&idle), S_OK);
  ASSERT_EQ(pool.RecycleImageRetouchToQueue(idle), S_OK);
  // An instance still out does not turn the result into a failure, so the log line is the only
  // sign of it.
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnReleaseAllImageRetouchInQueue [Err] There may something wrong if "
                      "m_worker size !=0"),
            1u);
  EXPECT_TRUE(pool.m_lazyer.empty());
  // The pool goes on tracking the instance, which is why the later recycle is accepted and a
  // second release-all can free it.
  EXPECT_EQ(pool.m_worker, std::vector<IQoImageRetouch*>{out});
  EXPECT_EQ(RetouchLive(), 1);
  ASSERT_EQ(pool.RecycleImageRetouchToQueue(out), S_OK);
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), S_OK);
  EXPECT_EQ(RetouchLive(), 0);
}

// Each task-backed operation answers hr; the gets and creations hand out null.
void ExpectEveryOperationAnswers(ImageRetouchMgr& pool, HRESULT hr) {
  IQoImageRetouch* out = reinterpret_cast<IQoImageRetouch*>(0x1);
  EXPECT_EQ(pool.CreateImageRetouchInst(&out, nullptr), hr);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<IQoImageRetouch*>(0x1);
  EXPECT_EQ(pool.GetImageRetouchFromQueue(&out), hr);
  EXPECT_EQ(out, nullptr);
  // Null will do as an argument, because the call is expected to be turned away before any task
  // looks at it.
  EXPECT_EQ(pool.RecycleImageRetouchToQueue(nullptr), hr);
  EXPECT_EQ(pool.ReleaseImageRetouchInst(nullptr), hr);
  EXPECT_EQ(pool.ReleaseAllImageRetouchInQueue(), hr);
  // It returns nothing, so its refusal shows only in the log: the five calls above and this one
  // give the six lines the callers count.
  pool.SetPriorInstance(true);
}

TEST_F(RetouchPoolTest, AMissingQueueAnswersEveryOperationWithEPointer) {
  ImageRetouchMgr pool(false, false);
  CObservableThreadQueue* queue = pool.m_pThreadTaskQueue;
  pool.m_pThreadTaskQueue = nullptr;
  ExpectEveryOperationAnswers(pool, E_POINTER);
  // The count matters as well as the result: a null release answers E_POINTER in a working pool
  // too, so only the line shows that the send itself was refused.
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnSendTask Null Pointer : m_pThreadTaskQueue\n"), 6u);
  EXPECT_EQ(CountContaining("Send Task From Thread"), 0u);
  EXPECT_TRUE(RetouchServer().Records().empty());
  // Put back before the pool goes out of scope, so that its destructor finds the real queue again.
  pool.m_pThreadTaskQueue = queue;
}

TEST_F(RetouchPoolTest, AWorkerThatCannotStartAnswersEveryOperationWithEPointer) {
  KelRuntime::SetCreateThreadHook(&FailCreateThread);
  ImageRetouchMgr pool(false, false);
  // The hook covers the constructor alone; left in place it would make later thread creations fail
  // too.
  KelRuntime::SetCreateThreadHook(nullptr);
  EXPECT_EQ(pool.m_pThread, nullptr);
  EXPECT_EQ(CountLine("ImageRetouchMgr::ImageRetouchMgr() [Err] the worker thread could not be started\n"), 1u);
  // The pool object is still valid without a worker: each call answers at once and does not wait
  // for a thread that will not come.
  ExpectEveryOperationAnswers(pool, E_POINTER);
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnSendTask Null Pointer : m_pThread\n"), 6u);
  EXPECT_EQ(pool.m_pPriorShare, nullptr);
  EXPECT_TRUE(RetouchServer().Records().empty());
}

// What the creation hook needs and what it saw. The start values of hrGet and got differ from the
// expected E_FAIL and null, so a hook that never ran fails the test.
struct Reentry {
  ImageRetouchMgr* pool = nullptr;
  HRESULT hrGet = S_OK;
  IQoImageRetouch* got = reinterpret_cast<IQoImageRetouch*>(0x1);
  bool once = false;
};

TEST_F(RetouchPoolTest, ACallFromInsideACreationFailsInsteadOfWaitingForItself) {
  ImageRetouchMgr pool(false, false);
  Reentry reentry;
  reentry.pool = &pool;
  // The hook runs on the pool's worker in the middle of a creation. A call made there would queue
  // a task behind the running one and wait for it, and the worker would wait for itself.
  RetouchServer().SetCreateHook(
      [](void* context) {
        auto* r = static_cast<Reentry*>(context);
        if (r->once) return;
        // Set before the calls, so that a creation started by one of them could not enter the
        // hook's body again.
        r->once = true;
        r->hrGet = r->pool->GetImageRetouchFromQueue(&r->got);
        r->pool->SetPriorInstance(true);
      },
      &reentry);
  IQoImageRetouch* made = nullptr;
  ASSERT_EQ(pool.CreateImageRetouchInst(&made, nullptr), S_OK);
  // The hook holds the address of a local variable, so it is taken out once the creation is done.
  RetouchServer().SetCreateHook(nullptr, nullptr);
  EXPECT_EQ(reentry.hrGet, E_FAIL);
  EXPECT_EQ(reentry.got, nullptr);
  // One line for the get and one for the prior switch, which has no result to show its refusal.
  EXPECT_EQ(CountLine("ImageRetouchMgr::m_fnSendTask [Err] called on the pool's worker thread\n"), 2u);
  // The refused switch left nothing behind to be carried out later, and the outer creation
  // finished as usual.
  EXPECT_EQ(pool.m_pPriorShare, nullptr);
  EXPECT_EQ(pool.ReleaseImageRetouchInst(made), S_OK);
}

TEST_F(RetouchPoolTest, ATaskWithoutAPoolAnswersEPointerAndStillCompletes) {
  IQoImageRetouch* out = nullptr;
  TasksWithTexts tasks;
  tasks.emplace_back(std::make_shared<CreateImageRetouchInstTask>(1, nullptr, &out, nullptr),
                     "CreateImageRetouchInstTask::m_fnTaskExecute Null Pointer : m_pImageRetouchMgr\n");
  // Both pointers are null here, yet the line names m_pRetouch: this task checks its instance
  // where the others check the pool.
  tasks.emplace_back(std::make_shared<ReleaseImageRetouchInstTask>(2, nullptr, nullptr),
                     "ReleaseImageRetouchInstTask::m_fnTaskExecute Null Pointer : m_pRetouch\n");
  tasks.emplace_back(std::make_shared<GetImageRetouchFromQueueTask>(3, nullptr, &out),
                     "GetImageRetouchFromQueueTask::m_fnTaskExecute Null Pointer : m_pImageRetouchMgr\n");
  tasks.emplace_back(std::make_shared<RecycleImageRetouchToQueueTask>(4, nullptr, nullptr),
                     "RecycleImageRetouchToQueueTask::m_fnTaskExecute Null Pointer : m_pImageRetouchMgr\n");
  tasks.emplace_back(std::make_shared<ReleaseAllImageRetouchInQueueTask>(5, nullptr),
                     "ReleaseAllImageRetouchInQueueTask::m_fnTaskExecute Null Pointer : m_pImageRetouchMgr\n");
  tasks.emplace_back(std::make_shared<SetPriorInstanceTask>(6, nullptr, true),
                     "SetPriorInstanceTask::m_fnTaskExecute Null Pointer : m_pImageRetouchMgr\n");
  ExpectEachAnswersEPointerAndCompletes(tasks);
  // The release task tests its instance, not the pool.
  CTestImageRetouch* engine = CTestImageRetouch::Create();
  // Adds a reference of the test's own. The task gives up one of the two, and the count of 1 below
  // shows that it released exactly once, with no pool needed.
  engine->AddRef();
  ReleaseImageRetouchInstTask release(7, nullptr, engine);
  release.Run();
  EXPECT_EQ(release.m_hrResult, S_OK);
  EXPECT_EQ(engine->RefCount(), 1u);
  engine->Release();
}

}  // namespace
