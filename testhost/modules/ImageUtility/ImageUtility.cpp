// Test stand-in of the image-utility module. Its object is also an
// IImageUtility2 unless the switch "ImageUtility.Plain" is set. Its fixed
// conversions (clamp: to 0..255):
//   95 (a, b, c)        -> o1 = clamp(a), o2 = 255 - b, o3 = c / 2
//   14 (o1, o2, o3)     -> p1 = 2 * o1, p2 = o2 + 1000, p3 = o3 - 7
//   15 (a, b, c)        -> clamp(a), clamp(b), clamp(c)
//   94 (b1, b2, b3, 6)  -> three little-endian u16: b1 * 257, b2 * 257, b3 * 257
//   20                  -> copies the rows
//   93 (.., 4, 6)       -> the mean B, G, R (truncated) as in 94
// Slots 93 and 94 take 4 bytes per pixel and a 6-byte colour only
// (E_INVALIDARG). Every call is recorded (TakeUtilityCalls).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include "EngineModuleCalls.h"
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::Trace;
using KelTestModule::UtilityCall;

namespace {

KelTestModule::ModuleLife g_life("ImageUtility");
// Atomic, so objects made on several threads still get different names: U1, U2 and so on.
std::atomic<int> g_nextUtility{0};
KelTestModule::CallLog<UtilityCall> g_calls;

// Three channels of two bytes each. WriteColor writes exactly this many, so its callers check the
// colour size first.
constexpr UINT kColorSize = 6;

// Clamping comes before the cast, which alone would wrap: 300 gives 255 and not 44, -5 gives 0 and
// not 251.
BYTE Clamp(int32_t v) { return static_cast<BYTE>(std::clamp(v, 0, 255)); }

// Expects channels in 0..255. The factor 257 repeats the byte in both halves and so spans the
// whole 16-bit range: 128 becomes 0x8080 and 255 becomes 0xFFFF. Channel i takes bytes 2i and 2i +
// 1, low byte first.
void WriteColor(BYTE* color, const int32_t c[3]) {
  for (int i = 0; i < 3; ++i) {
    const uint32_t v = static_cast<uint32_t>(c[i]) * 257u;
    color[2 * i] = static_cast<BYTE>(v & 0xFF);
    color[2 * i + 1] = static_cast<BYTE>(v >> 8);
  }
}

// Second base of both utility types, holding the name, the live count and the recording. Its
// virtual destructor lets ReleaseImageUtility delete the whole object through this base.
struct UtilityState {
  std::string m_name = "U" + std::to_string(++g_nextUtility);
  UtilityState() { ++g_life.live; }
  virtual ~UtilityState() { --g_life.live; }
  // Successful calls end here. A refused call returns earlier, so it leaves a record but no trace
  // line.
  HRESULT Event(const char* what) {
    Trace("ImageUtility %s %s", m_name.c_str(), what);
    return S_OK;
  }
  // Taken by value: the name is filled into this copy, and the caller can go on reading the
  // results from its own.
  void Record(UtilityCall call) {
    call.object = m_name;
    g_calls.Add(std::move(call));
  }
};

// Lacks IImageUtility2, so a dynamic_cast to that interface gives null.
struct PlainUtility final : IImageUtility, UtilityState {
  KEL_TEST_RESERVED_SLOT(0)
};

struct Utility final : IImageUtility, IImageUtility2, UtilityState {
  void Reserved0() override { Trace("ImageUtility %s Reserved0", m_name.c_str()); }

  KEL_TEST_RESERVED_SLOT(1)
  KEL_TEST_RESERVED_SLOT(2)
  KEL_TEST_RESERVED_SLOT(3)
  KEL_TEST_RESERVED_SLOT(4)
  KEL_TEST_RESERVED_SLOT(5)
  KEL_TEST_RESERVED_SLOT(6)
  KEL_TEST_RESERVED_SLOT(7)
  KEL_TEST_RESERVED_SLOT(8)
  KEL_TEST_RESERVED_SLOT(9)
  KEL_TEST_RESERVED_SLOT(10)
  KEL_TEST_RESERVED_SLOT(11)
  KEL_TEST_RESERVED_SLOT(12)
  KEL_TEST_RESERVED_SLOT(13)
  HRESULT ResolveColor(BYTE o1, BYTE o2, BYTE o3, int32_t* p1, int32_t* p2, int32_t* p3) override {
    UtilityCall call;
    call.slot = 14;
    call.in[0] = o1, call.in[1] = o2, call.in[2] = o3;
    // Results may leave the byte range, which is why the outputs are 32-bit: (255, 255, 0) gives
    // (510, 1255, -7).
    call.out[0] = 2 * o1, call.out[1] = o2 + 1000, call.out[2] = o3 - 7;
    // As in the other slots, recording comes before the argument check, so a call refused for a
    // null pointer is still seen, here with the results worked out for it.
    Record(call);
    if (!p1 || !p2 || !p3) return E_POINTER;
    *p1 = call.out[0], *p2 = call.out[1], *p3 = call.out[2];
    return Event("ResolveColor");
  }
  HRESULT ConvertToBytes(int32_t a, int32_t b, int32_t c, BYTE* o1, BYTE* o2, BYTE* o3) override {
    UtilityCall call;
    call.slot = 15;
    call.in[0] = a, call.in[1] = b, call.in[2] = c;
    // For example, (300, 128, -4) gives (255, 128, 0).
    call.out[0] = Clamp(a), call.out[1] = Clamp(b), call.out[2] = Clamp(c);
    Record(call);
    if (!o1 || !o2 || !o3) return E_POINTER;
    *o1 = Clamp(a), *o2 = Clamp(b), *o3 = Clamp(c);
    return Event("ConvertToBytes");
  }
  KEL_TEST_RESERVED_SLOT(16)
  KEL_TEST_RESERVED_SLOT(17)
  KEL_TEST_RESERVED_SLOT(18)
  KEL_TEST_RESERVED_SLOT(19)
  HRESULT CopyImage(const BYTE* src, UINT srcStride, BYTE* dst, UINT dstStride, UINT width, UINT height) override {
    UtilityCall call;
    call.slot = 20;
    call.src = src, call.dst = dst, call.srcStride = srcStride, call.dstStride = dstStride;
    call.width = width, call.height = height;
    Record(call);
    // Four bytes per pixel, multiplied in 64 bits. In 32 bits a width of 0x40000001 would wrap to
    // a row of 4 bytes and pass the stride test below.
    const uint64_t row = uint64_t{width} * 4;
    if (!src || !dst || srcStride < row || dstStride < row) return E_INVALIDARG;
    // Only the pixels are copied, not the padding. With width 2, srcStride 12 and dstStride 8, row
    // 1 goes from src + 12 to dst + 8, and source bytes 8 to 11 are skipped. A height of 0 copies
    // nothing and succeeds. The buffers must not overlap, as memcpy requires.
    for (UINT y = 0; y < height; ++y) std::memcpy(dst + size_t{y} * dstStride, src + size_t{y} * srcStride, row);
    return Event("CopyImage");
  }
  KEL_TEST_RESERVED_SLOT(21)
  KEL_TEST_RESERVED_SLOT(22)
  KEL_TEST_RESERVED_SLOT(23)
  KEL_TEST_RESERVED_SLOT(24)
  KEL_TEST_RESERVED_SLOT(25)
  KEL_TEST_RESERVED_SLOT(26)
  KEL_TEST_RESERVED_SLOT(27)
  KEL_TEST_RESERVED_SLOT(28)
  KEL_TEST_RESERVED_SLOT(29)
  KEL_TEST_RESERVED_SLOT(30)
  KEL_TEST_RESERVED_SLOT(31)
  KEL_TEST_RESERVED_SLOT(32)
  KEL_TEST_RESERVED_SLOT(33)
  KEL_TEST_RESERVED_SLOT(34)
  KEL_TEST_RESERVED_SLOT(35)
  KEL_TEST_RESERVED_SLOT(36)
  KEL_TEST_RESERVED_SLOT(37)
  KEL_TEST_RESERVED_SLOT(38)
  KEL_TEST_RESERVED_SLOT(39)
  KEL_TEST_RESERVED_SLOT(40)
  KEL_TEST_RESERVED_SLOT(41)
  KEL_TEST_RESERVED_SLOT(42)
  KEL_TEST_RESERVED_SLOT(43)
  KEL_TEST_RESERVED_SLOT(44)
  KEL_TEST_RESERVED_SLOT(45)
  KEL_TEST_RESERVED_SLOT(46)
  KEL_TEST_RESERVED_SLOT(47)
  KEL_TEST_RESERVED_SLOT(48)
  KEL_TEST_RESERVED_SLOT(49)
  KEL_TEST_RESERVED_SLOT(50)
  KEL_TEST_RESERVED_SLOT(51)
  KEL_TEST_RESERVED_SLOT(52)
  KEL_TEST_RESERVED_SLOT(53)
  KEL_TEST_RESERVED_SLOT(54)
  KEL_TEST_RESERVED_SLOT(55)
  KEL_TEST_RESERVED_SLOT(56)
  KEL_TEST_RESERVED_SLOT(57)
  KEL_TEST_RESERVED_SLOT(58)
  KEL_TEST_RESERVED_SLOT(59)
  KEL_TEST_RESERVED_SLOT(60)
  KEL_TEST_RESERVED_SLOT(61)
  KEL_TEST_RESERVED_SLOT(62)
  KEL_TEST_RESERVED_SLOT(63)
  KEL_TEST_RESERVED_SLOT(64)
  KEL_TEST_RESERVED_SLOT(65)
  KEL_TEST_RESERVED_SLOT(66)
  KEL_TEST_RESERVED_SLOT(67)
  KEL_TEST_RESERVED_SLOT(68)
  KEL_TEST_RESERVED_SLOT(69)
  KEL_TEST_RESERVED_SLOT(70)
  KEL_TEST_RESERVED_SLOT(71)
  KEL_TEST_RESERVED_SLOT(72)
  KEL_TEST_RESERVED_SLOT(73)
  KEL_TEST_RESERVED_SLOT(74)
  KEL_TEST_RESERVED_SLOT(75)
  KEL_TEST_RESERVED_SLOT(76)
  KEL_TEST_RESERVED_SLOT(77)
  KEL_TEST_RESERVED_SLOT(78)
  KEL_TEST_RESERVED_SLOT(79)
  KEL_TEST_RESERVED_SLOT(80)
  KEL_TEST_RESERVED_SLOT(81)
  KEL_TEST_RESERVED_SLOT(82)
  KEL_TEST_RESERVED_SLOT(83)
  KEL_TEST_RESERVED_SLOT(84)
  KEL_TEST_RESERVED_SLOT(85)
  KEL_TEST_RESERVED_SLOT(86)
  KEL_TEST_RESERVED_SLOT(87)
  KEL_TEST_RESERVED_SLOT(88)
  KEL_TEST_RESERVED_SLOT(89)
  KEL_TEST_RESERVED_SLOT(90)
  KEL_TEST_RESERVED_SLOT(91)
  KEL_TEST_RESERVED_SLOT(92)
  HRESULT ReduceImageColor(const BYTE* pixels, UINT width, UINT height, UINT bytesPerPixel, UINT colorSize,
                           BYTE* color) override {
    UtilityCall call;
    call.slot = 93;
    call.src = pixels, call.dst = color, call.width = width, call.height = height;
    call.bytesPerPixel = bytesPerPixel, call.colorSize = colorSize;
    Record(call);
    // Zero sizes are refused because the pixel count is the divisor below.
    if (!pixels || !color || width == 0 || height == 0 || bytesPerPixel != 4 || colorSize != kColorSize)
      return E_INVALIDARG;
    uint64_t sum[3] = {};
    // Pixels are read as one packed run, so rows must follow each other without padding. The
    // fourth byte of each pixel is left out of the sums.
    for (uint64_t i = 0; i < uint64_t{width} * height; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += pixels[i * 4 + c];
    int32_t mean[3];
    // Integer division drops the fraction: 10 and 13 sum to 23 and give 11. A mean of bytes stays
    // in 0..255, as WriteColor needs.
    for (int c = 0; c < 3; ++c) mean[c] = static_cast<int32_t>(sum[c] / (uint64_t{width} * height));
    WriteColor(color, mean);
    return Event("ReduceImageColor");
  }
  HRESULT BytesToColor(BYTE b1, BYTE b2, BYTE b3, UINT colorSize, BYTE* color) override {
    UtilityCall call;
    call.slot = 94;
    call.in[0] = b1, call.in[1] = b2, call.in[2] = b3;
    // No results are put in the record here; they go only to the colour buffer.
    call.dst = color, call.colorSize = colorSize;
    Record(call);
    if (!color || colorSize != kColorSize) return E_INVALIDARG;
    const int32_t c[3] = {b1, b2, b3};
    WriteColor(color, c);
    return Event("BytesToColor");
  }
  HRESULT ConvertTarget(int32_t a, BYTE b, BYTE c, BYTE* o1, BYTE* o2, BYTE* o3) override {
    UtilityCall call;
    call.slot = 95;
    call.in[0] = a, call.in[1] = b, call.in[2] = c;
    // For example, a = -20, b = 200, c = 7 gives 0, 55 and 3. All three results fit a byte, so the
    // casts below lose nothing.
    call.out[0] = Clamp(a), call.out[1] = 255 - b, call.out[2] = c / 2;
    Record(call);
    if (!o1 || !o2 || !o3) return E_POINTER;
    *o1 = static_cast<BYTE>(call.out[0]), *o2 = static_cast<BYTE>(call.out[1]), *o3 = static_cast<BYTE>(call.out[2]);
    return Event("ConvertTarget");
  }
};

// Casts sideways from one base to the other. The two bases lie at different addresses in the
// object, so the pointer must be adjusted at run time and cannot just be reinterpreted.
UtilityState* StateOf(IImageUtility* object) {
  // The test module knows its own objects; the state base says which.
  return dynamic_cast<UtilityState*>(object);
}

}  // namespace

KEL_MODULE_EXPORT IImageUtility* GetImageUtility() {
  IImageUtility* object = nullptr;
  UtilityState* state = nullptr;
  // Both pointers are set from the concrete type, so each gets the address of its own base without
  // a run-time cast.
  if (KelTestModule::Flag("ImageUtility.Plain")) {
    auto* u = new PlainUtility;
    object = u;
    state = u;
  } else {
    auto* u = new Utility;
    object = u;
    state = u;
  }
  Trace("ImageUtility GetImageUtility %s", state->m_name.c_str());
  return object;
}

KEL_MODULE_EXPORT void ReleaseImageUtility(IImageUtility* object) {
  UtilityState* state = object ? StateOf(object) : nullptr;
  // Null and an object without this module's state end the same way: traced as unknown, with
  // nothing deleted.
  if (state == nullptr) {
    Trace("ImageUtility ReleaseImageUtility unknown");
    return;
  }
  // Traced before the delete, because the name belongs to the object.
  Trace("ImageUtility ReleaseImageUtility %s", state->m_name.c_str());
  delete state;
}

KEL_MODULE_EXPORT void TakeUtilityCalls(std::vector<UtilityCall>* out) {
  // With a null out the log is left as it is.
  if (out) g_calls.Take(out);
}
