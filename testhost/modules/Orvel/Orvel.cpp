// Test stand-in of the Orvel AI-enhancement module.
//
// Slot 1 writes the input image with B, G and R inverted (255 - c) and alpha
// copied into the output image, reading rows with the input's stride and
// writing with the output's. Switches: "Orvel.RunFails" makes slot 1 return
// E_UNEXPECTED without writing; "Orvel.NoOp" makes it return S_OK at once,
// without writing, tracing or recording. Every other call is recorded
// (TakeOrvelCalls).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include "EngineModuleCalls.h"
#include "ModuleTrace.h"
#include "engines/EngineInterfaces.h"

using namespace ParamMgr;
using KelTestModule::OrvelCall;
using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("Orvel");
// Atomic, so instances created on different threads still get distinct names; the increment comes
// first, so the first one is "I1".
std::atomic<int> g_nextInstance{0};
KelTestModule::CallLog<OrvelCall> g_calls;

const char* TypeName(uint64_t type) {
  switch (type) {
    case ORVEL_TYPE_ENHANCE: return "Enhance";
    case ORVEL_TYPE_PHOTOADJ: return "PhotoAdj";
    default: return "Unknown";
  }
}

// The image record and the 4 bytes the caller placed after it.
void CopyImage(const OrvelImage* image, bool* has, OrvelImage* copy, UINT* after) {
  *has = image != nullptr;
  // A null image is recorded as absent, and copy and after keep the values they had in the fresh
  // call record.
  if (image == nullptr) return;
  *copy = *image;
  // Reads directly past the record, so whoever passes a non-null image must have 4 readable bytes
  // behind it.
  std::memcpy(after, reinterpret_cast<const BYTE*>(image) + sizeof(OrvelImage), sizeof *after);
}

// An image larger than asked for passes. The stride test multiplies in 64 bits: a width of
// 0x40000000 needs 4294967296 bytes a row, which would wrap to 0 in 32 bits and let any stride
// through.
bool Usable(const OrvelImage& image, UINT width, UINT height) {
  return image.pPixels != nullptr && image.nBytesPerPixel == 4 && image.nWidth >= width &&
         image.nHeight >= height && image.nStride >= uint64_t{width} * 4;
}

struct Instance final : OrvelInstance {
  std::string m_name = "I" + std::to_string(++g_nextInstance);
  std::string m_type;
  explicit Instance(uint64_t type) : m_type(TypeName(type)) { ++g_life.live; }
  ~Instance() { --g_life.live; }

  // Builds the log entry shared by all recorded slots. The request is copied with its pointers as
  // they are, so the two image records are copied separately. With a null request only object,
  // type and slot are filled in.
  OrvelCall Call(int slot, const OrvelRequest* r) {
    OrvelCall call;
    call.object = m_name;
    call.type = m_type;
    call.slot = slot;
    if (r != nullptr) {
      call.request = *r;
      CopyImage(r->pInput, &call.hasInput, &call.input, &call.inputAfter);
      CopyImage(r->pOutput, &call.hasOutput, &call.output, &call.outputAfter);
      if (r->pszModelFile) call.modelFile = r->pszModelFile;
      if (r->pszModelFolder) call.modelFolder = r->pszModelFolder;
    }
    return call;
  }

  HRESULT Initialize(const OrvelRequest* r, uint64_t a, uint64_t b) override {
    OrvelCall call = Call(0, r);
    call.a = a;
    call.b = b;
    // Logged ahead of the null check, so a call with a null request also leaves an entry.
    g_calls.Add(call);
    if (r == nullptr) return E_POINTER;
    Trace("Orvel %s Initialize kind=%u version=%u in=%d out=%d params=%u,%u,%u,%u file=%s folder=%s last=%u",
          m_name.c_str(), r->nKind, r->nVersion, r->pInput != nullptr, r->pOutput != nullptr, r->nParams[0],
          r->nParams[1], r->nParams[2], r->nParams[3], r->pszModelFile ? r->pszModelFile : "(null)",
          r->pszModelFolder ? r->pszModelFolder : "(null)", r->nLast);
    return S_OK;
  }
  HRESULT Run(const OrvelRequest* r) override {
    if (KelTestModule::Flag("Orvel.NoOp")) return S_OK;
    // Recorded before the failure switch and the argument checks, so failed runs appear in the log
    // too.
    g_calls.Add(Call(1, r));
    Trace("Orvel %s Run", m_name.c_str());
    if (KelTestModule::Flag("Orvel.RunFails")) return E_UNEXPECTED;
    if (r == nullptr || r->pInput == nullptr || r->pOutput == nullptr) return E_POINTER;
    const OrvelImage& in = *r->pInput;
    const OrvelImage& out = *r->pOutput;
    // The output is measured against the input's size: it may be larger, and its pixels beyond
    // that size stay untouched.
    if (!Usable(in, in.nWidth, in.nHeight) || !Usable(out, in.nWidth, in.nHeight)) return E_INVALIDARG;
    for (UINT y = 0; y < in.nHeight; ++y) {
      const BYTE* s = in.pPixels + size_t{y} * in.nStride;
      BYTE* d = out.pPixels + size_t{y} * out.nStride;
      for (UINT x = 0; x < in.nWidth; ++x, s += 4, d += 4) {
        // For example, 200 becomes 55.
        d[0] = static_cast<BYTE>(255 - s[0]);
        d[1] = static_cast<BYTE>(255 - s[1]);
        d[2] = static_cast<BYTE>(255 - s[2]);
        d[3] = s[3];
      }
    }
    return S_OK;
  }
  HRESULT Release() override {
    // Must come before the delete, since both the log entry and the trace read the instance's
    // names.
    g_calls.Add(Call(2, nullptr));
    Trace("Orvel %s Release", m_name.c_str());
    // The instance owns itself, so the caller's pointer is dead from here on.
    delete this;
    return S_OK;
  }
  KEL_TEST_RESERVED_SLOT(3)
  KEL_TEST_RESERVED_SLOT(4)
  HRESULT Slot5(uint64_t a, uint64_t b, INT c) override {
    OrvelCall call = Call(5, nullptr);
    call.a = a;
    call.b = b;
    call.c = c;
    g_calls.Add(call);
    Trace("Orvel %s Slot5", m_name.c_str());
    return S_OK;
  }
};

}  // namespace

KEL_MODULE_EXPORT HRESULT CreateInstance(OrvelInstance** out, uint64_t type) {
  if (out == nullptr) return E_POINTER;
  // An unrecognised type still yields an instance, labelled "Unknown".
  auto* instance = new Instance(type);
  *out = instance;
  Trace("Orvel CreateInstance %s %s", TypeName(type), instance->m_name.c_str());
  return S_OK;
}

KEL_MODULE_EXPORT void TakeOrvelCalls(std::vector<OrvelCall>* out) {
  // With a null out, the recorded calls stay in the log.
  if (out) g_calls.Take(out);
}
