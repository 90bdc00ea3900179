#include "handlers/EffectHandlerBase.h"

#include "runtime/DumpMsg.h"

namespace KEL {

void EffectHandlerBase::SetEffectData(void** data) {
  if (data == nullptr) {
    DumpMsgA("KEL::EffectHandlerBase::SetEffectData Null Pointer : data\n");
    return;
  }
  m_data = *data;
}

HRESULT EffectHandlerBase::ReplaceEffectData(void* data) {
  if (data != nullptr && data == m_data) return S_OK;
  (void)ClearEffectData();  // an empty handler logs its null-pointer line and goes on
  SetEffectData(&data);
  return S_OK;
}

}  // namespace KEL
