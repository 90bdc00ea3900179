// Regional (per-mask) effect handlers: the sixteen handlers of the adjustments
// that apply inside masks. Each holds the host's map of per-mask entries (or,
// for the show-mask and fill-colour handlers, one record) and at a frame time
// writes one block per active mask into its mask area of an EffectTask, with
// the mask's type and id beside it.
//
// Threads: data is set and cleared under the clip lock held exclusively; slot 5
// (and slot 1) and Dump run under the same lock held shared, on any number of
// threads at once: they read the data and write only the caller's task.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "handlers/EffectHandlerBase.h"
#include "kel/KelEffectTask.h"
#include "platform/Saturate.h"
#include "regional/RegionalDescriptors.h"
#include "regional/RegionalEffectData.h"
#include "regional/ReleaseOnce.h"
#include "runtime/DumpMsg.h"

namespace KEL {

class RegionalEffectHandler : public EffectHandlerBase {
 public:
  using EffectHandlerBase::EffectHandlerBase;

  // Slot 1: slot 5 with every mask active.
  HRESULT ConfigTaskByTime(EffectTaskContext* ctx) const override {
    return ConfigTaskByTimeFilterNonActivate(ctx, nullptr);
  }
  // Slot 5: fills one block per active mask. activeMaskIds null: every mask
  // is active; an empty list: none. 0 when at least one block was filled, 1
  // when none was; E_POINTER when no data is held or ctx or its task is null.
  virtual HRESULT ConfigTaskByTimeFilterNonActivate(EffectTaskContext* ctx,
                                                    const std::vector<uint32_t>* activeMaskIds) const = 0;

  static bool IsMaskActive(const std::vector<uint32_t>* activeMaskIds, uint32_t maskId) {
    return activeMaskIds == nullptr ||
           std::find(activeMaskIds->begin(), activeMaskIds->end(), maskId) != activeMaskIds->end();
  }
};

// The handler of a regional function id with no data; null for other ids.
// Throws std::bad_alloc. This is the regional factory of the handler table.
std::unique_ptr<EffectHandlerBase> CreateRegionalEffectHandler(uint32_t functionId);

namespace Regional {

// Byte access to a task and to one block of it.
template <class T>
inline void Store(void* at, uint32_t offset, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(static_cast<unsigned char*>(at) + offset, &value, sizeof(T));
}
template <class T>
inline T Load(const void* at, uint32_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(at) + offset, sizeof(T));
  return value;
}

// The mask area of a regional function id (a zero descriptor for others).
constexpr MaskAreaDesc MaskAreaOf(uint32_t functionId) {
  for (const MaskAreaDesc& a : EffectTaskLayout::kMaskAreas)
    if (a.functionId == functionId) return a;
  return MaskAreaDesc{};
}

// Keys whose value is an array they own.
template <class K>
inline constexpr bool kKeyOwnsArray = std::is_pointer_v<decltype(K::value)>;

// Every value array, then every key, of the given entries, each released
// once; the entries' lists are left empty.
template <class Entry, class EachEntry>
void ReleaseEntryKeys(EachEntry&& eachEntry) noexcept {
  ReleaseEachOnce([&](auto&& sink) {
    eachEntry([&](Entry& e) {
      e.ForEachList([&](auto& list) {
        using K = std::remove_pointer_t<typename std::remove_reference_t<decltype(list)>::value_type>;
        if constexpr (kKeyOwnsArray<K>) {
          using T = std::remove_pointer_t<decltype(K::value)>;
          for (K* k : list)
            if (k != nullptr) sink(static_cast<void*>(k->value), &DeleteArray<T>);
        }
      });
    });
  });
  ReleaseEachOnce([&](auto&& sink) {
    eachEntry([&](Entry& e) {
      e.ForEachList([&](auto& list) {
        using K = std::remove_pointer_t<typename std::remove_reference_t<decltype(list)>::value_type>;
        for (K* k : list) sink(static_cast<void*>(k), &DeleteObject<K>);
      });
    });
  });
  eachEntry([&](Entry& e) { e.ForEachList([](auto& list) { list.clear(); }); });
}

}  // namespace Regional

// ---- the map-based handlers ----------------------------------------------------------

// What the fourteen map-based classes share: the release of the map, the
// null-data rules and the dump walk. Derived gives kClassName
// ("RgnWBEffectHandler") and kHandlerFunctionId.
template <class Derived, class Entry>
class RgnMapEffectHandler : public RegionalEffectHandler {
 public:
  using EntryType = Entry;
  using EntryMap = MaskEffectMap<Entry>;

  explicit RgnMapEffectHandler(uint32_t functionId = Derived::kHandlerFunctionId, void* data = nullptr)
      : RegionalEffectHandler(functionId, data) {}
  ~RgnMapEffectHandler() override { (void)RgnMapEffectHandler::ClearEffectData(); }

  HRESULT ClearEffectData() override;
  // Nothing while logging is off or without a map; else per entry in key
  // order "###m_meffect###" and the entry's printout.
  void Dump() const override;
  // Prints one entry by the class's row table (RegionalDesc::kDumps): the
  // mask block, then the rows; nothing for a null entry, and only the
  // heading of Dump for the classes without entry lines.
  void DumpOneMask(const Entry* ef) const;

  // Releases every key of the entry (with the arrays the keys own) and leaves
  // its lists empty; the entry itself stays.
  HRESULT ClearEffectData_OneMask(Entry* ef) const;

  // The held map (m_meffect).
  const EntryMap* EffectMap() const { return static_cast<const EntryMap*>(m_data); }

 protected:
  // The shared end of every per-mask evaluation: null entry E_POINTER, else
  // task word 1 = the entry's header word.
  HRESULT m_fnCheckEntry(const Entry* ef, const char* operation) const;
  // ConfigTaskByTime_OneMask's checks: the entry, then ctx and block.
  HRESULT m_fnCheckOneMask(const EffectTaskContext* ctx, const Entry* ef, const uint8_t* block) const;
  HRESULT m_fnFinishEntry(EffectTaskContext* ctx, const Entry* ef) const;
};

// Slot 5 over a mask area of 46 blocks: one block per active entry in
// ascending key order, the mask's type and id beside it (in arrays after the
// blocks, or inside each block), the count and word 0. Derived gives
// ConfigTaskByTime_OneMask(ctx, entry, block).
template <class Derived, class Entry>
class RgnMaskAreaEffectHandler : public RgnMapEffectHandler<Derived, Entry> {
 public:
  using RgnMapEffectHandler<Derived, Entry>::RgnMapEffectHandler;
  using typename RgnMapEffectHandler<Derived, Entry>::EntryMap;

  HRESULT ConfigTaskByTimeFilterNonActivate(EffectTaskContext* ctx,
                                            const std::vector<uint32_t>* activeMaskIds) const override;
};

// The model: temperature (kelvin, interpolated on the slider scale) and tint.
class RgnWBEffectHandler : public RgnMaskAreaEffectHandler<RgnWBEffectHandler, MaskWBEffect> {
 public:
  static constexpr const char* kClassName = "RgnWBEffectHandler";
  static constexpr uint32_t kHandlerFunctionId = FUNCTION_SET_WB_MASK;
  static constexpr int32_t kDefaultTemperature = 5000;
  using RgnMaskAreaEffectHandler::RgnMaskAreaEffectHandler;

  HRESULT ConfigTaskByTime_OneMask(EffectTaskContext* ctx, const MaskWBEffect* ef, uint8_t* block) const;
};

// ---- the descriptor-driven classes ----------------------------------------------

namespace Regional {
// One entry into one block by the class's descriptor (RegionalDescriptors.h):
// presets, bound lists, levels, curves. The tint and colour-replacement
// entries take their own overloads, which add the class's own arithmetic.
// Never throws; a curve table that cannot be allocated is logged and left out.
void FillBlock(const char* className, const RegionalHandlerDesc& desc, const void* entry,
               const EffectTaskContext& ctx, uint8_t* block);
void FillBlock(const char* className, const RegionalHandlerDesc& desc, const MaskTintEffect* entry,
               const EffectTaskContext& ctx, uint8_t* block);
void FillBlock(const char* className, const RegionalHandlerDesc& desc, const MaskCREffect* entry,
               const EffectTaskContext& ctx, uint8_t* block);
}  // namespace Regional

// The per-mask evaluation of the twelve classes that a descriptor drives.
template <class Derived, class Entry>
class RgnDescEffectHandler : public RgnMaskAreaEffectHandler<Derived, Entry> {
 public:
  using RgnMaskAreaEffectHandler<Derived, Entry>::RgnMaskAreaEffectHandler;

  static constexpr const RegionalHandlerDesc& Descriptor() {
    constexpr std::size_t index = RegionalHandlerDescIndex(Derived::kHandlerFunctionId);
    static_assert(index < std::size(RegionalDesc::kDescs), "every descriptor-driven class has a descriptor");
    return RegionalDesc::kDescs[index];
  }

  // Null entry, ctx or block: logged, E_POINTER. Otherwise the block is
  // filled, task word 1 = the entry's header word, S_OK.
  HRESULT ConfigTaskByTime_OneMask(EffectTaskContext* ctx, const Entry* ef, uint8_t* block) const {
    const HRESULT hr = this->m_fnCheckOneMask(ctx, ef, block);
    if (FAILED(hr)) return hr;
    Regional::FillBlock(Derived::kClassName, Descriptor(), ef, *ctx, block);
    return this->m_fnFinishEntry(ctx, ef);
  }
};

#define KEL_RGN_DESC_HANDLER(Class, Entry, Id)              \
  class Class : public RgnDescEffectHandler<Class, Entry> { \
   public:                                                  \
    static constexpr const char* kClassName = #Class;       \
    static constexpr uint32_t kHandlerFunctionId = Id;      \
    using RgnDescEffectHandler::RgnDescEffectHandler;       \
  }

KEL_RGN_DESC_HANDLER(RgnToneEffectHandler, MaskToneEffect, FUNCTION_SET_TONE_MASK);
KEL_RGN_DESC_HANDLER(RgnClarityEffectHandler, MaskClarityEffect, FUNCTION_SET_CLARITY_MASK);
KEL_RGN_DESC_HANDLER(RgnSaturationEffectHandler, MaskSaturationEffect, FUNCTION_SET_SATURATION_MASK);
KEL_RGN_DESC_HANDLER(RgnHSLEffectHandler, MaskHSLEffect, FUNCTION_SET_HSLCOLOR_MASK);
// The closest colour key, four scaled f32 lists and three fixed values.
KEL_RGN_DESC_HANDLER(RgnCREffectHandler, MaskCREffect, FUNCTION_SET_COLORREPLACEMENT_MASK);
// Red 255, the hue through HsvToRgb, the amount.
KEL_RGN_DESC_HANDLER(RgnTintEffectHandler, MaskTintEffect, FUNCTION_SET_TINT_MASK);
KEL_RGN_DESC_HANDLER(RgnBlurEffectHandler, MaskBlurEffect, FUNCTION_SET_RGN_BLUR_MASK);
// The pivot count (clamped to 0..5), then each pivot pair whose two lists hold keys.
KEL_RGN_DESC_HANDLER(RgnLevelChannelEffectHandler, MaskLevelChannelEffect, FUNCTION_SET_LEVEL_MASK);
KEL_RGN_DESC_HANDLER(RgnLevelRGBEffectHandler, MaskLevelRGBEffect, FUNCTION_SET_LEVEL_RGB_MASK);
KEL_RGN_DESC_HANDLER(RgnHDREffectHandler, MaskHDREffect, FUNCTION_SET_HDR_MASK);
// A new 65,536-entry table per curve list with a value; the table belongs to
// whoever holds the task. The dumps print only the "###m_meffect###" line of
// each entry.
KEL_RGN_DESC_HANDLER(RgnToneCurveChannelEffectHandler, MaskToneCurveChannelEffect,
                     FUNCTION_SET_TONECURVE_CHANNEL_MASK);
KEL_RGN_DESC_HANDLER(RgnToneCurveEffectHandler, MaskToneCurveEffect, FUNCTION_SET_TONECURVE_MASK);
#undef KEL_RGN_DESC_HANDLER

// Colour splash: one block, from the first entry whose first key carries an
// active mask id; no size limit, no arrays, no count.
class RgnCSEffectHandler : public RgnMapEffectHandler<RgnCSEffectHandler, MaskCSEffect> {
 public:
  static constexpr const char* kClassName = "RgnCSEffectHandler";
  static constexpr uint32_t kHandlerFunctionId = FUNCTION_SET_COLORSPLASH_MASK;
  using RgnMapEffectHandler::RgnMapEffectHandler;

  HRESULT ConfigTaskByTimeFilterNonActivate(EffectTaskContext* ctx,
                                            const std::vector<uint32_t>* activeMaskIds) const override;
  HRESULT ConfigTaskByTime_OneMask(EffectTaskContext* ctx, const MaskCSEffect* ef, uint8_t* block) const;
};

// ---- the single-record handlers ------------------------------------------------------

template <class Derived, class Record>
class RgnRecordEffectHandler : public RegionalEffectHandler {
 public:
  explicit RgnRecordEffectHandler(uint32_t functionId = Derived::kHandlerFunctionId, void* data = nullptr)
      : RegionalEffectHandler(functionId, data) {}
  ~RgnRecordEffectHandler() override { (void)RgnRecordEffectHandler::ClearEffectData(); }

  HRESULT ClearEffectData() override {
    if (m_data == nullptr) {
      DumpMsgA("KEL::%s::ClearEffectData Null Pointer : m_data\n", Derived::kClassName);
      return E_POINTER;
    }
    delete static_cast<Record*>(m_data);
    m_data = nullptr;
    return S_OK;
  }
  const Record* Data() const { return static_cast<const Record*>(m_data); }

 protected:
  bool m_fnCheckData(EffectTaskContext* ctx) const;
  // The record a Dump prints: null while logging is off or none is held.
  const Record* m_fnDumpRecord() const { return g_bDumpMsg.load(std::memory_order_relaxed) ? Data() : nullptr; }
};

// Show-mask overlay colour: seven words of the task for the record's mask.
class RgnShowMaskEffectHandler : public RgnRecordEffectHandler<RgnShowMaskEffectHandler, ShowMaskColor> {
 public:
  static constexpr const char* kClassName = "RgnShowMaskEffectHandler";
  static constexpr uint32_t kHandlerFunctionId = FUNCTION_SET_SHOW_MASK;
  using RgnRecordEffectHandler::RgnRecordEffectHandler;

  HRESULT ConfigTaskByTimeFilterNonActivate(EffectTaskContext* ctx,
                                            const std::vector<uint32_t>* activeMaskIds) const override;
  // The record's type, id and colour.
  void Dump() const override;
};

// Fill colour: block 0 of its area for the record's mask.
class RgnGBSMEffectHandler : public RgnRecordEffectHandler<RgnGBSMEffectHandler, MaskGBSMEffect> {
 public:
  static constexpr const char* kClassName = "RgnGBSMEffectHandler";
  static constexpr uint32_t kHandlerFunctionId = FUNCTION_SET_GBSM_MASK;
  using RgnRecordEffectHandler::RgnRecordEffectHandler;

  HRESULT ConfigTaskByTimeFilterNonActivate(EffectTaskContext* ctx,
                                            const std::vector<uint32_t>* activeMaskIds) const override;
  HRESULT ConfigTaskByTime_OneMask(EffectTaskContext* ctx, const MaskGBSMEffect* record, uint8_t* block) const;
  // The record's mask block, colour depth, colour space and colour.
  void Dump() const override;
  // The record has no keyframe lists: nothing to release.
  HRESULT ClearEffectData_OneMask(MaskGBSMEffect*) const { return S_OK; }
};

// ---- template bodies ---------------------------------------------------------------

namespace Regional {
// Logs "KEL::<class>::<operation> Null Pointer : <member>\n".
void LogNullPointer(const char* className, const char* operation, const char* member);
// Null ctx or task: logged, false.
bool CheckContext(const char* className, EffectTaskContext* ctx);
// The mask block of an entry printout: "###nMaskId###", "nMaskId=%d",
// "###nMaskType###", "nMaskType=%d".
void DumpMaskBlock(uint32_t maskId, uint32_t maskType);
}  // namespace Regional

template <class Derived, class Entry>
HRESULT RgnMaskAreaEffectHandler<Derived, Entry>::ConfigTaskByTimeFilterNonActivate(
    EffectTaskContext* ctx, const std::vector<uint32_t>* activeMaskIds) const {
  const EntryMap* map = this->EffectMap();
  if (map == nullptr) {
    Regional::LogNullPointer(Derived::kClassName, "ConfigTaskByTimeFilterNonActivate", "m_meffect");
    return E_POINTER;
  }
  if (!Regional::CheckContext(Derived::kClassName, ctx)) return E_POINTER;
  if (map->size() > MAX_MASK_BLOCKS) {
    DumpMsgA("%s::ConfigTaskByTime(), Error. m_meffect.size is out of range(%d)", Derived::kClassName,
             KelSat::IntToInt<int32_t>(map->size()));
    return E_FAIL;
  }
  static constexpr MaskAreaDesc kAreaDesc = Regional::MaskAreaOf(Derived::kHandlerFunctionId);
  static_assert(kAreaDesc.functionId == Derived::kHandlerFunctionId && kAreaDesc.blocks >= MAX_MASK_BLOCKS &&
                kAreaDesc.count != EffectTaskLayout::kNone);
  unsigned char* task = reinterpret_cast<unsigned char*>(ctx->task);
  uint32_t n = 0;
  for (const auto& node : *map) {
    const Entry* ef = node.second;
    if (ef == nullptr || !RegionalEffectHandler::IsMaskActive(activeMaskIds, ef->nMaskId)) continue;
    uint8_t* block = task + kAreaDesc.base + n * kAreaDesc.stride;
    if constexpr (kAreaDesc.types != EffectTaskLayout::kNone) {
      Regional::Store<uint32_t>(task, kAreaDesc.ids + 4 * n, ef->nMaskId);
      Regional::Store<uint32_t>(task, kAreaDesc.types + 4 * n, ef->nMaskType);
    } else {
      Regional::Store<uint32_t>(block, kAreaDesc.blockType, ef->nMaskType);
      Regional::Store<uint32_t>(block, kAreaDesc.blockId, ef->nMaskId);
    }
    (void)static_cast<const Derived*>(this)->ConfigTaskByTime_OneMask(ctx, ef, block);
    ++n;
  }
  Regional::Store<uint32_t>(task, kAreaDesc.count, n);
  Regional::Store<uint32_t>(task, EffectTaskLayout::kFunctionId, Derived::kHandlerFunctionId);
  return n >= 1 ? 0 : 1;
}

template <class Derived, class Entry>
HRESULT RgnMapEffectHandler<Derived, Entry>::ClearEffectData() {
  if (m_data == nullptr) {
    Regional::LogNullPointer(Derived::kClassName, "ClearEffectData", "m_meffect");
    return E_POINTER;
  }
  EntryMap* map = static_cast<EntryMap*>(m_data);
  auto eachEntry = [map](auto&& f) {
    for (auto& node : *map)
      if (node.second != nullptr) f(*node.second);
  };
  Regional::ReleaseEntryKeys<Entry>(eachEntry);
  // A node may share its entry with another: each entry is destroyed once.
  Regional::ReleaseEachOnce([map](auto&& sink) {
    for (auto& node : *map) sink(static_cast<void*>(node.second), &Regional::DeleteObject<Entry>);
  });
  delete map;
  m_data = nullptr;
  return S_OK;
}

template <class Derived, class Entry>
HRESULT RgnMapEffectHandler<Derived, Entry>::ClearEffectData_OneMask(Entry* ef) const {
  if (ef == nullptr) {
    Regional::LogNullPointer(Derived::kClassName, "ClearEffectData_OneMask", "ef");
    return E_POINTER;
  }
  Regional::ReleaseEntryKeys<Entry>([ef](auto&& f) { f(*ef); });
  return S_OK;
}

template <class Derived, class Entry>
HRESULT RgnMapEffectHandler<Derived, Entry>::m_fnCheckEntry(const Entry* ef, const char* operation) const {
  if (ef == nullptr) {
    Regional::LogNullPointer(Derived::kClassName, operation, "ef");
    return E_POINTER;
  }
  return S_OK;
}

template <class Derived, class Entry>
HRESULT RgnMapEffectHandler<Derived, Entry>::m_fnCheckOneMask(const EffectTaskContext* ctx, const Entry* ef,
                                                              const uint8_t* block) const {
  const HRESULT hr = m_fnCheckEntry(ef, "ConfigTaskByTime_OneMask");
  if (FAILED(hr)) return hr;
  if (ctx == nullptr || block == nullptr) {
    Regional::LogNullPointer(Derived::kClassName, "ConfigTaskByTime_OneMask", ctx == nullptr ? "ctx" : "block");
    return E_POINTER;
  }
  return S_OK;
}

template <class Derived, class Entry>
HRESULT RgnMapEffectHandler<Derived, Entry>::m_fnFinishEntry(EffectTaskContext* ctx, const Entry* ef) const {
  if (ctx != nullptr && ctx->task != nullptr)
    Regional::Store<uint32_t>(ctx->task, EffectTaskLayout::kHeader, ef->nHeader);
  return S_OK;
}

template <class Derived, class Entry>
void RgnMapEffectHandler<Derived, Entry>::Dump() const {
  if (!g_bDumpMsg.load(std::memory_order_relaxed)) return;
  const EntryMap* map = EffectMap();
  if (map == nullptr) return;
  for (const auto& node : *map) {
    DumpMsgA("###m_meffect###");
    DumpOneMask(node.second);
  }
}

template <class Derived, class Entry>
void RgnMapEffectHandler<Derived, Entry>::DumpOneMask(const Entry* ef) const {
  constexpr std::size_t kIndex = RegionalDumpDescIndex(Derived::kHandlerFunctionId);
  static_assert(kIndex < std::size(RegionalDesc::kDumps), "every map class has a dump table");
  constexpr const RegionalDumpDesc& kDump = RegionalDesc::kDumps[kIndex];
  if (ef == nullptr || !kDump.maskBlock) return;
  Regional::DumpMaskBlock(ef->nMaskId, ef->nMaskType);
  DumpRows(ef, kDump.rows);
}

template <class Derived, class Record>
bool RgnRecordEffectHandler<Derived, Record>::m_fnCheckData(EffectTaskContext* ctx) const {
  if (m_data == nullptr) {
    Regional::LogNullPointer(Derived::kClassName, "ConfigTaskByTimeFilterNonActivate", "m_data");
    return false;
  }
  return Regional::CheckContext(Derived::kClassName, ctx);
}

}  // namespace KEL
