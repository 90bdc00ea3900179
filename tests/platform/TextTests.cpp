// UTF-16 conversion and the Windows printf formatter.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Win32.h"

namespace {

// Checks the narrow and wide formatters, UTF-8 and UTF-16 conversion and the 16-bit string helpers
// against typed-in results. In the two table tests the formatter runs while the table is built and
// a loop compares afterwards, so one wrong row does not hide the rest. Wide expectations are
// wrapped in std::u16string, which compares the text rather than the pointers.
struct NarrowCase {
  const char* expected;
  std::string actual;
};

TEST(TextFormat, NarrowTable) {
  // In the narrow formatter %s takes char text and %S takes UTF-16, written out as UTF-8. Short
  // lengths keep only the low bits: 65535 under %hd is -1 and 257 under %hhu is 1. A negative
  // width passed for * aligns left, so -4 with 7 gives 7 and three spaces. Pointers are padded to
  // 16 digits with no prefix, and a null string prints as (null).
  const std::vector<NarrowCase> cases = {
      {"-42", KelStringFormatA("%d", -42)},
      {"   42|42   |", KelStringFormatA("%5d|%-5d|", 42, 42)},
      {"-0042", KelStringFormatA("%05d", -42)},
      {"+5  5", KelStringFormatA("%+d % d", 5, 5)},
      {"ff FF 0xff 10", KelStringFormatA("%x %X %#x %o", 255, 255, 255, 8)},
      {"-9223372036854775808", KelStringFormatA("%I64d", INT64_MIN)},
      {"18446744073709551615", KelStringFormatA("%I64u", UINT64_MAX)},
      {"123456789abcdef0", KelStringFormatA("%I64x", 0x123456789ABCDEF0ull)},
      {"-1234567890123", KelStringFormatA("%lld", -1234567890123ll)},
      {"-5 4294967295", KelStringFormatA("%ld %lu", LONG{-5}, DWORD{0xFFFFFFFFu})},
      {"123456789012", KelStringFormatA("%zu", size_t{123456789012ull})},
      {"-1 1", KelStringFormatA("%hd %hhu", 65535, 257)},
      {"    42|7   |7   |", KelStringFormatA("%*d|%-*d|%*d|", 6, 42, 4, 7, -4, 7)},
      {"3.14", KelStringFormatA("%.*f", 2, 3.14159)},
      {"abc|ab|   abc|abc   |", KelStringFormatA("%s|%.2s|%6s|%-6s|", "abc", "abcdef", "abc", "abc")},
      {"wide wide narrow", KelStringFormatA("%S %ls %hs", u"wide", u"wide", "narrow")},
      {"\xC3\xA9 \xF0\x9F\x98\x80", KelStringFormatA("%S %S", u"\u00E9", u"\U0001F600")},
      {"x \xC3\xA9", KelStringFormatA("%c %C", 'x', u'\u00E9')},
      {"100%", KelStringFormatA("%d%%", 100)},
      {"0000000000001234", KelStringFormatA("%p", reinterpret_cast<void*>(0x1234))},
      {"(null)", KelStringFormatA("%s", static_cast<const char*>(nullptr))},
      {"1.500000 2.500000", KelStringFormatA("%f %lf", 1.5, 2.5)},
      {"1.235e+04 0.0001 1e+20 1E-10", KelStringFormatA("%.3e %g %g %G", 12345.678, 0.0001, 1e20, 1e-10)},
      {"    3.1416|3.14    |", KelStringFormatA("%10.4f|%-8.2f|", 3.14159265, 3.14159265)},
      {"0x1p+0", KelStringFormatA("%a", 1.0)},
      {"key=1234567890123, value=-7, lineStyle=2",
       KelStringFormatA("key=%I64d, value=%d, lineStyle=%d", 1234567890123ll, -7, 2)},
      {"[AutoQueryPerformance][Run] spend time=0.2500",
       KelStringFormatA("[AutoQueryPerformance][%s] spend time=%.4f", "Run", 0.25)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual);
}

struct WideCase {
  const char16_t* expected;
  std::u16string actual;
};

TEST(TextFormat, WideTable) {
  const std::vector<WideCase> cases = {
      {u"wide|narrow", KelStringFormatW(u"%s|%S", u"wide", "narrow")},
      {u"narrow|wide|wide", KelStringFormatW(u"%hs|%ls|%ws", "narrow", u"wide", u"wide")},
      {u"\U0001F600|\U0001F600", KelStringFormatW(u"%s|%S", u"\U0001F600", "\xF0\x9F\x98\x80")},
      {u"\u00E9A", KelStringFormatW(u"%c%C", u'\u00E9', 'A')},
      {u"-9223372036854775808 ff", KelStringFormatW(u"%I64d %I64x", INT64_MIN, 255ull)},
      {u"  3.1|7   |", KelStringFormatW(u"%5.1f|%-4d|", 3.14159, 7)},
      {u"   ab|ab   |", KelStringFormatW(u"%5s|%-5.2s|", u"ab", u"abc")},
      {u"[Mod] ", KelStringFormatW(u"[%S] ", "Mod")},
      {u"D:\\dump\\DspImage\\Agent\\Img_12_Before_-3.jpg",
       KelStringFormatW(u"%s\\DspImage\\%s\\Img_%I64d_Before_%I64d.jpg", u"D:\\dump", u"Agent", 12ll, -3ll)},
  };
  for (const auto& c : cases) EXPECT_EQ(std::u16string(c.expected), c.actual);
}

TEST(TextFormat, TruncationNarrow) {
  char buffer[8];
  // The size includes the terminator, so hello needs 6. At 5 the text is cut to four characters,
  // still terminated, and the result is -1 rather than the needed length.
  EXPECT_EQ(5, KelFormatA(buffer, 6, "%s", "hello"));
  EXPECT_STREQ("hello", buffer);
  EXPECT_EQ(-1, KelFormatA(buffer, 5, "%s", "hello"));
  EXPECT_STREQ("hell", buffer);
  EXPECT_EQ(-1, KelFormatA(buffer, 1, "x"));
  EXPECT_STREQ("", buffer);
  // The call before left a terminator in this position, so a visible letter is put there to show
  // any write at size 0.
  buffer[0] = 'k';
  EXPECT_EQ(-1, KelFormatA(buffer, 0, "x"));
  EXPECT_EQ('k', buffer[0]);  // nothing written at size 0
}

TEST(TextFormat, TruncationWide) {
  WCHAR buffer[8];
  // The size counts WCHAR units, not bytes: 4 leaves room for three digits and the terminator.
  EXPECT_EQ(-1, KelFormatW(buffer, 4, u"%d", 12345));
  EXPECT_EQ(std::u16string(u"123"), std::u16string(buffer));
  EXPECT_EQ(5, KelFormatW(buffer, 8, u"%S", "abcde"));
  EXPECT_EQ(std::u16string(u"abcde"), std::u16string(buffer));
}

// Each string serves as the input of one direction and the expected result of the other.
struct RoundTrip {
  const char* utf8;
  const char16_t* utf16;
};

TEST(TextUtf, RoundTrips) {
  // The rows cover UTF-8 sequences of one to four bytes, up to the last code point. The row ending
  // in z shows that decoding goes on correctly after a surrogate pair.
  const RoundTrip cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9", u"\x00E9"},
      {"\xE2\x82\xAC", u"\x20AC"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // surrogate pair
      {"\xF0\x90\x90\xB7z", u"\xD801\xDC37z"},
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::u16string(c.utf16), Utf8ToWide(c.utf8)) << c.utf8;
    EXPECT_EQ(std::string(c.utf8), WideToUtf8(c.utf16)) << c.utf8;
  }
}

TEST(TextUtf, InvalidSequencesBecomeReplacement) {
  // Only the unpaired surrogate is replaced; the ordinary character next to it survives.
  EXPECT_EQ(std::string("\xEF\xBF\xBDx"), WideToUtf8(u"\xD800x"));   // lone high surrogate
  EXPECT_EQ(std::string("x\xEF\xBF\xBD"), WideToUtf8(u"x\xDC00"));   // lone low surrogate
  EXPECT_EQ(std::u16string(u"\xFFFD"), Utf8ToWide("\xC3"));          // cut sequence
  EXPECT_EQ(std::u16string(u"\xFFFDz"), Utf8ToWide("\xE2\x82z"));    // one replacement for the prefix
  // 0xC0 can never start a sequence and 0xAF is a continuation byte on its own, so each gets its
  // own replacement.
  EXPECT_EQ(std::u16string(u"\xFFFD\xFFFD"), Utf8ToWide("\xC0\xAF"));  // overlong
  // After 0xED the second byte may not exceed 0x9F, so 0xA0 does not extend a valid prefix and all
  // three bytes are replaced one by one. The 0xE2 0x82 case above is a valid prefix and gives just
  // one.
  EXPECT_EQ(std::u16string(u"\xFFFD\xFFFD\xFFFD"), Utf8ToWide("\xED\xA0\x80"));  // encoded surrogate
}

TEST(TextUtf, WindowsConversionCalls) {
  // -1 counts the terminator; 0 output length asks for the size.
  EXPECT_EQ(4, MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0));
  WCHAR wide[4];
  EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 4));
  EXPECT_EQ(std::u16string(u"abc"), std::u16string(wide));
  // Cleared first so that the code read below must come from the failing call.
  SetLastError(0);
  // Three units would hold the letters but not the terminator that -1 asks for, so the call fails.
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // An explicit length adds no terminator: four bytes become the two units of a surrogate pair.
  // CP_ACP is thus treated as UTF-8.
  EXPECT_EQ(2, MultiByteToWideChar(CP_ACP, 0, "\xF0\x9F\x98\x80", 4, nullptr, 0));

  // Two bytes for the letter and one for the terminator.
  EXPECT_EQ(3, WideCharToMultiByte(CP_ACP, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr));
  char narrow[8];
  EXPECT_EQ(2, WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", 1, narrow, 8, nullptr, nullptr));
  // The source length of 1 left out the terminator, so the string is built from exactly two bytes.
  EXPECT_EQ(0, std::string(narrow, 2).compare("\xC3\xA9"));
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, nullptr, -1, narrow, 8, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(TextWcs, Helpers) {
  EXPECT_EQ(3u, wcslen16(u"abc"));
  // The limit is reached before the terminator, so the limit is the result.
  EXPECT_EQ(2u, wcsnlen16(u"abc", 2));
  EXPECT_LT(wcscmp16(u"abc", u"abd"), 0);
  EXPECT_EQ(0, wcsicmp16(u"Advapi32.DLL", u"advapi32.dll"));
  EXPECT_GT(wcsicmp16(u"b", u"A"), 0);
  WCHAR buffer[4];
  EXPECT_TRUE(wcscpy16(buffer, 4, u"abc"));
  // Four characters and a terminator need five units, so the copy reports failure, and the buffer
  // still reads as a terminated abc.
  EXPECT_FALSE(wcscpy16(buffer, 4, u"abcd"));
  EXPECT_EQ(std::u16string(u"abc"), std::u16string(buffer));
}

}  // namespace
