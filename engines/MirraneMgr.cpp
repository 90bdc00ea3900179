/*
 * Creates one engine with two effects, black mist and halation, and runs either of them over a
 * frame. Both ApplyEffect overloads pass through one template that differs only in the effect
 * pointer, the log texts and the parameter type. One lock covers both, so the two effects of a
 * manager never run at the same time. Init and Uninit do not take it and must not overlap an apply
 * call.
 */
#include "engines/MirraneMgr.h"

#include <new>
#include "engines/EngineFrame.h"
#include "kel/KelEngineParams.h"
#include "kel/KelImage.h"
#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace ParamMgr {

MirraneMgr::MirraneMgr() { InitializeCriticalSection(&m_csMirrane); }

MirraneMgr::~MirraneMgr() {
  MirraneMgr::Uninit();
  DeleteCriticalSection(&m_csMirrane);
}

HRESULT MirraneMgr::Init(bool interop) {
  try {
    return m_fnInit(interop);
  } catch (const std::bad_alloc&) {
    DumpMsgW(u"ParamMgr::MirraneMgr::Init Error. Out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    DumpMsgW(u"ParamMgr::MirraneMgr::Init Error. Exception");
    return E_FAIL;
  }
}

HRESULT MirraneMgr::m_fnInit(bool interop) {
  std::u16string path = BuildModulePath(interop, kKernelPhotoFolder, kMirraneModule);
  if (interop) DumpMsgW(u"ParamMgr::MirraneMgr::InitInterop module name = %s", path.c_str());
  if (!LoadDLL(path, &m_hModule)) return E_FAIL;
  auto create = FindEntry<PFN_CreateMirraneEngine>(m_hModule, "CreateMirraneEngine");
  // The module stays loaded after this failure until Uninit.
  if (!create) return E_FAIL;
  create(&m_pMirraneEngine);
  // A missing engine or effect does not change the result: Init still gives S_OK, and the null
  // test in ApplyMirrane turns the call down later.
  if (m_pMirraneEngine) {
    m_pMirraneEngine->CreateEffect(&m_pBlackMist, TID_BLACK_MIST);
    m_pMirraneEngine->CreateEffect(&m_pHalation, TID_HALATION);
  }
  return S_OK;
}

// Takes things down in reverse order of creation: effects, then the engine that made them, then
// the module holding their code.
HRESULT MirraneMgr::Uninit() {
  struct Effect {
    MirraneEffect** effect;
    uint64_t tid;
  };
  // Each effect must be deleted with the same identifier it was created with in m_fnInit.
  const Effect effects[] = {{&m_pBlackMist, TID_BLACK_MIST}, {&m_pHalation, TID_HALATION}};
  for (const Effect& e : effects) {
    if (*e.effect) {
      (*e.effect)->EndFrame();
      if (m_pMirraneEngine) m_pMirraneEngine->DeleteEffect(e.effect, e.tid);
      *e.effect = nullptr;
    }
  }
  if (m_pMirraneEngine) {
    if (auto destroy = FindEntry<PFN_DeleteMirraneEngine>(m_hModule, "DeleteMirraneEngine")) {
      destroy(&m_pMirraneEngine);
      // Cleared here and again after the unload, since the destroy function may not be found.
      m_pMirraneEngine = nullptr;
    }
  }
  UnloadDLL(&m_hModule);
  m_pMirraneEngine = nullptr;  // objects of the module do not outlive it
  return S_OK;
}

// ---- apply operations -------------------------------------------------------
// The caller tests hrBlackMistGetParam and hrHalationGetParam.

namespace {

// What differs between black mist and halation.
struct MirraneOp {
  // A pointer to the member rather than the effect itself, so one static table entry serves every
  // manager and sees the pointer's current value.
  MirraneEffect* MirraneMgr::*effect;
  const WCHAR* nullLog;
  const WCHAR* failLog;
};

// Holds the body shared by both effects. Null arguments give E_POINTER, a missing effect E_FAIL
// and an unusable frame E_INVALIDARG, tested in that order.
template <typename Params>
HRESULT ApplyMirrane(MirraneMgr& mgr, const MirraneOp& op, const DspFrameTask* frame, const Params* params) {
  constexpr const WCHAR* kMethod = u"ParamMgr::MirraneMgr::ApplyEffect";
  if (!EngineMgr::CheckInputs(kMethod, {{frame, u"frame"}, {params, u"params"}})) return E_POINTER;
  return EngineMgr::NoThrowApply(kMethod, [&]() -> HRESULT {
    CAutoCriticalSection lock(&mgr.m_csMirrane);
    // Read under the lock, and again on each call.
    MirraneEffect* effect = mgr.*op.effect;
    if (EngineMgr::FailedChecks({{!effect, op.nullLog}})) return E_FAIL;
    if (!CheckDestFrame(kMethod, *frame)) return E_INVALIDARG;
    // The effect's own failure code is not passed on; callers get E_FAIL and the log names the
    // effect.
    if (FAILED(RunRegionEffect(*effect, *frame, *params))) {
      DumpMsgW(u"%s", op.failLog);
      return E_FAIL;
    }
    return S_OK;
  });
}

}  // namespace

// The type of params selects the overload, and with it the effect that runs.
HRESULT MirraneMgr::ApplyEffect(const DspFrameTask* frame, const BlackMistParam* params) {
  static const MirraneOp op{&MirraneMgr::m_pBlackMist, u"ParamMgr::MirraneMgr::ApplyEffect m_pBlackMist is NULL",
                            u"ParamMgr::MirraneMgr::ApplyEffect BlackMist apply failed"};
  return ApplyMirrane(*this, op, frame, params);
}

HRESULT MirraneMgr::ApplyEffect(const DspFrameTask* frame, const HalationParam* params) {
  static const MirraneOp op{&MirraneMgr::m_pHalation, u"ParamMgr::MirraneMgr::ApplyEffect m_pHalation is NULL",
                            u"ParamMgr::MirraneMgr::ApplyEffect Halation apply failed"};
  return ApplyMirrane(*this, op, frame, params);
}

}  // namespace ParamMgr
