// The effect handler base: one handler owns the keyframe data record of one
// adjustment or effect of one clip and turns it into parameters at a time.
//
// Threads: records are set and cleared under the clip lock held exclusively;
// ConfigTaskByTime and Dump run under the same lock held shared, on any number
// of threads at once. They are const and keep no state: they read the record
// and write only the task they are handed.
#pragma once
#include <cstdint>

#include "kel/KelEffectTask.h"
#include "platform/KelTypes.h"

// What a handler evaluates at: the task block to fill (null for mask
// handlers), the clip-relative time (100-ns units) and the frame rate (the
// agent passes the clip's rate narrowed to f32 and widened back).
struct EffectTaskContext {
  EffectTask* task;
  int64_t time;
  double fps;
};

namespace KEL {

class EffectHandlerBase {
 public:
  // The clip passes its function id and no data.
  EffectHandlerBase(uint32_t functionId, void* data) : m_nFunctionId(functionId), m_data(data) {}
  virtual ~EffectHandlerBase() = default;  // slot 0 (the base releases nothing)
  EffectHandlerBase(const EffectHandlerBase&) = delete;
  EffectHandlerBase& operator=(const EffectHandlerBase&) = delete;

  // Slot 1: fills the context's task at its time and frame rate.
  virtual HRESULT ConfigTaskByTime(EffectTaskContext* context) const = 0;
  // Slot 2: releases the held record with its keys and value arrays.
  virtual HRESULT ClearEffectData() = 0;
  // Slot 3: prints the record's keyframes when logging is on.
  virtual void Dump() const = 0;
  // Slot 4: m_data = *data. Takes ownership and releases nothing; handing the
  // record already held changes nothing. A null data pointer is logged and ignored.
  virtual void SetEffectData(void** data);

  // The clip's replacement of a record: the held record (with its keys) is
  // released, then `data` is taken over. Handing over the record already held
  // keeps it: nothing is released.
  HRESULT ReplaceEffectData(void* data);

  uint32_t GetFunctionId() const { return m_nFunctionId; }
  const void* GetEffectData() const { return m_data; }

 protected:
  uint32_t m_nFunctionId;
  void* m_data;
};

}  // namespace KEL
