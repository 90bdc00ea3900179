/*
 * Builds prefixed log lines and sends them to the debugger output or to an event-tracing provider,
 * as two registry switches decide. InitDumpMsg reads the switches, publishes the prefix, prepares
 * tracing and sets g_bDumpMsg last; the writers test that flag, format into stack buffers and pick
 * the route from g_bDumpInETW. Writers take no lock and see the shared state through atomics,
 * while g_initLock serialises InitDumpMsg and Shutdown. Shutdown, also run at exit, sends later
 * lines back to the debugger output and then releases the provider and its module.
 */
#include "runtime/DumpMsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

std::atomic<bool> g_bDumpMsg{false};
std::atomic<bool> g_bDumpInETW{false};
const std::u16string g_strDumpMsgKey = u"SoftWare\\Tessary\\Velloq";

namespace {

constexpr size_t kTextChars = 1024;   // formatted text: 1,023 characters and the terminator
constexpr size_t kPrefixChars = 64;
constexpr size_t kKeyPathChars = 260;

// Both prefixes, published together. Records are never freed, so a logger that
// has loaded a pointer can keep reading it while InitDumpMsg publishes another.
struct DumpPrefix {
  char szPrefix[kPrefixChars] = {};
  WCHAR wszPrefix[kPrefixChars] = {};
};
// The initial target of g_pDumpPrefix, so PrefixA and PrefixW can follow the pointer without a
// null test even before InitDumpMsg has run.
const DumpPrefix g_emptyPrefix{};
std::atomic<const DumpPrefix*> g_pDumpPrefix{&g_emptyPrefix};

std::atomic<REGHANDLE> g_hEtwProvider{0};
std::atomic<HMODULE> g_hAdvapi32{nullptr};
std::atomic<PFN_EventWriteString> g_pfnEventWriteString{nullptr};
std::atomic<PFN_EventRegister> g_pfnEventRegister{nullptr};
std::atomic<PFN_EventUnregister> g_pfnEventUnregister{nullptr};

// Serialises InitDumpMsg and the unload handler (constant-initialised).
std::mutex g_initLock;
bool g_exitHandlerSet = false;

// Must be called with g_initLock held, because the vector has no lock of its own. The vector is
// allocated and not deleted, so prefix pointers also stay valid for log lines written during
// process exit.
const DumpPrefix* PublishPrefix(const char* moduleName) {
  // Reuse a record with the same text; keep every record alive for the process.
  static auto* records = new std::vector<std::unique_ptr<DumpPrefix>>();
  auto rec = std::make_unique<DumpPrefix>();
  // Brackets, space and terminator take four of the 64 characters, leaving room for a name of 60.
  // A negative result from the formatter gives an empty prefix instead of a partial one.
  if (KelFormatA(rec->szPrefix, kPrefixChars, "[%s] ", moduleName) < 0) rec->szPrefix[0] = 0;
  if (KelFormatW(rec->wszPrefix, kPrefixChars, u"[%S] ", moduleName) < 0) rec->wszPrefix[0] = 0;
  for (const auto& r : *records) {
    if (std::strcmp(r->szPrefix, rec->szPrefix) == 0 && wcscmp16(r->wszPrefix, rec->wszPrefix) == 0)
      return r.get();
  }
  records->push_back(std::move(rec));
  return records->back().get();
}

// Any nonzero value counts as on for the caller. The type is not asked for, and a value shorter
// than four bytes leaves the remaining bytes zero.
DWORD ReadSwitch(HKEY key, LPCWSTR name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return 0;  // missing, or longer than four bytes
  return value;
}

void UnloadHandler() { KelLog::Shutdown(); }

// Loads advapi32.dll when needed and registers the provider; a provider that was
// registered before is unregistered once the new registration is stored.
// Returns whether the module is loaded. Called under g_initLock.
bool PrepareEventTracing() {
  if (!g_hAdvapi32.load()) {
    HMODULE module = LoadLibraryW(u"advapi32.dll");
    if (module) {
      g_pfnEventWriteString = reinterpret_cast<PFN_EventWriteString>(GetProcAddress(module, "EventWriteString"));
      g_pfnEventRegister = reinterpret_cast<PFN_EventRegister>(GetProcAddress(module, "EventRegister"));
      g_pfnEventUnregister = reinterpret_cast<PFN_EventUnregister>(GetProcAddress(module, "EventUnregister"));
      g_hAdvapi32 = module;
      // The flag outlives Shutdown, so loading the module again later does not register the
      // handler a second time.
      if (!g_exitHandlerSet) {
        // Registered after the layer's own state exists, so it runs before that is torn down.
        g_exitHandlerSet = std::atexit(UnloadHandler) == 0;
      }
    }
  }
  if (PFN_EventRegister reg = g_pfnEventRegister.load()) {
    REGHANDLE handle = 0;
    reg(&KEL_DUMPMSG_PROVIDER_ID, nullptr, nullptr, &handle);
    // The new handle is swapped in before the old one is unregistered, because loggers load
    // g_hEtwProvider without the lock. If registration failed, handle is still 0 and the old
    // provider is unregistered all the same.
    const REGHANDLE previous = g_hEtwProvider.exchange(handle);
    if (previous != 0 && previous != handle) {
      if (PFN_EventUnregister unreg = g_pfnEventUnregister.load()) unreg(previous);
    }
  }
  return g_hAdvapi32.load() != nullptr;
}

void WriteTraceLine(LPCWSTR line) {
  if (PFN_EventWriteString write = g_pfnEventWriteString.load())
    write(g_hEtwProvider.load(), KEL_DUMPMSG_ETW_LEVEL, 0, line);
  // Without EventWriteString the line is dropped.
}

}  // namespace

void InitDumpMsg(const char* moduleName, const WCHAR* subkey, const WCHAR* valueName, const WCHAR* baseKey) {
  std::lock_guard<std::mutex> guard(g_initLock);
  try {
    // With a null baseKey and the subkey "Cam" this gives "SoftWare\Tessary\Velloq\Cam".
    std::u16string path = baseKey ? std::u16string(baseKey) : g_strDumpMsgKey;
    if (subkey) {
      path += u'\\';
      path += subkey;
    }
    if (path.size() >= kKeyPathChars) return;  // does not fit the key path buffer: not opened

    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    const bool dumpMsg = ReadSwitch(key, valueName ? valueName : u"DumpMsg") != 0;
    const bool dumpInEtw = ReadSwitch(key, u"DumpInETW") != 0;
    RegCloseKey(key);

    // With both switches off only the flags change; the prefix and a provider registered earlier
    // stay as they are.
    if (!dumpMsg && !dumpInEtw) {
      g_bDumpMsg = false;
      g_bDumpInETW = false;
      return;
    }
    // A null name, or one of 64 characters or more, keeps the prefix already published.
    if (moduleName && std::strlen(moduleName) < kPrefixChars) g_pDumpPrefix = PublishPrefix(moduleName);
    // The tracing path is ready before a logger can choose it.
    g_bDumpInETW = dumpInEtw && PrepareEventTracing();
    // Set last because it is the gate the writers test first: once it is seen as on, the prefix
    // and the route have been chosen. If advapi32.dll could not be loaded, g_bDumpInETW is false
    // and lines go to the debugger output.
    g_bDumpMsg = dumpMsg;
  } catch (...) {
    // Logging never fails towards its caller; the switches keep their last values.
  }
}

BOOL InitDumpMsgDefault(const char* moduleName) {
  InitDumpMsg(moduleName, nullptr, u"DumpMsg", nullptr);
  // Reports the current switches, so when the key could not be opened the answer comes from an
  // earlier call.
  return (g_bDumpMsg.load() || g_bDumpInETW.load()) ? TRUE : FALSE;
}

namespace KelLog {

const char* PrefixA() { return g_pDumpPrefix.load()->szPrefix; }
const WCHAR* PrefixW() { return g_pDumpPrefix.load()->wszPrefix; }

void WriteVA(const char* format, va_list args) {
  if (!g_bDumpMsg.load(std::memory_order_relaxed) || !format) return;
  char text[kTextChars] = {};
  KelVFormatA(text, kTextChars, format, args);
  // Room for the longest line: 63 prefix characters, 1,023 of text, the line feed and the
  // terminator make 1,088 of the 1,089.
  char line[kPrefixChars + kTextChars + 1];
  const char* prefix = PrefixA();
  const size_t prefixLen = std::strlen(prefix);
  const size_t textLen = std::strlen(text);
  std::memcpy(line, prefix, prefixLen);
  std::memcpy(line + prefixLen, text, textLen);
  line[prefixLen + textLen] = '\n';
  line[prefixLen + textLen + 1] = 0;
  if (g_bDumpInETW.load()) {
    WCHAR wide[kTextChars] = {};
    const std::u16string converted = Utf8ToWide(std::string_view(line, prefixLen + textLen + 1));
    // The provider takes a wide string, so the line is converted and cut to 1,023 characters; the
    // zero fill supplies the terminator. A long prefix and text together can exceed this, and then
    // the end of the line, with its line feed, is lost.
    const size_t n = converted.size() < kTextChars - 1 ? converted.size() : kTextChars - 1;
    std::memcpy(wide, converted.data(), n * sizeof(WCHAR));
    WriteTraceLine(wide);
    return;
  }
  OutputDebugStringA(line);
}

void WriteVW(const WCHAR* format, va_list args) {
  if (!g_bDumpMsg.load(std::memory_order_relaxed) || !format) return;
  WCHAR text[kTextChars] = {};
  KelVFormatW(text, kTextChars, format, args);
  WCHAR line[kPrefixChars + kTextChars + 1];
  const WCHAR* prefix = PrefixW();
  const size_t prefixLen = wcslen16(prefix);
  const size_t textLen = wcslen16(text);
  std::memcpy(line, prefix, prefixLen * sizeof(WCHAR));
  std::memcpy(line + prefixLen, text, textLen * sizeof(WCHAR));
  line[prefixLen + textLen] = u'\n';
  line[prefixLen + textLen + 1] = 0;
  if (g_bDumpInETW.load()) {
    WriteTraceLine(line);
    return;
  }
  OutputDebugStringW(line);
}

void WriteA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteVA(format, args);
  va_end(args);
}

void WriteW(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  WriteVW(format, args);
  va_end(args);
}

// Builds the line in a std::string, which may throw when memory runs out; DumpMsgAlwaysA catches
// that so that logging does not fail its caller.
void AlwaysVA(const char* format, va_list args) {
  if (!format) return;
  char text[kTextChars] = {};
  KelVFormatA(text, kTextChars, format, args);
  std::string line = PrefixA();
  line += text;
  line += '\n';
  OutputDebugStringA(line.c_str());
}

void AlwaysVW(const WCHAR* format, va_list args) {
  if (!format) return;
  WCHAR text[kTextChars] = {};
  KelVFormatW(text, kTextChars, format, args);
  std::u16string line = PrefixW();
  line += text;
  line += u'\n';
  OutputDebugStringW(line.c_str());
}

void Shutdown() {
  std::lock_guard<std::mutex> guard(g_initLock);
  // Cleared first so that new lines take the debugger route. The provider is unregistered before
  // FreeLibrary because EventUnregister lives in that module. The exchanges leave zero and null
  // behind, so a second call finds nothing to release.
  g_bDumpInETW = false;
  const REGHANDLE handle = g_hEtwProvider.exchange(0);
  if (handle != 0) {
    if (PFN_EventUnregister unreg = g_pfnEventUnregister.load()) unreg(handle);
  }
  if (HMODULE module = g_hAdvapi32.exchange(nullptr)) {
    g_pfnEventWriteString = nullptr;
    g_pfnEventRegister = nullptr;
    g_pfnEventUnregister = nullptr;
    FreeLibrary(module);
  }
}

}  // namespace KelLog

void DumpMsgAlwaysA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    KelLog::AlwaysVA(format, args);
  } catch (...) {
  }
  va_end(args);
}

void DumpMsgAlwaysW(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    KelLog::AlwaysVW(format, args);
  } catch (...) {
  }
  va_end(args);
}

namespace {
template <typename C>
C* CopyName(const C* name, size_t length) {
  if (!name) return nullptr;
  // Does not throw: an exception while copying the second name would leak the first, since the
  // destructor does not run for an object whose constructor failed. A failed copy is null, and its
  // line is skipped.
  C* copy = new (std::nothrow) C[length + 1];
  if (copy) {
    std::memcpy(copy, name, length * sizeof(C));
    copy[length] = 0;
  }
  return copy;
}
}  // namespace

ScopeEndTrace::ScopeEndTrace(const char* name, const WCHAR* wideName)
    : m_pszName(CopyName(name, name ? std::strlen(name) : 0)),
      m_pwszName(CopyName(wideName, wideName ? wcslen16(wideName) : 0)) {}

ScopeEndTrace::~ScopeEndTrace() {
  // The switch is tested here and not at construction, so the names are copied even with logging
  // off, and a scope entered before logging was turned on still prints its end.
  if (g_bDumpMsg.load()) {
    // Both lines go through the byte stream (a wide print would change the stream's orientation).
    if (m_pszName) std::printf("%s end\n", m_pszName);
    if (m_pwszName) {
      // WideToUtf8 builds a string and may throw; an exception leaving a destructor would end the
      // process.
      try {
        std::printf("%s end\n", WideToUtf8(m_pwszName).c_str());
      } catch (...) {
      }
    }
  }
  delete[] m_pszName;
  delete[] m_pwszName;
}
