// The host side of the Win32-style layer: the calls of the contract on the
// handles the library makes or takes (events, semaphores, waits, critical
// sections, threads), modules, the registry store, COM basics and UTF-16 text.
// Link KelDsp::Platform (libKelDspPlatform.a). Handles, thread ids and the last
// error are the process's: the copy inside libKelDspAgent.so works on the same
// objects as the host's.
#pragma once
#include "kel/KelBase.h"
#include "kel/platform/Com.h"
#include "kel/platform/Module.h"
#include "kel/platform/Registry.h"
#include "kel/platform/Sync.h"
#include "kel/platform/Text.h"
#include "kel/platform/Thread.h"
