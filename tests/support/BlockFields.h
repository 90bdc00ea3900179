// Writers of parameter-block fields for the engine tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/KelTypes.h"
#include "platform/Text.h"

namespace kel_test {

// A wide path field of MAX_PATH characters (cut to fit, terminated).
inline void SetPath(WCHAR (&field)[MAX_PATH], const std::filesystem::path& path) {
  const std::u16string wide = Utf8ToWide(path.string());
  std::memset(field, 0, sizeof field);
  std::memcpy(field, wide.data(), std::min(wide.size(), size_t{MAX_PATH - 1}) * sizeof(WCHAR));
}

// A region of left, top, right, bottom.
inline void SetRegion(int32_t (&region)[4], int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  region[0] = x0, region[1] = y0, region[2] = x1, region[3] = y1;
}

}  // namespace kel_test
