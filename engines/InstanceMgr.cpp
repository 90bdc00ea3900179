#include "engines/InstanceMgr.h"

#include "runtime/DumpMsg.h"

template <class T>
HRESULT InstanceMgr<T>::GetInstanceFromQueue(T** out) {
  (void)out;
  DumpMsgA("InstanceMgr<IBaseFilter>::GetInstanceFromQueue, Error. The pool's worker is not built");
  return E_NOTIMPL;
}

template <class T>
HRESULT InstanceMgr<T>::RecycleInstanceToQueue(T* instance) {
  (void)instance;
  DumpMsgA("InstanceMgr<IBaseFilter>::RecycleInstanceToQueue, Error. The pool's worker is not built");
  return E_NOTIMPL;
}

template class InstanceMgr<IBaseFilter>;
