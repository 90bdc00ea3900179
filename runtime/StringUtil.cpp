#include "runtime/StringUtil.h"

#include <cstring>

std::u16string RemoveChars(const std::u16string& text, const std::u16string& chars) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (chars.find(c) == std::u16string::npos) out += c;
  return out;
}

std::u16string ReplaceAll(const std::u16string& text, const std::u16string& from, const std::u16string& to,
                          const UINT* maxCount) {
  std::u16string out = text;
  if (from.empty()) return out;
  // Searching again from the beginning ends for certain only with a cap or when
  // every replacement shortens the text; otherwise each search starts after the
  // text just inserted (a to that contains from would be found again for ever).
  const bool restart = maxCount != nullptr || to.size() < from.size();
  const uint64_t cap = maxCount ? *maxCount : UINT64_MAX;
  uint64_t count = 0;
  size_t start = 0;
  while (count < cap) {
    const size_t pos = out.find(from, start);
    if (pos == std::u16string::npos) break;
    out.replace(pos, from.size(), to);
    // Searching from the beginning finds nothing before pos - (from.size() - 1):
    // the text in front of the replacement held no occurrence.
    start = restart ? (pos >= from.size() - 1 ? pos - (from.size() - 1) : 0) : pos + to.size();
    ++count;
  }
  return out;
}

std::vector<std::u16string> SplitPath(const std::u16string& path) {
  std::vector<std::u16string> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == u'\\') ++i;
    const size_t end = path.find(u'\\', i);
    const size_t stop = end == std::u16string::npos ? path.size() : end;
    if (stop > i) parts.emplace_back(path, i, stop - i);
    i = stop;
  }
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\' && !parts.empty()) parts[0].insert(0, u"\\\\");
  return parts;
}

void AnsiToWide(const std::string& text, std::u16string& out) {
  out.clear();
  if (text.empty()) return;
  const int length = text.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return;
  out.resize(static_cast<size_t>(needed));
  const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), length, out.data(), needed);
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
}

std::u16string AddTrailingBackslash(const std::u16string& path) {
  if (!path.empty() && path.back() == u'\\') return path;
  return path + u'\\';
}

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
  return AddTrailingBackslash(folder) + name;
}

BOOL RegReadValue(HKEY root, const WCHAR* subkey, const WCHAR* valueName, void* data, UINT size) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  DWORD bytes = size;
  const LONG result = RegQueryValueExW(key, valueName, nullptr, nullptr, static_cast<BYTE*>(data), &bytes);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL PathOrFirstTokenExists(WCHAR* text) {
  if (!text) return FALSE;
  if (PathFileExistsW(text)) return TRUE;
  // First token between double quotes, cut in place.
  WCHAR* token = text;
  while (*token == u'"') ++token;
  if (*token == 0) return FALSE;
  for (WCHAR* p = token; *p; ++p) {
    if (*p == u'"') {
      *p = 0;
      break;
    }
  }
  return PathFileExistsW(token);
}

BOOL HasDefaultBrowser() {
  // One character beyond the 520 bytes read, so the text always ends.
  WCHAR command[261] = {};
  if (!RegReadValue(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", nullptr, command, 520)) {
    std::memset(command, 0, sizeof(command));
    if (!RegReadValue(HKEY_CLASSES_ROOT, u"htmlfile\\shell\\open\\command", nullptr, command, 520)) return FALSE;
  }
  return PathOrFirstTokenExists(command);
}
