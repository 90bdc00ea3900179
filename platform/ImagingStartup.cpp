// The imaging layer's start-up and shut-down: counted tokens and a record of
// every call.
#include <algorithm>
#include <mutex>
#include <new>

#include "platform/Imaging.h"
#include "platform/Thread.h"

namespace {

// Issues a token for each successful start-up, retires it at shut-down and logs both kinds of
// call, including refused ones. One process-wide state holds the live tokens, the log and a
// failure that can be set in advance, and each public function locks it for its whole duration.
struct StartupState {
  std::mutex lock;
  ULONG_PTR nextToken = 1;
  std::vector<ULONG_PTR> live;
  std::vector<KelPlatform::GdiplusCall> calls;
  GpStatus failure = GpOk;
};

StartupState& State() {
  static StartupState* state = new StartupState;  // process lifetime: calls may come from static destructors
  return *state;
}

// The caller must already hold the lock; taking it here would lock the same mutex twice.
void Record(StartupState& s, const KelPlatform::GdiplusCall& call) {
  try {
    s.calls.push_back(call);
  } catch (const std::bad_alloc&) {
    // the record is a test aid; the call itself stands
  }
}

}  // namespace

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  StartupState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  KelPlatform::GdiplusCall call;
  call.startup = true;
  call.threadId = GetCurrentThreadId();
  call.output = output != nullptr;
  if (input) {
    call.version = input->GdiplusVersion;
    call.debugCallback = input->DebugEventCallback != nullptr;
    call.suppressBackgroundThread = input->SuppressBackgroundThread;
    call.suppressExternalCodecs = input->SuppressExternalCodecs;
  }
  // Without the background thread the caller needs the output structure, so that combination
  // requires one.
  if (!token || !input || (input->SuppressBackgroundThread && !output)) {
    call.status = GpInvalidParameter;
  } else if (input->GdiplusVersion != 1) {
    call.status = GpUnsupportedGdiplusVersion;
  } else if (s.failure != GpOk) {
    call.status = s.failure;
  } else {
    try {
      // Appending comes before the increment, so a failed allocation uses up no token number.
      s.live.push_back(s.nextToken);
      call.token = s.nextToken++;
    } catch (const std::bad_alloc&) {
      call.status = GpOutOfMemory;
    }
  }
  if (token) *token = call.token;
  if (output) *output = GdiplusStartupOutput{};  // no background thread: nothing to hook
  Record(s, call);
  return call.status;
}

void GdiplusShutdown(ULONG_PTR token) {
  StartupState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  KelPlatform::GdiplusCall call;
  call.threadId = GetCurrentThreadId();
  call.token = token;
  auto it = std::find(s.live.begin(), s.live.end(), token);
  // Numbering starts at 1, so zero is treated as unknown. An unknown or already retired token
  // changes nothing but is still recorded.
  call.known = token != 0 && it != s.live.end();
  if (call.known) s.live.erase(it);
  Record(s, call);
}

namespace KelPlatform {

std::vector<GdiplusCall> GdiplusCalls() {
  StartupState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // The copy is made before the lock is released, so later calls cannot alter what the caller
  // reads.
  return s.calls;
}

int GdiplusStartupCount() {
  StartupState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // Counts tokens still live: two start-ups and one matching shut-down give 1.
  return static_cast<int>(s.live.size());
}

void SetGdiplusStartupFailure(GpStatus status) {
  StartupState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // Stays in force for later start-ups until set back to GpOk; bad arguments and versions are
  // reported ahead of it.
  s.failure = status;
}

}  // namespace KelPlatform
