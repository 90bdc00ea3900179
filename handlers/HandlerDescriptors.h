// Descriptor tables of the 36 global handlers: what varies between them (the
// record's lists and key forms, the dump rows, the task words, the uniform
// task fields) is data here; one body in GlobalEffectHandler does the work.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "kel/KelEffectData.h"

namespace KEL {

// The key form of one list (fixed per list by the owning handler).
enum class KeyForm : uint8_t {
  I32,         // KeyValue<int32_t>, 16 bytes
  F32,         // KeyValue<float>, 16 bytes
  F64,         // KeyValue<double>, 24 bytes
  I32Array,    // KeyValue<int32_t*>, 24 bytes, owns an i32 array (delete[])
  ColorArray,  // colour replacement key, 24 bytes, owns an f32[3] array (delete[])
  Splash,      // colour splash key, 72 bytes
  ColorMatch,  // colour match settings key, 48 bytes
  Point,       // bokeh point key, 16 bytes
};

// Key form of a record member, from its list type.
template <class L>
constexpr KeyForm FormOf() {
  if constexpr (std::is_same_v<L, KeyframeList<int32_t>>) return KeyForm::I32;
  else if constexpr (std::is_same_v<L, KeyframeList<float>>) return KeyForm::F32;
  else if constexpr (std::is_same_v<L, KeyframeList<double>>) return KeyForm::F64;
  else if constexpr (std::is_same_v<L, KeyframeList<int32_t*>>) return KeyForm::I32Array;
  else if constexpr (std::is_same_v<L, KeyList<ColorReplacementKey>>) return KeyForm::ColorArray;
  else if constexpr (std::is_same_v<L, KeyList<ColorSplashKey>>) return KeyForm::Splash;
  else if constexpr (std::is_same_v<L, KeyList<ColorMatchKey>>) return KeyForm::ColorMatch;
  else if constexpr (std::is_same_v<L, KeyList<PointKey>>) return KeyForm::Point;
  else static_assert(sizeof(L) == 0, "not a keyframe list");
}

struct RecordList {
  uint16_t offset;  // byte offset of the list in the record
  KeyForm form;
};

// Every row prints "###name###" first; a null key prints nothing.
enum class DumpRowKind : uint8_t {
  Keys,               // "key=%I64d, value=%d|%f, lineStyle=%d" per key (I32, F32, F64)
  KeysNoLineStyle,    // "key=%I64d, value=%d" per key (I32)
  HeadingOnly,        // the heading alone
  ByteValue,          // the format with the record's byte at offset
  Bands,              // for idx 0..7 the format, then the key lines of list idx
  KeysBareLineStyle,  // "key=%I64d, value=%d, lineStyle" per key (I32): the word without its value
  PayloadKeys,        // "key=%I64d, lineStyle=%d" per key; the payload is not printed (ColorArray, Splash)
  SplashKeys,         // per key the PayloadKeys line, then "dropperColor %d %d %d" (Splash)
  PivotPairs,         // the list at offset and the next one walked in step, three lines a step (I32Array)
};

struct DumpRow {
  DumpRowKind kind;
  const char* name;
  uint16_t offset;      // list (or byte) offset; Bands: the first band's list; PivotPairs: the pair's first list
  KeyForm form;         // the key form of the list(s)
  const char* format;   // ByteValue and Bands lines
};

// Whether a row's kind can print its list's key form.
constexpr bool DumpRowFitsItsForm(const DumpRow& row) {
  const bool scalar = row.form == KeyForm::I32 || row.form == KeyForm::F32 || row.form == KeyForm::F64;
  switch (row.kind) {
    case DumpRowKind::Keys: return scalar;
    case DumpRowKind::KeysNoLineStyle:
    case DumpRowKind::KeysBareLineStyle: return row.form == KeyForm::I32;
    case DumpRowKind::HeadingOnly: return true;
    case DumpRowKind::ByteValue: return row.format != nullptr;
    case DumpRowKind::Bands: return scalar && row.format != nullptr;
    case DumpRowKind::PayloadKeys: return row.form == KeyForm::ColorArray || row.form == KeyForm::Splash;
    case DumpRowKind::SplashKeys: return row.form == KeyForm::Splash;
    case DumpRowKind::PivotPairs: return row.form == KeyForm::I32Array;
  }
  return false;
}

// Prints the rows of a record (or a per-mask entry), in order. Pivot pairs
// print only the steps both lists have, "key=%I64d" with the first list's
// time, "value= (...)" with the first five elements of both arrays, the
// second list's first in each pair, and "lineStyle=%d" with the first list's
// lineStyle; a step with a null key or array prints nothing.
void DumpRows(const void* record, std::span<const DumpRow> rows);

enum class HandlerKind : uint8_t {
  Task,    // fills its region of the effect task
  Engine,  // writes only the id into the task; parameters go to EngineEffectParams
};

enum class FieldType : uint8_t { I32, F32, F64, U8, U16, U32 };

// Where a preset's value comes from.
enum class PresetSource : uint8_t {
  Constant,     // `value`
  RecordByte,   // the record's byte at `recordOffset`
  FrameNumber,  // TimeToFrameNumber(context time, context fps)
};

// A value written before the lists are evaluated.
struct TaskPreset {
  uint32_t taskOffset;
  FieldType type;
  double value;
  PresetSource source = PresetSource::Constant;
  uint16_t recordOffset = 0;
};

// One list evaluated into one task field (the uniform case): the result times
// `scale` (in double), then integer fields take it truncated toward zero
// (saturating), f32 fields narrowed, f64 fields unchanged. An empty list is
// skipped silently; a failed one leaves the field as it was.
struct TaskFieldBinding {
  uint16_t listOffset;
  KeyForm form;  // I32, F32 or F64
  uint32_t taskOffset;
  FieldType type;
  double scale = 1.0;
};

struct GlobalHandlerDesc {
  uint32_t functionId;
  const char* className;  // "KEL::WBEffectHandler", for the log lines
  HandlerKind kind;
  bool copyHeaderWord;    // task word 1 = record word 0
  std::span<const RecordList> lists;  // record order
  std::span<const DumpRow> dump;      // dump order
  void (*deleteRecord)(void* record);
  std::size_t recordSize;
  std::span<const TaskPreset> presets;          // uniform task filling, in order
  std::span<const TaskFieldBinding> fields;
};

// The 36 descriptors, in the order of the handler classes' table.
std::span<const GlobalHandlerDesc> GlobalHandlerDescs();
// Null for ids without a global handler.
const GlobalHandlerDesc* FindGlobalHandlerDesc(uint32_t functionId);

}  // namespace KEL
