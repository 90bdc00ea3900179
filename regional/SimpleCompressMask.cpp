/*
 * Converts tracking masks between a byte raster, runs held as fractions of a rectangle, and
 * comma-separated text. Decoding and the bounding box go through one fraction-to-pixel conversion,
 * so both place a run on the same pixel; encoding subtracts the rectangle's corner and divides by
 * its size to go the other way. Text is written with its count first, and the reader checks that
 * count against the tokens present before it allocates. No state is kept between calls; the float
 * arrays made here belong to whoever holds the mask record or the encoder's output pointer.
 */
#include "regional/SimpleCompressMask.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Saturate.h"

// With rect {10, 20, 200, 100} the run {0.25, 0.5, 0.1} gives x = 50.5 cut to 50, plus 10 = 60, y
// = 50 + 20 = 70 and length 20; the corner is not added to the length.
SimpleCompressRunPixels SimpleCompressRunToPixels(const float* run, const int32_t rect[4]) {
  const float rw = static_cast<float>(rect[2]);
  const float rh = static_cast<float>(rect[3]);
  const float fx = run[0] * rw;
  const float fy = rh * run[1];
  const float fn = run[2] * rw;
  SimpleCompressRunPixels p;
  p.x = KelSat::AddInt64(KelSat::FloatToInt<int64_t>(static_cast<double>(fx) + 0.5), rect[0]);
  p.y = KelSat::AddInt64(KelSat::FloatToInt<int64_t>(static_cast<double>(fy) + 0.5), rect[1]);
  p.length = KelSat::FloatToInt<int64_t>(static_cast<double>(fn) + 0.5);
  return p;
}

// In a row of width 5, start -3 with 10 pixels becomes start 0 with 7, then 5; start -3 with 2
// pixels leaves -1 and gives false.
bool ClipSimpleCompressRun(int64_t* start, int64_t* n, int64_t width) {
  if (*start < 0) {
    *n = KelSat::AddInt64(*n, *start);
    *start = 0;
  } else if (*start >= width) {
    return false;
  }
  *n = std::min<int64_t>(*n, width - *start);
  return *n > 0;
}

namespace {

std::u16string AsciiToWide(const char* first, const char* last) {
  return std::u16string(first, last);  // every character is ASCII
}

bool IsCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Splits at ',' and yields the non-empty tokens in order.
class TokenReader {
 public:
  // The reader holds a view, so the text must outlive it unchanged; a copy of the reader goes on
  // by itself from the same position.
  explicit TokenReader(std::u16string_view text) : m_text(text) {}
  bool Next(std::u16string_view* token) {
    while (m_pos < m_text.size()) {
      const size_t end = std::min(m_text.find(u',', m_pos), m_text.size());
      const size_t begin = m_pos;
      m_pos = end + 1;
      if (end > begin) {
        *token = m_text.substr(begin, end - begin);
        return true;
      }
    }
    return false;
  }

 private:
  std::u16string_view m_text;
  size_t m_pos = 0;
};

// Decimal integer prefix: white space, an optional sign, digits; no digits
// read as 0. Saturates far beyond any count a text can hold.
int64_t ReadIntPrefix(std::u16string_view token) {
  size_t i = 0;
  while (i < token.size() && IsCSpace(token[i])) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) negative = token[i++] == u'-';
  int64_t value = 0;
  // The cap of 2^53 is applied after each digit, so value * 10 + 9 stays below 2^57 and cannot
  // overflow.
  constexpr int64_t kCap = int64_t{1} << 53;
  for (; i < token.size() && token[i] >= u'0' && token[i] <= u'9'; ++i)
    value = std::min(kCap, value * 10 + (token[i] - u'0'));
  return negative ? -value : value;
}

// Decimal floating-point prefix read as double and narrowed to float; no
// number reads as 0. False when the value is not finite as a float.
bool ReadFloatPrefix(std::u16string_view token, std::string& scratch, float* out) {
  size_t i = 0;
  while (i < token.size() && IsCSpace(token[i])) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) negative = token[i++] == u'-';
  scratch.clear();
  // Only an unsigned number may follow the sign; anything else stops the copy.
  for (; i < token.size(); ++i) {
    const char16_t c = token[i];
    // Letters, brackets and the underscore are let through so that from_chars sees inf and nan
    // forms and the finite test refuses them; stopping at them would read 0.
    const bool numeric = (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'+' ||
                         c == u'-' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'(' ||
                         c == u')' || c == u'_';
    if (!numeric) break;
    scratch.push_back(static_cast<char>(c));
  }
  double value = 0.0;
  // from_chars accepts a minus itself, so without this test "--5" would read as 5; it reads as
  // zero.
  if (!scratch.empty() && scratch[0] != '+' && scratch[0] != '-') {
    const char* first = scratch.data();
    const char* last = first + scratch.size();
    auto r = std::from_chars(first, last, value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
      value = 0.0;
    } else if (r.ec == std::errc::result_out_of_range) {
      // An out-of-range result leaves value unmodified, so a wider type is tried: where long
      // double reaches further, 1e-400 parses here and narrows to 0.
      long double wide = 0.0L;
      auto w = std::from_chars(first, last, wide, std::chars_format::general);
      if (w.ec == std::errc()) {
        value = static_cast<double>(wide);
      } else {
        // Beyond even long double: an underflow reads as 0, an overflow is refused.
        const std::string_view consumed(first, static_cast<size_t>(w.ptr - first));
        const size_t e = consumed.find_first_of("eE");
        // The exponent's sign tells the two apart: 1e-9999 goes on as 0, 1e9999 fails.
        if (e == std::string_view::npos || e + 1 >= consumed.size() || consumed[e + 1] != '-') return false;
        value = 0.0;
      }
    }
  }
  if (negative) value = -value;
  // A number such as 1e39 is finite as a double but becomes infinite as a float, so the test
  // follows the narrowing.
  const float narrowed = static_cast<float>(value);
  if (!std::isfinite(narrowed)) return false;
  *out = narrowed;
  return true;
}

// The first column from x on whose byte is zero (inside: true) or not zero
// (inside: false), or w; eight bytes at a time where a whole word qualifies.
int32_t SkipBytes(const uint8_t* line, int32_t x, int32_t w, bool inside) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  for (; x + 8 <= w; x += 8) {
    uint64_t v;
    // Copied with memcpy because line + x need not be aligned for a 64-bit read.
    std::memcpy(&v, line + x, sizeof v);
    // Subtracting 1 from a zero byte sets its high bit and ~v keeps that bit: 0x00 gives 0x80,
    // whereas 0x80 and 0xFF give 0. The result is nonzero exactly when some byte of v is zero.
    const bool hasZero = ((v - kOnes) & ~v & kHighs) != 0;
    if (inside ? hasZero : v != 0) break;
  }
  while (x < w && (line[x] != 0) == inside) ++x;
  return x;
}

}  // namespace

uint32_t DecodeSimpleCompressMask(uint8_t* raster, int32_t width, int32_t height, const float* runs, uint32_t count,
                                  const int32_t rect[4]) {
  if (raster == nullptr || runs == nullptr || rect == nullptr || width < 0 || height < 0) return 0;
  std::memset(raster, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
  for (uint32_t i = 0; i < count; ++i) {
    const SimpleCompressRunPixels p = SimpleCompressRunToPixels(runs + static_cast<size_t>(i) * kSimpleCompressMaskRunFloats, rect);
    if (p.y < 0 || p.y >= height) continue;
    int64_t start = p.x;
    int64_t n = p.length;
    if (ClipSimpleCompressRun(&start, &n, width)) std::memset(raster + p.y * width + start, 255, static_cast<size_t>(n));
  }
  return 1;
}

uint32_t EncodeSimpleCompressMask(uint32_t width, int32_t height, float** runsOut, uint32_t* countOut,
                                  const uint8_t* raster, const int32_t rect[4]) {
  if (raster == nullptr || runsOut == nullptr || countOut == nullptr || rect == nullptr) return 0;
  // A negative width arrives as a large unsigned value and is refused by the same comparison,
  // before the cast to signed.
  if (width > kSimpleCompressMaskMaxSide || height < 0 || height > kSimpleCompressMaskMaxSide) return 0;
  const int32_t w = static_cast<int32_t>(width);
  try {
    std::vector<std::array<int16_t, 3>> found;
    for (int32_t row = 0; row < height; ++row) {
      const uint8_t* line = raster + static_cast<size_t>(row) * static_cast<size_t>(w);
      int32_t x = 0;
      while (x < w) {
        x = SkipBytes(line, x, w, false);
        if (x >= w) break;
        const int32_t x0 = x;
        // The bytes 0 7 7 0 9 give the runs {1, row, 2} and {4, row, 1}.
        x = SkipBytes(line, x, w, true);
        found.push_back({static_cast<int16_t>(x0), static_cast<int16_t>(row), static_cast<int16_t>(x - x0)});
      }
    }
    // The last step that can throw comes before either output is set. With no runs this is still a
    // non-null array to be freed with delete[].
    float* out = new float[found.size() * kSimpleCompressMaskRunFloats]();
    const float rw = static_cast<float>(rect[2]);
    const float rh = static_cast<float>(rect[3]);
    for (size_t i = 0; i < found.size(); ++i) {
      float* r = out + i * kSimpleCompressMaskRunFloats;
      // The difference is taken in 64 bits so that no corner value overflows it; column 60 in rect
      // {10, 20, 200, 100} gives 0.25.
      r[0] = static_cast<float>(int64_t{found[i][0]} - rect[0]) / rw;
      r[1] = static_cast<float>(int64_t{found[i][1]} - rect[1]) / rh;
      r[2] = static_cast<float>(found[i][2]) / rw;
    }
    *countOut = static_cast<uint32_t>(found.size());
    *runsOut = out;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

uint32_t GetSimpleCompressMaskRect(int32_t box[4], const float* runs, uint32_t count, const int32_t rect[4]) {
  if (box == nullptr || runs == nullptr || rect == nullptr) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const SimpleCompressRunPixels p = SimpleCompressRunToPixels(runs + static_cast<size_t>(i) * kSimpleCompressMaskRunFloats, rect);
    const int32_t x = KelSat::IntToInt<int32_t>(p.x);
    const int32_t y = KelSat::IntToInt<int32_t>(p.y);
    if (i == 0) {
      box[0] = box[2] = x;
      box[1] = box[3] = y;
      continue;
    }
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
  }
  return 1;
}

std::u16string IntToWString(uint32_t value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int32_t>(value));
  return AsciiToWide(buf, r.ptr);
}

std::u16string Int64ToWString(int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return AsciiToWide(buf, r.ptr);
}

// 0.25 is formatted as 0.250000 and cut to 0.25; 3 becomes 3.000000, then 3. One step of the sixth
// decimal is about 0.033 pixel on a side of 32767.
std::u16string FloatToWString(float value) {
  // A float's fixed text holds at most 39 integer digits, the point and six decimals.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 6);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  if (text.find('.') != std::string_view::npos) {
    while (!text.empty() && text.back() == '0') text.remove_suffix(1);
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  }
  return AsciiToWide(text.data(), text.data() + text.size());
}

// The text a"b becomes "a""b": a quote left single would end the quoted text early.
std::u16string EscapeSqlQuotes(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out.push_back(u'"');
  for (char16_t c : text) {
    out.push_back(c);
    if (c == u'"') out.push_back(u'"');
  }
  out.push_back(u'"');
  return out;
}

// One run {0.25, 0.5, 0.1} gives "1,0.25,0.5,0.1,"; the parser skips the empty token after the
// last comma.
std::u16string SimpleCompressMaskToWString(const SimpleCompressMask* mask) {
  std::u16string text;
  if (mask != nullptr && mask->nCount != 0 && mask->pRuns != nullptr) {
    text = IntToWString(mask->nCount);
    text.push_back(u',');
    const size_t floats = static_cast<size_t>(mask->nCount) * kSimpleCompressMaskRunFloats;
    for (size_t i = 0; i < floats; ++i) {
      text += FloatToWString(mask->pRuns[i]);
      text.push_back(u',');
    }
  }
  return EscapeSqlQuotes(text);
}

bool WStringToSimpleCompressMask(SimpleCompressMask* mask, std::u16string* text) {
  if (text == nullptr) return false;
  // Clears the text on each return path, and not sooner, because the token reader only views it.
  struct Consume {
    std::u16string* t;
    ~Consume() { t->clear(); }
  } consume{text};
  if (mask == nullptr) return false;
  TokenReader reader(*text);
  std::u16string_view token;
  int64_t count = 0;
  if (text->empty()) {
    // An empty mask is stored as empty text: it reads back as the encoder
    // wrote it, no runs in an empty array.
  } else if (!reader.Next(&token)) {
    return true;  // commas only
  } else {
    count = ReadIntPrefix(token);
  }

  // Refuse counts the text cannot hold before allocating anything.
  uint64_t numbers = 0;
  {
    TokenReader rest = reader;
    std::u16string_view unused;
    while (rest.Next(&unused)) ++numbers;
  }
  // Dividing avoids an overflow in count * 3: a count of 2 with five numbers gives 5 / 3 = 1 and
  // is refused, while surplus numbers after the last run are ignored.
  if (count < 0 || static_cast<uint64_t>(count) > numbers / kSimpleCompressMaskRunFloats) {
    mask->Clear();
    return false;
  }

  mask->Clear();
  try {
    mask->pRuns = new float[static_cast<size_t>(count) * kSimpleCompressMaskRunFloats]();
  } catch (const std::bad_alloc&) {
    return false;
  }
  mask->nCount = static_cast<uint32_t>(count);

  std::string scratch;
  uint64_t read = 0;
  uint64_t complete = 0;
  while (complete < mask->nCount && reader.Next(&token)) {
    float value = 0.0f;
    if (!ReadFloatPrefix(token, scratch, &value)) {
      mask->Clear();
      return false;
    }
    mask->pRuns[read] = value;
    ++read;
    if (read % kSimpleCompressMaskRunFloats == 0) ++complete;
  }
  if (read % kSimpleCompressMaskRunFloats != 0 || complete != mask->nCount) {
    mask->Clear();
    return false;
  }
  return true;
}
