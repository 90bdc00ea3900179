// UTF-16 text, UTF-8 conversion and the Windows printf formatter.
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/Sync.h"

namespace {

// Converts between UTF-8 and UTF-16, offers null-tolerant helpers for 16-bit strings, and formats
// text by Windows printf rules. Conversions go one code point at a time: a decoder advances an
// index and an encoder appends the result, with malformed input turned into this replacement
// character. One formatter template serves narrow and wide output. It parses each conversion
// itself, hands numbers to snprintf and builds strings, characters and pointers on its own. The
// public format functions differ only in whether they copy the text into a fixed buffer or return
// it as a string.
constexpr char32_t kReplacement = 0xFFFD;

// Picks the shortest form by range and spreads the bits six to a trailing byte: U+20AC takes three
// bytes, E2 82 AC. Surrogate values aren't checked here, since DecodeUtf16 has already replaced
// unpaired ones.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Above U+FFFF the offset from 0x10000 is split into two ten-bit halves: U+1F600 gives 0xF600, so
// 0x3D and 0x200, stored as D83D DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes one code point at text[i], advancing i; an invalid sequence (its
// maximal valid prefix) gives U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i++]);
  if (b0 < 0x80) return b0;
  int need = 0;
  char32_t c = 0;
  // The range allowed for the next byte. Some lead bytes narrow it for their first trailing byte
  // only.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    // After E0, a second byte below A0 would encode a value under 0x800, which belongs in two
    // bytes.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < need; ++k) {
    if (i >= text.size()) return kReplacement;
    const auto b = static_cast<unsigned char>(text[i]);
    // The offending byte is not consumed, so the next call decodes it afresh: E2 41 gives U+FFFD
    // and then 'A'.
    if (b < lo || b > hi) return kReplacement;
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (b & 0x3F);
    ++i;
  }
  return c;
}

// A high surrogate joins with the low one after it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
// 0x1F600. An unpaired surrogate uses up one unit and becomes U+FFFD, leaving the unit after it
// for the next call.
char32_t DecodeUtf16(std::u16string_view text, size_t& i) {
  const char16_t u = text[i++];
  if (u < 0xD800 || u > 0xDFFF) return u;
  if (u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    const char16_t v = text[i++];
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00);
  }
  return kReplacement;
}

// Both accepted code pages are handled as UTF-8; any other makes the conversion calls fail.
bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

}  // namespace

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf8(out, DecodeUtf16(text, i));
  return out;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  // Enough for any input: UTF-16 never needs more units than the UTF-8 had bytes, as even a
  // four-byte sequence becomes two units.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(text, i));
  return out;
}

// Converts into a temporary first, so the exact size is known before dst is touched. A dstLength
// of 0 asks for that size alone, and a buffer that is too small is left unwritten. The flags
// argument is ignored.
int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcLength, LPWSTR dst, int dstLength) {
  if (!KnownCodePage(codePage) || src == nullptr || srcLength == 0 || srcLength < -1 || dstLength < 0 ||
      (dstLength > 0 && dst == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    // With -1 the terminator is converted and counted too, so "abc" gives 4; with an explicit
    // length of 3 it gives 3 and no terminator is added.
    const size_t n = srcLength == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLength);
    const std::u16string wide = Utf8ToWide(std::string_view(src, n));
    if (wide.size() > static_cast<size_t>(INT32_MAX)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const int needed = static_cast<int>(wide.size());
    if (dstLength == 0) return needed;
    if (needed > dstLength) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(dst, wide.data(), wide.size() * sizeof(WCHAR));
    return needed;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLength, LPSTR dst, int dstLength, LPCSTR,
                        BOOL* usedDefaultChar) {
  // Written before the checks, so the caller's flag is set even when the call fails.
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  if (!KnownCodePage(codePage) || src == nullptr || srcLength == 0 || srcLength < -1 || dstLength < 0 ||
      (dstLength > 0 && dst == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    const size_t n = srcLength == -1 ? wcslen16(src) + 1 : static_cast<size_t>(srcLength);
    const std::string narrow = WideToUtf8(std::u16string_view(src, n));
    // One UTF-16 unit can grow to three bytes, so the result may exceed an int even though the
    // source length fits in one.
    if (narrow.size() > static_cast<size_t>(INT32_MAX)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const int needed = static_cast<int>(narrow.size());
    if (dstLength == 0) return needed;
    if (needed > dstLength) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(dst, narrow.data(), narrow.size());
    return needed;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

size_t wcslen16(LPCWSTR text) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The limit is tested before the read, so a buffer of maxCount units needs no terminator.
size_t wcsnlen16(LPCWSTR text, size_t maxCount) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (n < maxCount && text[n]) ++n;
  return n;
}

// Null compares as an empty string. The order is by 16-bit unit, not code point, so a surrogate
// pair sorts before U+FF5E.
int wcscmp16(LPCWSTR a, LPCWSTR b) {
  static const WCHAR kEmpty[1] = {0};
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

int wcsicmp16(LPCWSTR a, LPCWSTR b) {
  static const WCHAR kEmpty[1] = {0};
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  // Folds A to Z only; accented and other letters must match exactly. Because folding is to lower
  // case, '_' (0x5F) sorts before 'A', which compares as 0x61.
  auto lower = [](WCHAR c) -> WCHAR { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; };
  for (;; ++a, ++b) {
    const WCHAR x = lower(*a), y = lower(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// Truncates to fit and terminates dst whenever it has room for at least one unit. Copying "hello"
// into size 4 leaves "hel" and returns false.
bool wcscpy16(LPWSTR dst, size_t size, LPCWSTR src) {
  if (dst == nullptr || size == 0) return false;
  const size_t n = wcslen16(src);
  const size_t copy = n < size ? n : size - 1;
  // A null src has length 0, and this test keeps it from reaching memcpy.
  if (copy) std::memcpy(dst, src, copy * sizeof(WCHAR));
  dst[copy] = 0;
  return copy == n;
}

// ---- the formatter ------------------------------------------------------------

namespace {

// Narrow output takes the bytes unchanged, while wide output decodes them, so malformed UTF-8
// turns into U+FFFD only there.
template <typename Ch>
void AppendNarrow(std::basic_string<Ch>& out, std::string_view s) {
  if constexpr (sizeof(Ch) == 1) {
    out.append(s.data(), s.size());
  } else {
    out += Utf8ToWide(s);
  }
}

template <typename Ch>
void AppendWide(std::basic_string<Ch>& out, std::u16string_view s) {
  if constexpr (sizeof(Ch) == 1) {
    out += WideToUtf8(s);
  } else {
    out.append(s.data(), s.size());
  }
}

// Width counts units of the output type, so in narrow output a two-byte character uses two columns
// of it. A width of -1 means none was given, and padding is spaces even if the format had a 0
// flag.
template <typename Ch>
void AppendPadded(std::basic_string<Ch>& out, const std::basic_string<Ch>& field, int width, bool left) {
  const size_t pad = width > 0 && static_cast<size_t>(width) > field.size() ? width - field.size() : 0;
  if (!left) out.append(pad, static_cast<Ch>(' '));
  out += field;
  if (left) out.append(pad, static_cast<Ch>(' '));
}

// Formats one C-library conversion (numbers) with the given spec.
template <typename T>
std::string CFormat(const std::string& spec, T value) {
  // Most numbers fit here. snprintf returns the full length needed, so a longer result, such as a
  // width of 200, is run again into a string of 201 bytes and then trimmed of its terminator.
  char small[128];
  const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  big.resize(static_cast<size_t>(n));
  return big;
}

// For integers, only ll, L, z and I64 read a 64-bit argument; the rest read an int, which h and hh
// then cut down.
enum class Len { None, hh, h, l, ll, L, z, I32, I64, w };

// Keeps a cut from splitting a UTF-8 sequence or a surrogate pair.
size_t CutNarrow(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}
size_t CutWide(std::u16string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  if (n > 0 && s[n] >= 0xDC00 && s[n] <= 0xDFFF && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return n;
}

// Walks the format once, copying plain text and parsing each conversion in the order flags, width,
// precision, length, letter. Arguments are taken from args as they are met, so a '*' width comes
// before a '*' precision and both before the value. A null format appends nothing.
template <typename Ch>
void FormatInto(std::basic_string<Ch>& out, const Ch* format, va_list args) {
  constexpr bool kWide = sizeof(Ch) != 1;
  if (format == nullptr) return;
  const Ch* p = format;
  while (*p) {
    if (*p != static_cast<Ch>('%')) {
      out.push_back(*p++);
      continue;
    }
    const Ch* start = p++;
    if (*p == static_cast<Ch>('%')) {
      out.push_back(*p++);
      continue;
    }
    // Flags.
    std::string flags;
    bool left = false;
    for (;; ++p) {
      const Ch c = *p;
      if (c == '-' || c == '+' || c == ' ' || c == '#' || c == '0') {
        if (c == '-') left = true;
        // Each flag is kept once, however often it is repeated, which bounds the rebuilt spec.
        if (flags.find(static_cast<char>(c)) == std::string::npos) flags.push_back(static_cast<char>(c));
      } else {
        break;
      }
    }
    // Width.
    int width = -1;
    if (*p == '*') {
      width = va_arg(args, int);
      if (width < 0) {
        // A negative '*' width means left alignment: -8 acts as flag '-' with width 8. INT32_MIN
        // has no positive counterpart in an int, so it becomes INT32_MAX.
        left = true;
        if (flags.find('-') == std::string::npos) flags.push_back('-');
        width = width == INT32_MIN ? INT32_MAX : -width;
      }
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      width = 0;
      while (*p >= '0' && *p <= '9') {
        // Further digits are skipped once the value reaches 100000000. The largest possible result
        // is 999999999, so the multiplication can't overflow an int.
        if (width < 100000000) width = width * 10 + (*p - '0');
        ++p;
      }
    }
    // Precision.
    int precision = -1;
    if (*p == '.') {
      ++p;
      // A '.' with no digits means precision 0, which differs from the -1 that stands for no
      // precision.
      precision = 0;
      if (*p == '*') {
        precision = va_arg(args, int);
        // A negative '*' precision counts as not given.
        if (precision < 0) precision = -1;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') {
          if (precision < 100000000) precision = precision * 10 + (*p - '0');
          ++p;
        }
      }
    }
    // Length.
    Len len = Len::None;
    if (*p == 'h') {
      ++p;
      len = Len::h;
      if (*p == 'h') {
        ++p;
        len = Len::hh;
      }
    } else if (*p == 'l') {
      ++p;
      len = Len::l;  // 32 bits, as on Windows
      if (*p == 'l') {
        ++p;
        len = Len::ll;
      }
    } else if (*p == 'L' || *p == 'q') {
      ++p;
      len = Len::L;
    } else if (*p == 'z' || *p == 'j' || *p == 't') {
      ++p;
      len = Len::z;
    } else if (*p == 'w') {
      ++p;
      len = Len::w;
    } else if (*p == 'I') {
      // The tests run left to right and stop at the first mismatch, so a format ending right after
      // 'I' isn't read past its terminator.
      if (p[1] == '6' && p[2] == '4') {
        p += 3;
        len = Len::I64;
      } else if (p[1] == '3' && p[2] == '2') {
        p += 3;
        len = Len::I32;
      } else {
        ++p;
        len = Len::z;
      }
    }
    const Ch conv = *p;
    if (conv == 0) {
      // Incomplete conversion at the end: kept as written.
      out.append(start, p);
      break;
    }
    ++p;

    // The spec for snprintf is rebuilt from the parsed values, with '*' already replaced by its
    // number: "%-*.*f" with 8 and 2 becomes "%-8.2f". It is narrow even for a wide format.
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);

    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const bool isSigned = conv == 'd' || conv == 'i';
        // Each integer is widened to 64 bits before formatting, so one length prefix suits them
        // all. The h and hh casts come first: 70000 through %hd prints 4464.
        spec += "ll";
        spec.push_back(static_cast<char>(conv));
        std::string text;
        const bool wide64 = len == Len::ll || len == Len::L || len == Len::z || len == Len::I64;
        if (isSigned) {
          long long v;
          if (wide64) v = va_arg(args, long long);
          else if (len == Len::h) v = static_cast<short>(va_arg(args, int));
          else if (len == Len::hh) v = static_cast<signed char>(va_arg(args, int));
          else v = va_arg(args, int);
          text = CFormat(spec, v);
        } else {
          // Reading 32-bit arguments as unsigned int means that widening adds zeros, so -1 through
          // %x prints eight f digits rather than sixteen.
          unsigned long long v;
          if (wide64) v = va_arg(args, unsigned long long);
          else if (len == Len::h) v = static_cast<unsigned short>(va_arg(args, unsigned int));
          else if (len == Len::hh) v = static_cast<unsigned char>(va_arg(args, unsigned int));
          else v = va_arg(args, unsigned int);
          text = CFormat(spec, v);
        }
        AppendNarrow(out, text);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        std::string text;
        // Only L and q read a long double; with any other length the argument is taken as a
        // double.
        if (len == Len::L) {
          spec += "L";
          spec.push_back(static_cast<char>(conv));
          text = CFormat(spec, va_arg(args, long double));
        } else {
          spec.push_back(static_cast<char>(conv));
          text = CFormat(spec, va_arg(args, double));
        }
        AppendNarrow(out, text);
        break;
      }
      case 'p': {
        // Windows form: the full width in upper-case hex digits.
        const auto v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        char digits[32];
        // Always sixteen digits with no prefix, so 0x1234 gives 0000000000001234. Precision is
        // ignored here, and of the flags only '-' has an effect, through the padding.
        std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(v));
        std::basic_string<Ch> field;
        AppendNarrow(field, digits);
        AppendPadded(out, field, width, left);
        break;
      }
      case 'c':
      case 'C': {
        // Narrow format: %c narrow, %C wide. Wide format: %c wide, %C narrow.
        bool wideChar = (conv == 'c') == kWide;
        // An explicit length overrides the default set by the letter: h forces narrow, l and w
        // force wide.
        if (len == Len::h) wideChar = false;
        if (len == Len::l || len == Len::w) wideChar = true;
        // A character passed through variadic arguments arrives promoted to int, so it is read as
        // one and cut back below.
        const int v = va_arg(args, int);
        std::basic_string<Ch> field;
        if (wideChar) {
          const char16_t c = static_cast<char16_t>(v);
          AppendWide(field, std::u16string_view(&c, 1));
        } else {
          const char c = static_cast<char>(v);
          AppendNarrow(field, std::string_view(&c, 1));
        }
        AppendPadded(out, field, width, left);
        break;
      }
      case 's':
      case 'S': {
        // Lower-case s follows the format's own width and upper-case S is the opposite: in a wide
        // format %S reads a narrow string.
        bool wideStr = (conv == 's') == kWide;
        if (len == Len::h) wideStr = false;
        if (len == Len::l || len == Len::w) wideStr = true;
        std::basic_string<Ch> field;
        if (wideStr) {
          const char16_t* s = va_arg(args, const char16_t*);
          // With a precision, the length scan stops at that many units, so the argument need not
          // be terminated. A null pointer prints as (null).
          std::u16string_view v = s ? std::u16string_view(s, precision >= 0 ? wcsnlen16(s, precision) : wcslen16(s))
                                    : std::u16string_view(u"(null)");
          if (precision >= 0) v = v.substr(0, CutWide(v, static_cast<size_t>(precision)));
          AppendWide(field, v);
        } else {
          const char* s = va_arg(args, const char*);
          std::string_view v = s ? std::string_view(s, precision >= 0 ? strnlen(s, precision) : std::strlen(s))
                                 : std::string_view("(null)");
          if (precision >= 0) v = v.substr(0, CutNarrow(v, static_cast<size_t>(precision)));
          AppendNarrow(field, v);
        }
        AppendPadded(out, field, width, left);
        break;
      }
      // The pointer is still taken from args, so the conversions after it read their own
      // arguments.
      case 'n':
        // Writing through %n is refused, as the Windows runtime does by default.
        (void)va_arg(args, void*);
        break;
      // Nothing is taken from args, so the next known conversion reads the argument that is next
      // in line.
      default:
        // Unknown conversion: kept as written.
        out.append(start, p);
        break;
    }
  }
}

template <typename Ch>
int CopyOut(Ch* buffer, size_t size, const std::basic_string<Ch>& text) {
  if (buffer == nullptr || size == 0) return -1;
  // Strictly less, to leave room for the terminator: in a buffer of 4, three characters fit, while
  // four are cut to three and the call returns -1.
  if (text.size() < size) {
    std::memcpy(buffer, text.data(), text.size() * sizeof(Ch));
    buffer[text.size()] = 0;
    return text.size() > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(text.size());
  }
  std::memcpy(buffer, text.data(), (size - 1) * sizeof(Ch));
  buffer[size - 1] = 0;
  return -1;
}

}  // namespace

// No exception leaves this function: on failure the buffer becomes an empty string and the result
// is -1. That is also the result of truncation, where the buffer instead holds the start of the
// text. The caller must end args itself.
int KelVFormatA(char* buffer, size_t size, const char* format, va_list args) {
  try {
    std::string text;
    FormatInto(text, format, args);
    return CopyOut(buffer, size, text);
  } catch (...) {
    if (buffer && size) buffer[0] = 0;
    return -1;
  }
}

// The wide form has the same results but counts size in 16-bit units, and a plain %s expects a
// UTF-16 string.
int KelVFormatW(WCHAR* buffer, size_t size, const WCHAR* format, va_list args) {
  try {
    std::u16string text;
    FormatInto(text, format, args);
    return CopyOut(buffer, size, text);
  } catch (...) {
    if (buffer && size) buffer[0] = 0;
    return -1;
  }
}

int KelFormatA(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = KelVFormatA(buffer, size, format, args);
  va_end(args);
  return n;
}

int KelFormatW(WCHAR* buffer, size_t size, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = KelVFormatW(buffer, size, format, args);
  va_end(args);
  return n;
}

// Returns the whole text, so nothing is truncated, and unlike the buffer versions it lets
// exceptions such as bad_alloc reach the caller.
std::string KelStringFormatA(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  try {
    FormatInto(text, format, args);
  } catch (...) {
    // va_end must run in the function that called va_start, so the exception is caught just for
    // this and then passed on.
    va_end(args);
    throw;
  }
  va_end(args);
  return text;
}

// Here %s and %c take wide arguments by default, the reverse of KelStringFormatA, so a format
// can't be moved between the two without checking its string conversions.
std::u16string KelStringFormatW(const WCHAR* format, ...) {
  std::u16string text;
  va_list args;
  va_start(args, format);
  try {
    FormatInto(text, format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return text;
}
