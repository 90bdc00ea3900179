// The seams between the per-frame operation and the gathering step and the
// rendering roads.
#include "agent/FramePipeline.h"
#include "agent/QoKelDspAgentImpl.h"
#include "runtime/DumpMsg.h"

namespace KEL {

void GatherFrame(QoKelDspAgentImpl& agent, VideoInfo& video, const DspFrameTask& task, double fps, FrameWork& work) {
  (void)agent, (void)video, (void)task, (void)fps, (void)work;
}

void RunAnalysisRoad(QoKelDspAgentImpl& agent, const EngineSet& engines, DspFrameTask* task, FrameWork& work) {
  (void)agent, (void)engines, (void)task, (void)work;
  DumpMsgA("[ApplyDspAgentEffect] Warning. The analysis road is not built");
}

void RunRenderingRoad(QoKelDspAgentImpl& agent, const EngineSet& engines, DspFrameTask* task, FrameWork& work) {
  (void)agent, (void)engines, (void)task, (void)work;
  DumpMsgA("[ApplyDspAgentEffect] Warning. The rendering road is not built");
}

}  // namespace KEL
