// The statement builder alone: every statement text against typed-in texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TrackingTestHost.h"
#include "regional/TrackStatements.h"

namespace {

namespace TS = KEL::TrackStatements;
using TrackingTest::NewResult;
using TrackingTest::TrackingHost;

// Checks the text that TrackStatements builds without running any of it against a database.
// Results come from Entry or NewResult, go through the builder functions, and the returned UTF-16
// text is compared with a literal, so a change in spacing or column order fails too. The window
// rule is tested twice, as SQL text and as the InWindow predicate, and the two tables share their
// times, so a change to the rule has to be made in both. The last test covers results for which
// the builders return an empty text.
struct StatementCase {
  const char* name;
  std::u16string actual;
  const char16_t* expected;
};

// NewResult returns a raw pointer, which the unique_ptr takes over. Give runs in multiples of
// three: the mask's count is the size divided by three, so the default three floats make one run
// and the mask text "1,0.1,0.2,0.3,".
std::unique_ptr<TrackResultInfo> Entry(const std::vector<float>& runs = {0.1f, 0.2f, 0.3f}) {
  return std::unique_ptr<TrackResultInfo>(NewResult(3, 2, 400000, 0.5f, 0.25f, runs));
}

TEST(TrackStatements, EveryStatementReadsAsDocumented) {
  const auto e = Entry();
  // An empty list makes NewResult leave scm unset, which the expected texts show as an empty
  // quoted Mask.
  const auto noMask = Entry({});
  auto bigVideo = Entry();
  // One above the largest signed 32-bit value. The id is expected to be written as signed, hence
  // -2147483648 in the text, just as selection 0xFFFFFFFF becomes -1.
  bigVideo->m_video_id = 0x80000000u;
  const std::vector<StatementCase> cases = {
      {"insert", TS::InsertTrackResult(7, *e),
       u"INSERT INTO TrackResult(TrackingID, ImageID,MaskID,KeyFramePos, Mask, CenterX, CenterY) values "
       u"(7,3,2,400000,\"1,0.1,0.2,0.3,\",0.5,0.25)"},
      {"update", TS::UpdateTrackResult(7, *e),
       u"Update TrackResult Set CenterX = 0.5, CenterY = 0.25, Mask=\"1,0.1,0.2,0.3,\"WHERE TrackingID = 7 AND "
       u"ImageID = 3 AND MaskID = 2 AND KeyFramePos = 400000"},
      {"insert without a mask", TS::InsertTrackResult(7, *noMask),
       u"INSERT INTO TrackResult(TrackingID, ImageID,MaskID,KeyFramePos, Mask, CenterX, CenterY) values "
       u"(7,3,2,400000,\"\",0.5,0.25)"},
      {"update without a mask", TS::UpdateTrackResult(7, *noMask),
       u"Update TrackResult Set CenterX = 0.5, CenterY = 0.25, Mask=\"\"WHERE TrackingID = 7 AND ImageID = 3 AND "
       u"MaskID = 2 AND KeyFramePos = 400000"},
      {"video id 2^31", TS::InsertTrackResult(7, *bigVideo),
       u"INSERT INTO TrackResult(TrackingID, ImageID,MaskID,KeyFramePos, Mask, CenterX, CenterY) values "
       u"(7,-2147483648,2,400000,\"1,0.1,0.2,0.3,\",0.5,0.25)"},
      {"max tracking id", TS::SelectMaxTrackingID(), u"SELECT MAX(TrackingID) FROM TrackResult"},
      {"exists", TS::SelectTrackResultExists(7, 3, 2, 400000),
       u"SELECT id_local FROM TrackResult WHERE TrackingID = 7 AND ImageID = 3 AND MaskID = 2 AND KeyFramePos = "
       u"400000"},
      {"range", TS::SelectTrackResultRange(7, 3, 2),
       u"SELECT MAX(KeyFramePos), MIN(KeyFramePos) FROM TrackResult WHERE TrackingID = 7 AND ImageID = 3 AND "
       u"MaskID = 2"},
      {"window", TS::SelectTrackResultWindow(7, 3, 2, 1000000),
       u"SELECT KeyFramePos, mask, CenterX, CenterY FROM TrackResult WHERE TrackingID = 7 AND ImageID = 3 AND "
       u"MaskID = 2 AND KeyFramePos > 582917 AND KeyFramePos <= 1000000"},
      {"all rows", TS::SelectAllTrackResults(3, 2),
       u"SELECT KeyFramePos, mask, CenterX, CenterY , TrackingID FROM TrackResult WHERE ImageID = 3 AND MaskID = 2"},
      {"latest", TS::SelectLatestTrackResult(3, 7),
       u"SELECT KeyFramePos, mask, CenterX, CenterY FROM TrackResult WHERE ImageID = 3 AND TrackingID = 7 ORDER BY "
       u"KeyFramePos DESC"},
      {"delete", TS::DeleteTrackResult(3, 2, 400000),
       u"Delete FROM TrackResult WHERE ImageID = 3 AND MaskID = 2 AND KeyFramePos = 400000"},
      {"delete range", TS::DeleteTrackResultRange(3, 2, 400000),
       u"Delete FROM TrackResult WHERE ImageID = 3 AND MaskID = 2 AND KeyFramePos > 400000"},
      {"delete interval", TS::DeleteTrackResultInterval(3, 2, -5, 400000),
       u"Delete FROM TrackResult WHERE ImageID = 3 AND MaskID = 2 AND KeyFramePos BETWEEN -5 AND 400000"},
      {"saved selection", TS::SelectTavikMask(3, 0xFFFFFFFFu),
       u"SELECT SelectionMask FROM TavikMask WHERE ImageID=3 AND SelectionID=-1"},
      {"vacuum", TS::Vacuum(), u"VACUUM"},
      {"window t=0", TS::WindowClause(0), u" AND KeyFramePos = 0"},
      {"window t=417082", TS::WindowClause(417082), u" AND KeyFramePos >= 0 AND KeyFramePos <= 417082"},
      {"window t=417083", TS::WindowClause(417083), u" AND KeyFramePos > 0 AND KeyFramePos <= 417083"},
      {"window t=1000000", TS::WindowClause(1000000), u" AND KeyFramePos > 582917 AND KeyFramePos <= 1000000"},
      {"window t=-10", TS::WindowClause(-10), u" AND KeyFramePos >= 0 AND KeyFramePos <= -10"},
  };
  // Narrow lets gtest print readable text. It turns each non-ASCII unit into '?', which no
  // expected text contains, so a stray character still shows up as a mismatch.
  for (const StatementCase& c : cases)
    EXPECT_EQ(TrackingHost::Narrow(c.actual), TrackingHost::Narrow(c.expected)) << c.name;
}

TEST(TrackStatements, TheWindowRuleMatchesItsClause) {
  struct Case {
    // time is the moment the window ends at, pos the key frame position tested against it.
    int64_t time, pos;
    bool in;
  };
  // The cases sit on both sides of each edge. For time 1000000 the lower edge is 1000000 - 417083
  // = 582917, which is out while 582918 is in. Position 0 is in at 417082 but out at 417083, where
  // the lower bound becomes exclusive. Time 0 accepts only 0, and at -10 neither position tried is
  // in.
  const Case cases[] = {
      {0, 0, true},           {0, 1, false},          {0, -1, false},         {417082, 0, true},
      {417082, 417082, true}, {417082, 417083, false}, {417083, 0, false},    {417083, 1, true},
      {1000000, 582917, false}, {1000000, 582918, true}, {1000000, 1000000, true}, {1000000, 1000001, false},
      {-10, -10, false},      {-10, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TS::InWindow(c.time, c.pos), c.in) << c.time << " " << c.pos;
}

TEST(TrackStatements, OnlyFiniteResultsAreWritable) {
  std::vector<TrackingTest::ResultValues> cases = TrackingTest::NonFiniteResults();
  // Taken before the finite cases are appended, so that an index below it marks a case that must
  // be refused.
  const size_t nonFinite = cases.size();
  cases.push_back({"finite", 0.5f, 0.25f, {0.1f, 0.2f, 0.3f}});
  cases.push_back({"no mask", 0.5f, 0.25f, {}});
  for (size_t i = 0; i < cases.size(); ++i) {
    const TrackingTest::ResultValues& c = cases[i];
    const bool writable = i >= nonFinite;
    // A fresh result per case, freed at the end of the pass; time 0 is as good as any here, since
    // only the centres and runs vary.
    std::unique_ptr<TrackResultInfo> e(NewResult(3, 2, 0, c.cx, c.cy, c.runs));
    EXPECT_EQ(TS::IsWritable(*e), writable) << c.name;
    // An empty text is how the builders refuse a result, so both must agree with IsWritable.
    EXPECT_EQ(TS::InsertTrackResult(1, *e).empty(), !writable) << c.name;
    EXPECT_EQ(TS::UpdateTrackResult(1, *e).empty(), !writable) << c.name;
  }
}

}  // namespace
