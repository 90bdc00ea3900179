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

// A double result into a field of the given type at base + offset (a task or
// one block of it): integers truncated toward zero (saturating, NaN gives 0),
// f32 rounded to nearest, f64 unchanged.
inline void StoreFieldAt(void* base, std::size_t offset, KEL::FieldType type, double value) {
  unsigned char* at = static_cast<unsigned char*>(base) + offset;
  auto put = [at](auto v) { std::memcpy(at, &v, sizeof v); };
  switch (type) {
    case KEL::FieldType::I32:
      put(KelSat::ToInt32(value));
      break;
    case KEL::FieldType::F32:
      put(static_cast<float>(value));
      break;
    case KEL::FieldType::F64:
      put(value);
      break;
    case KEL::FieldType::U8:
      put(KelSat::FloatToInt<uint8_t>(value));
      break;
    case KEL::FieldType::U16:
      put(KelSat::FloatToInt<uint16_t>(value));
      break;
    case KEL::FieldType::U32:
      put(KelSat::FloatToInt<uint32_t>(value));
      break;
  }
}
inline void StoreField(EffectTask* task, std::size_t offset, KEL::FieldType type, double value) {
  StoreFieldAt(task, offset, type, value);
}

}  // namespace KelTask
