// The test dehaze filter: the three queried interfaces, the call record and
// the documented pixel map.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testhost/TestDehazeFilter.h"

namespace {

using namespace KelTestHost;

// The frame road's sequence on one filter: option, processor, params,
// enable, configure, strength, process in place, the three releases.
HRESULT DriveDehaze(IBaseFilter* filter, uint8_t* pixels, uint32_t w, uint32_t h, uint32_t stride, int32_t strength,
                    uint32_t newSegment) {
  IDehazeOption* option = nullptr;
  // The option interface is optional: a filter that refuses it is still driven. Its reference is
  // given back at once, since nothing later uses it.
  if (filter->QueryInterface(IID_IDehazeOption, reinterpret_cast<void**>(&option)) >= 0 && option) {
    option->SetOption(4);
    option->Release();
  }
  // Both pointers start null because the query results are not looked at; the null check below
  // decides instead.
  IDehazeProcessor* processor = nullptr;
  IDehazeParams* params = nullptr;
  filter->QueryInterface(IID_IDehazeProcessor, reinterpret_cast<void**>(&processor));
  filter->QueryInterface(IID_IDehazeParams, reinterpret_cast<void**>(&params));
  // Gives back whichever interface did arrive, so a half-refused filter ends with the reference
  // count it started with.
  if (!processor || !params) {
    if (processor) processor->Release();
    if (params) params->Release();
    return E_FAIL;
  }
  uint32_t out0 = 0, out1 = 0;
  params->Enable(DEHAZE_PARAMS_ENABLE);
  // Has to come before Process, which the filter refuses with E_INVALIDARG while it has no
  // configuration.
  processor->Configure(w, h, &out0, &out1, DEHAZE_CONFIGURE_FIXED[0], DEHAZE_CONFIGURE_FIXED[1],
                       DEHAZE_CONFIGURE_FIXED[2], DEHAZE_CONFIGURE_FIXED[3]);
  params->SetStrength(strength);
  // Source and destination are the same buffer with the same row length, so the pixels are changed
  // in place.
  processor->Process(pixels, stride, pixels, stride, newSegment, 0, 0, 0);
  processor->Release();
  params->Release();
  return S_OK;
}

// Each case gets its own filter, so the process count of 1 and the empty violation list belong to
// that case alone.
TEST(TestDehazeFilter, ChangesPixelsByTheDocumentedMapAndRecordsTheCalls) {
  struct Case {
    int32_t strength;
    uint8_t out[7];  // for inputs 0, 10, 64, 100, 128, 200, 255
  };
  const uint8_t in[7] = {0, 10, 64, 100, 128, 200, 255};
  // The outputs follow 64 + ((v - 64) x (320 + strength) >> 8), held to 0..255. At strength 127,
  // 100 gives 64 + (36 x 447 >> 8) = 126. Input 64 is the fixed point, and 10 falls below zero and
  // becomes 0.
  const Case cases[] = {
      {0, {0, 0, 64, 109, 144, 234, 255}},
      {127, {0, 0, 64, 126, 175, 255, 255}},
      {255, {0, 0, 64, 144, 207, 255, 255}},
      {-40, {0, 0, 64, 109, 144, 234, 255}},  // clamped to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    CTestDehazeFilter filter;
    // 7 x 1 frame, a row length with 8 bytes beyond the pixels.
    std::vector<uint8_t> px(7 * 4 + 8, 0x5A);
    for (int i = 0; i < 7; ++i) {
      px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = in[i];
      px[4 * i + 3] = 77;
    }
    // The row length 36 is 7 pixels of 4 bytes plus the 8 extra bytes, which must keep their 0x5A.
    ASSERT_EQ(DriveDehaze(filter.AsBaseFilter(), px.data(), 7, 1, 36, c.strength, 1), S_OK);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(px[4 * i], c.out[i]) << i;
      EXPECT_EQ(px[4 * i + 2], c.out[i]) << i;
      EXPECT_EQ(px[4 * i + 3], 77) << "alpha " << i;
    }
    for (int i = 28; i < 36; ++i) EXPECT_EQ(px[i], 0x5A) << "beyond the row " << i;
    EXPECT_EQ(filter.ProcessCount(), 1u);
    EXPECT_TRUE(filter.Violations().empty());
    EXPECT_EQ(filter.RefCount(), 1u);  // every queried interface released
  }
}

// Drives a 3 x 2 frame with a row length of 12 and compares the recorded arguments with what
// DriveDehaze passed.
TEST(TestDehazeFilter, CallRecordCarriesOptionsSizesAndSegment) {
  CTestDehazeFilter filter;
  std::vector<uint8_t> px(3 * 2 * 4, 100);
  DriveDehaze(filter.AsBaseFilter(), px.data(), 3, 2, 12, 51, 1);
  using D = DehazeCall;
  // This list holds no releases although three are made; they are counted from Calls() further
  // down.
  EXPECT_EQ(filter.CallKinds(), (std::vector<D>{D::QueryOption, D::SetOption, D::QueryProcessor, D::QueryParams,
                                                D::Enable, D::Configure, D::SetStrength, D::Process}));
  const std::vector<DehazeCallRecord> calls = filter.Calls();
  // Returns the first record of a kind by value. For a kind that was not called it returns a
  // default record, so the comparisons have something to read.
  auto find = [&](D kind) {
    for (const DehazeCallRecord& r : calls)
      if (r.call == kind) return r;
    return DehazeCallRecord{};
  };
  EXPECT_EQ(find(D::SetOption).args, (std::vector<int64_t>{4}));
  EXPECT_EQ(find(D::Enable).args, (std::vector<int64_t>{1}));
  // Width and height, then the four fixed values; the two output pointers are not among the
  // recorded arguments.
  EXPECT_EQ(find(D::Configure).args, (std::vector<int64_t>{3, 2, 3, 3, -1, -1}));
  EXPECT_EQ(find(D::SetStrength).args, (std::vector<int64_t>{51}));
  // Source and destination row lengths, the new-segment flag, and the three trailing zeros.
  EXPECT_EQ(find(D::Process).args, (std::vector<int64_t>{12, 12, 1, 0, 0, 0}));
  EXPECT_EQ(find(D::Process).src, px.data());
  EXPECT_EQ(find(D::Process).dst, px.data());
  size_t releases = 0;
  for (const DehazeCallRecord& r : calls) releases += r.call == D::Release;
  EXPECT_EQ(releases, 3u);
  // 100 at strength 51: 64 + (36 x 371 >> 8) = 116, on both rows.
  EXPECT_EQ(px[0], 116);
  EXPECT_EQ(px[3 * 4 + 1], 116);
}

TEST(TestDehazeFilter, RefusedInterfaceAndProcessWithoutConfigure) {
  CTestDehazeFilter filter;
  // With the params interface refused, DriveDehaze gives up before Configure and Process. The
  // pixel therefore stays at 100, and the processor reference is returned.
  filter.RefuseInterface(IID_IDehazeParams);
  std::vector<uint8_t> px(4, 100);
  EXPECT_EQ(DriveDehaze(filter.AsBaseFilter(), px.data(), 1, 1, 4, 0, 0), E_FAIL);
  EXPECT_EQ(px[0], 100);
  EXPECT_EQ(filter.RefCount(), 1u);
  // Starts as a non-null value so that the check below proves the failed query cleared it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(filter.QueryInterface(IID_IDehazeParams, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  // A second filter without the refusal, used to reach Process with no Configure before it.
  CTestDehazeFilter fresh;
  IDehazeProcessor* processor = nullptr;
  ASSERT_EQ(fresh.QueryInterface(IID_IDehazeProcessor, reinterpret_cast<void**>(&processor)), S_OK);
  EXPECT_EQ(processor->Process(px.data(), 4, px.data(), 4, 0, 0, 0, 0), E_INVALIDARG);
  processor->Release();
  EXPECT_EQ(px[0], 100);
  EXPECT_EQ(fresh.Violations(), (std::vector<std::string>{"Process before Configure"}));
}

TEST(TestDehazeFilter, SelfDeletingFilterGoesWithItsLastReference) {
  // Create hands over one reference and the query adds a second, so the two releases return 1 and
  // then 0.
  CTestDehazeFilter* filter = CTestDehazeFilter::Create();
  IUnknown* unknown = nullptr;
  ASSERT_EQ(filter->AsBaseFilter()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // COM identity: asking for IUnknown has to give the same address as the base filter.
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(filter->AsBaseFilter()));
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(filter->AsBaseFilter()->Release(), 0u);  // lsan reports a leak otherwise
}

}  // namespace
