// Thread creation used by the worker thread and the thread pool, with a seam that
// lets tests make it fail.
#pragma once
#include "platform/Win32.h"

namespace KelRuntime {
using CreateThreadFn = HANDLE (*)(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                                  DWORD creationFlags, DWORD* threadId);
// Test seam: null restores CreateThread.
void SetCreateThreadHook(CreateThreadFn fn);
HANDLE CreateWorkerThread(LPTHREAD_START_ROUTINE start, void* parameter, DWORD creationFlags, DWORD* threadId);
}  // namespace KelRuntime
