// The light-source marker of the single-source light rays: its geometry from
// the record, when it is drawn, and that it stays in its box and in the frame.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "KestraneTestSupport.h"
#include "engines/LightSourceMarker.h"

using namespace ParamMgr;
using namespace KestraneTest;

namespace {

LightRaysParam Rays(int32_t x, int32_t y, float length, float direction, float spread) {
  LightRaysParam r;
  r.nLightX = x;
  r.nLightY = y;
  r.fMaskLength = length;
  r.fDirection = direction;
  r.fExpandness = spread;
  return r;
}

TEST(LightSourceMarkerGeometry, PenWidthFollowsTheSmallerSide) {
  struct Case {
    UINT w, h;
    float width;
  };
  const Case cases[] = {{1920, 1080, 4.0f}, {240, 100, 1.0f}, {480, 480, 2.0f}, {960, 720, 3.0f},
                        {100, 10, 1.0f},    {3840, 2160, 4.0f}};
  for (const Case& c : cases)
    EXPECT_EQ(ComputeLightSourceMarker(Rays(0, 0, 1, 0, 0), c.w, c.h).fPenWidth, c.width) << c.w << "x" << c.h;
}

TEST(LightSourceMarkerGeometry, EndPointsArcAndAngles) {
  struct Case {
    LightRaysParam rays;
    INT end1[2], end2[2], box[4];
    float start, sweep;
    bool arc;
  };
  const Case cases[] = {
      // cos 60 degrees in single precision is just below 0.5: 20 x it truncates to 9.
      {Rays(50, 40, 20.9f, 90.0f, 30.0f), {59, 57}, {40, 57}, {30, 20, 40, 40}, 60.0f, 60.0f, true},
      {Rays(10, 10, 100.0f, 0.0f, 45.0f), {80, -60}, {80, 80}, {-90, -90, 200, 200}, -45.0f, 90.0f, true},
      {Rays(100, 60, 35.5f, 200.7f, 12.6f), {66, 56}, {71, 41}, {65, 25, 70, 70}, 188.0f, 25.0f, true},
      {Rays(0, 0, 1000.0f, -30.0f, 60.0f), {0, -1000}, {866, 500}, {-1000, -1000, 2000, 2000}, -90.0f, 120.0f, true},
      {Rays(5, 6, 10.0f, 45.0f, 0.0f), {12, 13}, {12, 13}, {-5, -4, 20, 20}, 45.0f, 0.0f, false},  // no sweep
      {Rays(5, 6, 0.0f, 45.0f, 10.0f), {5, 6}, {5, 6}, {5, 6, 0, 0}, 35.0f, 20.0f, false},          // no radius
      {Rays(5, 6, -3.0f, 0.0f, 10.0f), {3, 6}, {3, 6}, {8, 9, -6, -6}, -10.0f, 20.0f, false},
  };
  for (const Case& c : cases) {
    const LightSourceMarker m = ComputeLightSourceMarker(c.rays, 640, 480);
    SCOPED_TRACE(testing::Message() << "length " << c.rays.fMaskLength << " direction " << c.rays.fDirection);
    EXPECT_EQ(m.nCenterX, c.rays.nLightX);
    EXPECT_EQ(m.nCenterY, c.rays.nLightY);
    EXPECT_EQ((std::vector<INT>{m.nEnd1X, m.nEnd1Y}), (std::vector<INT>{c.end1[0], c.end1[1]}));
    EXPECT_EQ((std::vector<INT>{m.nEnd2X, m.nEnd2Y}), (std::vector<INT>{c.end2[0], c.end2[1]}));
    EXPECT_EQ((std::vector<INT>{m.nArcX, m.nArcY, m.nArcWidth, m.nArcHeight}),
              (std::vector<INT>{c.box[0], c.box[1], c.box[2], c.box[3]}));
    EXPECT_EQ(m.fStartAngle, c.start);
    EXPECT_EQ(m.fSweepAngle, c.sweep);
    EXPECT_EQ(m.bArc, c.arc);
  }
}

TEST(LightSourceMarkerGeometry, HugeAndNotANumberSaturate) {
  // A length beyond i32 saturates; the box and the ends stay in the drawing range.
  LightSourceMarker m = ComputeLightSourceMarker(Rays(INT_MAX, INT_MIN, 1e30f, 0.0f, 1e30f), 640, 480);
  EXPECT_EQ(m.nArcX, 0);  // INT_MAX - INT_MAX
  EXPECT_EQ(m.nArcY, INT_MIN);
  EXPECT_EQ(m.nArcWidth, INT_MAX);
  EXPECT_EQ(m.fStartAngle, static_cast<float>(INT_MIN));  // 0 - 1e30
  EXPECT_EQ(m.fSweepAngle, static_cast<float>(INT_MAX));
  // Not a number converts to 0: no radius, no angles.
  m = ComputeLightSourceMarker(Rays(3, 4, NAN, NAN, NAN), 640, 480);
  EXPECT_EQ(m.nEnd1X, 3);
  EXPECT_EQ(m.nEnd1Y, 4);
  EXPECT_EQ(m.fStartAngle, 0.0f);
  EXPECT_EQ(m.fSweepAngle, 0.0f);
  EXPECT_FALSE(m.bArc);
}

class LightSourceMarkerDrawing : public KestraneFixture {
 protected:
  // A 240 x 100 opaque black frame (pen width 1).
  struct BlackFrame : Frame {
    BlackFrame() : Frame(240, 100) {
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          uint8_t* p = Px(x, y);
          p[0] = p[1] = p[2] = 0;
          p[3] = 255;
        }
      start = dst;
    }
    std::vector<uint8_t> start;
    size_t Changed() const {
      size_t n = 0;
      for (size_t i = 0; i < dst.size(); ++i) n += dst[i] != start[i];
      return n;
    }
    // Bytes changed outside [x0, x1] x [y0, y1].
    size_t ChangedOutsideBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
      size_t n = 0;
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t b = 0; b < dstStride; ++b) {
          const int64_t x = b / 4;
          const bool inside = b < width * 4 && x >= x0 && x <= x1 && y >= y0 && y <= y1;
          n += !inside && dst[size_t{y} * dstStride + b] != start[size_t{y} * dstStride + b];
        }
      return n;
    }
  };

  // The single-source rays with an empty region (the module leaves the frame).
  HRESULT Draw(BlackFrame& frame, const LightRaysParam& rays, uint8_t blockSwitch, uint8_t recordSwitch) {
    EngineEffectParams params = Passing();
    const float intensity = params.ssLightRays.fIntensity;
    params.ssLightRays = rays;
    params.ssLightRays.fIntensity = intensity;
    params.ssLightRays.bFlag = recordSwitch;
    params.bLightSourceMarker = blockSwitch;
    return m_mgr->ApplySingleSourceLightRays(&frame.task, &params);
  }
};

TEST_F(LightSourceMarkerDrawing, OnlyWithBothSwitchesAsTheEffectLeftThem) {
  struct Case {
    uint8_t block, record;
    const char* flags;
    bool drawn;
  };
  const Case cases[] = {
      {1, 1, "", true},
      {0, 1, "", false},
      {1, 0, "", false},
      {1, 0, "Kestrane.MarkerOn", true},    // the effect set the record's switch
      {1, 1, "Kestrane.MarkerOff", false},  // and cleared it
      {0, 0, "Kestrane.MarkerOn", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.block) << int(c.record) << " " << c.flags);
    SetFlags(c.flags);
    BlackFrame frame;
    EXPECT_EQ(Draw(frame, Rays(120, 50, 30.0f, 0.0f, 30.0f), c.block, c.record), S_OK);
    EXPECT_EQ(frame.Changed() > 0, c.drawn);
  }
  // The directional rays never draw it.
  SetFlags("");
  BlackFrame frame;
  EngineEffectParams params = Passing();
  params.dLightRays.nLightX = 120;
  params.dLightRays.nLightY = 50;
  params.dLightRays.fMaskLength = 30.0f;
  params.dLightRays.fExpandness = 30.0f;
  params.dLightRays.bFlag = 1;
  params.bLightSourceMarker = 1;
  EXPECT_EQ(m_mgr->ApplyDirectionalLightRays(&frame.task, &params), S_OK);
  EXPECT_EQ(frame.Changed(), 0u);
}

TEST_F(LightSourceMarkerDrawing, StaysInItsBoxInTranslucentRed) {
  BlackFrame frame;
  // Lines to -30 and +30 degrees and the arc between them, radius 30.
  EXPECT_EQ(Draw(frame, Rays(120, 50, 30.0f, 0.0f, 30.0f), 1, 1), S_OK);
  EXPECT_GT(frame.Changed(), 0u);
  // The lines reach x = 120 + 25; the arc x = 150, y = 50 -/+ 15. Pen width 1.
  EXPECT_EQ(frame.ChangedOutsideBox(119, 34, 151, 66), 0u);
  // On the arc at 0 degrees (150, 50): red only, at most the pen's alpha over black.
  const uint8_t* p = frame.Px(150, 50);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  EXPECT_GT(p[2], 0);
  EXPECT_LE(p[2], 192);
  EXPECT_EQ(p[3], 255);
  // No sweep: both lines along 0 degrees, each composited once. A pixel
  // covered whole: 192 after the first (0xC0 over black), then
  // 255 x 192/255 + 192 x 63/255 = 239.4.
  BlackFrame twice;
  EXPECT_EQ(Draw(twice, Rays(120, 50, 30.0f, 0.0f, 0.0f), 1, 1), S_OK);
  EXPECT_EQ(twice.Px(135, 50)[2], 239);
  EXPECT_EQ(twice.Px(135, 50)[0], 0);
  EXPECT_EQ(twice.ChangedOutsideBox(119, 49, 151, 51), 0u);
}

TEST_F(LightSourceMarkerDrawing, HugeAndNotANumberValuesDrawInsideTheFrameOnly) {
  const LightRaysParam cases[] = {
      Rays(120, 50, 1e30f, 0.0f, 1e30f),
      Rays(INT_MAX, INT_MIN, 1e9f, -1e9f, 7.0f),
      Rays(INT_MIN, INT_MAX, 3e9f, 45.0f, 400.0f),  // sweep beyond 360: the whole circle
      Rays(120, 50, NAN, NAN, NAN),
      Rays(-5, -5, 40.0f, 45.0f, 10.0f),
  };
  for (const LightRaysParam& rays : cases) {
    BlackFrame frame;
    EXPECT_EQ(Draw(frame, rays, 1, 1), S_OK);
    // The sanitizers watch the frame's edges; the padding stays.
    for (uint32_t y = 0; y < frame.height; ++y)
      for (uint32_t b = frame.width * 4; b < frame.dstStride; ++b) ASSERT_EQ(frame.dst[y * frame.dstStride + b], 0xCD);
  }
}

}  // namespace
