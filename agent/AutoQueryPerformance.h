// Scoped timer of the frame road: reads the performance counter when started
// and when ended, and logs the accumulated time in seconds per unit.
#pragma once
#include <cstdint>
#include <string>

namespace KEL {

class AutoQueryPerformance {
 public:
  // Reads the counter frequency; with startNow the start as well. Never throws
  // (a name that cannot be copied is logged as empty).
  AutoQueryPerformance(const char* name, uint32_t divisor, bool startNow) noexcept;
  // Ends the timer when it was started and not ended.
  ~AutoQueryPerformance();
  AutoQueryPerformance(const AutoQueryPerformance&) = delete;
  AutoQueryPerformance& operator=(const AutoQueryPerformance&) = delete;

  void Start() noexcept;
  // Adds stop - start to the accumulated ticks and logs
  // "[AutoQueryPerformance][<name>] spend time=<seconds>".
  void End() noexcept;

  int64_t AccumulatedTicks() const { return m_llAccumulated; }

 private:
  int64_t m_llFrequency = 0;
  int64_t m_llStart = 0;
  int64_t m_llStop = 0;
  int64_t m_llAccumulated = 0;
  uint32_t m_nDivisor = 1;
  std::string m_name;
  bool m_bStarted = false;
};

}  // namespace KEL
