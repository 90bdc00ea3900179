// Host-built keyframe data: the key forms, the keyframe list and the head of
// an effect data record. Keys, lists and records are built by the host on the
// heap it shares with the library; the owning handler frees them with the
// matching operation (keys and records: delete; value arrays: delete[]).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// KeyValue::lineStyle: how the value runs from this key to the next one; any
// other value holds this key's value until the next key.
inline constexpr int32_t LINE_STYLE_NEXT = 1;    // the next key's value at once
inline constexpr int32_t LINE_STYLE_LINEAR = 2;  // linear in time to the next key

// One key. The four interpolated forms:
//   KeyValue<int32_t>  16 bytes: key 0, value 8, lineStyle 12
//   KeyValue<float>    16 bytes: key 0, value 8, lineStyle 12
//   KeyValue<double>   24 bytes: key 0, value 8, lineStyle 16, 4 bytes padding
//   KeyValue<int32_t*> 24 bytes: key 0, array pointer 8, lineStyle 16, padding
// The array form points to an i32 array allocated with new[]; its length is
// fixed by the owning handler. Payload keys with a lineStyle (colour splash,
// colour replacement) use the same template with their payload type.
template <class V>
struct KeyValue {
  int64_t key;        // time, clip-relative, 100-ns units
  V value;
  int32_t lineStyle;  // LINE_STYLE_*
};

using KeyValueI32 = KeyValue<int32_t>;
using KeyValueF32 = KeyValue<float>;
using KeyValueF64 = KeyValue<double>;
using KeyValueArray = KeyValue<int32_t*>;

// A payload key without a lineStyle (the colour-match settings keys).
template <class P>
struct PayloadKey {
  int64_t key;
  P payload;
};

// A keyframe list: the host runtime's vector of key pointers (first, last,
// end of storage), in the order the host stored the keys; nothing sorts it.
template <class K>
using KeyList = std::vector<K*>;
template <class V>
using KeyframeList = KeyList<KeyValue<V>>;

// Head of every global effect data record: the header word (copied into task
// word 1 by most handlers), then 4 bytes the handler may use; the keyframe
// lists follow from byte 8, 24 bytes apart.
struct EffectDataHead {
  uint32_t nHeader;
  uint32_t nField04;
};

namespace EffectDataLayout {
inline constexpr std::size_t kHeader = 0x00;
inline constexpr std::size_t kField04 = 0x04;
inline constexpr std::size_t kFirstList = 0x08;
inline constexpr std::size_t kListStride = 0x18;
// Offset of the n-th list of a record whose lists start at kFirstList.
constexpr std::size_t ListOffset(std::size_t n) { return kFirstList + n * kListStride; }
}  // namespace EffectDataLayout

static_assert(sizeof(KeyValueI32) == 16 && offsetof(KeyValueI32, value) == 8 &&
              offsetof(KeyValueI32, lineStyle) == 12);
static_assert(sizeof(KeyValueF32) == 16 && offsetof(KeyValueF32, value) == 8 &&
              offsetof(KeyValueF32, lineStyle) == 12);
static_assert(sizeof(KeyValueF64) == 24 && offsetof(KeyValueF64, value) == 8 &&
              offsetof(KeyValueF64, lineStyle) == 16);
static_assert(sizeof(KeyValueArray) == 24 && offsetof(KeyValueArray, value) == 8 &&
              offsetof(KeyValueArray, lineStyle) == 16);
static_assert(offsetof(KeyValueI32, key) == 0 && offsetof(KeyValueF64, key) == 0);
static_assert(std::is_standard_layout_v<KeyValueF64> && std::is_trivially_copyable_v<KeyValueF64>);
static_assert(sizeof(KeyframeList<int32_t>) == EffectDataLayout::kListStride);
static_assert(sizeof(EffectDataHead) == EffectDataLayout::kFirstList);
static_assert(offsetof(EffectDataHead, nHeader) == EffectDataLayout::kHeader);
static_assert(offsetof(EffectDataHead, nField04) == EffectDataLayout::kField04);
