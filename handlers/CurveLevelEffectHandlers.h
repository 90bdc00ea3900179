// Tone curves and levels: global handlers whose lists carry i32 arrays (a
// 65,536-entry table per curve key, up to five pivots per level key).
#pragma once
#include <cstdint>

#include "handlers/GlobalEffectHandlers.h"
#include "kel/KelEffectData.h"
#include "kel/KelEffectTask.h"

namespace KEL {

// One curve list at (time, fps) into *target. An empty list leaves the record
// as it is (S_FALSE, nothing logged). Otherwise the record is replaced whole:
// by the constructed state with a new table of 65,536 entries (valid, count
// 65536, maximum 65535; the table then belongs to whoever holds the record),
// or, when no table can be had or the list gives no value, by the
// constructed state alone (logged, E_FAIL; the new table is freed).
HRESULT EvaluateToneCurveList(const ArrayList& list, int64_t time, double fps, ToneCurveRecord* target);

// The pivot count of a level record: the count list's value truncated, then
// clamped to 0 .. 5 (a clamp is logged); 0 when the list gives no value.
int32_t EvaluatePivotCount(const I32List& list, int64_t time, double fps, const char* className);

// One pivot list into a five-entry i32 field at `field` (global and regional
// level blocks): its first `count` entries (clamped to 0 .. 5) on success; the
// field is left as it is when the list gives no value.
void EvaluatePivotList(const ArrayList& list, int64_t time, double fps, int32_t count, void* field);

// Master curve (0x181): vCurve into the master record; words 0 and 1.
class ToneCurveEffectHandler : public GlobalEffectHandler {
 public:
  explicit ToneCurveEffectHandler(uint32_t functionId = FUNCTION_SET_TONECURVE, void* data = nullptr);
  HRESULT ConfigTaskByTime(EffectTaskContext* context) const override;
};

// Channel curves (0x171): vChannelCurve[c] into channel record c, each on its
// own; words 0 and 1.
class ToneCurveChannelEffectHandler : public GlobalEffectHandler {
 public:
  explicit ToneCurveChannelEffectHandler(uint32_t functionId = FUNCTION_SET_TONECURVE_CHANNEL, void* data = nullptr);
  HRESULT ConfigTaskByTime(EffectTaskContext* context) const override;
};

// RGB levels (0x141): without count keys the region is left alone; otherwise
// it is replaced whole by a zeroed copy holding the count and each of the two
// pivot lists on its own (an empty one logs through the search). Words 0, 1.
class LevelRGBEffectHandler : public GlobalEffectHandler {
 public:
  explicit LevelRGBEffectHandler(uint32_t functionId = FUNCTION_SET_LEVEL_RGB, void* data = nullptr);
  HRESULT ConfigTaskByTime(EffectTaskContext* context) const override;
};

// Channel levels (0x61): as the RGB levels, with the R, G and B pairs, each
// evaluated only when both of its lists have keys (else skipped silently).
class LevelChannelEffectHandler : public GlobalEffectHandler {
 public:
  explicit LevelChannelEffectHandler(uint32_t functionId = FUNCTION_SET_LEVEL, void* data = nullptr);
  HRESULT ConfigTaskByTime(EffectTaskContext* context) const override;
};

}  // namespace KEL
