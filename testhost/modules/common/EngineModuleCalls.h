// The calls the colour-match, image-utility and Orvel test modules record, as
// copies of what they were handed, and the entry points that hand them to the
// tests ("Take...Calls": the calls so far, in order, then forgets them). The
// modules may be called from several threads at once.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include "engines/EngineInterfaces.h"

namespace KelTestModule {

struct ColorMatchCall {
  std::string object;              // "C1", ...
  int slot = -1;
  ColorMatchSettings settings{};   // slot 2 as received; slot 1 as handed out
  float amount[2] = {};            // slot 3
  const BYTE* src = nullptr;       // slots 0 and 4
  BYTE* dst = nullptr;             // slot 4
  UINT width = 0, height = 0;      // slots 0 and 4
  UINT srcStride = 0;              // slots 0 and 4
  UINT dstStride = 0;              // slot 4
  uint64_t reserved = ~0ull;       // slot 4
};

struct UtilityCall {
  std::string object;              // "U1", ...
  int slot = -1;
  int32_t in[3] = {};              // slots 95, 15 (a, b, c) and 14, 94 (the three bytes)
  int32_t out[3] = {};             // what slots 95, 14 and 15 wrote
  const BYTE* src = nullptr;       // slots 20 and 93
  BYTE* dst = nullptr;             // slot 20: the copy; 93 and 94: the colour
  UINT srcStride = 0, dstStride = 0;  // slot 20
  UINT width = 0, height = 0;         // slots 20 and 93
  UINT bytesPerPixel = 0;             // slot 93
  UINT colorSize = 0;                 // slots 93 and 94
};

struct OrvelCall {
  std::string object;              // "I1", ...
  std::string type;                // "Enhance" or "PhotoAdj"
  int slot = -1;
  ParamMgr::OrvelRequest request{};  // slots 0 and 1, as received
  bool hasInput = false, hasOutput = false;
  ParamMgr::OrvelImage input{}, output{};  // the images the request points to
  UINT inputAfter = ~0u, outputAfter = ~0u;  // the 4 bytes after each image
  std::string modelFile, modelFolder;
  uint64_t a = 0, b = 0;           // slots 0 and 5
  INT c = 0;                       // slot 5
};

using PFN_TakeColorMatchCalls = void (*)(std::vector<ColorMatchCall>* out);
using PFN_TakeUtilityCalls = void (*)(std::vector<UtilityCall>* out);
using PFN_TakeOrvelCalls = void (*)(std::vector<OrvelCall>* out);

// A module's record of calls, shared by its threads.
template <typename Call>
class CallLog {
 public:
  void Add(Call call) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(std::move(call));
  }
  void Take(std::vector<Call>* out) {
    std::lock_guard<std::mutex> hold(m_lock);
    out->clear();
    out->swap(m_calls);
  }

 private:
  std::mutex m_lock;
  std::vector<Call> m_calls;
};

}  // namespace KelTestModule
