// UTF-16 text: UTF-8 conversion, code-page calls and string helpers.
#pragma once
#include <string>
#include <string_view>
#include "kel/KelBase.h"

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
