// Events, semaphores, waits and critical sections with Windows semantics.
#pragma once
#include "kel/KelBase.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr LONG ERROR_TOO_MANY_POSTS = 298;  // ReleaseSemaphore past the maximum

// Every HANDLE of this layer (event, semaphore, thread) is waitable and closed
// with CloseHandle. A null or closed handle makes a wait return WAIT_FAILED.
// Handles (file handles too), thread ids and the last error are the process's:
// every copy of this layer in the process (a host's and a loaded library's)
// works on the same objects, as with one kernel.
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphoreW(void* security, LONG initialCount, LONG maximumCount, LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// waitAll FALSE: WAIT_OBJECT_0 + index of the first signalled handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

// Recursive, as on Windows. The storage is opaque; only the functions below touch it.
// 40 bytes, as on Windows x64: host records embed one at a fixed offset.
struct CRITICAL_SECTION {
  alignas(8) unsigned char opaque[40];
};
static_assert(sizeof(CRITICAL_SECTION) == 40 && alignof(CRITICAL_SECTION) == 8);
void InitializeCriticalSection(CRITICAL_SECTION* cs);
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD spinCount);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

DWORD GetLastError();
void SetLastError(DWORD error);
