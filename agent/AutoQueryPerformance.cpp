/*
 * Sums performance-counter ticks over Start and End pairs and logs the running total as seconds
 * per unit at each End, which the destructor calls for a timer still running.
 */
#include "agent/AutoQueryPerformance.h"

#include <new>

#include "platform/Win32.h"
#include "runtime/DumpMsg.h"

namespace KEL {

AutoQueryPerformance::AutoQueryPerformance(const char* name, uint32_t divisor, bool startNow) noexcept
    : m_nDivisor(divisor) {
  try {
    if (name != nullptr) m_name = name;
  } catch (const std::bad_alloc&) {
    m_name.clear();
  }
  LONGLONG frequency = 0;
  if (QueryPerformanceFrequency(&frequency)) m_llFrequency = frequency;
  if (startNow) Start();
}

AutoQueryPerformance::~AutoQueryPerformance() {
  if (m_bStarted) End();
}

void AutoQueryPerformance::Start() noexcept {
  LONGLONG now = 0;
  m_llStart = QueryPerformanceCounter(&now) ? now : 0;
  m_bStarted = true;
}

void AutoQueryPerformance::End() noexcept {
  LONGLONG now = 0;
  m_llStop = QueryPerformanceCounter(&now) ? now : m_llStart;
  m_llAccumulated += m_llStop - m_llStart;
  m_bStarted = false;
  const float frequency = static_cast<float>(m_llFrequency);
  const float divisor = static_cast<float>(m_nDivisor);
  // The total is used, not just the last round: 3000000 ticks at 1000000 a second with divisor 3
  // log 1.0000. A missing frequency or a zero divisor logs 0.
  const float seconds =
      (m_llFrequency > 0 && m_nDivisor > 0) ? static_cast<float>(m_llAccumulated) / frequency / divisor : 0.0f;
  DumpMsgA("[AutoQueryPerformance][%s] spend time=%.4f", m_name.c_str(), static_cast<double>(seconds));
}

}  // namespace KEL
