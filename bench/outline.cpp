// Outline to runs (KEL::MaskHandler::ConvertPoints2Mask) on full frames, with
// smooth closed outlines of 3, 30 and 300 anchors, invert off and on, without
// and with a merged mask. When cairo is found at build time, the same outline
// is filled by cairo (same integer points, even-odd, no anti-aliasing,
// tolerance 0.25) into an A8 surface cleared each time, alone and followed by
// a scan of the surface into runs by the same rules. One thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "OutlineBlob.h"
#include "regional/MaskHandler.h"

#if defined(KEL_BENCH_HAVE_CAIRO)
#include <cairo.h>
#endif

namespace {

using bench_outline::Blob;
using KEL::OutlinePoint;

// The name goes into the benchmark name and the dimensions size the outline, the mask and the
// surface.
struct FrameSize {
  const char* name;
  int width, height;
};
const FrameSize kSizes[] = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};
const int kAnchors[] = {3, 30, 300};

// A lower group's mask: an ellipse of 1 across the outline's left part.
std::vector<uint8_t> Merged(int width, int height) {
  // Starts at zero because the loop below writes only the pixels inside the ellipse.
  std::vector<uint8_t> m(static_cast<size_t>(width) * height, 0);
  // At 1080p the centre is (576, 540) with radii 384 and 324, so the ellipse spans x 192 to 960
  // and y 216 to 864.
  const double cx = width * 0.3, cy = height * 0.5, rx = width * 0.2, ry = height * 0.3;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      if (dx * dx + dy * dy <= 1) m[static_cast<size_t>(y) * width + x] = 1;
    }
  return m;
}

void BM_ConvertPoints2Mask(benchmark::State& state, FrameSize size, int anchors, bool invert, bool merged) {
  // Outline and mask are built before the loop, so their cost stays out of the measured time.
  const std::vector<OutlinePoint> o = Blob(size.width, size.height, anchors);
  const std::vector<uint8_t> mask = merged ? Merged(size.width, size.height) : std::vector<uint8_t>();
  std::vector<MaskRun> runs;
  for (auto _ : state) {
    const HRESULT hr = KEL::MaskHandler::ConvertPoints2Mask(o.data(), static_cast<int32_t>(o.size()), size.width,
                                                            size.height, invert, merged ? mask.data() : nullptr, &runs);
    // SkipWithError marks the benchmark as failed but does not leave the function, so the lines
    // after it still run.
    if (hr != S_OK) state.SkipWithError("ConvertPoints2Mask failed");
    benchmark::DoNotOptimize(runs.data());
  }
  // Reports the run count of the last iteration, which can be compared with the counter of the
  // cairo scan for the same options.
  state.counters["runs"] = static_cast<double>(runs.size());
}

#if defined(KEL_BENCH_HAVE_CAIRO)

struct CairoFrame {
  // Must stay declared before cr: members are initialised in declaration order, and cairo_create
  // needs the finished surface.
  cairo_surface_t* surface;
  cairo_t* cr;
  // Fill rule, anti-aliasing and tolerance are set once and persist in the context, since Fill
  // changes only the operator, the source and the path.
  CairoFrame(int w, int h)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h)), cr(cairo_create(surface)) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_tolerance(cr, 0.25);
  }
  ~CairoFrame() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The struct owns both handles, so a copy would destroy them twice.
  CairoFrame(const CairoFrame&) = delete;
  CairoFrame& operator=(const CairoFrame&) = delete;

  // Needs a non-empty outline whose size is a multiple of 3: an anchor followed by two control
  // points, repeated. cairo_fill consumes the path, so each call starts from an empty one.
  void Fill(const std::vector<OutlinePoint>& o) {
    // Wipes the coverage of the previous iteration. The operator must return to OVER before the
    // fill, or the fill would clear as well.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_move_to(cr, o[0].x.n, o[0].y.n);
    for (size_t k = 0; k < o.size(); k += 3) {
      // The modulo closes the outline: with 9 points, the last segment has k = 6 and ends at index
      // 9 % 9 = 0, the first anchor.
      const OutlinePoint& end = o[(k + 3) % o.size()];
      cairo_curve_to(cr, o[k + 1].x.n, o[k + 1].y.n, o[k + 2].x.n, o[k + 2].y.n, end.x.n, end.y.n);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    // Cairo requires a flush before the pixels are read directly, as Scan does.
    cairo_surface_flush(surface);
  }

  // The surface scanned pixel by pixel into runs: inside = covered (inverted
  // with invert), a merged byte of exactly 1 excluded.
  void Scan(int width, int height, bool invert, const uint8_t* merged, std::vector<MaskRun>& runs) {
    const uint8_t* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so the surface is stepped by its stride, while the merged mask is
    // packed at exactly width bytes per row.
    const int stride = cairo_image_surface_get_stride(surface);
    runs.clear();
    runs.reserve(2 * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = data + static_cast<size_t>(y) * stride;
      const uint8_t* m = merged ? merged + static_cast<size_t>(y) * width : nullptr;
      // A start of -1 means that no run is open.
      int start = -1, last = -1;
      for (int x = 0; x < width; ++x) {
        // The merged mask wins over invert: an uncovered pixel counts as inside when inverted, but
        // not where the merged byte is 1.
        const bool inside = !(m && m[x] == 1) && ((row[x] != 0) != invert);
        if (inside) {
          if (start < 0) start = x;
          last = x;
        } else if (start >= 0) {
          // With pixels 5 to 7 inside and 8 outside, this stores start 5 and length 7 - 5 + 1 = 3.
          runs.push_back({static_cast<int16_t>(start), static_cast<int16_t>(y), static_cast<int16_t>(last - start + 1)});
          start = -1;
        }
      }
      // Closes a run that reaches the right edge, where no outside pixel follows to end it. Runs
      // therefore never cross rows.
      if (start >= 0)
        runs.push_back({static_cast<int16_t>(start), static_cast<int16_t>(y), static_cast<int16_t>(last - start + 1)});
    }
  }
};

void BM_CairoFill(benchmark::State& state, FrameSize size, int anchors) {
  const std::vector<OutlinePoint> o = Blob(size.width, size.height, anchors);
  CairoFrame frame(size.width, size.height);
  for (auto _ : state) {
    frame.Fill(o);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(frame.surface));
  }
}

void BM_CairoFillScan(benchmark::State& state, FrameSize size, int anchors, bool invert, bool merged) {
  const std::vector<OutlinePoint> o = Blob(size.width, size.height, anchors);
  const std::vector<uint8_t> mask = merged ? Merged(size.width, size.height) : std::vector<uint8_t>();
  CairoFrame frame(size.width, size.height);
  std::vector<MaskRun> runs;
  for (auto _ : state) {
    frame.Fill(o);
    frame.Scan(size.width, size.height, invert, merged ? mask.data() : nullptr, runs);
    benchmark::DoNotOptimize(runs.data());
  }
  state.counters["runs"] = static_cast<double>(runs.size());
}

#endif

// The initialiser runs during static initialisation to register the benchmarks; the stored 0 has
// no meaning. Two sizes, three anchor counts and four option pairs give 24 ConvertPoints2Mask
// entries.
const int kRegistered = [] {
  for (const FrameSize& size : kSizes)
    for (int anchors : kAnchors) {
      const std::string shape = std::string(size.name) + "/anchors:" + std::to_string(anchors);
      for (int merged = 0; merged < 2; ++merged)
        for (int invert = 0; invert < 2; ++invert) {
          const std::string opts = "/invert:" + std::to_string(invert) + "/merged:" + std::to_string(merged);
          benchmark::RegisterBenchmark(("ConvertPoints2Mask/" + shape + opts).c_str(), BM_ConvertPoints2Mask, size,
                                       anchors, invert != 0, merged != 0);
#if defined(KEL_BENCH_HAVE_CAIRO)
          benchmark::RegisterBenchmark(("Cairo_FillScan/" + shape + opts).c_str(), BM_CairoFillScan, size, anchors,
                                       invert != 0, merged != 0);
#endif
        }
#if defined(KEL_BENCH_HAVE_CAIRO)
      // Registered outside the option loops because the fill alone uses neither invert nor the
      // merged mask.
      benchmark::RegisterBenchmark(("Cairo_Fill/" + shape).c_str(), BM_CairoFill, size, anchors);
#endif
    }
  return 0;
}();

}  // namespace
