/*
 * Reads and stores paths in fixed-size fields and opens image files through GDI+ as 32-bit ARGB
 * rows. CLockedImageFile keeps its bitmap locked from constructor to destructor, and CopyRows does
 * nothing if that lock failed.
 */
#include "engines/EngineImageFile.h"

#include <cstring>
#include "platform/Files.h"

namespace ParamMgr {

BlockPath ReadBlockPath(const WCHAR (&field)[MAX_PATH]) {
  BlockPath path;
  size_t n = 0;
  while (n < MAX_PATH && field[n] != 0) ++n;
  // A field with no zero in it yields all MAX_PATH characters and false, which BlockPathExists
  // refuses.
  path.terminated = n < MAX_PATH;
  path.text.assign(field, n);
  return path;
}

bool BlockPathExists(const BlockPath& path) {
  return path.terminated && !path.text.empty() && PathFileExistsW(path.text.c_str());
}

void StorePath(WCHAR (&cache)[MAX_PATH], const std::u16string& path) {
  std::memset(cache, 0, sizeof cache);
  // A path too long to leave room for the final zero is not cut short; the cache stays empty.
  if (path.size() < MAX_PATH) std::memcpy(cache, path.data(), path.size() * sizeof(WCHAR));
}

CLockedImageFile::CLockedImageFile(const WCHAR* path) {
  if (GdipCreateBitmapFromFile(path, &m_bitmap) != GpOk || m_bitmap == nullptr) {
    m_bitmap = nullptr;
    return;
  }
  GdipGetImageWidth(m_bitmap, &m_width);
  GdipGetImageHeight(m_bitmap, &m_height);
  const GpRect rect{0, 0, static_cast<INT>(m_width), static_cast<INT>(m_height)};
  m_locked = GdipBitmapLockBits(m_bitmap, &rect, ImageLockModeRead, PixelFormat32bppARGB, &m_data) == GpOk;
}

CLockedImageFile::~CLockedImageFile() {
  // The lock belongs to the bitmap, so it ends before the bitmap is disposed of.
  if (m_locked) GdipBitmapUnlockBits(m_bitmap, &m_data);
  if (m_bitmap) GdipDisposeImage(m_bitmap);
}

void CLockedImageFile::CopyRows(BYTE* dst, size_t dstStride) const {
  if (!m_locked) return;
  const auto* src = static_cast<const BYTE*>(m_data.Scan0);
  for (UINT y = 0; y < m_height; ++y)
    std::memcpy(dst + y * dstStride, src + static_cast<int64_t>(y) * m_data.Stride, size_t{m_width} * 4);
}

}  // namespace ParamMgr
