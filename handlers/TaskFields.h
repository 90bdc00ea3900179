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
// one block of it): i32 truncated toward zero (saturating, NaN gives 0), f32
// rounded to nearest, f64 unchanged.
inline void StoreFieldAt(void* base, std::size_t offset, KEL::FieldType type, double value) {
  unsigned char* at = static_cast<unsigned char*>(base) + offset;
  switch (type) {
    case KEL::FieldType::I32: {
      const int32_t v = KelSat::ToInt32(value);
      std::memcpy(at, &v, sizeof v);
      break;
    }
    case KEL::FieldType::F32: {
      const float v = static_cast<float>(value);
      std::memcpy(at, &v, sizeof v);
      break;
    }
    case KEL::FieldType::F64:
      std::memcpy(at, &value, sizeof value);
      break;
  }
}
inline void StoreField(EffectTask* task, std::size_t offset, KEL::FieldType type, double value) {
  StoreFieldAt(task, offset, type, value);
}

}  // namespace KelTask
