// Test stand-in of the Damsk object tracker module. Every call is traced as
// "Damsk <object> <slot> <arguments>"; switches in KEL_TEST_MODULE_FLAGS:
//   Damsk.CreateFails     CreateDamskObject returns E_FAIL and no tracker
//   Damsk.CreateFailsWith CreateDamskObject returns E_FAIL with a tracker
//   Damsk.CreateNull      CreateDamskObject returns S_OK and no tracker
// The history stream results are the lowest 16 bits of the first argument's
// address plus 0x100 (slot 9) and 0x200 (slot 10), so a test sees them passed
// through unchanged.
#include <cinttypes>
#include <string>

#include "ModuleTrace.h"
#include "kel/KelObjectTrack.h"

using KelTestModule::Trace;

namespace {

KelTestModule::ModuleLife g_life("Damsk");

#ifndef KEL_DAMSK_NO_ENTRY
int g_nextObject = 0;

HRESULT Echo(const void* p, uint32_t base) {
  return static_cast<HRESULT>(base + (reinterpret_cast<uintptr_t>(p) & 0xFFFFu));
}

struct Tracker final : IObjectTrack {
  std::string m_name = "T" + std::to_string(++g_nextObject);
  Tracker() { ++g_life.live; }
  ~Tracker() { --g_life.live; }
  void Reserved(int n) { Trace("Damsk %s Reserved%d", m_name.c_str(), n); }
  HRESULT Unused00() override { return Reserved(0), E_NOTIMPL; }
  HRESULT Unused01() override { return Reserved(1), E_NOTIMPL; }
  HRESULT Unused02() override { return Reserved(2), E_NOTIMPL; }
  HRESULT Unused03() override { return Reserved(3), E_NOTIMPL; }
  HRESULT Unused04() override { return Reserved(4), E_NOTIMPL; }
  HRESULT Unused05() override { return Reserved(5), E_NOTIMPL; }
  HRESULT Unused06() override { return Reserved(6), E_NOTIMPL; }
  HRESULT Unused07() override { return Reserved(7), E_NOTIMPL; }
  HRESULT DeleteKeyFrame(const int64_t* keyTime) override {
    Trace("Damsk %s DeleteKeyFrame %" PRId64, m_name.c_str(), keyTime != nullptr ? *keyTime : INT64_MIN);
    return keyTime != nullptr && *keyTime < 0 ? E_INVALIDARG : S_OK;
  }
  HRESULT GetHistoryStream(void* a, void* b) override {
    Trace("Damsk %s GetHistoryStream %p %p", m_name.c_str(), a, b);
    return Echo(a, 0x100);
  }
  HRESULT ClearHistoryStream(void* a, void* b) override {
    Trace("Damsk %s ClearHistoryStream %p %p", m_name.c_str(), a, b);
    return 0x200;
  }
  HRESULT SetHistoryStream(void* stream) override {
    Trace("Damsk %s SetHistoryStream %p", m_name.c_str(), stream);
    return S_OK;
  }
  ULONG Release() override {
    Trace("Damsk %s Release", m_name.c_str());
    delete this;
    return 0;
  }
};
#endif

}  // namespace

#ifndef KEL_DAMSK_NO_ENTRY
KEL_MODULE_EXPORT HRESULT CreateDamskObject(const CLSID* classId, IObjectTrack** out) {
  char id[64] = "(null)";
  if (classId != nullptr)
    std::snprintf(id, sizeof id, "%08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X", classId->Data1, classId->Data2,
                  classId->Data3, classId->Data4[0], classId->Data4[1], classId->Data4[2], classId->Data4[3],
                  classId->Data4[4], classId->Data4[5], classId->Data4[6], classId->Data4[7]);
  if (out == nullptr) {
    Trace("Damsk CreateDamskObject %s null", id);
    return E_POINTER;
  }
  if (KelTestModule::Flag("Damsk.CreateFails")) {
    Trace("Damsk CreateDamskObject %s fails", id);
    return E_FAIL;
  }
  if (KelTestModule::Flag("Damsk.CreateNull")) {
    Trace("Damsk CreateDamskObject %s none", id);
    *out = nullptr;
    return S_OK;
  }
  auto* tracker = new Tracker;
  Trace("Damsk CreateDamskObject %s %s", id, tracker->m_name.c_str());
  *out = tracker;
  return KelTestModule::Flag("Damsk.CreateFailsWith") ? E_FAIL : S_OK;
}
#else
// Without the creation entry; one export keeps the module a valid library.
KEL_MODULE_EXPORT int DamskNoEntryMarker() { return 1; }
#endif
