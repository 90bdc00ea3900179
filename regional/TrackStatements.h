// The SQL text of the tracking database: fixed pieces joined with typed values
// only. Ids are written as signed 32-bit numbers (IntToWString), times as
// signed 64-bit numbers, centres and runs as fixed-point text of finite
// floats. No builder takes text: the only text spliced is a mask's text form,
// made here from its floats, which holds digits, '-', '.' and ',' only.
#pragma once
#include <cstdint>
#include <string>

#include "kel/KelTracking.h"

namespace KEL::TrackStatements {

// The rows of one tracking run searched by QueryTrackResult end at t and span
// this many 100-ns units.
inline constexpr int64_t kQueryWindow = 417083;

// Column names the readers ask for.
inline constexpr const WCHAR* kColMaxTrackingID = u"MAX(TrackingID)";
inline constexpr const WCHAR* kColMaxKeyFramePos = u"MAX(KeyFramePos)";
inline constexpr const WCHAR* kColMinKeyFramePos = u"MIN(KeyFramePos)";
inline constexpr const WCHAR* kColKeyFramePos = u"KeyFramePos";
inline constexpr const WCHAR* kColMask = u"Mask";
inline constexpr const WCHAR* kColCenterX = u"CenterX";
inline constexpr const WCHAR* kColCenterY = u"CenterY";
inline constexpr const WCHAR* kColTrackingID = u"TrackingID";
inline constexpr const WCHAR* kColSelectionMask = u"SelectionMask";

// True when the centre and every run of the mask are finite: only such a
// result may be written (a NaN or an infinity would print as a name).
bool IsWritable(const TrackResultInfo& entry);

std::u16string SelectMaxTrackingID();
// Empty text when the entry is not writable.
std::u16string InsertTrackResult(uint32_t trackingId, const TrackResultInfo& entry);
std::u16string UpdateTrackResult(uint32_t trackingId, const TrackResultInfo& entry);
std::u16string SelectTrackResultExists(uint32_t trackingId, uint32_t videoId, uint32_t maskId, int64_t time);
std::u16string SelectTrackResultRange(uint32_t trackingId, uint32_t videoId, uint32_t maskId);
// The rows of the window ending at time.
std::u16string SelectTrackResultWindow(uint32_t trackingId, uint32_t videoId, uint32_t maskId, int64_t time);
// The time clause of SelectTrackResultWindow, with its leading blank.
std::u16string WindowClause(int64_t time);
// Whether a row at pos lies in the window the clause selects for time.
bool InWindow(int64_t time, int64_t pos);
std::u16string SelectAllTrackResults(uint32_t videoId, uint32_t maskId);
std::u16string SelectLatestTrackResult(uint32_t videoId, uint32_t trackingId);
std::u16string DeleteTrackResult(uint32_t videoId, uint32_t maskId, int64_t time);
std::u16string DeleteTrackResultRange(uint32_t videoId, uint32_t maskId, int64_t time);
std::u16string DeleteTrackResultInterval(uint32_t videoId, uint32_t maskId, int64_t start, int64_t end);
std::u16string SelectTavikMask(uint32_t videoId, uint32_t selectionId);
std::u16string Vacuum();

}  // namespace KEL::TrackStatements
