// The whole Win32-style layer that the system code is written against.
#pragma once
#include "platform/KelTypes.h"
#include "platform/Com.h"
#include "platform/Debug.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "platform/Sync.h"
#include "platform/Text.h"
#include "platform/Thread.h"
