// The 52 effect handlers of a clip: their ids, classes, the order in which a
// clip creates them and the fixed order in which it visits them (the order of
// the effect tasks the agent produces, submits and dumps).
//
// Registration of the regional classes: the table is built with a factory for
// the 16 regional ids (KEL::RegionalEffectHandler subclasses), which the clip
// state passes in; the global handlers are created here.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "handlers/EffectHandlerBase.h"

namespace KEL {

inline constexpr std::size_t kEffectHandlerCount = 52;
inline constexpr std::size_t kGlobalEffectHandlerCount = 36;
inline constexpr std::size_t kRegionalEffectHandlerCount = 16;

// The order in which a clip creates its handlers.
extern const std::array<uint32_t, kEffectHandlerCount> kEffectHandlerCreationOrder;
// The fixed visiting order.
extern const std::array<uint32_t, kEffectHandlerCount> kEffectHandlerVisitOrder;

bool IsGlobalEffectFunction(uint32_t id);
bool IsRegionalEffectFunction(uint32_t id);
bool IsEngineEffectFunction(uint32_t id);  // global handlers from 0x350001 on
// "KEL::WBEffectHandler", "KEL::RgnWBEffectHandler", ...; null for other ids.
const char* EffectHandlerClassName(uint32_t id);

// A new global handler (no data) for a global id; null for any other id.
// Throws std::bad_alloc.
std::unique_ptr<EffectHandlerBase> CreateGlobalEffectHandler(uint32_t id);

// Creates the handler of a regional id with no data (null for other ids).
using RegionalEffectHandlerFactory = std::unique_ptr<EffectHandlerBase> (*)(uint32_t functionId);

class EffectHandlerTable {
 public:
  // Creates the handlers in creation order: the 36 global ones, and the 16
  // regional ones through `regional` (without it they are absent). Allocation
  // failure propagates as std::bad_alloc.
  explicit EffectHandlerTable(RegionalEffectHandlerFactory regional = nullptr);
  ~EffectHandlerTable() { Clear(); }
  EffectHandlerTable(const EffectHandlerTable&) = delete;
  EffectHandlerTable& operator=(const EffectHandlerTable&) = delete;

  // Null for ids without a handler.
  EffectHandlerBase* Find(uint32_t id) const;
  std::size_t Size() const;
  // Calls f(EffectHandlerBase&) for every handler in the visiting order.
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& h : m_handlers) {
      if (h) f(*h);
    }
  }
  // Deletes every handler in the visiting order; the table is empty after.
  void Clear();

 private:
  std::array<std::unique_ptr<EffectHandlerBase>, kEffectHandlerCount> m_handlers;  // by visiting position
};

}  // namespace KEL
