// The library's only export.
#include "agent/QoKelDspAgentImpl.h"

// Hands its arguments unchanged to the agent's factory; the caller owns the one reference, or gets
// null on failure.
extern "C" KEL_DSP_AGENT_API KEL::IQoKelDspAgent* CreateKelDspAgent(const char* agentName, const WCHAR* logRegistryKey,
                                                                     const WCHAR* ippModulePath, bool light) {
  return KEL::QoKelDspAgentImpl::Create(agentName, logRegistryKey, ippModulePath, light);
}
