// The test dehaze filter.
#include "testhost/TestDehazeFilter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace KelTestHost {

CTestDehazeFilter::CTestDehazeFilter() { InitializeCriticalSection(&m_cs); }

CTestDehazeFilter::~CTestDehazeFilter() { DeleteCriticalSection(&m_cs); }

CTestDehazeFilter* CTestDehazeFilter::Create() {
  auto* filter = new CTestDehazeFilter;
  // Only filters made here delete themselves; one built with the plain constructor stays with its
  // owner when the count reaches zero.
  filter->m_selfDelete = true;
  return filter;
}

// The caller holds m_cs. Growing the vectors can throw bad_alloc, which the interface methods
// catch so that they still leave the section and answer with a result code.
void CTestDehazeFilter::Record(DehazeCall call, std::vector<int64_t> args, const uint8_t* src, const uint8_t* dst) {
  DehazeCallRecord r;
  r.call = call;
  r.threadId = GetCurrentThreadId();
  r.args = std::move(args);
  r.src = src;
  r.dst = dst;
  m_calls.push_back(std::move(r));
}

HRESULT CTestDehazeFilter::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  EnterCriticalSection(&m_cs);
  void* found = nullptr;
  DehazeCall call = DehazeCall::QueryOther;
  // Each interface is a separate base with its own address, so the cast has to match the id.
  // IUnknown is answered through IBaseFilter each time, which gives callers one stable identity
  // pointer.
  if (iid == IID_IUnknown || iid == IID_IBaseFilter) {
    found = static_cast<IBaseFilter*>(this);
  } else if (iid == IID_IDehazeOption) {
    call = DehazeCall::QueryOption;
    found = static_cast<IDehazeOption*>(this);
  } else if (iid == IID_IDehazeProcessor) {
    call = DehazeCall::QueryProcessor;
    found = static_cast<IDehazeProcessor*>(this);
  } else if (iid == IID_IDehazeParams) {
    call = DehazeCall::QueryParams;
    found = static_cast<IDehazeParams*>(this);
  }
  // Refusal comes after the lookup, so the record keeps the kind that was asked for, with argument
  // 0 in place of 1.
  for (const IID& refused : m_refused)
    if (refused == iid) found = nullptr;
  HRESULT hr = E_NOINTERFACE;
  try {
    Record(call, {found ? 1 : 0});
  } catch (const std::bad_alloc&) {
    found = nullptr;
    hr = E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_cs);
  if (!found) return hr;
  // Reached only when the interface was found and the call recorded, so a failed query leaves the
  // count alone.
  AddRef();
  *object = found;
  return S_OK;
}

ULONG CTestDehazeFilter::AddRef() { return ++m_refCount; }

ULONG CTestDehazeFilter::Release() {
  EnterCriticalSection(&m_cs);
  try {
    Record(DehazeCall::Release, {});
  } catch (const std::bad_alloc&) {
  }
  // The section is left before the count drops, because the last Release may delete the object and
  // m_cs with it. The result is kept in a local for the same reason.
  LeaveCriticalSection(&m_cs);
  const ULONG left = --m_refCount;
  if (left == 0 && m_selfDelete) delete this;
  return left;
}

HRESULT CTestDehazeFilter::SetOption(uint32_t option) {
  EnterCriticalSection(&m_cs);
  HRESULT hr = S_OK;
  try {
    Record(DehazeCall::SetOption, {option});
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestDehazeFilter::Enable(uint32_t enable) {
  EnterCriticalSection(&m_cs);
  HRESULT hr = S_OK;
  try {
    Record(DehazeCall::Enable, {enable});
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestDehazeFilter::SetStrength(int32_t strength) {
  EnterCriticalSection(&m_cs);
  HRESULT hr = S_OK;
  try {
    // Recording first means that an E_OUTOFMEMORY answer leaves the old strength in force.
    Record(DehazeCall::SetStrength, {strength});
    m_strength = strength;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CTestDehazeFilter::Configure(uint32_t width, uint32_t height, uint32_t* outWord0, uint32_t* outWord1,
                                     int32_t fixed0, int32_t fixed1, int32_t fixed2, int32_t fixed3) {
  EnterCriticalSection(&m_cs);
  HRESULT hr = S_OK;
  try {
    // If recording throws, the earlier size and the caller's output words stay as they were.
    Record(DehazeCall::Configure, {width, height, fixed0, fixed1, fixed2, fixed3});
    m_configured = true;
    m_width = width;
    m_height = height;
    if (outWord0) *outWord0 = 1;
    if (outWord1) *outWord1 = 2;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

uint8_t CTestDehazeFilter::ExpectedValue(uint8_t value, int32_t strength) {
  // The factor is in 1/256 steps, from 320 (1.25) to 575 (about 2.25), and stretches values away
  // from 64. At strength 0, 50 gives -14 * 320 = -4480, shifted to -18, so 46. At strength 100,
  // 200 gives 136 * 420 = 57120, shifted to 223, and 287 is clamped to 255.
  const int32_t k = 320 + std::clamp(strength, 0, 255);
  const int32_t v = 64 + (((int32_t{value} - 64) * k) >> 8);
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

HRESULT CTestDehazeFilter::Process(uint8_t* src, uint32_t srcRowLength, uint8_t* dst, uint32_t dstRowLength,
                                   uint32_t newSegment, uint32_t reserved0, uint32_t reserved1, uint32_t reserved2) {
  EnterCriticalSection(&m_cs);
  HRESULT hr = S_OK;
  bool run = false;
  uint8_t table[256];
  uint32_t width = m_width;
  uint32_t height = m_height;
  try {
    Record(DehazeCall::Process, {srcRowLength, dstRowLength, newSegment, reserved0, reserved1, reserved2}, src, dst);
    // Rejected calls count too; a call whose record could not be stored does not.
    ++m_processCount;
    if (!m_configured) {
      m_violations.push_back("Process before Configure");
    } else if (!src || !dst) {
      // The row length check below works in 64 bits because width * 4 can wrap in 32: a width of
      // 0x40000000 would seem to need 0 bytes.
      m_violations.push_back("Process with a null buffer");
    } else if (uint64_t{srcRowLength} < uint64_t{width} * 4 || uint64_t{dstRowLength} < uint64_t{width} * 4) {
      m_violations.push_back("Process with a row length below 4 x width");
    } else {
      // The result depends only on the byte and the strength, so 256 entries replace the
      // calculation for three channels of every pixel.
      for (int v = 0; v < 256; ++v) table[v] = ExpectedValue(static_cast<uint8_t>(v), m_strength);
      run = true;
    }
    if (!run) hr = E_INVALIDARG;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  // Pixel work under the lock: one frame at a time, as the caller's own lock
  // already arranges.
  if (run) {
    for (uint32_t y = 0; y < height; ++y) {
      // Widened before multiplying, so the row offset of a large frame does not wrap at 32 bits.
      // Bytes beyond 4 x width in a row are not touched.
      const uint8_t* s = src + size_t{y} * srcRowLength;
      uint8_t* d = dst + size_t{y} * dstRowLength;
      for (uint32_t x = 0; x < width; ++x) {
        d[4 * x] = table[s[4 * x]];
        d[4 * x + 1] = table[s[4 * x + 1]];
        d[4 * x + 2] = table[s[4 * x + 2]];
        d[4 * x + 3] = s[4 * x + 3];
      }
    }
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

void CTestDehazeFilter::RefuseInterface(const IID& iid) {
  EnterCriticalSection(&m_cs);
  // Refusals add up and ResetRecords keeps them, so a refused interface stays refused for the life
  // of the filter.
  m_refused.push_back(iid);
  LeaveCriticalSection(&m_cs);
}

std::vector<DehazeCallRecord> CTestDehazeFilter::Calls() const {
  EnterCriticalSection(&m_cs);
  std::vector<DehazeCallRecord> calls = m_calls;
  LeaveCriticalSection(&m_cs);
  return calls;
}

std::vector<DehazeCall> CTestDehazeFilter::CallKinds() const {
  std::vector<DehazeCall> kinds;
  // Calls returns a copy, so the lock is not held while filtering.
  for (const DehazeCallRecord& r : Calls())
    if (r.call != DehazeCall::Release) kinds.push_back(r.call);
  return kinds;
}

std::vector<std::string> CTestDehazeFilter::Violations() const {
  EnterCriticalSection(&m_cs);
  std::vector<std::string> v = m_violations;
  LeaveCriticalSection(&m_cs);
  return v;
}

size_t CTestDehazeFilter::ProcessCount() const {
  EnterCriticalSection(&m_cs);
  const size_t n = m_processCount;
  LeaveCriticalSection(&m_cs);
  return n;
}

void CTestDehazeFilter::ResetRecords() {
  EnterCriticalSection(&m_cs);
  // Only the observations go. Size, strength and refusals stay, so Process still works after a
  // reset without a new Configure.
  m_calls.clear();
  m_violations.clear();
  m_processCount = 0;
  LeaveCriticalSection(&m_cs);
}

}  // namespace KelTestHost
