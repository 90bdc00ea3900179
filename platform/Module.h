// Module loading (the public declarations) and the layer's built-in modules.
#pragma once
#include "kel/platform/Module.h"

namespace KelPlatform {
using BuiltinLookup = FARPROC (*)(const char* name);
// Registers a module answered from inside the library (name compared without case).
void RegisterBuiltinModule(LPCWSTR name, BuiltinLookup lookup);
// The module that holds the given address (GetModuleFileNameW works on it).
HMODULE ModuleFromAddress(const void* address);
}  // namespace KelPlatform
