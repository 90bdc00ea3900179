// Slot numbers of the dehaze filter interfaces. Under the Itanium ABI a
// pointer to a virtual member function holds 1 + the byte offset of its entry
// in the table of virtual functions, that is 1 + 8 x slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "kel/KelDehaze.h"
#include "kel/KelImage.h"

namespace {

template <class PMF>
long DehazeSlotOf(PMF pmf) {
  static_assert(sizeof(PMF) == 2 * sizeof(std::uintptr_t));
  struct Rep {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } rep;
  std::memcpy(&rep, &pmf, sizeof rep);
  if ((rep.ptr & 1) == 0 || rep.adj != 0) return -1;
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

struct DehazeSlotCase {
  std::string name;
  long expected;
  long actual;
};

#define DEHAZE_SLOT(I, fn, n) DehazeSlotCase{#I "::" #fn, n, DehazeSlotOf(&I::fn)}

TEST(DehazeInterfaceSlots, EveryNamedOperationSitsInItsDocumentedSlot) {
  const std::vector<DehazeSlotCase> cases = {
      DEHAZE_SLOT(IBaseFilter, QueryInterface, 0),
      DEHAZE_SLOT(IBaseFilter, AddRef, 1),
      DEHAZE_SLOT(IBaseFilter, Release, 2),
      DEHAZE_SLOT(IDehazeOption, Release, 2),
      DEHAZE_SLOT(IDehazeOption, SetOption, 16),
      DEHAZE_SLOT(IDehazeProcessor, Release, 2),
      DEHAZE_SLOT(IDehazeProcessor, Configure, 3),
      DEHAZE_SLOT(IDehazeProcessor, Process, 4),
      DEHAZE_SLOT(IDehazeParams, Release, 2),
      DEHAZE_SLOT(IDehazeParams, Enable, 3),
      DEHAZE_SLOT(IDehazeParams, SetStrength, 4),
  };
  for (const DehazeSlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  static_assert(!std::has_virtual_destructor_v<IBaseFilter>);
  static_assert(!std::has_virtual_destructor_v<IDehazeOption>);
  static_assert(!std::has_virtual_destructor_v<IDehazeProcessor>);
  static_assert(!std::has_virtual_destructor_v<IDehazeParams>);
  static_assert(std::is_base_of_v<IUnknown, IBaseFilter>);
}

TEST(DehazeInterfaceSlots, InterfaceIdsAreDistinct) {
  const IID ids[] = {IID_IUnknown, IID_IBaseFilter, IID_IDehazeOption, IID_IDehazeProcessor, IID_IDehazeParams};
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_FALSE(ids[i] == ids[j]) << i << " " << j;
}

// A filter answering only slot 16 of the option interface is reached through
// the raw table, as the frame road calls it.
struct OptionOnly : IDehazeOption {
  uint32_t seen = 0;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT SetOption(uint32_t option) override {
    seen = option;
    return S_OK;
  }
};

TEST(DehazeInterfaceSlots, SlotSixteenReachesSetOption) {
  OptionOnly filter;
  IDehazeOption* o = &filter;
  using SetFn = HRESULT (*)(IDehazeOption*, uint32_t);
  void** table = *reinterpret_cast<void***>(o);
  EXPECT_EQ(reinterpret_cast<SetFn>(table[16])(o, 4u), S_OK);
  EXPECT_EQ(filter.seen, 4u);
  EXPECT_EQ(o->Unused15(), E_NOTIMPL);
}

}  // namespace
