// Threads, priorities, exit codes and the processor count.
#pragma once
#include "kel/KelBase.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x4;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;
inline constexpr LONG ERROR_NOT_SUPPORTED = 50;  // SuspendThread of a running thread

// The handle is signalled when the thread has ended; GetExitCodeThread gives
// STILL_ACTIVE until then. There is no forced termination in this layer.
HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId);
DWORD ResumeThread(HANDLE thread);  // previous suspend count, (DWORD)-1 on failure
DWORD SuspendThread(HANDLE thread); // only a thread created suspended and not yet resumed; else (DWORD)-1
BOOL SetThreadPriority(HANDLE thread, int priority);  // recorded, not applied
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetThreadId(HANDLE thread);
DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();  // pseudo handle, valid for priority calls on the calling thread
void Sleep(DWORD milliseconds);
void ExitThread(DWORD exitCode);  // only from a thread of this layer

struct SYSTEM_INFO {
  DWORD dwNumberOfProcessors;
  DWORD dwPageSize;
};
void GetSystemInfo(SYSTEM_INFO* info);
