// One slice of a colour-depth conversion, as handed to a pool task.
#pragma once
#include <cstdint>

struct ConvertJob {
  const uint8_t* pSrc;      // first byte of the source image
  int32_t nWidth;           // pixels
  int32_t nHeight;          // rows
  int32_t nSrcStride;       // bytes
  uint8_t* pDst;            // first byte of the destination image
  int32_t nDstStride;       // bytes
  uint32_t nMaxValue;       // 65535 for 8 -> 16 (the clamp of the matrix result); 255 for 16 -> 8 (not read)
  int32_t nFirstColumn;     // always 0
  int32_t nEndColumn;       // exclusive; always the width
  int32_t nFirstRow;
  int32_t nEndRow;          // exclusive
  const uint16_t* pTable;   // 12-bit decode table for 8 -> 16, encode table for 16 -> 8
};
