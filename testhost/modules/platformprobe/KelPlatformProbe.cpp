// Exports for the module-loading tests.
#define KEL_PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_calls = 0;
}

KEL_PROBE_EXPORT int KelProbeAnswer() { return 42; }

// Counts calls since the module was loaded, so a test can tell a reload.
KEL_PROBE_EXPORT int KelProbeCallCount() { return ++g_calls; }
