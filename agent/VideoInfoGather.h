// Helpers of a clip's per-frame gathering that do not need the clip: the
// merge of run-length masks and the release of gathered mask records.
#pragma once
#include <cstdint>
#include <vector>

#include "kel/KelMaskInfo.h"
#include "platform/KelTypes.h"

namespace KEL {

// Zero-fills the frameSize[0] x frameSize[1] byte mask, then ORs in the first
// data record of every listed record with a nonzero count: its runs set 1, or
// with the invert flag everything outside its runs. Runs are clipped to their
// row of the mask. A null mask or frame size does nothing. Throws
// std::bad_alloc (the scratch raster of an inverted record).
void OrMergeCompressMasks(const std::vector<CompressMaskInfo*>& list, uint8_t* mask, const uint32_t frameSize[2]);

// Frees one record's data by its kind (38, 54, 118) and destroys the record;
// a record of another kind is logged and destroyed. A null record does
// nothing.
void ReleaseMaskInfoRecord(BaseMaskInfo* record) noexcept;
// ReleaseMaskInfoRecord on each of the first count records, then frees the
// array itself. A null array does nothing.
void ReleaseMaskInfoArray(BaseMaskInfo** array, int32_t count) noexcept;

}  // namespace KEL
