// Small helpers on wide strings, paths and registry values.
#pragma once
#include <string>
#include <vector>

#include "platform/Win32.h"

// text without every character that occurs in chars.
std::u16string RemoveChars(const std::u16string& text, const std::u16string& chars);
// Replaces the first occurrence of from by to, then searches again from the
// beginning, until none is left or *maxCount replacements were made (null: no cap).
// An empty from replaces nothing. Without a cap and with a to at least as long
// as from, each search starts after the text just inserted instead, so the call
// always ends (a to that contains from would otherwise be replaced for ever).
std::u16string ReplaceAll(const std::u16string& text, const std::u16string& from, const std::u16string& to,
                          const UINT* maxCount);
// The non-empty parts between backslashes; a leading "\\\\" stays on the first part.
std::vector<std::u16string> SplitPath(const std::u16string& path);
// out = text converted from the ANSI code page (UTF-8 here).
void AnsiToWide(const std::string& text, std::u16string& out);
std::u16string AddTrailingBackslash(const std::u16string& path);
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);
// Reads root\subkey's value (null name: the default value) into data, at most size
// bytes; the key is opened for reading only. TRUE when the read succeeded.
BOOL RegReadValue(HKEY root, const WCHAR* subkey, const WCHAR* valueName, void* data, UINT size);
// TRUE when text names an existing file or folder; otherwise text is cut in place
// to its first token between double quotes, and that token is tested.
BOOL PathOrFirstTokenExists(WCHAR* text);
// The program of the "http" (else "htmlfile") open command under HKEY_CLASSES_ROOT exists.
BOOL HasDefaultBrowser();
