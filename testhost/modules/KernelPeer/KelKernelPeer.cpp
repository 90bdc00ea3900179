// Calls of the layer made by this module's own copy, for the cross-copy tests.
#include "platform/PlatformInternal.h"
#include "platform/Win32.h"

#define KEL_PEER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct WaiterStart {
  HANDLE waitOn;
  HANDLE started;
};

// Signals that it runs, then blocks in this copy's wait; the result is the exit code.
DWORD WaiterMain(void* parameter) {
  auto* start = static_cast<WaiterStart*>(parameter);
  const HANDLE waitOn = start->waitOn;
  SetEvent(start->started);
  delete start;
  return WaitForSingleObject(waitOn, INFINITE);
}

}  // namespace

// This copy's own table and the one it forwards to.
KEL_PEER_EXPORT const void* KelPeerLocalKernel() { return &KelPlatformInternal::LocalKernel(); }
KEL_PEER_EXPORT const void* KelPeerKernel() { return &KelPlatformInternal::Kernel(); }

KEL_PEER_EXPORT HANDLE KelPeerCreateEvent(BOOL manualReset, BOOL initialState) {
  return CreateEventW(nullptr, manualReset, initialState, nullptr);
}
KEL_PEER_EXPORT HANDLE KelPeerCreateSemaphore(LONG initialCount, LONG maximumCount) {
  return CreateSemaphoreW(nullptr, initialCount, maximumCount, nullptr);
}
KEL_PEER_EXPORT BOOL KelPeerSetEvent(HANDLE event) { return SetEvent(event); }
KEL_PEER_EXPORT BOOL KelPeerResetEvent(HANDLE event) { return ResetEvent(event); }
KEL_PEER_EXPORT BOOL KelPeerReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previous) {
  return ReleaseSemaphore(semaphore, count, previous);
}
KEL_PEER_EXPORT DWORD KelPeerWait(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return WaitForMultipleObjects(count, handles, waitAll, milliseconds);
}
KEL_PEER_EXPORT BOOL KelPeerCloseHandle(HANDLE handle) { return CloseHandle(handle); }
KEL_PEER_EXPORT DWORD KelPeerGetLastError() { return GetLastError(); }
KEL_PEER_EXPORT void KelPeerSetLastError(DWORD error) { SetLastError(error); }
KEL_PEER_EXPORT size_t KelPeerWaitingThreadCount(HANDLE handle) { return KelPlatform::WaitingThreadCount(handle); }
KEL_PEER_EXPORT DWORD KelPeerCurrentThreadId() { return GetCurrentThreadId(); }
KEL_PEER_EXPORT DWORD KelPeerThreadId(HANDLE thread) { return GetThreadId(thread); }

// A thread started by this copy that sets started, then waits on waitOn.
KEL_PEER_EXPORT HANDLE KelPeerStartWaiter(HANDLE waitOn, HANDLE started) {
  auto* start = new WaiterStart{waitOn, started};
  HANDLE thread = CreateThread(nullptr, 0, WaiterMain, start, 0, nullptr);
  if (thread == nullptr) delete start;
  return thread;
}

KEL_PEER_EXPORT HANDLE KelPeerCreateFile(LPCWSTR path, DWORD access, DWORD disposition) {
  return CreateFileW(path, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
KEL_PEER_EXPORT BOOL KelPeerWriteFile(HANDLE file, const void* data, DWORD size, DWORD* written) {
  return WriteFile(file, data, size, written, nullptr);
}
KEL_PEER_EXPORT BOOL KelPeerReadFile(HANDLE file, void* data, DWORD size, DWORD* read) {
  return ReadFile(file, data, size, read, nullptr);
}
