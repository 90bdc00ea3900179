// Text form of a function id for debug output.
#pragma once
#include <cstdint>
#include <string>

// The constant's name for the 42 named ids; the signed decimal text for every
// other id (also for the other handled ids, 0x27 and 0x100017).
std::string FunctionIdToName(int32_t id);
