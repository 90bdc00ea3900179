// Binding to the image-resize module and ResizeBuffer_8u.
#include "runtime/IppBinding.h"

#include <mutex>

#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

// The table that ResizeBuffer_8u reads. Load must have succeeded on it before a resize, and each
// successful Load needs a matching Unload.
IppFunctionTable g_IppFunctionTable;
const std::u16string g_strIppRelativePath = u"Kernel\\Photo\\IPPDLL.dll";

namespace {

// Guards binding and unbinding; resizes read the table without it (the module
// stays loaded while any agent holds a binding).
std::mutex g_ippBindLock;

// Fn is deduced from the table entry, so the cast follows the entry's declared type. An export the
// module lacks gives null, which does not make Load fail; the code that uses an entry has to test
// it.
template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn& entry) {
  entry = reinterpret_cast<Fn>(GetProcAddress(module, name));
}

// The default module path: the host executable's drive and folder joined with
// the relative path. False when the result does not fit MAX_PATH.
bool DefaultModulePath(WCHAR (&out)[MAX_PATH]) {
  WCHAR exe[MAX_PATH] = {};
  // A successful call need not clear the last error, so a stale ERROR_INSUFFICIENT_BUFFER would
  // otherwise be taken for a cut path below.
  SetLastError(0);
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || GetLastError() == static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) return false;
  // Drive ("C:") and folder (through the last separator).
  WCHAR drive[3] = {};
  size_t folderStart = 0;
  // A path without a drive letter, such as a network path, leaves drive empty, and the folder then
  // starts at index 0.
  if (n >= 2 && exe[1] == u':') {
    drive[0] = exe[0];
    drive[1] = u':';
    folderStart = 2;
  }
  size_t folderEnd = folderStart;  // one past the last separator
  for (size_t i = folderStart; i < n; ++i)
    if (exe[i] == u'\\' || exe[i] == u'/') folderEnd = i + 1;
  WCHAR folder[MAX_PATH] = {};
  for (size_t i = folderStart; i < folderEnd; ++i) folder[i - folderStart] = exe[i];
  // For "C:\App\Host.exe" folderStart is 2 and folderEnd is 7, so drive is "C:" and folder is
  // "\App\". The folder keeps its last separator and the format adds another, giving
  // "C:\App\\Kernel\Photo\IPPDLL.dll"; Windows treats the doubled separator as one.
  return KelFormatW(out, MAX_PATH, u"%s%s\\%s", drive, folder, g_strIppRelativePath.c_str()) >= 0;
}

}  // namespace

IppFunctionTable::~IppFunctionTable() {
  // Frees the module whatever the bind count is, so no resize may still be running when the table
  // is destroyed.
  if (m_hModule) FreeLibrary(m_hModule);
  m_fnClear();
}

// Also resets the module handle and the count, so a caller that still has to free the module must
// copy the handle first, as Unload does. An entry added to the table needs a line here and one in
// Load.
void IppFunctionTable::m_fnClear() {
  ippiCopy_8u_C4MR = nullptr;
  ippiSet_8u_C1R = nullptr;
  ippiSet_8u_C4MR = nullptr;
  ippiErode_8u_C1R = nullptr;
  ippiXor_8u_C1IR = nullptr;
  ippiThreshold_LTVal_8u_C1R = nullptr;
  ippiThreshold_GTVal_8u_C1IR = nullptr;
  ippiResizeGetBufferSize_8u = nullptr;
  ippiResizeGetBufSize = nullptr;
  ippiResizeGetSize_8u = nullptr;
  ippiResizeLinearInit_8u = nullptr;
  ippiResizeLinear_8u_C1R = nullptr;
  ippiResizeLinear_8u_C3R = nullptr;
  ippiResizeLinear_8u_C4R = nullptr;
  ippiResizeSuperInit_8u = nullptr;
  ippiResizeSuper_8u_C1R = nullptr;
  ippiResizeSuper_8u_C3R = nullptr;
  ippiResizeSuper_8u_C4R = nullptr;
  ippMalloc = nullptr;
  ippFree = nullptr;
  ippsMalloc_8u = nullptr;
  ippsFree = nullptr;
  m_hModule = nullptr;
  m_nBindCount = 0;
}

BOOL IppFunctionTable::Load(const WCHAR* path) {
  std::lock_guard<std::mutex> hold(g_ippBindLock);
  // Only the first Load opens a module. Later ones add a binding to the one already loaded, and
  // their path is ignored even if it names another file.
  if (m_hModule) {
    ++m_nBindCount;
    return TRUE;
  }
  WCHAR defaultPath[MAX_PATH] = {};
  if (!path) {
    if (!DefaultModulePath(defaultPath)) {
      DumpMsgA("IppFunctionTable::Load Error. The default module path does not fit %u characters\n", MAX_PATH);
      return FALSE;
    }
    path = defaultPath;
  }
  HMODULE module = LoadLibraryW(path);
  if (!module) {
    DumpMsgW(u"IppFunctionTable::Load Error. LoadLibraryW(%s) failed (%u)\n", path, GetLastError());
    return FALSE;
  }
  Resolve(module, "ippiCopy_8u_C4MR", ippiCopy_8u_C4MR);
  Resolve(module, "ippiSet_8u_C1R", ippiSet_8u_C1R);
  Resolve(module, "ippiSet_8u_C4MR", ippiSet_8u_C4MR);
  Resolve(module, "ippiErode_8u_C1R", ippiErode_8u_C1R);
  Resolve(module, "ippiXor_8u_C1IR", ippiXor_8u_C1IR);
  Resolve(module, "ippiThreshold_LTVal_8u_C1R", ippiThreshold_LTVal_8u_C1R);
  Resolve(module, "ippiThreshold_GTVal_8u_C1IR", ippiThreshold_GTVal_8u_C1IR);
  Resolve(module, "ippiResizeGetBufferSize_8u", ippiResizeGetBufferSize_8u);
  Resolve(module, "ippiResizeGetBufSize", ippiResizeGetBufSize);
  Resolve(module, "ippiResizeGetSize_8u", ippiResizeGetSize_8u);
  Resolve(module, "ippiResizeLinearInit_8u", ippiResizeLinearInit_8u);
  Resolve(module, "ippiResizeLinear_8u_C1R", ippiResizeLinear_8u_C1R);
  Resolve(module, "ippiResizeLinear_8u_C3R", ippiResizeLinear_8u_C3R);
  Resolve(module, "ippiResizeLinear_8u_C4R", ippiResizeLinear_8u_C4R);
  Resolve(module, "ippiResizeSuperInit_8u", ippiResizeSuperInit_8u);
  Resolve(module, "ippiResizeSuper_8u_C1R", ippiResizeSuper_8u_C1R);
  Resolve(module, "ippiResizeSuper_8u_C3R", ippiResizeSuper_8u_C3R);
  Resolve(module, "ippiResizeSuper_8u_C4R", ippiResizeSuper_8u_C4R);
  Resolve(module, "ippsMalloc_8u", ippsMalloc_8u);
  Resolve(module, "ippsFree", ippsFree);
  Resolve(module, "ippMalloc", ippMalloc);
  Resolve(module, "ippFree", ippFree);
  // Set only after the entries are resolved, since IsLoaded looks at nothing but this handle.
  m_hModule = module;
  m_nBindCount = 1;
  return TRUE;
}

void IppFunctionTable::Unload() {
  std::lock_guard<std::mutex> hold(g_ippBindLock);
  if (!m_hModule) return;
  // Two Loads need two Unloads: the first lowers the count from 2 to 1 and returns, the second
  // reaches 0 and frees the module. A call with nothing loaded has already returned, so the count
  // does not go below zero.
  if (--m_nBindCount > 0) return;
  HMODULE module = m_hModule;
  // The entries are cleared before the module is freed, so the table does not keep pointers into
  // unloaded code.
  m_fnClear();
  FreeLibrary(module);
}

bool IppFunctionTable::IsLoaded() const { return m_hModule != nullptr; }

namespace {

// Frees what one resize allocated.
struct ResizeBuffers {
  // Taken from the table when the resize starts; it must be the counterpart of the ippsMalloc_8u
  // that made the buffers. The destructor runs on each return path, so the error returns need no
  // clean-up of their own.
  PFN_ippsFree free;
  Ipp8u* init = nullptr;
  Ipp8u* spec = nullptr;
  Ipp8u* work = nullptr;
  ~ResizeBuffers() {
    if (work) free(work);
    if (spec) free(spec);
    if (init) free(init);
  }
};

}  // namespace

IppStatus ResizeBuffer_8u(int32_t interpolation, int32_t channels, const Ipp8u* src, IppiSize srcSize,
                          int32_t srcStep, Ipp8u* dst, IppiSize dstSize, IppiPoint dstOffset, int32_t dstStep) {
  const IppFunctionTable& t = g_IppFunctionTable;
  // Checks the entries both kinds of resize share, and both init functions although only one will
  // run. The resize function itself depends on the channel count and is tested after it has been
  // chosen.
  if (!t.IsLoaded() || !t.ippiResizeGetBufferSize_8u || !t.ippiResizeGetSize_8u || !t.ippiResizeLinearInit_8u ||
      !t.ippiResizeSuperInit_8u || !t.ippsMalloc_8u || !t.ippsFree) {
    DumpMsgA("ResizeBuffer_8u Error. IPP is not loaded\n");
    return ippStsNotLoaded;
  }
  if (channels != 1 && channels != 3 && channels != 4) {
    DumpMsgA("ResizeBuffer_8u Error. Unsupported channel count %d\n", channels);
    return ippStsBadArgErr;
  }

  const bool super = interpolation == ippSuper;
  PFN_ippiResizeLinear_8u linear = nullptr;
  PFN_ippiResizeSuper_8u superFn = nullptr;
  if (super)
    superFn = channels == 1 ? t.ippiResizeSuper_8u_C1R
                            : (channels == 3 ? t.ippiResizeSuper_8u_C3R : t.ippiResizeSuper_8u_C4R);
  else
    linear = channels == 1 ? t.ippiResizeLinear_8u_C1R
                           : (channels == 3 ? t.ippiResizeLinear_8u_C3R : t.ippiResizeLinear_8u_C4R);
  // Only the pointer of the requested kind was assigned, so both being null means that the chosen
  // function is missing.
  if (!linear && !superFn) {
    DumpMsgA("ResizeBuffer_8u Error. The module has no %s resize for %d channels\n", super ? "super-sampling" : "linear",
             channels);
    return ippStsNotLoaded;
  }

  // Logs the failing step and hands its status back, so a caller can return it in one statement.
  auto fail = [](const char* what, IppStatus st) {
    DumpMsgA("ResizeBuffer_8u Error. %s()=%d\n", what, st);
    return st;
  };
  // The resize state is sized for the kind that runs: any interpolation code
  // other than super-sampling is linear.
  int specSize = 0;
  int initSize = 0;
  // The steps build on each other: this call gives the sizes, the init function fills spec, and
  // only a filled spec can be asked for the work buffer size.
  IppStatus st = t.ippiResizeGetSize_8u(srcSize, dstSize, super ? ippSuper : ippLinear, 0, &specSize, &initSize);
  if (st != ippStsNoErr) return fail("ippiResizeGetSize_8u", st);

  ResizeBuffers b{t.ippsFree};
  // A size of 0 needs no buffer and leaves the pointer null, so null is an error only when memory
  // was asked for.
  if (initSize > 0 && !(b.init = t.ippsMalloc_8u(initSize))) return fail("ippsMalloc_8u", ippStsNoMemErr);
  if (specSize > 0 && !(b.spec = t.ippsMalloc_8u(specSize))) return fail("ippsMalloc_8u", ippStsNoMemErr);
  auto* spec = reinterpret_cast<IppiResizeSpec_32f*>(b.spec);
  st = super ? t.ippiResizeSuperInit_8u(srcSize, dstSize, spec) : t.ippiResizeLinearInit_8u(srcSize, dstSize, spec);
  if (st != ippStsNoErr) return fail(super ? "ippiResizeSuperInit_8u" : "ippiResizeLinearInit_8u", st);

  int workSize = 0;
  st = t.ippiResizeGetBufferSize_8u(spec, dstSize, static_cast<Ipp32u>(channels), &workSize);
  if (st != ippStsNoErr) return fail("ippiResizeGetBufferSize_8u", st);
  if (workSize > 0 && !(b.work = t.ippsMalloc_8u(workSize))) return fail("ippsMalloc_8u", ippStsNoMemErr);

  // The linear functions also take a border mode: ippBorderRepl repeats the edge pixels, so no
  // border value is needed and null is passed. The super-sampling functions have no such
  // arguments.
  st = super ? superFn(src, srcStep, dst, dstStep, dstOffset, dstSize, spec, b.work)
             : linear(src, srcStep, dst, dstStep, dstOffset, dstSize, ippBorderRepl, nullptr, spec, b.work);
  if (st != ippStsNoErr) return fail(super ? "ippiResizeSuper_8u" : "ippiResizeLinear_8u", st);
  return ippStsNoErr;
}
