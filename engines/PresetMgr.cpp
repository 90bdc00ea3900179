#include "engines/PresetMgr.h"

namespace ParamMgr {

PresetMgr::PresetMgr() { PresetMgr::Init(false); }

PresetMgr::~PresetMgr() { PresetMgr::Uninit(); }

HRESULT PresetMgr::Init(bool) { return S_OK; }

HRESULT PresetMgr::Uninit() { return S_OK; }

}  // namespace ParamMgr
