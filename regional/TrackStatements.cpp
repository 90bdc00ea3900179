/*
 * Builds, as UTF-16 text, the statements that read, write and prune the TrackResult table, plus a
 * TavikMask lookup and a vacuum; nothing is executed or kept between calls. Two shared WHERE
 * builders set the scope: one ties a statement to a single tracking run, the other spans all runs
 * of an image and mask. Insert and update first pass the entry through the finiteness check and
 * yield empty text when it fails. The window clause has an in-memory twin, and the two must change
 * together.
 */
#include "regional/TrackStatements.h"

#include <cmath>

#include "regional/SimpleCompressMask.h"

namespace KEL::TrackStatements {
namespace {

// " WHERE TrackingID = k AND ImageID = v AND MaskID = m"
std::u16string RunWhere(uint32_t trackingId, uint32_t videoId, uint32_t maskId) {
  // The leading blank lets the clause follow a table name directly; UpdateTrackResult cuts it off
  // again with substr(1).
  return u" WHERE TrackingID = " + IntToWString(trackingId) + u" AND ImageID = " + IntToWString(videoId) +
         u" AND MaskID = " + IntToWString(maskId);
}

// " WHERE ImageID = v AND MaskID = m"
std::u16string MaskWhere(uint32_t videoId, uint32_t maskId) {
  return u" WHERE ImageID = " + IntToWString(videoId) + u" AND MaskID = " + IntToWString(maskId);
}

}  // namespace

bool IsWritable(const TrackResultInfo& entry) {
  if (!std::isfinite(entry.center_x) || !std::isfinite(entry.center_y)) return false;
  const SimpleCompressMask* mask = entry.scm;
  // A missing mask, or one without runs, leaves only the centre to decide, so such an entry still
  // counts as writable.
  if (mask == nullptr || mask->pRuns == nullptr) return true;
  const size_t floats = static_cast<size_t>(mask->nCount) * kSimpleCompressMaskRunFloats;
  for (size_t i = 0; i < floats; ++i)
    if (!std::isfinite(mask->pRuns[i])) return false;
  return true;
}

std::u16string SelectMaxTrackingID() { return u"SELECT MAX(TrackingID) FROM TrackResult"; }

std::u16string InsertTrackResult(uint32_t trackingId, const TrackResultInfo& entry) {
  // Callers must take empty text as a refusal, not as a statement to run.
  if (!IsWritable(entry)) return {};
  return u"INSERT INTO TrackResult(TrackingID, ImageID,MaskID,KeyFramePos, Mask, CenterX, CenterY) values (" +
         IntToWString(trackingId) + u"," + IntToWString(entry.m_video_id) + u"," + IntToWString(entry.m_mask_id) +
         u"," + Int64ToWString(entry.m_time) + u"," + SimpleCompressMaskToWString(entry.scm) + u"," +
         FloatToWString(entry.center_x) + u"," + FloatToWString(entry.center_y) + u")";
}

std::u16string UpdateTrackResult(uint32_t trackingId, const TrackResultInfo& entry) {
  if (!IsWritable(entry)) return {};
  // No blank between the mask's closing quote and WHERE.
  return u"Update TrackResult Set CenterX = " + FloatToWString(entry.center_x) + u", CenterY = " +
         FloatToWString(entry.center_y) + u", Mask=" + SimpleCompressMaskToWString(entry.scm) +
         RunWhere(trackingId, entry.m_video_id, entry.m_mask_id).substr(1) + u" AND KeyFramePos = " +
         Int64ToWString(entry.m_time);
}

std::u16string SelectTrackResultExists(uint32_t trackingId, uint32_t videoId, uint32_t maskId, int64_t time) {
  return u"SELECT id_local FROM TrackResult" + RunWhere(trackingId, videoId, maskId) + u" AND KeyFramePos = " +
         Int64ToWString(time);
}

// An aggregate without GROUP BY gives one row even when nothing matches, with both columns NULL,
// so a returned row doesn't prove the run has results.
std::u16string SelectTrackResultRange(uint32_t trackingId, uint32_t videoId, uint32_t maskId) {
  return u"SELECT MAX(KeyFramePos), MIN(KeyFramePos) FROM TrackResult" + RunWhere(trackingId, videoId, maskId);
}

std::u16string WindowClause(int64_t time) {
  if (time == 0) return u" AND KeyFramePos = 0";
  // Near the start the lower bound would fall below zero, so it is pinned at 0, inclusive. A
  // negative time also lands here and matches no row.
  if (time < kQueryWindow) return u" AND KeyFramePos >= 0 AND KeyFramePos <= " + Int64ToWString(time);
  // The lower bound is exclusive: time 1000000 selects positions 582918 to 1000000. At exactly
  // 417083 the clause becomes > 0, so a row at 0 drops out, though time 417082 still includes it.
  return u" AND KeyFramePos > " + Int64ToWString(time - kQueryWindow) + u" AND KeyFramePos <= " +
         Int64ToWString(time);
}

bool InWindow(int64_t time, int64_t pos) {
  if (pos < 0 || pos > time) return false;
  // The short-circuit means the subtraction runs only for times of at least kQueryWindow, so it
  // cannot overflow.
  return time < kQueryWindow || pos > time - kQueryWindow;
}

std::u16string SelectTrackResultWindow(uint32_t trackingId, uint32_t videoId, uint32_t maskId, int64_t time) {
  return u"SELECT KeyFramePos, mask, CenterX, CenterY FROM TrackResult" + RunWhere(trackingId, videoId, maskId) +
         WindowClause(time);
}

std::u16string SelectAllTrackResults(uint32_t videoId, uint32_t maskId) {
  return u"SELECT KeyFramePos, mask, CenterX, CenterY , TrackingID FROM TrackResult" + MaskWhere(videoId, maskId);
}

// Filters by run but not by mask, and sets no row limit; the newest result is simply the first
// row.
std::u16string SelectLatestTrackResult(uint32_t videoId, uint32_t trackingId) {
  return u"SELECT KeyFramePos, mask, CenterX, CenterY FROM TrackResult WHERE ImageID = " + IntToWString(videoId) +
         u" AND TrackingID = " + IntToWString(trackingId) + u" ORDER BY KeyFramePos DESC";
}

std::u16string DeleteTrackResult(uint32_t videoId, uint32_t maskId, int64_t time) {
  return u"Delete FROM TrackResult" + MaskWhere(videoId, maskId) + u" AND KeyFramePos = " + Int64ToWString(time);
}

// Strictly later rows go, in every tracking run; the row at time itself stays.
std::u16string DeleteTrackResultRange(uint32_t videoId, uint32_t maskId, int64_t time) {
  return u"Delete FROM TrackResult" + MaskWhere(videoId, maskId) + u" AND KeyFramePos > " + Int64ToWString(time);
}

// BETWEEN includes both ends, and a start greater than end deletes nothing.
std::u16string DeleteTrackResultInterval(uint32_t videoId, uint32_t maskId, int64_t start, int64_t end) {
  return u"Delete FROM TrackResult" + MaskWhere(videoId, maskId) + u" AND KeyFramePos BETWEEN " +
         Int64ToWString(start) + u" AND " + Int64ToWString(end);
}

std::u16string SelectTavikMask(uint32_t videoId, uint32_t selectionId) {
  return u"SELECT SelectionMask FROM TavikMask WHERE ImageID=" + IntToWString(videoId) +
         u" AND SelectionID=" + IntToWString(selectionId);
}

std::u16string Vacuum() { return u"VACUUM"; }

}  // namespace KEL::TrackStatements
