/*
 * Runs the global handlers from tables: a descriptor, looked up by function id, names the byte
 * offset and key form of the record's lists, the task fields they feed, the rows to dump and the
 * deleter. ConfigTaskByTime checks its pointers, writes presets, then keyed values, then the id
 * words. ClearEffectData frees shared arrays and keys once each, then the record, and the
 * destructor goes through it. WithForm turns a form known only at run time into a key type, which
 * the release code builds on. Offsets and forms have to match the record's real layout, since
 * lists are reached by unchecked casts.
 */
#include "handlers/GlobalEffectHandlers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "handlers/KeyframeEval.h"
#include "handlers/TaskFields.h"
#include "kel/KelEffectData.h"
#include "runtime/DumpMsg.h"

namespace KEL {
namespace {

// ---- typed access to a record's lists -----------------------------------------

template <class K>
KeyList<K>& ListAt(void* record, uint16_t offset) {
  return *reinterpret_cast<KeyList<K>*>(static_cast<unsigned char*>(record) + offset);
}
template <class K>
const KeyList<K>& ListAt(const void* record, uint16_t offset) {
  return *reinterpret_cast<const KeyList<K>*>(static_cast<const unsigned char*>(record) + offset);
}

// Keys that own a value array (released with delete[]).
template <class K>
inline constexpr bool kOwnsArray = std::is_same_v<K, KeyValueArray> || std::is_same_v<K, ColorReplacementKey>;

// Calls f(K*) with a null pointer of the key type of `form` (a type tag).
template <class F>
void WithForm(KeyForm form, F&& f) {
  // The null pointer carries only its type and must not be dereferenced. A form without a case
  // here calls nothing, so its keys would be neither freed nor emptied: a new form needs a line of
  // its own.
  switch (form) {
    case KeyForm::I32: f(static_cast<KeyValueI32*>(nullptr)); break;
    case KeyForm::F32: f(static_cast<KeyValueF32*>(nullptr)); break;
    case KeyForm::F64: f(static_cast<KeyValueF64*>(nullptr)); break;
    case KeyForm::I32Array: f(static_cast<KeyValueArray*>(nullptr)); break;
    case KeyForm::ColorArray: f(static_cast<ColorReplacementKey*>(nullptr)); break;
    case KeyForm::Splash: f(static_cast<ColorSplashKey*>(nullptr)); break;
    case KeyForm::ColorMatch: f(static_cast<ColorMatchKey*>(nullptr)); break;
    case KeyForm::Point: f(static_cast<PointKey*>(nullptr)); break;
  }
}

void DeleteKey(void* key, KeyForm form) {
  // The cast restores the key's real type, which delete needs to run the right destructor and free
  // the right size.
  WithForm(form, [key](auto tag) { delete static_cast<decltype(tag)>(key); });
}

void DeleteArray(void* array, KeyForm form) {
  // delete[] has to see the element type the array was made with: floats for colour arrays, i32
  // for the rest.
  if (form == KeyForm::ColorArray) {
    delete[] static_cast<float*>(array);
  } else {
    delete[] static_cast<int32_t*>(array);
  }
}

struct Owned {
  void* pointer;
  KeyForm form;
};

// Sorts by address and keeps the first of each address.
void Unique(std::vector<Owned>& v) {
  // Equal addresses must be neighbours for std::unique to drop them: A, B, A becomes A, A, B and
  // then A, B. The stable order lets the first entry's form decide.
  std::stable_sort(v.begin(), v.end(), [](const Owned& a, const Owned& b) { return a.pointer < b.pointer; });
  v.erase(std::unique(v.begin(), v.end(), [](const Owned& a, const Owned& b) { return a.pointer == b.pointer; }),
          v.end());
}

// Every key and value array of a record, each freed once.
void ReleaseKeys(void* record, std::span<const RecordList> lists) {
  // All the work that may allocate comes before the first delete. If it throws, the record is
  // still whole and the caller can start again with the in-place variant.
  std::vector<Owned> keys;
  std::vector<Owned> arrays;
  for (const RecordList& l : lists) {
    WithForm(l.form, [&](auto tag) {
      using K = std::remove_pointer_t<decltype(tag)>;
      for (K* k : ListAt<K>(record, l.offset)) {
        if (k == nullptr) continue;
        keys.push_back({k, l.form});
        if constexpr (kOwnsArray<K>) {
          if (k->value != nullptr) arrays.push_back({k->value, l.form});
        }
      }
    });
  }
  Unique(keys);
  Unique(arrays);
  for (const Owned& a : arrays) DeleteArray(a.pointer, a.form);
  // Cleared while the keys are still alive, so no key holds the address of a freed array when it
  // is deleted.
  for (const RecordList& l : lists) {
    WithForm(l.form, [&](auto tag) {
      using K = std::remove_pointer_t<decltype(tag)>;
      if constexpr (kOwnsArray<K>) {
        for (K* k : ListAt<K>(record, l.offset)) {
          if (k != nullptr) k->value = nullptr;
        }
      }
    });
  }
  for (const Owned& k : keys) DeleteKey(k.pointer, k.form);
}

// The same without allocating (used when the working lists cannot be had):
// each pointer is freed at its last occurrence, so a scan only ever looks at
// later slots, whose keys are still alive.
void* ArrayOf(void* key, KeyForm form) {
  void* array = nullptr;
  WithForm(form, [&](auto tag) {
    using K = std::remove_pointer_t<decltype(tag)>;
    if constexpr (kOwnsArray<K>) array = static_cast<K*>(key)->value;
  });
  return array;
}

void ReleaseKeysInPlace(void* record, std::span<const RecordList> lists) {
  // Calls f(listIndex, elementIndex, key, form) for the non-null keys from
  // (startList, startIndex) on, until f returns true.
  auto visit = [&](size_t startList, size_t startIndex, auto&& f) {
    for (size_t li = startList; li < lists.size(); ++li) {
      bool stop = false;
      WithForm(lists[li].form, [&](auto tag) {
        using K = std::remove_pointer_t<decltype(tag)>;
        auto& list = ListAt<K>(record, lists[li].offset);
        // Only the starting list begins at startIndex; the ones after it begin at 0. The stop flag
        // ends this loop and, through the test below, the outer one.
        for (size_t ei = (li == startList ? startIndex : 0); ei < list.size() && !stop; ++ei) {
          if (list[ei] != nullptr) stop = f(li, ei, static_cast<void*>(list[ei]), lists[li].form);
        }
      });
      if (stop) return;
    }
  };
  // Arrays first, while every key is alive.
  visit(0, 0, [&](size_t li, size_t ei, void* k, KeyForm form) {
    void* array = ArrayOf(k, form);
    if (array == nullptr) return false;
    bool later = false;
    // Looks for a later key with the same array. If the first and third of three keys share one,
    // the first is passed over and the third frees it. Each key may rescan the rest, so the time
    // grows with the square of the key count, in exchange for needing no memory.
    visit(li, ei + 1, [&](size_t, size_t, void* other, KeyForm otherForm) {
      later = ArrayOf(other, otherForm) == array;
      return later;
    });
    if (!later) DeleteArray(array, form);
    return false;
  });
  // Has to wait until the array pass is over, because that pass compares the keys through these
  // very pointers.
  for (const RecordList& l : lists) {
    WithForm(l.form, [&](auto tag) {
      using K = std::remove_pointer_t<decltype(tag)>;
      if constexpr (kOwnsArray<K>) {
        for (K* k : ListAt<K>(record, l.offset)) {
          if (k != nullptr) k->value = nullptr;
        }
      }
    });
  }
  // Keys are compared by address alone, so nothing freed is read. Freed slots keep their old
  // addresses until EmptyLists runs.
  visit(0, 0, [&](size_t li, size_t ei, void* k, KeyForm form) {
    bool later = false;
    visit(li, ei + 1, [&](size_t, size_t, void* other, KeyForm) {
      later = other == k;
      return later;
    });
    if (!later) DeleteKey(k, form);
    return false;
  });
}

void EmptyLists(void* record, std::span<const RecordList> lists) {
  for (const RecordList& l : lists) {
    WithForm(l.form, [&](auto tag) {
      using K = std::remove_pointer_t<decltype(tag)>;
      auto& list = ListAt<K>(record, l.offset);
      // Nulled before the clear so that storage the list may hold on to carries no addresses of
      // freed keys.
      std::fill(list.begin(), list.end(), nullptr);
      list.clear();
    });
  }
}

// ---- dumps ----------------------------------------------------------------------

enum class KeyLine : uint8_t { WithLineStyle, NoLineStyle, BareLineStyle };

void DumpKeys(const void* record, uint16_t offset, KeyForm form, KeyLine line) {
  switch (form) {
    case KeyForm::I32:
      for (const KeyValueI32* k : ListAt<KeyValueI32>(record, offset)) {
        if (k == nullptr) continue;
        const auto key = static_cast<long long>(k->key);
        switch (line) {
          case KeyLine::WithLineStyle: DumpMsgA("key=%I64d, value=%d, lineStyle=%d", key, k->value, k->lineStyle); break;
          case KeyLine::NoLineStyle: DumpMsgA("key=%I64d, value=%d", key, k->value); break;
          case KeyLine::BareLineStyle: DumpMsgA("key=%I64d, value=%d, lineStyle", key, k->value); break;
        }
      }
      break;
    case KeyForm::F32:
      for (const KeyValueF32* k : ListAt<KeyValueF32>(record, offset)) {
        if (k == nullptr) continue;
        DumpMsgA("key=%I64d, value=%f, lineStyle=%d", static_cast<long long>(k->key), static_cast<double>(k->value),
                 k->lineStyle);
      }
      break;
    case KeyForm::F64:
      for (const KeyValueF64* k : ListAt<KeyValueF64>(record, offset)) {
        if (k == nullptr) continue;
        DumpMsgA("key=%I64d, value=%f, lineStyle=%d", static_cast<long long>(k->key), k->value, k->lineStyle);
      }
      break;
    default:
      break;  // payload lists print no key lines
  }
}

// The dropper colour of a splash payload: the 16-bit values at the start of
// its three 32-bit words.
void DumpSplashDropper(const ColorSplashKey& k) {
  const auto* payload = reinterpret_cast<const unsigned char*>(&k.value);
  uint16_t c[3];
  // The three words start 0, 4 and 8 bytes into the colour, and two bytes are copied from each;
  // memcpy makes no demand on alignment.
  for (uint32_t i = 0; i < 3; ++i)
    std::memcpy(&c[i], payload + EffectTaskLayout::kSplashDropperColor + i * sizeof(uint32_t), sizeof(uint16_t));
  DumpMsgA("dropperColor %d %d %d", static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]));
}

template <class K>
void DumpPayloadKeys(const void* record, uint16_t offset, bool dropper) {
  for (const K* k : ListAt<K>(record, offset)) {
    if (k == nullptr) continue;
    DumpMsgA("key=%I64d, lineStyle=%d", static_cast<long long>(k->key), k->lineStyle);
    if constexpr (std::is_same_v<K, ColorSplashKey>) {
      if (dropper) DumpSplashDropper(*k);
    }
  }
}

constexpr int kBandCount = 8;
// The distance in bytes between neighbouring lists of a record: band 3 lies 3 x 24 = 72 bytes
// after band 0, and the second list of a pivot pair 24 after the first.
constexpr uint16_t kListStride = 0x18;

void DumpPivotPairs(const void* record, uint16_t offset) {
  static_assert(EffectTaskLayout::kPivotValues == 5, "the value line prints five elements of each array");
  const KeyList<KeyValueArray>& first = ListAt<KeyValueArray>(record, offset);
  const KeyList<KeyValueArray>& second = ListAt<KeyValueArray>(record, static_cast<uint16_t>(offset + kListStride));
  // Keys are paired by index, not by time, and the shorter list sets how many pairs are looked at.
  // The key and line style shown are those of the first list.
  const std::size_t steps = std::min(first.size(), second.size());
  for (std::size_t i = 0; i < steps; ++i) {
    const KeyValueArray* a = first[i];
    const KeyValueArray* b = second[i];
    if (a == nullptr || b == nullptr || a->value == nullptr || b->value == nullptr) continue;
    const int32_t* x = a->value;
    const int32_t* y = b->value;
    DumpMsgA("key=%I64d", static_cast<long long>(a->key));
    // Each pair prints the second list's element ahead of the first's, and both arrays must hold
    // at least five entries.
    DumpMsgA("value= (%d, %d, %d, %d, %d, %d, %d, %d, %d, %d)", y[0], x[0], y[1], x[1], y[2], x[2], y[3], x[3], y[4],
             x[4]);
    DumpMsgA("lineStyle=%d", a->lineStyle);
  }
}

// Stands in for an id outside the table, so a handler always has a descriptor.
constexpr GlobalHandlerDesc kUnknownDesc{0, "KEL::EffectHandlerBase", HandlerKind::Engine, false, {}, {}, nullptr, 0,
                                         {}, {}};

}  // namespace

void detail::ReleaseRecordKeys(void* record, std::span<const RecordList> lists, bool withoutAllocation) {
  if (withoutAllocation) {
    ReleaseKeysInPlace(record, lists);
  } else {
    try {
      ReleaseKeys(record, lists);
    } catch (const std::bad_alloc&) {
      ReleaseKeysInPlace(record, lists);
    }
  }
  // Comes last because both release routes still read the slots. The record itself stays
  // allocated.
  EmptyLists(record, lists);
}

const GlobalHandlerDesc& GlobalHandlerDescOf(uint32_t functionId) {
  const GlobalHandlerDesc* d = FindGlobalHandlerDesc(functionId);
  return d != nullptr ? *d : kUnknownDesc;
}

HRESULT EvaluateRecordList(const void* record, uint16_t listOffset, KeyForm form, int64_t time, double fps,
                           double* value) {
  auto eval = [&](const auto& list) -> HRESULT {
    // S_FALSE counts as success for SUCCEEDED, so callers that need a value have to compare with
    // S_OK; *value is untouched here.
    if (list.empty()) return S_FALSE;
    return CalculateCurrentValue(list, time, fps, value);
  };
  switch (form) {
    case KeyForm::I32: return eval(ListAt<KeyValueI32>(record, listOffset));
    case KeyForm::F32: return eval(ListAt<KeyValueF32>(record, listOffset));
    case KeyForm::F64: return eval(ListAt<KeyValueF64>(record, listOffset));
    default: return E_INVALIDARG;  // not a scalar list
  }
}

GlobalEffectHandler::GlobalEffectHandler(const GlobalHandlerDesc& desc, uint32_t functionId, void* data)
    : EffectHandlerBase(functionId, data), m_desc(&desc) {}

// The call is qualified because parts of a derived class are already gone at this point. A handler
// that holds no record logs its null-pointer line here.
GlobalEffectHandler::~GlobalEffectHandler() { (void)GlobalEffectHandler::ClearEffectData(); }

HRESULT GlobalEffectHandler::CheckTaskCall(const EffectTaskContext* context) const {
  if (m_data == nullptr) {
    DumpMsgA("%s::ConfigTaskByTime Null Pointer : m_data\n", m_desc->className);
    return E_POINTER;
  }
  if (context == nullptr) {
    DumpMsgA("%s::ConfigTaskByTime Null Pointer : context\n", m_desc->className);
    return E_POINTER;
  }
  if (context->task == nullptr) {
    DumpMsgA("%s::ConfigTaskByTime Null Pointer : context->task\n", m_desc->className);
    return E_POINTER;
  }
  return S_OK;
}

uint32_t GlobalEffectHandler::RecordHeaderWord() const {
  uint32_t word = 0;
  std::memcpy(&word, m_data, sizeof(word));
  return word;
}

void GlobalEffectHandler::WriteTaskWords(EffectTask* task) const {
  task->nFunctionId = m_nFunctionId;
  if (m_desc->copyHeaderWord) task->nHeader = RecordHeaderWord();
}

HRESULT GlobalEffectHandler::ConfigTaskByTime(EffectTaskContext* context) const {
  const HRESULT hr = CheckTaskCall(context);
  if (FAILED(hr)) return hr;
  EffectTask* task = context->task;
  if (m_desc->kind == HandlerKind::Engine) {
    task->nFunctionId = m_nFunctionId;
    return S_OK;
  }
  // The fields come before the words, so no table entry can overwrite the function id. Lists
  // without a value do not change the S_OK.
  WriteDescriptorFields(*context);
  WriteTaskWords(task);
  return S_OK;
}

void GlobalEffectHandler::WriteDescriptorFields(const EffectTaskContext& context) const {
  WriteBoundFields(context.task, m_desc->presets, m_desc->fields, m_data, context);
}

void WriteBoundFields(void* base, std::span<const TaskPreset> presets, std::span<const TaskFieldBinding> fields,
                      const void* record, const EffectTaskContext& context) {
  // Presets go in first and act as defaults: a list bound to the same task field replaces one only
  // when it gives a value.
  for (const TaskPreset& p : presets) {
    double value = p.value;
    switch (p.source) {
      case PresetSource::Constant: break;
      case PresetSource::RecordByte: value = static_cast<const unsigned char*>(record)[p.recordOffset]; break;
      case PresetSource::FrameNumber: value = static_cast<double>(TimeToFrameNumber(context.time, context.fps)); break;
    }
    KelTask::StoreFieldAt(base, p.taskOffset, p.type, value);
  }
  for (const TaskFieldBinding& b : fields) {
    double value = 0.0;
    if (EvaluateRecordList(record, b.listOffset, b.form, context.time, context.fps, &value) == S_OK) {
      // Only keyed values are scaled, presets are not: with a scale of 0.01 a keyed 50 is stored
      // as 0.5.
      KelTask::StoreFieldAt(base, b.taskOffset, b.type, value * b.scale);
    }
  }
}

HRESULT GlobalEffectHandler::ClearEffectData() {
  if (m_data == nullptr) {
    DumpMsgA("%s::ClearEffectData Null Pointer : m_data\n", m_desc->className);
    return E_POINTER;
  }
  // The lists live inside the record, so their keys have to go before the record does.
  detail::ReleaseRecordKeys(m_data, m_desc->lists, false);
  if (m_desc->deleteRecord != nullptr) m_desc->deleteRecord(m_data);
  // A second call then ends at the null test instead of freeing the record twice.
  m_data = nullptr;
  return S_OK;
}

void DumpRows(const void* record, std::span<const DumpRow> rows) {
  for (const DumpRow& row : rows) {
    DumpMsgA("###%s###", row.name);
    switch (row.kind) {
      case DumpRowKind::Keys:
        DumpKeys(record, row.offset, row.form, KeyLine::WithLineStyle);
        break;
      case DumpRowKind::KeysNoLineStyle:
        DumpKeys(record, row.offset, row.form, KeyLine::NoLineStyle);
        break;
      case DumpRowKind::KeysBareLineStyle:
        DumpKeys(record, row.offset, row.form, KeyLine::BareLineStyle);
        break;
      case DumpRowKind::HeadingOnly:
        break;
      case DumpRowKind::ByteValue:
        DumpMsgA(row.format, static_cast<int>(static_cast<const unsigned char*>(record)[row.offset]));
        break;
      case DumpRowKind::Bands:
        for (int idx = 0; idx < kBandCount; ++idx) {
          DumpMsgA(row.format, idx);
          DumpKeys(record, static_cast<uint16_t>(row.offset + idx * kListStride), row.form, KeyLine::WithLineStyle);
        }
        break;
      case DumpRowKind::PayloadKeys:
      case DumpRowKind::SplashKeys:
        // Both kinds print the same key lines; the dropper colour is added only for SplashKeys
        // rows. Other key forms print nothing.
        if (row.form == KeyForm::Splash)
          DumpPayloadKeys<ColorSplashKey>(record, row.offset, row.kind == DumpRowKind::SplashKeys);
        else if (row.form == KeyForm::ColorArray)
          DumpPayloadKeys<ColorReplacementKey>(record, row.offset, false);
        break;
      case DumpRowKind::PivotPairs:
        if (row.form == KeyForm::I32Array) DumpPivotPairs(record, row.offset);
        break;
    }
  }
}

void GlobalEffectHandler::Dump() const {
  if (!g_bDumpMsg || m_data == nullptr) return;
  DumpRows(m_data, m_desc->dump);
}

}  // namespace KEL
