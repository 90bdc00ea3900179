// Image files read by the engine managers (sparkle and bokeh textures):
// decoded and locked for reading as 32-bit ARGB, released with the object.
#pragma once
#include <string>
#include "platform/Imaging.h"
#include "platform/KelTypes.h"

namespace ParamMgr {

// A path field of a parameter block: read only within its MAX_PATH characters.
struct BlockPath {
  std::u16string text;      // up to the terminator, or all MAX_PATH characters without one
  bool terminated = false;  // false: the path counts as missing
};
BlockPath ReadBlockPath(const WCHAR (&field)[MAX_PATH]);

// True when the path is terminated and names an existing file or folder.
bool BlockPathExists(const BlockPath& path);

// Copies a path that fits (with its terminator) into a cache field; an
// empty path empties it.
void StorePath(WCHAR (&cache)[MAX_PATH], const std::u16string& path);

class CLockedImageFile {
 public:
  // Decodes the file and locks its whole rectangle for reading as
  // PixelFormat32bppARGB; Locked() tells whether both worked.
  explicit CLockedImageFile(const WCHAR* path);
  ~CLockedImageFile();
  CLockedImageFile(const CLockedImageFile&) = delete;
  CLockedImageFile& operator=(const CLockedImageFile&) = delete;

  bool Locked() const { return m_locked; }
  UINT Width() const { return m_width; }
  UINT Height() const { return m_height; }
  // Copies the locked rows, 4 x Width() bytes each, to dst (rows dstStride apart).
  void CopyRows(BYTE* dst, size_t dstStride) const;

 private:
  GpBitmap* m_bitmap = nullptr;
  BitmapData m_data{};
  bool m_locked = false;
  UINT m_width = 0;
  UINT m_height = 0;
};

}  // namespace ParamMgr
