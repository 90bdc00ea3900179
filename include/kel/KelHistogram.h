// Histogram results and the requests that ask for them. The image-retouch
// engine fills the records during its run; the library only makes empty
// records, hands them to the engine in histogram tasks and copies whole
// records to the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kel/KelFunctionIds.h"
#include "kel/KelImage.h"

struct HistogramRecord {
  uint8_t table[4][1024] = {};
  uint32_t nResult[9] = {};
  uint8_t bFlag = 1;  // 1 in an empty record
  uint8_t result[32] = {};
  uint8_t padding1045[3] = {};
};
static_assert(std::is_standard_layout_v<HistogramRecord> && std::is_trivially_copyable_v<HistogramRecord>);
static_assert(sizeof(HistogramRecord) == 4168);
static_assert(offsetof(HistogramRecord, table) == 0);
static_assert(offsetof(HistogramRecord, table[1]) == 1024);
static_assert(offsetof(HistogramRecord, table[2]) == 2048);
static_assert(offsetof(HistogramRecord, table[3]) == 3072);
static_assert(offsetof(HistogramRecord, nResult) == 4096);
static_assert(offsetof(HistogramRecord, bFlag) == 4132);
static_assert(offsetof(HistogramRecord, result) == 4133);
static_assert(offsetof(HistogramRecord, padding1045) == 4165);

// Where the result of a histogram task goes.
enum class HistogramTarget : uint8_t {
  NewQueuedRecord,   // a new empty record appended to the agent's queue
  Histogram,         // the agent's m_histogram
  LevelRGBHistogram, // m_levelRGBHistogram
  LevelHistogram,    // m_levelHistogram
};

struct HistogramRequest {
  uint32_t nFlag;          // DspFrameTask::nFlags bit
  FunctionId functionId;   // word 0 of the histogram task
  HistogramTarget target;
};

// The rendering road's histogram tasks, in submission order; each only when
// its bit is set.
inline constexpr HistogramRequest kHistogramRequests[] = {
    {DSP_FLAG_QUEUE_HISTOGRAM, FUNCTION_GET_HISTOGRAM, HistogramTarget::NewQueuedRecord},
    {DSP_FLAG_HISTOGRAM, FUNCTION_GET_HISTOGRAM, HistogramTarget::Histogram},
    {DSP_FLAG_LEVEL_RGB_HISTOGRAM, FUNCTION_GET_LEVEL_RGB_HISTOGRAM, HistogramTarget::LevelRGBHistogram},
    {DSP_FLAG_LEVEL_HISTOGRAM, FUNCTION_GET_LEVEL_HISTOGRAM, HistogramTarget::LevelHistogram},
};
// The analysis road (DSP_FLAG_ANALYSIS_ONLY) runs exactly one task instead.
inline constexpr HistogramRequest kAnalysisRequest = {DSP_FLAG_ANALYSIS_ONLY, FUNCTION_GET_HISTOGRAM,
                                                      HistogramTarget::NewQueuedRecord};

// The five words of a histogram task's region: {0, 0, 0, width, height}.
inline constexpr uint32_t kHistogramRegionWords = 5;
inline constexpr uint32_t kHistogramRegionWidth = 3;
inline constexpr uint32_t kHistogramRegionHeight = 4;
