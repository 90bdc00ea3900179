// Release of the effect tasks the agent hands out and builds per frame: every
// curve table that one of a task's tone-curve records points to belongs to the
// holder of the task (the block itself frees nothing it points to).
#pragma once
#include <cstddef>
#include <vector>

#include "kel/KelEffectTask.h"

namespace KEL {

// Calls f(ToneCurveRecord&) for each of the block's 188 curve records: the
// global master record, the three global channel records, the regional record
// of each of the 46 tone-curve blocks and the three records of each of the 46
// channel blocks.
template <class F>
void ForEachToneCurveRecord(EffectTask& task, F&& f) {
  f(task.toneCurve);
  for (ToneCurveRecord& r : task.toneCurveChannel) f(r);
  for (ToneCurveRecord& r : task.toneCurveMask.block) f(r);
  for (TaskToneCurveChannelBlock& b : task.toneCurveChannelMask.block)
    for (ToneCurveRecord& r : b.curve) f(r);
}

// Frees every curve table of the task's records (array delete) and clears the
// pointers; the number of tables freed.
size_t FreeToneCurveTables(EffectTask* task) noexcept;

// Frees the task's curve tables, then the task. A null task does nothing.
void ReleaseEffectTask(EffectTask* task) noexcept;

// ReleaseEffectTask on every task of the vector; the vector ends empty.
void ReleaseEffectTasks(std::vector<EffectTask*>* tasks) noexcept;

// Owning pointer of a task under construction.
struct EffectTaskDeleter {
  void operator()(EffectTask* task) const noexcept { ReleaseEffectTask(task); }
};

}  // namespace KEL
