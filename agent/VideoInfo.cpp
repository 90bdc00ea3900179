/*
 * Owns what a clip is given: effect records held through a handler table, mask handlers in a map
 * of raw pointers, and one LUT. Incoming effect and mask records are adopted, while LUT values are
 * copied. A replacement mask handler or LUT is built completely before the old one is deleted, so
 * an allocation failure leaves the clip as it was. Effect and mask changes raise m_bRangeDirty;
 * LUT and mark changes do not touch it. The dump walks the same state and only reads it.
 */
#include "agent/VideoInfo.h"

#include <cstring>
#include <memory>

#include "handlers/FunctionNames.h"
#include "regional/RegionalEffectHandler.h"
#include "regional/RegionalMaskHandler.h"
#include "regional/RgnMotionTrackMaskHandler.h"
#include "regional/RgnSelectionMaskHandler.h"
#include "runtime/DumpMsg.h"

namespace KEL {

// The null test on videoId sits in the initializer because the id is read there, before the body
// can log anything. The handler table gets CreateRegionalEffectHandler as a function pointer.
VideoInfo::VideoInfo(const uint32_t* videoId, int64_t markIn, int64_t markOut, double ratio)
    : m_video_id(videoId != nullptr ? *videoId : 0),
      v_ratio(ratio),
      mark_in_time(markIn),
      mark_out_time(markOut),
      m_effectHandlers(&CreateRegionalEffectHandler) {
  if (videoId == nullptr) DumpMsgA("KEL::VideoInfo::VideoInfo Null Pointer : videoId");
}

// The LUT and the mask handlers are plain owning pointers that no member destructor would free, so
// they must be released here.
VideoInfo::~VideoInfo() {
  ClearLut();
  ClearEffectHandlers();
  (void)ClearMaskInfo();
}

// ---- effect data ---------------------------------------------------------------------

HRESULT VideoInfo::AddEffectData(uint32_t funcId, void* data) {
  // Raised before the lookup, so it is set even when the id has no handler and nothing changes.
  m_bRangeDirty = true;
  EffectHandlerBase* handler = m_effectHandlers.Find(funcId);
  if (handler == nullptr) {
    DumpMsgA("KEL::VideoInfo::AddEffectData, Error. No handler for func_id=%d", static_cast<int32_t>(funcId));
    return E_INVALIDARG;
  }
  // Releases the record held (unless it is the one handed over), then takes data.
  (void)handler->ReplaceEffectData(data);
  return S_OK;
}

// Empties the handlers but keeps them in the table, so AddEffectData still finds its target
// afterwards.
HRESULT VideoInfo::ClearEffectData() {
  m_bRangeDirty = true;
  m_effectHandlers.ForEach([](EffectHandlerBase& h) { (void)h.ClearEffectData(); });
  return S_OK;
}

// Records are released while the handlers can still be reached through the table. Once it is
// empty, AddEffectData finds no handler and returns E_INVALIDARG.
void VideoInfo::ClearEffectHandlers() {
  m_bRangeDirty = true;
  m_effectHandlers.ForEach([](EffectHandlerBase& h) { (void)h.ClearEffectData(); });
  m_effectHandlers.Clear();
}

// ---- masks ----------------------------------------------------------------------------

HRESULT VideoInfo::AddMaskInfo(int32_t kind, uint32_t maskId, HostMask** data, TrackResultHandler* tracks) {
  // Kinds are compared as whole values, not tested as bits: 48 (motion track) contains the bits of
  // both 16 (gradient) and 32 (selection). The kind is settled before the record is cast to a
  // type.
  if (kind != static_cast<int32_t>(kMaskKindGradient) && kind != static_cast<int32_t>(kMaskKindSelection) &&
      kind != static_cast<int32_t>(kMaskKindMotionTrack) && kind != static_cast<int32_t>(kMaskKindEllipse)) {
    DumpMsgA("KEL::VideoInfo::AddMaskInfo, Error. Unsupported mask kind (%d)", kind);
    return E_INVALIDARG;
  }
  if (data == nullptr) {
    DumpMsgA("KEL::VideoInfo::AddMaskInfo Null Pointer : data");
    return E_POINTER;
  }
  // The host's record starts with the mask head; the kind tells its type.
  RgnMaskHead* head = reinterpret_cast<RgnMaskHead*>(*data);
  // A record has one owner: handed over again under its own id it stays where
  // it is; under another id it is refused (two handlers would free it twice).
  if (head != nullptr) {
    // Compares by address across all ids, since the record may be held under another one. A null
    // record skips the search, as it could otherwise match a handler that holds nothing.
    for (const auto& [heldId, held] : m_maskHandlers) {
      if (held == nullptr || held->HeldMask() != head) continue;
      if (heldId == maskId) {
        m_bRangeDirty = true;
        return S_OK;
      }
      DumpMsgA("KEL::VideoInfo::AddMaskInfo, Error. The record is already held by mask_id=%d", heldId);
      return E_INVALIDARG;
    }
  }
  try {
    // The place is taken first, so that once the handler owns the record nothing can fail.
    auto [it, inserted] = m_maskHandlers.try_emplace(maskId, nullptr);
    RegionalMaskHandler* handler = nullptr;
    try {
      if (kind == static_cast<int32_t>(kMaskKindGradient))
        handler = new RgnGradientMaskHandler(static_cast<RgnGradientMask*>(head));
      else if (kind == static_cast<int32_t>(kMaskKindSelection))
        handler = new RgnSelectionMaskHandler(static_cast<RgnSelectionMask*>(head));
      else if (kind == static_cast<int32_t>(kMaskKindMotionTrack))
        handler = new RgnMotionTrackMaskHandler(static_cast<RgnMotionTrackMask*>(head), tracks);
      else
        handler = new RgnEllipseMaskHandler(static_cast<RgnEllipseMask*>(head));
    } catch (...) {
      // Removes only a place made by this call. With id 7 new, its null entry goes away again;
      // with id 5 already held, inserted is false and the old handler stays in the map.
      if (inserted) m_maskHandlers.erase(it);
      throw;
    }
    m_bRangeDirty = true;
    // The map points to the new handler before the old one is deleted, so it never holds a
    // dangling pointer. For a new id, replaced is null and the delete does nothing. *data is not
    // cleared, so the caller must not free the record afterwards.
    RegionalMaskHandler* replaced = it->second;
    it->second = handler;
    delete replaced;
  } catch (const std::bad_alloc&) {
    DumpMsgA("KEL::VideoInfo::AddMaskInfo, Error. Out of memory (mask_id=%d)", maskId);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT VideoInfo::ClearMaskInfo() {
  m_bRangeDirty = true;
  // Clearing the map frees only its nodes, so the handlers have to be deleted first.
  for (auto& [id, handler] : m_maskHandlers) {
    delete handler;
    handler = nullptr;
  }
  m_maskHandlers.clear();
  return S_OK;
}

// ---- LUT ------------------------------------------------------------------------------

HRESULT VideoInfo::SetLut(const LutDesc* desc) {
  if (desc == nullptr) {
    DumpMsgA("KEL::VideoInfo::SetLut Null Pointer : desc");
    return E_POINTER;
  }
  // A count of zero or less is accepted without values and gives a LUT that has its size and
  // domain but no table.
  if (desc->nCount > 0 && desc->pValues == nullptr) {
    DumpMsgA("KEL::VideoInfo::SetLut Null Pointer : pValues (count=%d)", desc->nCount);
    return E_POINTER;
  }
  // Held by unique_ptr until the end, so a failed Allocate frees the half-built LUT and m_pLut is
  // untouched.
  std::unique_ptr<tagLutBase> lut;
  try {
    if (desc->nKind != 0)
      lut = std::make_unique<tagLut3D>();
    else
      lut = std::make_unique<tagLut1D>();
    lut->nSize = desc->nSize;
    std::memcpy(lut->fDomainMin, desc->fDomainMin, sizeof lut->fDomainMin);
    std::memcpy(lut->fDomainMax, desc->fDomainMax, sizeof lut->fDomainMax);
    lut->Allocate(desc->nCount);  // stores the count; a table only for a positive one
  } catch (const std::bad_alloc&) {
    DumpMsgA("KEL::VideoInfo::SetLut, Error. Out of memory (count=%d)", desc->nCount);
    return E_OUTOFMEMORY;
  }
  if (lut->pValues != nullptr)
    std::memcpy(lut->pValues, desc->pValues, static_cast<size_t>(desc->nCount) * sizeof(float));
  // The old LUT goes only after the values are copied, so desc may even point into the table held
  // until now. A count of 4, for example, has copied 16 bytes of 4-byte floats by then.
  delete m_pLut;
  m_pLut = lut.release();
  return S_OK;
}

// Lends the clip's own pointer, null without a LUT. It dangles after the next successful SetLut or
// ClearLut, so the caller must neither delete nor keep it.
void VideoInfo::GetLut(tagLutBase** out) const {
  if (out == nullptr) {
    DumpMsgA("KEL::VideoInfo::GetLut Null Pointer : out");
    return;
  }
  *out = m_pLut;
}

void VideoInfo::ClearLut() {
  delete m_pLut;
  m_pLut = nullptr;
}

// ---- accessors ------------------------------------------------------------------------

void VideoInfo::SetMarkInOut(const int64_t* in, const int64_t* out) {
  // Both or neither: one null pointer leaves both marks unchanged, whereas GetMarkInOut accepts
  // null for a value the caller does not want.
  if (in == nullptr || out == nullptr) {
    DumpMsgA("KEL::VideoInfo::SetMarkInOut Null Pointer : in or out");
    return;
  }
  mark_in_time = *in;
  mark_out_time = *out;
}

void VideoInfo::GetMarkInOut(int64_t* in, int64_t* out) const {
  if (in != nullptr) *in = mark_in_time;
  if (out != nullptr) *out = mark_out_time;
}

// ---- dump -------------------------------------------------------------------------------

void VideoInfo::DumpVideoInfoData() const {
  // The flag is only an on/off switch and guards no other data, so a relaxed load is enough.
  // Testing it here spares the whole walk when logging is off.
  if (!g_bDumpMsg.load(std::memory_order_relaxed)) return;
  try {
    m_fnDump();
  } catch (const std::bad_alloc&) {
    DumpMsgA("KEL::VideoInfo::DumpVideoInfoData, Error. Out of memory");
  }
}

// Does not test the flag itself and may throw std::bad_alloc; DumpVideoInfoData handles both.
void VideoInfo::m_fnDump() const {
  DumpMsgA("KEL::VideoInfo::DumpVideoInfoData ===VideoInfo start===\n");
  DumpMsgA("KEL::VideoInfo::DumpVideoInfoData m_video_id=%d\n", m_video_id);
  DumpMsgA("KEL::VideoInfo::DumpVideoInfoData mark_in_time=%I64d\n", mark_in_time);
  DumpMsgA("KEL::VideoInfo::DumpVideoInfoData mark_out_time=%I64d\n", mark_out_time);
  DumpMsgA("KEL::VideoInfo::DumpVideoInfoData ==LUT==");
  if (m_pLut != nullptr) {
    DumpMsgA("KEL::VideoInfo::DumpVideoInfoData LUT size=%d", m_pLut->nSize);
    DumpMsgA("KEL::VideoInfo::DumpVideoInfoData LUT domain min=(%f,%f,%f)", m_pLut->fDomainMin[0],
             m_pLut->fDomainMin[1], m_pLut->fDomainMin[2]);
    DumpMsgA("KEL::VideoInfo::DumpVideoInfoData LUT domain max=(%f,%f,%f)", m_pLut->fDomainMax[0],
             m_pLut->fDomainMax[1], m_pLut->fDomainMax[2]);
    DumpMsgA("KEL::VideoInfo::DumpVideoInfoData LUT data size=%d", m_pLut->nCount);
  }
  DumpMsgA("KEL::VideoInfo::DumpVideoInfoData ==EffectDataBase ==\n");
  m_effectHandlers.ForEach([](const EffectHandlerBase& h) {
    const int32_t id = static_cast<int32_t>(h.GetFunctionId());
    // The pointer from c_str() is used only within this call, so a temporary name string lives
    // long enough.
    DumpMsgA("KEL::VideoInfo::DumpVideoInfoData ### func_id=%s(%d) ###\n", FunctionIdToName(id).c_str(), id);
    h.Dump();
  });
  DumpMsgA("KEL::VideoInfo::DumpVideoInfoData ==MaskInfo==\n");
  for (const auto& [id, handler] : m_maskHandlers) {
    if (handler == nullptr) continue;
    // Prints the id stored in the handler, not the map key it was found under.
    DumpMsgA("KEL::VideoInfo::DumpVideoInfoData ### mask_id=%d ###\n", handler->m_nMaskId);
    handler->Dump();
  }
  DumpMsgA("KEL::VideoInfo::DumpVideoInfoData ===VideoInfo end===\n");
}

}  // namespace KEL
