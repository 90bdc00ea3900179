// The filter pool on one calling thread: a table of scripted cases checked
// against the pool's lists, the filters' records and the log; then the module
// rules and the decisions taken where the pool's documents leave a gap.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PoolTestSupport.h"
#include "runtime/ThreadCreate.h"

namespace {

using namespace PoolTest;
using KelTestHost::CLSID_KelPoolFilter;

// Slot numbers in the table index the slots array of the test, so a case can name slots 0 to 7;
// at() turns kNull into a null pointer before the array is touched.
constexpr int kSlots = 8;
constexpr int kNull = -1;  // a null instance, where a step takes one

// A step works on slots rather than pointers, because the table is built before any instance
// exists. Recycle, GetNullOut and ReleaseAll expect S_OK whatever the step's hr says; the three
// creates, Get and Release compare against it.
enum class Op {
  Create,         // CreateInstance into the slot: the case's module, or the registered class
  CreateBadPath,  // CreateInstance with a module path that does not load
  CreateNullOut,  // CreateInstance without an out pointer
  Get,            // GetInstanceFromQueue into the slot
  GetNullOut,     // GetInstanceFromQueue without an out pointer
  Recycle,        // RecycleInstanceToQueue of the slot (kNull: null)
  Release,        // ReleaseInstance of the slot (kNull: null)
  ReleaseAll,
  Single,         // SetSingleInstanceMode(true)
  SwitchOn,       // a switch of the case's server
  Unregister,     // the registered class goes away
  Same,           // slot and other hold the same instance
  Differ,         // slot and other hold different instances
  IsNull,         // the slot holds null
};

// One scripted action with its expectation. Only Same and Differ read other, and only SwitchOn
// reads which, so the defaults serve the remaining operations.
struct Step {
  Op op;
  int slot = 0;
  HRESULT hr = S_OK;
  int other = 0;
  ServerSwitch which = ServerSwitch::FailLookup;
};

// These helpers fill Step by position: op, slot, hr, other, which. Moving or inserting a field in
// Step means changing all three.
Step Do(Op op, int slot = 0, HRESULT hr = S_OK) { return {op, slot, hr}; }
Step Check(Op op, int slot, int other = 0) { return {op, slot, S_OK, other}; }
Step On(ServerSwitch which) { return {Op::SwitchOn, 0, S_OK, 0, which}; }

// One row of the table. The slot lists and logs describe the state right after the last step,
// before the test gives anything back. An instance from CreateInstance belongs to neither list,
// yet it counts in made.
struct PoolCase {
  const char* name;
  bool module;  // Create loads KelPoolFilter; else it uses the registered class
  std::vector<Step> steps;
  // The slot last in this list is the one the next get takes: after recycling 1 and then 2 the
  // list is {1, 2}, and a get leaves {1}.
  std::vector<int> lazyer;  // slots, in list order
  std::vector<int> worker;
  size_t made;   // instances the case's server made
  // Checked with CountLine, each at least once, so a repeated line is accepted. The texts in
  // absent are looked for inside lines, which lets "[Err]" rule out every error line at once.
  Lines logs;    // lines that appear (documented ones with their line feed)
  Lines absent;  // texts that appear in no line
};

// The public call and the worker's part of it log under different names, without and with the m_fn
// prefix. That lets a case tell a get that was only called from one that went to work on the
// lists.
const char* const kGetEnter = "InstanceMgr<IBaseFilter>::GetInstanceFromQueue() enter\n";
const char* const kGetEnd = "InstanceMgr<IBaseFilter>::GetInstanceFromQueue() end\n";
const char* const kWorkerGetEnter = "InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue() enter\n";
const char* const kCreated = "InstanceMgr<IBaseFilter>::m_fnCreateInstance Initial QoInstance success!";
const char* const kRecycleEnter = "InstanceMgr<IBaseFilter>::m_fnRecycleInstanceToQueue() enter\n";

// A get whose creation fails after trigger: E_FAIL, null, the instance already
// handed out still the only one on the lists, and the failure's log line.
PoolCase FailedGet(const char* name, bool module, Step trigger, const char* log) {
  // The expected count of 2 is slot 0 from CreateInstance plus slot 1 from the first get; the
  // failing third request adds no record. Slot 0 is missing from the worker list because
  // CreateInstance does not put its instance in the pool. Taking the trigger as a whole Step lets
  // a server switch and the loss of the registration share this script.
  return {name,
          module,
          {Do(Op::Create, 0), Do(Op::Get, 1), trigger, Do(Op::Get, 2, E_FAIL), Check(Op::IsNull, 2)},
          {},
          {1},
          2,
          {log},
          {}};
}

// The first case shows the order in numbers. Slots 1 and 2 are made new, with the worker count at
// 0 and then 1; recycling both gives lazyer count 2; the third get takes slot 2 back, leaving slot
// 1 idle and three instances made, slot 0 included. In single mode the shared instance stays on
// the idle list while callers use it, so the worker list stays empty, a recycle logs no worker
// line, and two instances suffice. The creation failures include a success code without an object,
// which the pool must also answer with E_FAIL.
const PoolCase kCases[] = {
    {"TwoGetsMakeTwoAndTheLastRecycledGoesFirst",
     false,
     {Do(Op::Create, 0), Do(Op::Release, 0), Do(Op::Get, 1), Do(Op::Get, 2), Check(Op::Differ, 1, 2),
      Do(Op::Recycle, 1), Do(Op::Recycle, 2), Do(Op::Get, 3), Check(Op::Same, 3, 2)},
     {1},
     {3},
     3,
     {kGetEnter, kGetEnd, kWorkerGetEnter, kRecycleEnter,
      "InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue worker count=0, lazyer count=0",
      "InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue worker count=1, lazyer count=0",
      "InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue worker count=0, lazyer count=2",
      "InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue() end\n",
      "InstanceMgr<IBaseFilter>::m_fnRecycleInstanceToQueue() end\n"},
     {"[Err]"}},
    {"TheSameFromTheModule",
     true,
     {Do(Op::Create, 0), Do(Op::Get, 1), Do(Op::Get, 2), Do(Op::Recycle, 1), Do(Op::Recycle, 2), Do(Op::Get, 3),
      Check(Op::Same, 3, 2), Check(Op::Differ, 0, 1), Check(Op::Differ, 0, 2)},
     {1},
     {3},
     3,
     {kCreated},
     {"[Err]"}},
    {"SingleModeHandsEveryCallerTheSameInstance",
     false,
     {Do(Op::Single), Do(Op::Create, 0), Do(Op::Get, 1), Do(Op::Get, 2), Check(Op::Same, 1, 2),
      Do(Op::Recycle, 1), Do(Op::Get, 3), Check(Op::Same, 3, 1), Check(Op::Differ, 0, 1)},
     {1},
     {},
     2,
     {"InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue worker count=0, lazyer count=1"},
     {kRecycleEnter, "[Err]"}},
    FailedGet("FactoryLookupFails", true, On(ServerSwitch::FailLookup),
              "InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Can't get spFactory hr=80040111"),
    FailedGet("FactoryCreationFails", true, On(ServerSwitch::FailCreate),
              "InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Init Instance Fail! hr=8007000E"),
    FailedGet("FactoryAnswersSuccessWithoutAnObject", true, On(ServerSwitch::CreateNull),
              "InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Init Instance Fail! hr=0"),
    FailedGet("RegisteredCreationFails", false, On(ServerSwitch::FailCreate),
              "InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Can't create CLSID_Instance, hr=0x8007000E"),
    FailedGet("RegisteredCreationAnswersSuccessWithoutAnObject", false, On(ServerSwitch::CreateNull),
              "InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Can't create CLSID_Instance, hr=0x0"),
    FailedGet("RegisteredClassGone", false, Do(Op::Unregister),
              "InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Can't create CLSID_Instance, hr=0x80040154"),
    {"SingleModeCreationFails",
     false,
     {Do(Op::Single), Do(Op::Create, 0), On(ServerSwitch::FailCreate), Do(Op::Get, 1, E_FAIL),
      Check(Op::IsNull, 1)},
     {},
     {},
     1,
     {"InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Can't create CLSID_Instance, hr=0x8007000E"},
     {}},
    {"GetWithoutOutPointerDoesNothingOnTheWorker",
     false,
     {Do(Op::Create, 0), Do(Op::GetNullOut)},
     {},
     {},
     1,
     {kGetEnter, kGetEnd},
     {"m_fnGetInstanceFromQueue"}},
    {"CreateInstanceWithAnEmptyPathUsesTheRegisteredClass",
     false,
     {Do(Op::Create, 0), Do(Op::Get, 1), Check(Op::Differ, 0, 1)},
     {},
     {1},
     2,
     {kCreated},
     {"[Err]"}},
    {"CreateInstanceWithAPathThatDoesNotLoad",
     false,
     {Do(Op::CreateBadPath, 0), Do(Op::Get, 1), Check(Op::Differ, 0, 1)},
     {},
     {1},
     2,
     {kCreated},
     {"[Err]", "Missing"}},
    {"CreateInstanceWithoutOutPointer",
     false,
     {Do(Op::CreateNullOut, 0, E_INVALIDARG)},
     {},
     {},
     0,
     {},
     {"[Err]"}},
    {"ReleaseOfNullAndRecycleOfNull",
     false,
     {Do(Op::Create, 0), Do(Op::Release, kNull), Do(Op::Recycle, kNull)},
     {},
     {},
     1,
     {},
     {"[Err]", kRecycleEnter}},
};

// GoogleTest finds this overload through the namespace of PoolCase and shows the case name in
// failure messages; without it the parameter would be printed as raw bytes.
void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base next to the one PoolFixture already has.
class FilterPoolCases : public PoolFixture, public ::testing::WithParamInterface<PoolCase> {};

// Runs the steps of one case, compares lists, record count and log, then gives every instance back
// and destroys the pool before looking at the thread and COM data of each record. The order
// matters: the clean-up changes the lists and writes log lines of its own.
TEST_P(FilterPoolCases, ListsRecordsAndLog) {
  const PoolCase& c = GetParam();
  // Filled only for module cases. It is declared ahead of the pool and lasts to the end of the
  // test, since the server's records are read after the pool is gone.
  std::optional<ModuleServer> module;
  if (c.module) {
    module.emplace();
    ASSERT_NE(module->get(), nullptr);
  }
  // Switches, record counts and live counts all go to the server that makes this case's instances;
  // asking the other one would find nothing.
  CPoolFilterServer* server = c.module ? module->get() : &Registered();
  auto pool = std::make_unique<FilterPool>();
  // Kept now because the pool no longer exists when the records are compared with it. A zero id
  // would mean no worker, and an id equal to the caller's would make the later thread checks
  // meaningless.
  const DWORD worker = pool->GetWorkerThreadId();
  ASSERT_NE(worker, 0u);
  ASSERT_NE(worker, GetCurrentThreadId());

  IBaseFilter* slots[kSlots] = {};
  // CreateInstance results are on no pool list, so ReleaseAllInstanceInQueue does not reach them;
  // this list is what gets them released at the end.
  std::vector<int> created;  // slots that CreateInstance filled, to give back
  auto at = [&](int slot) { return slot == kNull ? nullptr : slots[slot]; };
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (s.op) {
      case Op::Create:
        // An empty path makes the pool create through the registered class; a module path makes it
        // load the file and ask its factory.
        EXPECT_EQ(pool->CreateInstance(&slots[s.slot], c.module ? ModulePath() : u"", CLSID_KelPoolFilter,
                                       IID_IBaseFilter),
                  s.hr);
        created.push_back(s.slot);
        break;
      case Op::CreateBadPath:
        // The table expects S_OK here: a path that cannot be loaded falls back to the registered
        // class, and later gets use that class too.
        EXPECT_EQ(pool->CreateInstance(&slots[s.slot], u"C:\\nowhere\\Missing.dll", CLSID_KelPoolFilter,
                                       IID_IBaseFilter),
                  s.hr);
        created.push_back(s.slot);
        break;
      case Op::CreateNullOut:
        // With no out pointer no instance comes back, so the slot is not added to created.
        EXPECT_EQ(pool->CreateInstance(nullptr, u"", CLSID_KelPoolFilter, IID_IBaseFilter), s.hr);
        break;
      case Op::Get:
        // A non-null mark makes the IsNull check meaningful: after a failed get the slot is null
        // only if the pool wrote it.
        slots[s.slot] = reinterpret_cast<IBaseFilter*>(0x1);  // overwritten
        EXPECT_EQ(pool->GetInstanceFromQueue(&slots[s.slot]), s.hr);
        break;
      case Op::GetNullOut:
        EXPECT_EQ(pool->GetInstanceFromQueue(nullptr), S_OK);
        break;
      case Op::Recycle:
        // The slot keeps its pointer after the recycle, so a later Same or Differ can still
        // compare it with what another get returns.
        EXPECT_EQ(pool->RecycleInstanceToQueue(at(s.slot)), S_OK);
        break;
      case Op::Release:
        EXPECT_EQ(pool->ReleaseInstance(at(s.slot)), s.hr);
        // Takes the slot off the list so that the clean-up does not release it a second time. For
        // kNull nothing matches and the list stays as it is.
        created.erase(std::remove(created.begin(), created.end(), s.slot), created.end());
        break;
      case Op::ReleaseAll:
        EXPECT_EQ(pool->ReleaseAllInstanceInQueue(), S_OK);
        break;
      case Op::Single:
        pool->SetSingleInstanceMode(true);
        break;
      case Op::SwitchOn:
        server->SetSwitch(s.which, true);
        break;
      case Op::Unregister:
        KelTestHost::UnregisterPoolFilterClass();
        break;
      case Op::Same:
        EXPECT_EQ(slots[s.slot], slots[s.other]);
        break;
      case Op::Differ:
        EXPECT_NE(slots[s.slot], slots[s.other]);
        break;
      case Op::IsNull:
        EXPECT_EQ(slots[s.slot], nullptr);
        break;
    }
  }

  // Slots become pointers only now, when the steps have filled them. The vector comparisons below
  // check order as well as content, so an extra or misplaced instance fails the case.
  std::vector<IBaseFilter*> lazyer, handedOut;
  for (int slot : c.lazyer) lazyer.push_back(slots[slot]);
  for (int slot : c.worker) handedOut.push_back(slots[slot]);
  EXPECT_EQ(pool->m_lazyer, lazyer);
  EXPECT_EQ(pool->m_worker, handedOut);
  // Records stay after their filter is released: in the first case slot 0 is released early and
  // still counts among the three.
  EXPECT_EQ(server->Records().size(), c.made);
  for (const std::string& line : c.logs) EXPECT_GE(CountLine(line), 1u) << line;
  for (const std::string& text : c.absent) EXPECT_EQ(CountContaining(text), 0u) << text;

  // Everything goes back; every creation and release ran on the worker, with COM initialised there.
  for (ServerSwitch s : kAllServerSwitches) server->SetSwitch(s, false);
  // Runs for every case, including those that never unregistered the class, so registering again
  // must remain harmless.
  KelTestHost::RegisterPoolFilterClass();
  // The loop walks a copy because each recycle takes an entry out of m_worker, which would
  // invalidate iterators into the original.
  for (IBaseFilter* out : std::vector<IBaseFilter*>(pool->m_worker)) EXPECT_EQ(pool->RecycleInstanceToQueue(out), S_OK);
  // Recycling has made all pooled instances idle, so this releases them all. The CreateInstance
  // ones follow one by one, and only then can m_live and m_modules both be empty.
  EXPECT_EQ(pool->ReleaseAllInstanceInQueue(), S_OK);
  for (int slot : created) EXPECT_EQ(pool->ReleaseInstance(slots[slot]), S_OK);
  EXPECT_TRUE(pool->m_live.empty());
  EXPECT_TRUE(pool->m_modules.empty());
  // Destroying the pool first means its worker has finished before the records are read.
  pool.reset();
  for (const auto& r : server->Records()) {
    SCOPED_TRACE("filter " + std::to_string(r.serial));
    EXPECT_EQ(r.createThread, worker);
    // A count of 1 means COM was initialised exactly once on the thread at that moment; 0 would
    // mean not at all, 2 a nested initialisation left open.
    EXPECT_EQ(r.createComCount, 1);
    EXPECT_TRUE(r.released);
    EXPECT_EQ(r.releaseThread, worker);
    EXPECT_EQ(r.releaseComCount, 1);
  }
  EXPECT_EQ(c.module ? server->LiveCount() : RegisteredLive(), 0);
}

// The case name becomes the last part of the test name, so it must be unique in the table and made
// of letters and digits only; GoogleTest rejects other characters.
INSTANTIATE_TEST_SUITE_P(Table, FilterPoolCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PoolCase>& info) { return std::string(info.param.name); });

// ---- construction, task ids, destruction ------------------------------------------------

class FilterPoolTest : public PoolFixture {};

// Seven calls give ids 1 to 7: create, get, recycle, get without an out pointer, release of null,
// release, release all. The calls with nothing to do still go through the queue and use up an id.
TEST_F(FilterPoolTest, TaskIdsCountFromOneAcrossAllOperations) {
  FilterPool pool;
  EXPECT_EQ(pool.m_nTaskId, 0u);
  IBaseFilter* made = nullptr;
  IBaseFilter* got = nullptr;
  ASSERT_EQ(pool.CreateInstance(&made, u"", CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
  EXPECT_EQ(pool.m_nTaskId, 1u);
  ASSERT_EQ(pool.GetInstanceFromQueue(&got), S_OK);
  EXPECT_EQ(pool.m_nTaskId, 2u);
  EXPECT_EQ(pool.RecycleInstanceToQueue(got), S_OK);
  EXPECT_EQ(pool.GetInstanceFromQueue(nullptr), S_OK);
  EXPECT_EQ(pool.ReleaseInstance(nullptr), S_OK);
  EXPECT_EQ(pool.ReleaseInstance(made), S_OK);
  EXPECT_EQ(pool.ReleaseAllInstanceInQueue(), S_OK);
  EXPECT_EQ(pool.m_nTaskId, 7u);
  EXPECT_TRUE(pool.m_mapTaskResult.empty());  // every result was collected
  EXPECT_EQ(CountContaining("Send Task From Thread " + std::to_string(GetCurrentThreadId())), 7u);
  EXPECT_EQ(CountContaining("Task Complete For Thread " + std::to_string(GetCurrentThreadId())), 7u);
}

TEST_F(FilterPoolTest, ConstructionAndDestructionLogInOrder) {
  { FilterPool pool; }
  // The whole log is compared, so a line added anywhere in construction or destruction, on either
  // thread, makes this test fail.
  const Lines expected = {"InstanceMgr<IBaseFilter>::InstanceMgr() enter\n", "InstanceMgr<IBaseFilter>::InstanceMgr() end\n",
                          "InstanceMgr<IBaseFilter>::~InstanceMgr() enter\n",
                          "InstanceMgr<IBaseFilter>::~InstanceMgr() end\n"};
  EXPECT_EQ(Log(), expected);
}

// Before the first CreateInstance the pool has no class id to create from. The get must still
// overwrite the caller's pointer with null and must not reach the registered server.
TEST_F(FilterPoolTest, GetBeforeCreateInstanceFailsAndCreatesNothing) {
  FilterPool pool;
  IBaseFilter* got = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_EQ(pool.GetInstanceFromQueue(&got), E_FAIL);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnGetInstanceFromQueue [Err] no class yet: CreateInstance first\n"), 1u);
  EXPECT_TRUE(Registered().Records().empty());
  EXPECT_TRUE(pool.m_worker.empty());
}

// Both kinds of instance count as out: the one CreateInstance made, though it is on no list, and
// the one a get handed out. Hence 2 in the log line, and each caller still owns a reference to
// release.
TEST_F(FilterPoolTest, DestructionLeavesInstancesOutToTheirCallers) {
  IBaseFilter* out = nullptr;
  IBaseFilter* made = nullptr;
  {
    FilterPool pool;
    ASSERT_EQ(pool.CreateInstance(&made, u"", CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
    ASSERT_EQ(pool.GetInstanceFromQueue(&out), S_OK);
  }
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::~InstanceMgr() [Err] 2 instances still out are not released\n"), 1u);
  EXPECT_EQ(RegisteredLive(), 2);
  EXPECT_NE(SerialOf(out), 0u);  // still valid
  out->Release();
  made->Release();
  EXPECT_EQ(RegisteredLive(), 0);
}

// ---- modules ------------------------------------------------------------------------

TEST_F(FilterPoolTest, SingleModeReleaseInstanceFreesTheModuleOnlyWhenNoInstanceIsLeft) {
  // In single mode ReleaseInstance also lets go of the module, but the file may be unloaded only
  // after the last instance made from it is gone, since that instance runs the module's code. The
  // pool therefore clears m_hModule at once and keeps the handle in m_modules until the live count
  // reaches zero.
  FilterPool pool;
  pool.SetSingleInstanceMode(true);
  IBaseFilter* made = nullptr;
  IBaseFilter* shared = nullptr;
  ASSERT_EQ(pool.CreateInstance(&made, ModulePath(), CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
  ASSERT_EQ(pool.GetInstanceFromQueue(&shared), S_OK);
  // TakeTrace returns what was added since the last call, so each check below covers just the
  // steps between two takes.
  EXPECT_EQ(TakeTrace(), Lines{"KelPoolFilter load"});

  // The module's own instance is still shared: the module stays, but is no longer the pool's.
  EXPECT_EQ(pool.ReleaseInstance(made), S_OK);
  EXPECT_EQ(pool.m_hModule, nullptr);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnClearModule module kept loaded while 1 instances made from it "
                      "are alive\n"),
            1u);
  EXPECT_TRUE(TakeTrace().empty());
  IBaseFilter* again = nullptr;
  ASSERT_EQ(pool.GetInstanceFromQueue(&again), S_OK);
  EXPECT_EQ(again, shared);

  EXPECT_EQ(pool.ReleaseAllInstanceInQueue(), S_OK);
  // The count of 0 in the line shows the order: the shared instance was released first, the module
  // freed after it.
  EXPECT_EQ(TakeTrace(), Lines{"KelPoolFilter unload live=0"});
  EXPECT_TRUE(pool.m_modules.empty());

  // Later creations go through CoCreateInstance.
  IBaseFilter* fresh = nullptr;
  // With m_hModule null the pool has no factory to ask, but it still knows the class id, so the
  // get succeeds through the registered class.
  ASSERT_EQ(pool.GetInstanceFromQueue(&fresh), S_OK);
  EXPECT_EQ(ServerOf(fresh), &Registered());
  EXPECT_EQ(pool.ReleaseAllInstanceInQueue(), S_OK);
  EXPECT_EQ(RegisteredLive(), 0);
}

// Follows the module's live count: three instances are made, then made and idle are released,
// leaving out as the one that holds the module. Releasing everything drops idle instances only;
// the handed-out one stays on m_worker and can be recycled normally afterwards.
TEST_F(FilterPoolTest, ReleaseAllWithAnInstanceOutKeepsTheModuleUntilItIsReleased) {
  FilterPool pool;
  IBaseFilter* made = nullptr;
  IBaseFilter* out = nullptr;
  IBaseFilter* idle = nullptr;
  ASSERT_EQ(pool.CreateInstance(&made, ModulePath(), CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
  ASSERT_EQ(pool.GetInstanceFromQueue(&out), S_OK);
  ASSERT_EQ(pool.GetInstanceFromQueue(&idle), S_OK);
  ASSERT_EQ(pool.RecycleInstanceToQueue(idle), S_OK);
  // Read while the module is surely loaded, then compared after the release: the second SerialOf
  // call reaches into the instance and would fail had its code been unloaded.
  const UINT outSerial = SerialOf(out);
  EXPECT_EQ(pool.ReleaseInstance(made), S_OK);  // normal mode: the module stays the pool's
  EXPECT_NE(pool.m_hModule, nullptr);

  EXPECT_EQ(pool.ReleaseAllInstanceInQueue(), S_OK);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnReleaseAllInstanceInQueue [Err] There may something wrong if "
                      "m_worker size !=0"),
            1u);
  EXPECT_TRUE(pool.m_lazyer.empty());
  EXPECT_EQ(pool.m_worker, std::vector<IBaseFilter*>{out});
  EXPECT_EQ(pool.m_hModule, nullptr);
  EXPECT_EQ(TakeTrace(), Lines{"KelPoolFilter load"});  // no unload: the instance out still runs its code
  EXPECT_EQ(SerialOf(out), outSerial);

  // The recycle makes the instance idle, so the next release of all can reach it, bring the
  // module's count to zero and unload it.
  ASSERT_EQ(pool.RecycleInstanceToQueue(out), S_OK);
  EXPECT_EQ(pool.ReleaseAllInstanceInQueue(), S_OK);
  EXPECT_EQ(TakeTrace(), Lines{"KelPoolFilter unload live=0"});
  EXPECT_TRUE(pool.m_modules.empty());
  EXPECT_TRUE(pool.m_live.empty());
}

// The second CreateInstance names a module already held, so it adds to nLive of the same entry.
// The unload at the end also shows that no extra load reference was left behind, as Windows
// unloads a module only when its last reference is freed.
TEST_F(FilterPoolTest, EachModuleIsHeldOnce) {
  FilterPool pool;
  IBaseFilter* first = nullptr;
  IBaseFilter* second = nullptr;
  ASSERT_EQ(pool.CreateInstance(&first, ModulePath(), CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
  ASSERT_EQ(pool.CreateInstance(&second, ModulePath(), CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
  ASSERT_EQ(pool.m_modules.size(), 1u);
  EXPECT_EQ(pool.m_modules[0].nLive, 2u);
  EXPECT_EQ(pool.ReleaseInstance(first), S_OK);
  EXPECT_EQ(pool.ReleaseInstance(second), S_OK);
  EXPECT_EQ(pool.ReleaseAllInstanceInQueue(), S_OK);
  EXPECT_EQ(TakeTrace(), (Lines{"KelPoolFilter load", "KelPoolFilter unload live=0"}));
}

// Covers two failures after the load: a class the module has no factory for, and a missing out
// pointer. The trace has a load and an unload for each, so the module is loaded before the out
// pointer is rejected, and both exits must free it.
TEST_F(FilterPoolTest, AFailedCreateInstanceFreesItsLoad) {
  const GUID otherClass = {0x4B454C2F, 0x7001, 0x4F0F, {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x50, 0x46, 0x0F}};
  FilterPool pool;
  IBaseFilter* made = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_EQ(pool.CreateInstance(&made, ModulePath(), otherClass, IID_IBaseFilter), E_FAIL);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Can't get spFactory hr=80040111"), 1u);
  EXPECT_EQ(pool.CreateInstance(nullptr, ModulePath(), CLSID_KelPoolFilter, IID_IBaseFilter), E_INVALIDARG);
  EXPECT_EQ(TakeTrace(), (Lines{"KelPoolFilter load", "KelPoolFilter unload live=0", "KelPoolFilter load",
                                "KelPoolFilter unload live=0"}));
  EXPECT_EQ(pool.m_hModule, nullptr);
  EXPECT_TRUE(pool.m_modules.empty());
}

// Unlike a path that does not load, a module that loads but lacks the export is an error with no
// fallback to the registered class. The logged 8007007F is Win32 error 127, procedure not found,
// as an HRESULT.
TEST_F(FilterPoolTest, AModuleWithoutDllGetClassObjectCannotGiveAFactory) {
  FilterPool pool;
  IBaseFilter* made = nullptr;
  const std::u16string probe = Utf8ToWide(ExeFolder().string() + "\\KelPlatformProbe.dll");
  EXPECT_EQ(pool.CreateInstance(&made, probe, CLSID_KelPoolFilter, IID_IBaseFilter), E_FAIL);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnCreateInstance [Err] Can't get spFactory hr=8007007F"), 1u);
}

// Checks the path through the module's factory on its own: both the CreateInstance result and the
// pooled one must be made and released on the pool's worker, with COM initialised there once.
TEST_F(FilterPoolTest, ModuleInstancesAreMadeAndReleasedOnTheWorker) {
  ModuleServer module;
  ASSERT_NE(module.get(), nullptr);
  auto pool = std::make_unique<FilterPool>();
  const DWORD worker = pool->GetWorkerThreadId();
  IBaseFilter* made = nullptr;
  IBaseFilter* got = nullptr;
  ASSERT_EQ(pool->CreateInstance(&made, ModulePath(), CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
  ASSERT_EQ(pool->GetInstanceFromQueue(&got), S_OK);
  EXPECT_EQ(ServerOf(got), module.get());
  EXPECT_EQ(module->LiveCount(), 2);
  ASSERT_EQ(pool->RecycleInstanceToQueue(got), S_OK);
  ASSERT_EQ(pool->ReleaseInstance(made), S_OK);
  ASSERT_EQ(pool->ReleaseAllInstanceInQueue(), S_OK);
  pool.reset();
  // Taken after the pool is destroyed, so each of the two records has its release data filled in.
  const auto records = module->Records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) {
    EXPECT_EQ(r.createThread, worker);
    EXPECT_EQ(r.createComCount, 1);
    EXPECT_TRUE(r.released);
    EXPECT_EQ(r.releaseThread, worker);
    EXPECT_EQ(r.releaseComCount, 1);
  }
  EXPECT_EQ(module->LiveCount(), 0);
}

// ---- decisions ------------------------------------------------------------------------

TEST_F(FilterPoolTest, ForeignAndRepeatedRecyclesAreIgnored) {
  FilterPool pool;
  IBaseFilter* made = nullptr;
  IBaseFilter* got = nullptr;
  ASSERT_EQ(pool.CreateInstance(&made, u"", CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
  ASSERT_EQ(pool.GetInstanceFromQueue(&got), S_OK);
  EXPECT_EQ(pool.RecycleInstanceToQueue(got), S_OK);
  EXPECT_EQ(pool.RecycleInstanceToQueue(got), S_OK);   // already idle
  EXPECT_EQ(pool.RecycleInstanceToQueue(made), S_OK);  // made by CreateInstance
  // One entry after three recycles: the second recycle of got and the recycle of made changed
  // nothing, though both answered S_OK and logged a line.
  EXPECT_EQ(pool.m_lazyer, std::vector<IBaseFilter*>{got});
  EXPECT_TRUE(pool.m_worker.empty());
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnRecycleInstanceToQueue [Err] the instance is not handed out, "
                      "ignored\n"),
            2u);
  // The next two gets hand out the idle one and a new one, never a pointer twice.
  IBaseFilter* a = nullptr;
  IBaseFilter* b = nullptr;
  // The idle list holds just got, so a takes it and b has to be created. Had the repeated recycle
  // been accepted, b would equal got here.
  ASSERT_EQ(pool.GetInstanceFromQueue(&a), S_OK);
  ASSERT_EQ(pool.GetInstanceFromQueue(&b), S_OK);
  EXPECT_EQ(a, got);
  EXPECT_NE(b, got);
  EXPECT_NE(b, made);
  ASSERT_EQ(pool.RecycleInstanceToQueue(a), S_OK);
  ASSERT_EQ(pool.RecycleInstanceToQueue(b), S_OK);
  EXPECT_EQ(pool.ReleaseAllInstanceInQueue(), S_OK);
  EXPECT_EQ(pool.ReleaseInstance(made), S_OK);
  EXPECT_EQ(RegisteredLive(), 0);
}

// Releasing a pooled instance here would leave its pointer on one of the lists for a later get or
// release to use. The call refuses both states, handed out and idle, and leaves the reference
// count alone.
TEST_F(FilterPoolTest, APooledInstanceIsNotReleasedByReleaseInstance) {
  FilterPool pool;
  IBaseFilter* made = nullptr;
  IBaseFilter* got = nullptr;
  ASSERT_EQ(pool.CreateInstance(&made, u"", CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
  ASSERT_EQ(pool.GetInstanceFromQueue(&got), S_OK);
  EXPECT_EQ(pool.ReleaseInstance(got), E_INVALIDARG);  // handed out
  ASSERT_EQ(pool.RecycleInstanceToQueue(got), S_OK);
  EXPECT_EQ(pool.ReleaseInstance(got), E_INVALIDARG);  // idle
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnReleaseInstance [Err] the instance is in the pool, not "
                      "released\n"),
            2u);
  EXPECT_EQ(RegisteredLive(), 2);
  EXPECT_EQ(pool.m_lazyer, std::vector<IBaseFilter*>{got});
  EXPECT_EQ(pool.ReleaseInstance(made), S_OK);
  EXPECT_EQ(pool.ReleaseAllInstanceInQueue(), S_OK);
  EXPECT_EQ(RegisteredLive(), 0);
}

// Each task-backed operation answers hr; the get hands out null.
void ExpectEveryOperationAnswers(FilterPool& pool, HRESULT hr) {
  // The mark is replaced by null in the get at the latest, even though no task runs. Five
  // operations follow, which is why the callers expect five log lines.
  IBaseFilter* out = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_EQ(pool.CreateInstance(&out, u"", CLSID_KelPoolFilter, IID_IBaseFilter), hr);
  EXPECT_EQ(pool.GetInstanceFromQueue(&out), hr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(pool.RecycleInstanceToQueue(nullptr), hr);
  EXPECT_EQ(pool.ReleaseInstance(nullptr), hr);
  EXPECT_EQ(pool.ReleaseAllInstanceInQueue(), hr);
}

// m_fnSendTask checks the queue before it logs or sends a task, so no "Send Task" line appears and
// no instance is made.
TEST_F(FilterPoolTest, AMissingQueueAnswersEveryOperationWithEPointer) {
  FilterPool pool;
  CObservableThreadQueue* queue = pool.m_pThreadTaskQueue;
  pool.m_pThreadTaskQueue = nullptr;
  ExpectEveryOperationAnswers(pool, E_POINTER);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnSendTask Null Pointer : m_pThreadTaskQueue\n"), 5u);
  EXPECT_EQ(CountContaining("Send Task From Thread"), 0u);
  EXPECT_TRUE(Registered().Records().empty());
  // Put back before the pool goes out of scope, so that its destructor works with the queue the
  // pool was built with.
  pool.m_pThreadTaskQueue = queue;
}

TEST_F(FilterPoolTest, AWorkerThatCannotStartAnswersEveryOperationWithEPointer) {
  // The hook has to be in place before the constructor, which starts the worker, and is removed
  // right after it so that other threads can start again.
  KelRuntime::SetCreateThreadHook(&FailCreateThread);
  FilterPool pool;
  KelRuntime::SetCreateThreadHook(nullptr);
  EXPECT_EQ(pool.m_pThread, nullptr);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::InstanceMgr() [Err] the worker thread could not be started\n"), 1u);
  // The pool object still exists without a worker: each call returns at once instead of waiting
  // for a task that nothing would run, and destruction at the end of the scope must cope with the
  // null thread too.
  ExpectEveryOperationAnswers(pool, E_POINTER);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnSendTask Null Pointer : m_pThread\n"), 5u);
  EXPECT_TRUE(Registered().Records().empty());
}

// Carries data into and out of the create hook, which is a plain function with a context pointer
// and cannot capture. The starting values, S_OK and a non-null pointer, are the opposite of what
// is expected, so the test fails if the hook never runs.
struct Reentry {
  FilterPool* pool = nullptr;
  HRESULT hrGet = S_OK;
  HRESULT hrRecycle = S_OK;
  IBaseFilter* got = reinterpret_cast<IBaseFilter*>(0x1);
  bool once = false;
};

// The hook runs on the worker while it is busy with CreateInstance. A task sent from there would
// wait behind the running one, and the running one would wait for it, so the pool must refuse by
// thread id rather than queue.
TEST_F(FilterPoolTest, ACallFromInsideACreationFailsInsteadOfWaitingForItself) {
  FilterPool pool;
  Reentry reentry;
  reentry.pool = &pool;
  Registered().SetCreateHook(
      [](void* context) {
        auto* r = static_cast<Reentry*>(context);
        if (r->once) return;
        // Set before the nested calls: if the get did create an instance, the hook would be
        // entered again and must return at once.
        r->once = true;
        r->hrGet = r->pool->GetInstanceFromQueue(&r->got);
        r->hrRecycle = r->pool->RecycleInstanceToQueue(nullptr);
      },
      &reentry);
  IBaseFilter* made = nullptr;
  ASSERT_EQ(pool.CreateInstance(&made, u"", CLSID_KelPoolFilter, IID_IBaseFilter), S_OK);
  // Removed while reentry still exists, since the server holds a pointer to it.
  Registered().SetCreateHook(nullptr, nullptr);
  EXPECT_EQ(reentry.hrGet, E_FAIL);
  EXPECT_EQ(reentry.got, nullptr);
  EXPECT_EQ(reentry.hrRecycle, E_FAIL);
  EXPECT_EQ(CountLine("InstanceMgr<IBaseFilter>::m_fnSendTask [Err] called on the pool's worker thread\n"), 2u);
  EXPECT_EQ(pool.ReleaseInstance(made), S_OK);
}

TEST_F(FilterPoolTest, ATaskWithoutAPoolAnswersEPointerAndStillCompletes) {
  // The tasks are run without a pool object, so only their own null check stands between them and
  // a null manager. A task must complete even then, because a caller waiting for its result would
  // otherwise never wake.
  IBaseFilter* out = nullptr;
  TasksWithTexts tasks;
  tasks.emplace_back(std::make_shared<CreateInstanceTask<IBaseFilter>>(1, nullptr, &out, u"", CLSID_KelPoolFilter,
                                                                       IID_IBaseFilter),
                     "CreateInstanceTask<IBaseFilter>::m_fnTaskExecute Null Pointer : m_pInstanceMgr\n");
  tasks.emplace_back(std::make_shared<ReleaseInstanceTask<IBaseFilter>>(2, nullptr, nullptr),
                     "ReleaseInstanceTask<IBaseFilter>::m_fnTaskExecute Null Pointer : m_pInstanceMgr\n");
  tasks.emplace_back(std::make_shared<GetInstanceFromQueueTask<IBaseFilter>>(3, nullptr, &out),
                     "GetInstanceFromQueueTask<IBaseFilter>::m_fnTaskExecute Null Pointer : m_pInstanceMgr\n");
  tasks.emplace_back(std::make_shared<RecycleInstanceToQueueTask<IBaseFilter>>(4, nullptr, nullptr),
                     "RecycleInstanceToQueueTask<IBaseFilter>::m_fnTaskExecute Null Pointer : m_pInstanceMgr\n");
  tasks.emplace_back(std::make_shared<ReleaseAllInstanceInQueueTask<IBaseFilter>>(5, nullptr),
                     "ReleaseAllInstanceInQueueTask<IBaseFilter>::m_fnTaskExecute Null Pointer : m_pInstanceMgr\n");
  ExpectEachAnswersEPointerAndCompletes(tasks);
}

}  // namespace
