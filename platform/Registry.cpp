// The registry store and its ".reg" text loader.
#include "platform/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"

namespace {

// Holds a registry tree in memory under three roots and serves the Reg calls from it. One mutex
// guards the tree and the handle table; Guarded takes it for the API calls and turns a failed
// allocation into an error code. A call resolves its HKEY to a key and the rights it was opened
// with, and the first resolve loads the file named by KEL_REGISTRY_FILE, if set. The text loader
// writes through the same path and value helpers as the API. Deleted keys are flagged as well as
// unlinked, so handles still open on them report ERROR_KEY_DELETED.
struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Key {
  // Keeps the spelling used when the key was created, which enumeration returns; lookups go
  // through the folded name in the parent's map.
  std::u16string name;
  std::map<std::u16string, std::shared_ptr<Key>> children;  // by folded name, so enumeration is sorted
  std::vector<Value> values;                                // in the order they were set
  // Set when the key leaves the tree. Open handles share ownership, so the object can outlive its
  // removal and must be able to say so.
  bool deleted = false;
};

struct OpenKey {
  std::shared_ptr<Key> key;
  // Rights as requested at open time; the calls test their own bit against this.
  DWORD access;
};

struct Store {
  std::mutex lock;
  std::shared_ptr<Key> roots[3];
  std::unordered_map<uintptr_t, OpenKey> handles;
  // Handle values go up by 4 and are not reused, so a closed handle is not mistaken for a newer
  // one.
  uintptr_t next = 0x4000;
  bool loaded = false;
  Store() {
    for (auto& r : roots) r = std::make_shared<Key>();
  }
};

Store& TheStore() {
  // Allocated once and not deleted, so registry calls made during static destruction still work.
  static Store* store = new Store;
  return *store;
}

// Folds ASCII letters only; other characters must match exactly. Map keys and value comparisons
// both depend on this, so a change here affects stored keys too.
std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

// A null name turns into an empty one, which stands for the key itself as a path and for the
// default value as a value name.
std::u16string ToString(LPCWSTR s) { return s ? std::u16string(s, wcslen16(s)) : std::u16string(); }

std::vector<std::u16string> SplitPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    // Empty parts are dropped, so "\\A\\\\B\\" with doubled or outer separators gives A and B, and
    // an empty path gives no parts.
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void MarkDeleted(Key& key) {
  key.deleted = true;
  // Descendants are flagged too, because a handle may be open on a subkey while only its ancestor
  // is unlinked.
  for (auto& [name, child] : key.children) MarkDeleted(*child);
}

// These indexes select an entry of Store::roots and must agree with the ones ParseRoot assigns by
// name.
int RootIndex(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return 0;
  if (key == HKEY_CURRENT_USER) return 1;
  if (key == HKEY_LOCAL_MACHINE) return 2;
  return -1;
}

void EnsureLoadedLocked(Store& s);

// Resolves a root constant or an open handle.
LONG ResolveLocked(Store& s, HKEY key, OpenKey& out) {
  // Loading is hooked in here so that the startup file is in place before the first key is looked
  // up.
  EnsureLoadedLocked(s);
  const int root = RootIndex(key);
  if (root >= 0) {
    // The predefined roots need no open handle and carry full rights.
    out = {s.roots[root], KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  auto it = s.handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
  // The entry is copied, shared pointer included, so the key stays alive for the caller even if it
  // is unlinked.
  out = it->second;
  return out.key->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

HKEY NewHandleLocked(Store& s, std::shared_ptr<Key> key, DWORD access) {
  const uintptr_t value = s.next;
  s.next += 4;
  s.handles.emplace(value, OpenKey{std::move(key), access});
  return reinterpret_cast<HKEY>(value);
}

// With no parts it returns the starting key, so opening an empty subkey gives a second handle to
// the same key.
std::shared_ptr<Key> WalkLocked(std::shared_ptr<Key> key, const std::vector<std::u16string>& parts) {
  for (const auto& part : parts) {
    auto it = key->children.find(Fold(part));
    if (it == key->children.end()) return nullptr;
    key = it->second;
  }
  return key;
}

// Creates what is missing; *created tells whether the last key is new.
std::shared_ptr<Key> CreatePathLocked(std::shared_ptr<Key> key, const std::vector<std::u16string>& parts,
                                      bool* created) {
  *created = false;
  // The flag is rewritten at each step, so the last part decides it: creating A\B when A exists
  // adds B and reports true.
  for (const auto& part : parts) {
    const std::u16string folded = Fold(part);
    auto it = key->children.find(folded);
    if (it == key->children.end()) {
      auto child = std::make_shared<Key>();
      child->name = part;
      it = key->children.emplace(folded, std::move(child)).first;
      *created = true;
    } else {
      *created = false;
    }
    key = it->second;
  }
  return key;
}

Value* FindValue(Key& key, std::u16string_view name) {
  const std::u16string folded = Fold(name);
  for (Value& v : key.values)
    if (Fold(v.name) == folded) return &v;
  return nullptr;
}

void SetValueLocked(Key& key, std::u16string name, DWORD type, std::vector<BYTE> data) {
  // An existing value is replaced in place and keeps its position and original spelling, so
  // overwriting does not change the enumeration order.
  if (Value* v = FindValue(key, name)) {
    v->type = type;
    v->data = std::move(data);
    return;
  }
  key.values.push_back(Value{std::move(name), type, std::move(data)});
}

std::vector<BYTE> StringBytes(const std::u16string& text) {
  // The size includes a zero terminator, as REG_SZ data is stored with one: "ab" takes 6 bytes.
  // The vector starts zeroed, so only the text is copied.
  std::vector<BYTE> bytes((text.size() + 1) * sizeof(char16_t), 0);
  std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
  return bytes;
}

// ---- the ".reg" text format ------------------------------------------------------

std::string Trim(std::string_view s) {
  // Newlines need no handling since lines are already split on them; the carriage return of a CRLF
  // file is removed here.
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && EqualNoCase(s.substr(0, head.size()), head);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses a quoted string at s[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(const std::string& s, size_t& pos, std::string& out) {
  ++pos;
  out.clear();
  while (pos < s.size()) {
    const char c = s[pos++];
    if (c == '"') return true;
    if (c == '\\' && pos < s.size()) {
      const char n = s[pos];
      if (n == '\\' || n == '"') {
        out.push_back(n);
        ++pos;
        continue;
      }
    }
    out.push_back(c);
  }
  return false;
}

bool ParseHexBytes(std::string_view list, std::vector<BYTE>& out) {
  out.clear();
  std::string body = Trim(list);
  if (body.empty()) return true;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find(',', start);
    if (end == std::string::npos) end = body.size();
    const std::string token = Trim(std::string_view(body).substr(start, end - start));
    if (token.empty()) {
      // "de,ad," is accepted and gives two bytes. A lone "," or a gap as in "de,,ad" is rejected,
      // because the empty token there is not a final one after data.
      if (end == body.size() && !out.empty()) break;  // a trailing comma
      return false;
    }
    // One or two digits make a byte, so "f" is 15 and value cannot exceed 255.
    if (token.size() > 2) return false;
    int value = 0;
    for (char c : token) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      value = value * 16 + d;
    }
    out.push_back(static_cast<BYTE>(value));
    start = end + 1;
  }
  return true;
}

bool ParseRoot(std::string_view name, int& root) {
  if (EqualNoCase(name, "HKEY_CLASSES_ROOT")) root = 0;
  else if (EqualNoCase(name, "HKEY_CURRENT_USER")) root = 1;
  else if (EqualNoCase(name, "HKEY_LOCAL_MACHINE")) root = 2;
  else return false;
  return true;
}

void Report(const std::string& source, size_t line, const char* what, const std::string& text) {
  std::fprintf(stderr, "[registry] %s:%zu: %s, line skipped: %s\n", source.c_str(), line, what, text.c_str());
}

std::string DecodeFileText(const std::string& raw) {
  // FF FE marks UTF-16 little-endian, the encoding regedit exports in. Units are built byte by
  // byte, so the result does not depend on the host's byte order, and an odd last byte is dropped.
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
    std::u16string wide((raw.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 + 2 * i]) |
                                      (static_cast<unsigned char>(raw[3 + 2 * i]) << 8));
    return WideToUtf8(wide);
  }
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
  return raw;
}

void LoadTextLocked(Store& s, const std::string& rawText, const std::string& source) {
  const std::string text = DecodeFileText(rawText);
  std::vector<std::string> lines;
  {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  // None means no key line has been seen, Open means current is a usable key, and Skip means
  // values are to be passed over without a message.
  enum class Section { None, Open, Skip };
  Section section = Section::None;
  std::shared_ptr<Key> current;
  bool headerSeen = false;

  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t lineNo = i + 1;
    std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == ';') continue;
    if (line == "Windows Registry Editor Version 5.00" || line == "REGEDIT4") {
      headerSeen = true;
      continue;
    }
    if (!headerSeen) {
      Report(source, lineNo, "no \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\" header before", line);
      headerSeen = true;
    }
    if (line[0] == '[') {
      // Set before the line is checked, so a malformed, unknown or deleted key leaves its
      // following values ignored and not added to the previous key.
      section = Section::Skip;
      current.reset();
      if (line.back() != ']' || line.size() < 3) {
        Report(source, lineNo, "malformed key", line);
        continue;
      }
      std::string path = line.substr(1, line.size() - 2);
      // "[-HKEY_CURRENT_USER\\A]" deletes A with everything below it; the minus is removed before
      // the root name is parsed.
      const bool remove = !path.empty() && path[0] == '-';
      if (remove) path.erase(0, 1);
      const size_t slash = path.find('\\');
      int root = -1;
      // Without a backslash slash is npos, and substr then takes the whole text as the root name.
      if (!ParseRoot(std::string_view(path).substr(0, slash), root)) {
        Report(source, lineNo, "unknown root key", line);
        continue;
      }
      const std::vector<std::u16string> parts =
          SplitPath(slash == std::string::npos ? std::u16string() : Utf8ToWide(path.substr(slash + 1)));
      if (remove) {
        if (parts.empty()) {
          Report(source, lineNo, "a root key cannot be deleted", line);
          continue;
        }
        // The parent is walked to, not created, so deleting a key that does not exist changes
        // nothing and is not reported.
        std::vector<std::u16string> parentParts(parts.begin(), parts.end() - 1);
        if (auto parent = WalkLocked(s.roots[root], parentParts)) {
          auto it = parent->children.find(Fold(parts.back()));
          if (it != parent->children.end()) {
            // Flag first, then unlink: erasing the entry may release the last reference to the
            // key.
            MarkDeleted(*it->second);
            parent->children.erase(it);
          }
        }
        continue;
      }
      bool created = false;
      current = CreatePathLocked(s.roots[root], parts, &created);
      section = Section::Open;
      continue;
    }
    if (line[0] != '"' && line[0] != '@') {
      Report(source, lineNo, "malformed line", line);
      continue;
    }
    // A hex value may continue on the next lines after a trailing backslash.
    while (line.back() == '\\' && i + 1 < lines.size()) {
      line.pop_back();
      line += Trim(lines[++i]);
    }
    if (section == Section::None) {
      Report(source, lineNo, "value outside a key", line);
      continue;
    }
    if (section == Section::Skip) continue;  // under a key already reported or deleted

    std::string name;
    size_t pos = 0;
    // "@" names the key's default value, which is stored under an empty name.
    if (line[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, pos, name)) {
      Report(source, lineNo, "unterminated value name", line);
      continue;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') {
      Report(source, lineNo, "missing '='", line);
      continue;
    }
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const std::string data = line.substr(pos);
    const std::u16string wideName = Utf8ToWide(name);

    if (!data.empty() && data[0] == '"') {
      size_t p = 0;
      std::string value;
      // Only blanks may follow the closing quote; other trailing text rejects the whole line.
      if (!ParseQuoted(data, p, value) || !Trim(std::string_view(data).substr(p)).empty()) {
        Report(source, lineNo, "malformed string value", line);
        continue;
      }
      SetValueLocked(*current, wideName, REG_SZ, StringBytes(Utf8ToWide(value)));
    } else if (data == "-") {
      // A bare minus removes the value, and removing one that is not there is accepted silently.
      std::erase_if(current->values, [&](const Value& v) { return Fold(v.name) == Fold(wideName); });
    } else if (StartsWithNoCase(data, "dword:")) {
      const std::string digits = data.substr(6);
      uint32_t v = 0;
      // One to eight digits are allowed, which is what fits in 32 bits. A bad digit counts as zero
      // while the loop finishes, and ok then rejects the result.
      bool ok = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) ok = false;
        v = v * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
      }
      if (!ok) {
        Report(source, lineNo, "malformed dword value", line);
        continue;
      }
      std::vector<BYTE> bytes(4);
      // The integer's own memory is copied, so the bytes are in the host's order: "dword:0000000a"
      // gives 0a 00 00 00 on a little-endian machine.
      std::memcpy(bytes.data(), &v, 4);
      SetValueLocked(*current, wideName, REG_DWORD, std::move(bytes));
    } else if (StartsWithNoCase(data, "hex")) {
      // Plain "hex:" means REG_BINARY, while a number in parentheses gives the type in
      // hexadecimal. For "hex(2):" p starts at 3 and the bracket closes at 5, so type is 2 and p
      // moves to 6, the colon.
      DWORD type = REG_BINARY;
      size_t p = 3;
      bool ok = true;
      if (p < data.size() && data[p] == '(') {
        const size_t close = data.find(')', p);
        ok = close != std::string::npos && close > p + 1 && close - p - 1 <= 8;
        if (ok) {
          type = 0;
          for (size_t k = p + 1; k < close; ++k) {
            const int d = HexDigit(data[k]);
            if (d < 0) ok = false;
            type = type * 16 + static_cast<DWORD>(d < 0 ? 0 : d);
          }
          p = close + 1;
        }
      }
      std::vector<BYTE> bytes;
      if (!ok || p >= data.size() || data[p] != ':' || !ParseHexBytes(std::string_view(data).substr(p + 1), bytes)) {
        Report(source, lineNo, "malformed hex value", line);
        continue;
      }
      SetValueLocked(*current, wideName, type, std::move(bytes));
    } else {
      Report(source, lineNo, "unknown value type", line);
    }
  }
}

bool ReadFileText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  out = buffer.str();
  return true;
}

bool LoadFileLocked(Store& s, const std::string& path) {
  std::string text;
  if (!ReadFileText(path, text)) {
    std::fprintf(stderr, "[registry] cannot read %s\n", path.c_str());
    return false;
  }
  LoadTextLocked(s, text, path);
  return true;
}

void EnsureLoadedLocked(Store& s) {
  if (s.loaded) return;
  // Set before reading, so a missing or unreadable file is tried once and not again on later
  // calls.
  s.loaded = true;
  const char* file = std::getenv("KEL_REGISTRY_FILE");
  if (file != nullptr && file[0] != '\0') LoadFileLocked(s, file);
}

template <typename F>
LONG Guarded(F&& f) {
  try {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    // The lock is held for the whole callback and is not recursive, so a callback must use the
    // Locked helpers and must not call another Reg function.
    return f(s);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, DWORD samDesired, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&](Store& s) -> LONG {
    OpenKey base;
    if (LONG rc = ResolveLocked(s, root, base)) return rc;
    auto key = WalkLocked(base.key, SplitPath(ToString(subKey)));
    if (!key) return ERROR_FILE_NOT_FOUND;
    *result = NewHandleLocked(s, std::move(key), samDesired);
    return ERROR_SUCCESS;
  });
}

LONG RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD, LPWSTR, DWORD, DWORD samDesired, void*, HKEY* result,
                     DWORD* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&](Store& s) -> LONG {
    OpenKey base;
    if (LONG rc = ResolveLocked(s, root, base)) return rc;
    const auto parts = SplitPath(ToString(subKey));
    auto key = WalkLocked(base.key, parts);
    bool created = false;
    if (!key) {
      // The right to create is needed only when something is missing; opening an existing key
      // through this call does not ask for it.
      if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      key = CreatePathLocked(base.key, parts, &created);
    }
    *result = NewHandleLocked(s, std::move(key), samDesired);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY key) {
  // Closing a predefined root succeeds and does nothing, since it has no entry in the table.
  if (RootIndex(key) >= 0) return ERROR_SUCCESS;
  return Guarded([&](Store& s) -> LONG {
    // Skips ResolveLocked, so a handle to a deleted key can still be closed. Closing drops one
    // reference to the key and leaves the tree as it is.
    return s.handles.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  // Both pointers may be null, which then just tests that the value exists and can report its
  // type.
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& s) -> LONG {
    OpenKey k;
    if (LONG rc = ResolveLocked(s, key, k)) return rc;
    if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const Value* v = FindValue(*k.key, ToString(name));
    if (!v) return ERROR_FILE_NOT_FOUND;
    const DWORD needed = static_cast<DWORD>(v->data.size());
    if (type) *type = v->type;
    if (data != nullptr) {
      // Too small a buffer gets the needed size and no data, so the caller can allocate and ask
      // again. A null data pointer reports the size with success.
      if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
      }
      if (needed) std::memcpy(data, v->data.data(), needed);
    }
    if (size) *size = needed;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  // Null data with size 0 is allowed and stores an empty value.
  if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& s) -> LONG {
    OpenKey k;
    if (LONG rc = ResolveLocked(s, key, k)) return rc;
    if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    SetValueLocked(*k.key, ToString(name), type, std::vector<BYTE>(data, data + size));
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  return Guarded([&](Store& s) -> LONG {
    OpenKey k;
    if (LONG rc = ResolveLocked(s, key, k)) return rc;
    if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const std::u16string folded = Fold(ToString(name));
    const size_t removed = std::erase_if(k.key->values, [&](const Value& v) { return Fold(v.name) == folded; });
    return removed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKeyW(HKEY root, LPCWSTR subKey) {
  const auto parts = SplitPath(ToString(subKey));
  // An empty path would mean the key itself, which has no parent here to be unlinked from.
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& s) -> LONG {
    OpenKey base;
    if (LONG rc = ResolveLocked(s, root, base)) return rc;
    auto parent = WalkLocked(base.key, std::vector<std::u16string>(parts.begin(), parts.end() - 1));
    if (!parent) return ERROR_FILE_NOT_FOUND;
    auto it = parent->children.find(Fold(parts.back()));
    if (it == parent->children.end()) return ERROR_FILE_NOT_FOUND;
    if (!it->second->children.empty()) return ERROR_ACCESS_DENIED;  // subkeys first, as on Windows
    // One flag is enough, as the check above made sure there are no children.
    it->second->deleted = true;
    parent->children.erase(it);
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD*, LPWSTR keyClass,
                   DWORD* classLength, void* lastWriteTime) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& s) -> LONG {
    OpenKey k;
    if (LONG rc = ResolveLocked(s, key, k)) return rc;
    if (!(k.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    // The index counts keys in folded-name order at the time of the call. Deleting key 0 makes the
    // next one number 0, so a loop that deletes while enumerating should stay on the same index or
    // go backwards.
    if (index >= k.key->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k.key->children.begin();
    std::advance(it, index);
    const std::u16string& n = it->second->name;
    // On input the length includes room for the terminator and on output it does not: a name of 5
    // characters needs 6 and comes back as 5.
    if (*nameLength <= n.size()) return ERROR_MORE_DATA;
    wcscpy16(name, *nameLength, n.c_str());
    *nameLength = static_cast<DWORD>(n.size());
    if (keyClass && classLength && *classLength > 0) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    if (lastWriteTime) std::memset(lastWriteTime, 0, 8);  // a FILETIME
    return ERROR_SUCCESS;
  });
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data,
                   DWORD* dataLength) {
  if (name == nullptr || nameLength == nullptr || (data != nullptr && dataLength == nullptr))
    return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& s) -> LONG {
    OpenKey k;
    if (LONG rc = ResolveLocked(s, key, k)) return rc;
    if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (index >= k.key->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k.key->values[index];
    // Both size checks run before the buffers are written, so a call that fails with
    // ERROR_MORE_DATA leaves name and data untouched.
    if (*nameLength <= v.name.size()) return ERROR_MORE_DATA;
    const DWORD needed = static_cast<DWORD>(v.data.size());
    if (data != nullptr && *dataLength < needed) {
      *dataLength = needed;
      return ERROR_MORE_DATA;
    }
    wcscpy16(name, *nameLength, v.name.c_str());
    *nameLength = static_cast<DWORD>(v.name.size());
    if (type) *type = v.type;
    if (data != nullptr && needed) std::memcpy(data, v.data.data(), needed);
    if (dataLength) *dataLength = needed;
    return ERROR_SUCCESS;
  });
}

namespace KelPlatform {

void RegistryClear() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  // Marks the store as loaded even if nothing was read, so the file from the environment does not
  // fill it again after a clear.
  s.loaded = true;
  for (auto& r : s.roots) {
    // The old tree is flagged before it is replaced, so handles opened earlier report a deleted
    // key and do not go on working on a detached tree.
    MarkDeleted(*r);
    r = std::make_shared<Key>();
  }
}

bool RegistryLoadFile(const std::string& utf8Path) {
  try {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    // The startup file goes in first, so values from the file given here override it and are not
    // overwritten later by a delayed load.
    EnsureLoadedLocked(s);
    return LoadFileLocked(s, utf8Path);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool RegistryLoadText(const std::string& utf8Text, const std::string& sourceName) {
  try {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureLoadedLocked(s);
    LoadTextLocked(s, utf8Text, sourceName);
    // True means the text was processed; lines that were skipped are reported on stderr and do not
    // change the result.
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace KelPlatform
