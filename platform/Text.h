// UTF-16 text, UTF-8 conversion and Windows-style printf formatting.
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>
#include "platform/KelTypes.h"

inline constexpr UINT CP_ACP = 0;  // the "ANSI code page" is UTF-8 here
inline constexpr UINT CP_UTF8 = 65001;

// Invalid sequences become U+FFFD.
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);

// Windows semantics: srcLength -1 means null-terminated (the terminator is
// converted and counted); dstLength 0 returns the length needed.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLength, LPWSTR dst, int dstLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLength, LPSTR dst, int dstLength,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);

size_t wcslen16(LPCWSTR text);
size_t wcsnlen16(LPCWSTR text, size_t maxCount);
int wcscmp16(LPCWSTR a, LPCWSTR b);
int wcsicmp16(LPCWSTR a, LPCWSTR b);  // ASCII case folding, as the registry and modules need
// Copies with truncation; always terminates when size > 0. Returns false when cut.
bool wcscpy16(LPWSTR dst, size_t size, LPCWSTR src);

// Windows printf rules. Narrow: %s narrow, %S wide (UTF-8 out), %hs, %ls/%ws,
// %I64d/%I64u/%I64x, %lld, %zu, %p, %f/%lf/%e/%g, %c, %%.
// Wide: %s wide, %S narrow, %c a wide character, the rest as narrow.
// As on Windows: %ld/%lu/%lx are 32-bit (LONG, DWORD), %p prints 16 upper-case
// hex digits, %n writes nothing. Numbers are formatted by the C library.
// Both cut at size-1 units, always terminate when size > 0 and return the
// number of units written (excluding the terminator); -1 when cut, as _vsnprintf.
int KelVFormatA(char* buffer, size_t size, const char* format, va_list args);
int KelVFormatW(WCHAR* buffer, size_t size, const WCHAR* format, va_list args);
int KelFormatA(char* buffer, size_t size, const char* format, ...);
int KelFormatW(WCHAR* buffer, size_t size, const WCHAR* format, ...);
std::string KelStringFormatA(const char* format, ...);
std::u16string KelStringFormatW(const WCHAR* format, ...);
