/*
 * Frees effect tasks from the inside out: the distinct curve tables first, then the task block
 * that pointed to them, one task at a time for a vector.
 */
#include "agent/EffectTaskRelease.h"

#include <algorithm>
#include <array>

namespace KEL {

namespace {
// With 46 blocks this is 1 + 3 + 46 + 138 = 188, one place for each record visited.
constexpr size_t kCurveRecords = 1 + 3 + MAX_MASK_BLOCKS + 3 * MAX_MASK_BLOCKS;
}  // namespace

size_t FreeToneCurveTables(EffectTask* task) noexcept {
  if (task == nullptr) return 0;
  // A table two records point to is freed once.
  std::array<int32_t*, kCurveRecords> tables{};
  size_t n = 0;
  ForEachToneCurveRecord(*task, [&](ToneCurveRecord& r) {
    if (r.pValues != nullptr && n < tables.size()) tables[n++] = r.pValues;
    r.pValues = nullptr;
  });
  // unique drops only neighbouring duplicates, hence the sort: {B, A, B} becomes {A, B}.
  std::sort(tables.begin(), tables.begin() + n);
  const auto end = std::unique(tables.begin(), tables.begin() + n);
  for (auto it = tables.begin(); it != end; ++it) delete[] *it;
  return static_cast<size_t>(end - tables.begin());
}

void ReleaseEffectTask(EffectTask* task) noexcept {
  if (task == nullptr) return;
  (void)FreeToneCurveTables(task);
  delete task;
}

void ReleaseEffectTasks(std::vector<EffectTask*>* tasks) noexcept {
  if (tasks == nullptr) return;
  for (EffectTask*& t : *tasks) {
    ReleaseEffectTask(t);
    t = nullptr;
  }
  tasks->clear();
}

}  // namespace KEL
