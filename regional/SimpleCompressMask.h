// Resolution-independent run-length masks: runs of three floats {x, y, length}
// given as fractions of a reference rectangle {left, top, width, height}; their
// conversion to and from a byte raster, and their text form in the tracking
// database.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "kel/KelTracking.h"

inline constexpr int kSimpleCompressMaskRunFloats = 3;
// Encoding keeps columns, rows and run fields in signed 16 bits.
inline constexpr int64_t kSimpleCompressMaskMaxSide = 32767;

// A run's start column, row and length in pixels of rect {left, top, width,
// height}: each product formed in single precision, rounded half up in double
// and truncated toward zero; saturated and offset in 64 bits, so that no
// outside value can overflow (NaN gives 0). Decoding and the frame-pixel runs
// of the motion-track masks both convert this way.
struct SimpleCompressRunPixels {
  int64_t x;
  int64_t y;
  int64_t length;
};
SimpleCompressRunPixels SimpleCompressRunToPixels(const float* run, const int32_t rect[4]);

// Clips a run of *n pixels from column *start to a row of width pixels: the
// part left of column 0 is cut, a start at or past the end leaves nothing,
// the length stops at the end. True when at least one pixel is left.
bool ClipSimpleCompressRun(int64_t* start, int64_t* n, int64_t width);

// Clears the width x height raster (stride = width) and draws every run with
// 255, each clipped to the raster. Returns 0 (raster untouched) when raster,
// runs or rect is null or a size is negative; otherwise 1.
uint32_t DecodeSimpleCompressMask(uint8_t* raster, int32_t width, int32_t height, const float* runs, uint32_t count,
                                  const int32_t rect[4]);

// Collects the runs of nonzero bytes, row by row, as a new array normalised to
// rect. *runsOut is overwritten without being freed (empty the record first).
// Returns 0 and leaves the outputs as they were when raster, runsOut, countOut
// or rect is null, when width or height is 32,768 or more or height is
// negative, or when memory runs out; otherwise 1.
uint32_t EncodeSimpleCompressMask(uint32_t width, int32_t height, float** runsOut, uint32_t* countOut,
                                  const uint8_t* raster, const int32_t rect[4]);

// box = {least x, least y, greatest x, greatest y} of the runs' start pixels,
// converted as decoding converts them; untouched for count 0. Returns 1, or 0
// when a pointer is null.
uint32_t GetSimpleCompressMaskRect(int32_t box[4], const float* runs, uint32_t count, const int32_t rect[4]);

// Text form: "n,x,y,len,...," quoted for SQL ("" for a null or empty mask).
std::u16string SimpleCompressMaskToWString(const SimpleCompressMask* mask);
// Parses the unquoted text into the record; the text is emptied in every case.
// An empty text or a text of commas only is an empty mask (true). A malformed
// text leaves the record empty and gives false.
bool WStringToSimpleCompressMask(SimpleCompressMask* mask, std::u16string* text);

// Number-to-text helpers shared with the SQL statements; "." is the decimal point.
std::u16string IntToWString(uint32_t value);   // as a signed 32-bit value
std::u16string Int64ToWString(int64_t value);
std::u16string FloatToWString(float value);    // fixed point, six decimals, trailing zeros removed
std::u16string EscapeSqlQuotes(const std::u16string& text);
