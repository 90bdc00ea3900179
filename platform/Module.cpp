// Module loading over dlopen. A path's ".dll" is the ".so" of the same name in
// the same folder; a bare name is looked up beside the host executable.
// Built-in modules answer GetProcAddress from inside the library.
#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/PlatformInternal.h"
#include "platform/Sync.h"
#include "platform/Text.h"

namespace {

// Keeps a record per module and uses the record's address as its HMODULE, with State() owning the
// list. A load turns the Windows-style name into a native path, tries the built-ins, then calls
// dlopen and finds or adds the record for the handle it gets. Calls that take an HMODULE look it
// up in the list before reading the record; the list's mutex covers that search, while symbol
// lookup runs after it is released. Unpinned records count their loads so that FreeLibrary can
// undo them one at a time; pinned ones stay as they are.
struct ModuleRecord {
  // For an unpinned file this goes back to null when the last load is freed, and the other
  // functions read that null as "not loaded".
  void* dl = nullptr;      // dlopen handle; null for built-ins
  std::string path;        // native path of the file
  std::u16string builtinName;
  KelPlatform::BuiltinLookup builtin = nullptr;
  int refs = 0;            // LoadLibrary calls not yet freed
  bool pinned = false;     // the executable, built-ins and modules found by address
};

// Records are never freed, so a stale HMODULE is recognised, not dereferenced freely.
struct ModuleState {
  std::mutex lock;
  // The list holds pointers, so growth moves the pointers and not the records, and an HMODULE
  // already given out keeps its address.
  std::vector<std::unique_ptr<ModuleRecord>> records;
  ModuleRecord* exe = nullptr;
};

std::string ReadExePath() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return std::string();
  // readlink writes no terminator and returns the byte count, so the string is cut to that length.
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && EqualNoCase(s.substr(s.size() - tail.size()), tail);
}

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The base name a Windows module name stands for: ".dll" appended when there is no extension.
std::string WindowsBaseName(std::string_view native) {
  // "dir/Foo" gives "Foo.dll", "Foo.ocx" stays as it is, and "Foo." gives "Foo", because a
  // trailing dot on Windows means "no extension, add none".
  std::string base(BaseName(native));
  if (!base.empty() && base.back() == '.') base.pop_back();
  else if (base.find('.') == std::string::npos) base += ".dll";
  return base;
}

// The Windows base name of a loaded file: "x.so" stands for "x.dll".
std::string RecordWindowsBase(const std::string& path) {
  const std::string_view base = BaseName(path);
  if (EndsWithNoCase(base, ".so")) return std::string(base.substr(0, base.size() - 3)) + ".dll";
  return WindowsBaseName(base);
}

ModuleState& State() {
  // Built once, on first use, and not deleted, so calls made while static objects are being
  // destroyed still find it. The executable's record and its path are filled in before anyone can
  // see the state.
  static ModuleState* state = [] {
    auto* s = new ModuleState;
    auto exe = std::make_unique<ModuleRecord>();
    // A null path asks dlopen for the main program, so lookups on this handle search the process's
    // global symbols.
    exe->dl = dlopen(nullptr, RTLD_NOW);
    exe->path = ReadExePath();
    exe->pinned = true;
    s->exe = exe.get();
    s->records.push_back(std::move(exe));
    auto advapi = std::make_unique<ModuleRecord>();
    advapi->builtinName = u"advapi32.dll";
    advapi->path = "advapi32.dll";
    advapi->builtin = KelPlatformInternal::Advapi32Lookup;
    advapi->pinned = true;
    s->records.push_back(std::move(advapi));
    return s;
  }();
  return *state;
}

ModuleRecord* FindBuiltinLocked(ModuleState& s, std::string_view windowsBase) {
  for (auto& r : s.records)
    if (r->builtin && EqualNoCase(WideToUtf8(r->builtinName), windowsBase)) return r.get();
  return nullptr;
}

ModuleRecord* ValidLocked(ModuleState& s, HMODULE module) {
  // Compares addresses without dereferencing the argument, so a handle that names no record gives
  // null instead of a bad read.
  for (auto& r : s.records)
    if (reinterpret_cast<HMODULE>(r.get()) == module) return r.get();
  return nullptr;
}

ModuleRecord* FindByHandleLocked(ModuleState& s, void* dl) {
  // Built-ins are left out because their dl is null and is no dlopen handle.
  for (auto& r : s.records)
    if (r->dl == dl && !r->builtin) return r.get();
  return nullptr;
}

// The file a module path names here.
std::string MapModulePath(const std::string& native) {
  // "plugin.dll" and "plugin" both become "plugin.so", "plugin." becomes "plugin", and
  // "plugin.ocx" keeps its name.
  std::string mapped = native;
  const std::string_view base = BaseName(native);
  if (EndsWithNoCase(base, ".dll")) {
    mapped.replace(mapped.size() - 4, 4, ".so");
  } else if (!base.empty() && base.back() == '.') {
    mapped.pop_back();
  } else if (base.find('.') == std::string_view::npos) {
    mapped += ".so";
  }
  // With the executable at /opt/app/host, a bare "plugin.dll" becomes "/opt/app/plugin.so". The
  // added slash also keeps dlopen from searching the library path. The executable's path is read
  // without the lock because it does not change after State() has built it.
  if (native.find('/') == std::string::npos) {
    const std::string& exe = State().exe->path;
    const size_t slash = exe.rfind('/');
    mapped = (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" + mapped;
  }
  return mapped;
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  // A path that cannot be resolved is used as it was given, so comparisons then go by its
  // spelling.
  if (!resolved) return path;
  std::string out(resolved);
  free(resolved);
  return out;
}

HMODULE LoadNative(const std::string& native) {
  if (native.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ModuleState& s = State();
  {
    // Built-ins win over files: "ADVAPI32" becomes "ADVAPI32.dll", matches regardless of case, and
    // nothing is opened on disk.
    std::lock_guard<std::mutex> guard(s.lock);
    if (ModuleRecord* b = FindBuiltinLocked(s, WindowsBaseName(native))) return reinterpret_cast<HMODULE>(b);
  }
  const std::string mapped = MapModulePath(native);
  // Runs without the lock, since a library's initialisers may call back into these functions and
  // the mutex is not recursive.
  void* dl = dlopen(mapped.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(s.lock);
  // dlopen gives the same handle for a file that is already loaded, so a second load finds the
  // first one's record.
  ModuleRecord* r = FindByHandleLocked(s, dl);
  if (r == nullptr) {
    // A module freed before comes back under its old record.
    const std::string real = RealPath(mapped);
    // A null dl marks a record as fully freed. Reusing it makes the HMODULE from the earlier load
    // valid again and avoids a second record for the same path.
    for (auto& old : s.records)
      if (!old->builtin && !old->pinned && old->dl == nullptr && old->path == real) r = old.get();
    if (r == nullptr) {
      auto record = std::make_unique<ModuleRecord>();
      record->path = real;
      r = record.get();
      s.records.push_back(std::move(record));
    }
    r->dl = dl;
  }
  // An unpinned record keeps one dlopen reference per counted load, which FreeLibrary gives back;
  // the two counts must move together.
  if (!r->pinned) ++r->refs;
  else dlclose(dl);  // a module found by address stays as it is
  return reinterpret_cast<HMODULE>(r);
}

}  // namespace

std::string KelPlatformInternal::ModuleFilePath(const std::string& native) { return MapModulePath(native); }

HMODULE LoadLibraryW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    return LoadNative(KelNativePath(path));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HMODULE LoadLibraryA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    std::string native(path);
    for (char& c : native)
      if (c == '\\') c = '/';
    return LoadNative(native);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL FreeLibrary(HMODULE module) {
  ModuleState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  ModuleRecord* r = ValidLocked(s, module);
  // A record whose loads are all freed is refused here, so an extra FreeLibrary cannot call
  // dlclose on a null handle.
  if (r == nullptr || (!r->pinned && r->refs == 0)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (r->pinned) return TRUE;
  // One dlclose pairs with one load: after two loads refs is 2, the first free leaves 1 with the
  // module still usable, and the second clears dl.
  dlclose(r->dl);
  if (--r->refs == 0) r->dl = nullptr;  // the record stays so a stale handle is refused
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // Windows callers may pass an ordinal in place of the pointer, as a value below 0x10000. Such a
  // value must be turned away before it is read as a string.
  if (name == nullptr || reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);  // no ordinals here
    return nullptr;
  }
  ModuleState& s = State();
  KelPlatform::BuiltinLookup builtin = nullptr;
  void* dl = nullptr;
  {
    // Only the record's fields are copied under the lock. The lookup runs after it is released, so
    // a built-in's lookup function may itself use the module calls without deadlocking.
    std::lock_guard<std::mutex> guard(s.lock);
    ModuleRecord* r = module == nullptr ? s.exe : ValidLocked(s, module);
    if (r == nullptr || (!r->builtin && r->dl == nullptr)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    builtin = r->builtin;
    dl = r->dl;
  }
  FARPROC proc = nullptr;
  if (builtin) {
    proc = builtin(name);
  } else {
    // A loaded module stays loaded while its caller holds a reference.
    proc = reinterpret_cast<FARPROC>(dlsym(dl, name));
  }
  if (proc == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return proc;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  ModuleState& s = State();
  if (name == nullptr) return reinterpret_cast<HMODULE>(s.exe);
  try {
    const std::string native = KelNativePath(name);
    // A name with a folder must match the resolved path of a loaded file. A bare name is compared
    // by base name only, so "foo" matches "/x/foo.so" through "foo.dll". Neither way adds a
    // reference.
    const bool hasFolder = native.find('/') != std::string::npos;
    const std::string wanted = WindowsBaseName(native);
    const std::string mapped = MapModulePath(native);
    std::lock_guard<std::mutex> guard(s.lock);
    if (ModuleRecord* b = FindBuiltinLocked(s, wanted)) return reinterpret_cast<HMODULE>(b);
    const std::string real = RealPath(mapped);
    for (auto& r : s.records) {
      if (r->builtin || r->dl == nullptr || r.get() == s.exe) continue;
      if (hasFolder ? r->path == real : EqualNoCase(RecordWindowsBase(r->path), wanted))
        return reinterpret_cast<HMODULE>(r.get());
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  std::u16string path;
  try {
    ModuleState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    ModuleRecord* r = module == nullptr ? s.exe : ValidLocked(s, module);
    if (r == nullptr || (!r->builtin && !r->pinned && r->dl == nullptr)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = r->builtin ? r->builtinName : Utf8ToWide(r->path);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // size counts the terminator, so a path of 10 characters needs 11. With 11 the call returns 10;
  // with 10 the path is cut, the call returns 10 as well, and the last error tells the two apart.
  if (path.size() < size) {
    wcscpy16(buffer, size, path.c_str());
    return static_cast<DWORD>(path.size());
  }
  wcscpy16(buffer, size, path.c_str());  // cut and terminated
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

namespace KelPlatform {

void RegisterBuiltinModule(LPCWSTR name, BuiltinLookup lookup) {
  if (name == nullptr || lookup == nullptr) return;
  ModuleState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  const std::u16string n(name, wcslen16(name));
  for (auto& r : s.records) {
    // Registering a known name swaps the lookup inside the existing record, so handles already
    // held for that module stay valid and use the new function.
    if (r->builtin && wcsicmp16(r->builtinName.c_str(), n.c_str()) == 0) {
      r->builtin = lookup;
      return;
    }
  }
  auto record = std::make_unique<ModuleRecord>();
  record->builtinName = n;
  record->path = WideToUtf8(n);
  record->builtin = lookup;
  record->pinned = true;
  s.records.push_back(std::move(record));
}

HMODULE ModuleFromAddress(const void* address) {
  Dl_info info;
  struct link_map* map = nullptr;
  if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr)
    return nullptr;
  ModuleState& s = State();
  // The loader gives the main program an empty name, which dlopen could not find by path, so it
  // maps straight to the executable's record.
  if (map->l_name == nullptr || map->l_name[0] == '\0') return reinterpret_cast<HMODULE>(s.exe);
  // RTLD_NOLOAD returns a handle only if the file is already loaded, but it still adds a reference
  // that must be kept or closed.
  void* dl = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
  if (dl == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(s.lock);
  ModuleRecord* r = FindByHandleLocked(s, dl);
  // With no counted load, the reference just taken is kept and the record is pinned. If loads are
  // counted, the record is left alone and the extra reference is closed below.
  if (r == nullptr || r->refs == 0) {
    if (r == nullptr) {
      auto record = std::make_unique<ModuleRecord>();
      record->path = RealPath(map->l_name);
      r = record.get();
      s.records.push_back(std::move(record));
    }
    // Kept loaded for as long as the process runs: the address is live code.
    r->dl = dl;
    r->pinned = true;
    return reinterpret_cast<HMODULE>(r);
  }
  dlclose(dl);
  return reinterpret_cast<HMODULE>(r);
}

}  // namespace KelPlatform
