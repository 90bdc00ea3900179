// The host's pooled dehaze filter as tests see it: one object answering
// IBaseFilter, IDehazeOption, IDehazeProcessor and IDehazeParams (one shared
// reference count), recording every call and changing pixels visibly and
// deterministically. Host side only: not part of the product.
//
// Process works on the configured width x height of 8-bit BGRA pixels: with
// k = 320 + clamp(strength, 0, 255) (the strength last set, 0 when none),
// each of B, G and R becomes clamp(64 + (((v - 64) * k) >> 8), 0, 255) (the
// shift rounds toward minus infinity); alpha is kept. So 128 becomes 144 at
// strength 0 and 64 stays 64. Configure writes 1 and 2 into the two output
// words. A Process without a Configure, with a row length below 4 x width or
// with a null buffer changes nothing and is recorded as a violation.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kel/KelDehaze.h"
#include "platform/Win32.h"

namespace KelTestHost {

enum class DehazeCall : uint32_t {
  QueryOption,     // QueryInterface for IDehazeOption
  QueryProcessor,  // for IDehazeProcessor
  QueryParams,     // for IDehazeParams
  QueryOther,      // any other interface id
  SetOption,
  Enable,
  Configure,
  SetStrength,
  Process,
  Release,  // a Release through any of the four interfaces
};

struct DehazeCallRecord {
  DehazeCall call = DehazeCall::Release;
  DWORD threadId = 0;
  // SetOption: {option}; Enable: {enable}; SetStrength: {strength};
  // Configure: {width, height, fixed0..fixed3};
  // Process: {src row length, dst row length, newSegment, reserved0..2}.
  std::vector<int64_t> args;
  const uint8_t* src = nullptr;  // Process
  const uint8_t* dst = nullptr;
};

class CTestDehazeFilter : public IBaseFilter, public IDehazeOption, public IDehazeProcessor, public IDehazeParams {
 public:
  CTestDehazeFilter();
  CTestDehazeFilter(const CTestDehazeFilter&) = delete;
  CTestDehazeFilter& operator=(const CTestDehazeFilter&) = delete;
  virtual ~CTestDehazeFilter();

  // A heap filter with one reference that deletes itself on its last Release.
  static CTestDehazeFilter* Create();
  IBaseFilter* AsBaseFilter() { return static_cast<IBaseFilter*>(this); }

  // IUnknown, shared by the four interfaces.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetOption(uint32_t option) override;
  HRESULT Configure(uint32_t width, uint32_t height, uint32_t* outWord0, uint32_t* outWord1, int32_t fixed0,
                    int32_t fixed1, int32_t fixed2, int32_t fixed3) override;
  HRESULT Process(uint8_t* src, uint32_t srcRowLength, uint8_t* dst, uint32_t dstRowLength, uint32_t newSegment,
                  uint32_t reserved0, uint32_t reserved1, uint32_t reserved2) override;
  HRESULT Enable(uint32_t enable) override;
  HRESULT SetStrength(int32_t strength) override;

  // Refuse one of the three interfaces (E_NOINTERFACE), to test the caller's
  // handling of a filter without it.
  void RefuseInterface(const IID& iid);

  // The documented pixel map, for expected values.
  static uint8_t ExpectedValue(uint8_t value, int32_t strength);

  // Observations.
  std::vector<DehazeCallRecord> Calls() const;
  std::vector<DehazeCall> CallKinds() const;  // without the Release records
  std::vector<std::string> Violations() const;
  size_t ProcessCount() const;
  ULONG RefCount() const { return m_refCount.load(); }
  void ResetRecords();

 private:
  void Record(DehazeCall call, std::vector<int64_t> args, const uint8_t* src = nullptr, const uint8_t* dst = nullptr);

  mutable CRITICAL_SECTION m_cs;
  std::atomic<ULONG> m_refCount{1};
  bool m_selfDelete = false;
  std::vector<IID> m_refused;
  bool m_configured = false;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  int32_t m_strength = 0;
  size_t m_processCount = 0;
  std::vector<DehazeCallRecord> m_calls;
  std::vector<std::string> m_violations;
};

}  // namespace KelTestHost
