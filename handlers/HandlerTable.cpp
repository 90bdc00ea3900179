/*
 * Ties each effect function id to a handler class name, a global or regional flag and, for global
 * ids, a creation function. One constant array in creation order answers the classification and
 * name queries by linear scan. EffectHandlerTable creates handlers in that order but stores each
 * at its id's position in a second, visiting order. Lookups hash the id to that position, so they
 * avoid the scan. The two orders must hold the same ids, since a handler is kept only if its id
 * has a visiting position.
 */
#include "handlers/HandlerTable.h"

#include <array>

#include "handlers/ColorEffectHandlers.h"
#include "handlers/CurveLevelEffectHandlers.h"
#include "handlers/EngineEffectHandlers.h"
#include "handlers/GlobalEffectHandlers.h"
#include "handlers/WBEffectHandler.h"
#include "kel/KelFunctionIds.h"

namespace KEL {
namespace {

struct HandlerEntry {
  uint32_t id;
  // Points at a string literal, so callers may keep the pointer without owning it.
  const char* className;
  bool regional;
  // Null in regional rows, so `regional` must be tested before calling through it.
  std::unique_ptr<EffectHandlerBase> (*create)(uint32_t id);
};

// Each instantiation has the same function pointer type whatever T is, which lets one array column
// hold the constructors of unrelated handler classes.
template <class T>
std::unique_ptr<EffectHandlerBase> Make(uint32_t id) {
  return std::make_unique<T>(id, nullptr);
}

// `#Class` turns the class token into text, so the logged name and the constructed type come from
// one argument and cannot drift apart.
#define KEL_GLOBAL(id, Class) HandlerEntry{id, "KEL::" #Class, false, &Make<Class>}
#define KEL_REGIONAL(id, Class) HandlerEntry{id, "KEL::" #Class, true, nullptr}

// In creation order.
constexpr HandlerEntry kEntries[] = {
    KEL_GLOBAL(FUNCTION_SET_WB, WBEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_TONE, ToneEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_SHARP, SharpnessEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_CLARITY, ClarityEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_SATURATION, SaturationEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_HSLCOLOR, HSLColorEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_BLACKWHITE, BlackWhiteEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_NOISE, NoiseReductionEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_COLORREPLACEMENT, ColorReplacementEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_COLORSPLASH, ColorSplashEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_COLORSHIFT, ColorShiftEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_TONECURVE, ToneCurveEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_TONECURVE_CHANNEL, ToneCurveChannelEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_LEVEL_RGB, LevelRGBEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_LEVEL, LevelChannelEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_HDR, HDREffectHandler),
    KEL_GLOBAL(FUNCTION_SET_SPLITTONE, SplitToneEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_SPLITTONE_COLORWHEEL, SplitToneColorWheelEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_POST_VIGNETTE, VignetteCropEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_BWTINT, PETintEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_BLUR_MASK, PEBlurEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_GRAIN, GrainEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_DEHAZE, DehazeEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_WB_MASK, RgnWBEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_TONE_MASK, RgnToneEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_CLARITY_MASK, RgnClarityEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_SATURATION_MASK, RgnSaturationEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_HSLCOLOR_MASK, RgnHSLEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_COLORREPLACEMENT_MASK, RgnCREffectHandler),
    KEL_REGIONAL(FUNCTION_SET_COLORSPLASH_MASK, RgnCSEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_TINT_MASK, RgnTintEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_RGN_BLUR_MASK, RgnBlurEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_LEVEL_MASK, RgnLevelChannelEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_LEVEL_RGB_MASK, RgnLevelRGBEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_TONECURVE_CHANNEL_MASK, RgnToneCurveChannelEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_TONECURVE_MASK, RgnToneCurveEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_HDR_MASK, RgnHDREffectHandler),
    KEL_REGIONAL(FUNCTION_SET_GBSM_MASK, RgnGBSMEffectHandler),
    KEL_REGIONAL(FUNCTION_SET_SHOW_MASK, RgnShowMaskEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_PRESET_STRENGTH, PresetStrengthEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_COLORMATCH, ColorMatchEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_SINGLESOURCE_LIGHTRAYS, SingleSourceLightRaysEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_DIRECTIONAL_LIGHTRAYS, DirectionalLightRaysEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_LENSFLARE, LensFlareEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_LIGHTHIT, LightHitEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_SPARKLE, SparkleEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_BOKEH, BokehEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_GLITCH, GlitchEffectHander),
    KEL_GLOBAL(FUNCTION_SET_GLOW, GlowEffectHander),
    KEL_GLOBAL(FUNCTION_SET_ENHANCE, EnhanceEffectHander),
    KEL_GLOBAL(FUNCTION_SET_BLACKMIST, BlackMistEffectHandler),
    KEL_GLOBAL(FUNCTION_SET_HALATION, HalationEffectHandler),
};
#undef KEL_GLOBAL
#undef KEL_REGIONAL
// Compares only the number of rows; it does not check that the ids are unique or match the
// visiting order.
static_assert(std::size(kEntries) == kEffectHandlerCount);

const HandlerEntry* FindEntry(uint32_t id) {
  for (const HandlerEntry& e : kEntries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// Position of an id in the visiting order, or -1. The frame's getters look
// handlers up by id: an open-addressing table of the ids, built once.
int VisitIndexOf(uint32_t id) {
  struct Slot {
    uint32_t id;
    // Emptiness is marked here rather than by a reserved id, so looking up id 0 cannot match an
    // unused slot.
    int32_t at;  // -1: empty
  };
  constexpr uint32_t kSlots = 128;  // a power of two above twice the ids
  static_assert(kSlots >= 2 * kEffectHandlerCount);
  // The product wraps modulo 2^32 and the shift keeps its top 7 bits, giving 0 to 127. The shift
  // is tied to kSlots: changing the slot count means changing 25 too.
  auto home = [](uint32_t key) { return (key * 0x9E3779B1u) >> 25; };
  static const std::array<Slot, kSlots> table = [&] {
    std::array<Slot, kSlots> t;
    t.fill(Slot{0, -1});
    for (std::size_t i = 0; i < kEffectHandlerCount; ++i) {
      // Linear probing settles collisions: 0x191 (position 1) takes slot 106, and 0x101 (position
      // 3) also hashes to 106, so it moves on to 107.
      uint32_t h = home(kEffectHandlerVisitOrder[i]);
      while (t[h].at >= 0) h = (h + 1) & (kSlots - 1);
      t[h] = Slot{kEffectHandlerVisitOrder[i], static_cast<int32_t>(i)};
    }
    return t;
  }();
  // Ends without a bound because at most half the slots are filled, so a probe for an unknown id
  // reaches an empty one. The emptiness test must come before the id comparison.
  for (uint32_t h = home(id);; h = (h + 1) & (kSlots - 1)) {
    if (table[h].at < 0) return -1;
    if (table[h].id == id) return table[h].at;
  }
}

}  // namespace

// Copied from the rows above, so reordering them changes this array and the construction order
// together.
const std::array<uint32_t, kEffectHandlerCount> kEffectHandlerCreationOrder = [] {
  std::array<uint32_t, kEffectHandlerCount> order{};
  for (std::size_t i = 0; i < kEffectHandlerCount; ++i) order[i] = kEntries[i].id;
  return order;
}();

// An id's index here is also its handler's index in m_handlers, so moving an id moves its
// handler's slot.
const std::array<uint32_t, kEffectHandlerCount> kEffectHandlerVisitOrder = {
    0x11,     0x191,    0x171,    0x101,    0x21,     0x41,     0x221,    0x100241, 0x61,     0x81,     0xE1,
    0x121,    0x141,    0x1000A1, 0x400001, 0x71,     0x2A1,    0x2C1,    0x440001, 0x2B1,    0x2D1,    0x2E1,
    0x181,    0x281,    0x251,    0x3C1,    0x371,    0x301,    0x3A1,    0x490001, 0x100391, 0x1B1,    0x460001,
    0x31,     0xF1,     0x51,     0x111,    0x1E1,    0x480001, 0x231,    0x361,    0x381,    0x351,    0x131,
    0x350001, 0x360001, 0x380001, 0x390001, 0x450001, 0x410001, 0x420001, 0x470001};

bool IsGlobalEffectFunction(uint32_t id) {
  const HandlerEntry* e = FindEntry(id);
  return e != nullptr && !e->regional;
}

// Not the complement of the global test: an unknown id yields false from both.
bool IsRegionalEffectFunction(uint32_t id) {
  const HandlerEntry* e = FindEntry(id);
  return e != nullptr && e->regional;
}

// Answered from the descriptor table rather than the rows here, because only descriptors carry the
// handler kind. An id without a descriptor yields false.
bool IsEngineEffectFunction(uint32_t id) {
  const GlobalHandlerDesc* d = FindGlobalHandlerDesc(id);
  return d != nullptr && d->kind == HandlerKind::Engine;
}

const char* EffectHandlerClassName(uint32_t id) {
  const HandlerEntry* e = FindEntry(id);
  return e != nullptr ? e->className : nullptr;
}

// Returns null for regional ids as well as unknown ones; the caller owns the result.
std::unique_ptr<EffectHandlerBase> CreateGlobalEffectHandler(uint32_t id) {
  const HandlerEntry* e = FindEntry(id);
  if (e == nullptr || e->regional) return nullptr;
  return e->create(id);
}

// With a null factory the 16 regional positions stay empty and only the 36 global rows are
// created. A factory may also return null for a single id, which leaves just that position empty.
EffectHandlerTable::EffectHandlerTable(RegionalEffectHandlerFactory regional) {
  for (const HandlerEntry& e : kEntries) {
    std::unique_ptr<EffectHandlerBase> h;
    if (!e.regional) {
      h = e.create(e.id);
    } else if (regional != nullptr) {
      h = regional(e.id);
    }
    const int at = VisitIndexOf(e.id);
    // Creation follows the row order, while storage follows the visiting order. A handler whose id
    // has no visiting position is destroyed at the end of this iteration.
    if (h && at >= 0) m_handlers[static_cast<std::size_t>(at)] = std::move(h);
  }
}

// The table keeps ownership, so the pointer is valid only until Clear or the table's destruction.
// Null means either an unknown id or an empty position.
EffectHandlerBase* EffectHandlerTable::Find(uint32_t id) const {
  const int at = VisitIndexOf(id);
  return at < 0 ? nullptr : m_handlers[static_cast<std::size_t>(at)].get();
}

// Counts filled positions rather than capacity, so the result drops to 0 after Clear.
std::size_t EffectHandlerTable::Size() const {
  std::size_t n = 0;
  for (const auto& h : m_handlers) n += (h != nullptr);
  return n;
}

// Destroys the handlers in visiting order and leaves the positions in place, so later lookups
// return null and a repeated call does nothing.
void EffectHandlerTable::Clear() {
  for (auto& h : m_handlers) h.reset();
}

}  // namespace KEL
