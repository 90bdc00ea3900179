// UTF-16 text (the public declarations) and Windows-style printf formatting.
#pragma once
#include <cstdarg>
#include <string>

#include "kel/platform/Text.h"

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
