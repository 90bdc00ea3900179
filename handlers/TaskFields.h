// Writing and reading effect task fields by their named offsets.
#pragma once
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "handlers/HandlerDescriptors.h"
#include "kel/KelEffectTask.h"
#include "platform/Saturate.h"

namespace KelTask {

template <class T>
inline void Store(EffectTask* task, std::size_t offset, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(reinterpret_cast<unsigned char*>(task) + offset, &value, sizeof(T));
}

template <class T>
inline T Load(const EffectTask* task, std::size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(task) + offset, sizeof(T));
  return value;
}

// A double result into a field of the given type: integers truncated toward
// zero (saturating, NaN gives 0), f32 rounded to nearest, f64 unchanged.
inline void StoreField(EffectTask* task, std::size_t offset, KEL::FieldType type, double value) {
  switch (type) {
    case KEL::FieldType::I32:
      Store<int32_t>(task, offset, KelSat::ToInt32(value));
      break;
    case KEL::FieldType::F32:
      Store<float>(task, offset, static_cast<float>(value));
      break;
    case KEL::FieldType::F64:
      Store<double>(task, offset, value);
      break;
    case KEL::FieldType::U8:
      Store<uint8_t>(task, offset, KelSat::FloatToInt<uint8_t>(value));
      break;
    case KEL::FieldType::U16:
      Store<uint16_t>(task, offset, KelSat::FloatToInt<uint16_t>(value));
      break;
    case KEL::FieldType::U32:
      Store<uint32_t>(task, offset, KelSat::FloatToInt<uint32_t>(value));
      break;
  }
}

}  // namespace KelTask
