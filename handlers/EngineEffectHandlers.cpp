/*
 * Turns the keyframe records of the engine-backed effects into parameter blocks at a given time.
 * The getters that fill an effect's parameter block open with CheckParamsCall and then gather
 * values through one local ParamLists, which evaluates each list, writes the field and folds the
 * result into a single code. Both light-rays getters share two helpers: BeginLightRays writes the
 * region and kind, LightRaysBody the four keyed values they have in common. The single-source
 * getter reads that region back to place its light, so the region has to come first. Between calls
 * nothing is kept but the held record.
 */
#include "handlers/EngineEffectHandlers.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "runtime/DumpMsg.h"

namespace KEL {
namespace {

constexpr float kNoValue = -1.0f;
// One thirty-second: a keyed softness of 0.5 on a frame with a longer side of 1920 becomes 0.5 x
// 60 = 30.
constexpr float kSoftnessScale = 0.03125f;

int32_t ToInt32(int64_t v) { return KelSat::IntToInt<int32_t>(v); }

// left + trunc(product), in 64 bits, saturated to i32 (NaN adds 0).
int32_t OffsetInRegion(int32_t origin, float product) {
  return ToInt32(KelSat::AddInt64(origin, KelSat::FloatToInt<int64_t>(product)));
}

// The steps both light-rays kinds share, before their own lists: 0x70 = 1.0,
// the region, the kind.
void BeginLightRays(const DspFrameTask& task, uint32_t kind, LightRaysParam* out) {
  out->fOne = 1.0f;
  EngineRegionOf(task, out->nRegion);
  out->nKind = kind;
}

// Intensity, light length x M, softness x (0.03125 x M), threshold: the
// scaled places are scaled whether or not their list gave a value.
template <class R>
void LightRaysBody(const R& r, float m, ParamLists& lists, LightRaysParam* out) {
  lists.Into(r.vIntensity, &out->fIntensity);
  lists.Into(r.vLightLength, &out->fLightLength);
  // Scaled in place, so the block must arrive with its constructed values: a block passed in a
  // second time would have its old length multiplied by M again if the list gave no value.
  out->fLightLength = out->fLightLength * m;
  lists.Into(r.vSoftness, &out->fSoftness);
  out->fSoftness = (kSoftnessScale * m) * out->fSoftness;
  lists.Into(r.vThreshold, &out->fThreshold);
}

// The characters of a host string may be read: the length fits the
// capacity, and characters not held in place have a pointer.
bool IsReadableHostString(const HostWString& s) {
  if (s.nSize > s.nCapacity) return false;
  return s.IsInPlace() || s.storage.ptr != nullptr;
}

}  // namespace

void EngineRegionOf(const DspFrameTask& task, int32_t region[4]) {
  const TaskRoi& roi = task.roi;
  // One zero dimension is enough to select the whole frame; the roi's x and y are then ignored.
  if (roi.width == 0 || roi.height == 0) {
    region[0] = 0;
    region[1] = 0;
    region[2] = KelSat::IntToInt<int32_t>(task.nDestWidth);
    region[3] = KelSat::IntToInt<int32_t>(task.nDestHeight);
    return;
  }
  region[0] = roi.x;
  region[1] = roi.y;
  // Widened before the addition so that the sum cannot wrap: x 100 and width 640 give an exclusive
  // right end of 740.
  region[2] = ToInt32(int64_t{roi.x} + roi.width);
  region[3] = ToInt32(int64_t{roi.y} + roi.height);
}

float EngineLongerSide(const DspFrameTask& task) {
  // 1920 x 1080 and 1080 x 1920 both give 1920, so lengths scaled by it keep their size when the
  // frame is turned.
  return static_cast<float>(std::max(task.nDestWidth, task.nDestHeight));
}

HRESULT EngineEffectHandler::CheckParamsCall(std::initializer_list<NamedPointer> pointers) const {
  const char* className = Descriptor().className;
  if (m_data == nullptr) {
    DumpMsgA("%s::ConfigParamsByTime Null Pointer : m_data\n", className);
    return E_POINTER;
  }
  for (const NamedPointer& p : pointers) {
    if (p.pointer == nullptr) {
      DumpMsgA("%s::ConfigParamsByTime Null Pointer : %s\n", className, p.name);
      return E_POINTER;
    }
  }
  return S_OK;
}

// ---- preset strength and colour match ------------------------------------------------

namespace {
float FloatParam(const F32List& list, int64_t time, float fps) {
  double v = 0.0;
  // Anything but S_OK becomes the marker -1.0, so an empty list and a failed evaluation look the
  // same to the caller.
  return EvaluateParamList(list, time, static_cast<double>(fps), &v) == S_OK ? static_cast<float>(v) : kNoValue;
}
}  // namespace

float PresetStrengthEffectHandler::ConfigParamsByTime(int64_t time, float fps) const {
  if (m_data == nullptr) return kNoValue;
  return FloatParam(Record<PresetStrengthEffectData>().vStrength, time, fps);
}

ColorMatchSettings* ColorMatchEffectHandler::GetColorMatchKeyByTime(ColorMatchSettings* out, int64_t time) const {
  if (out == nullptr) {
    DumpMsgA("%s::GetColorMatchKeyByTime Null Pointer : out\n", Descriptor().className);
    return nullptr;
  }
  // The defaults go in before the record is looked at, so a handler without a record, or a time
  // ahead of the first key, still returns the defaults.
  const ColorMatchSettings defaults{};
  out->fSetting00 = defaults.fSetting00;  // bytes 4..7 are not part of the defaults
  out->llSetting08 = defaults.llSetting08;
  std::copy(std::begin(defaults.fTargetColor), std::end(defaults.fTargetColor), out->fTargetColor);
  std::copy(std::begin(defaults.nSetting1C), std::end(defaults.nSetting1C), out->nSetting1C);
  if (m_data == nullptr) return out;
  // Settings are held, not blended: with keys at 100 and 200, time 150 takes the key at 100 whole,
  // and time 50 finds none and keeps the defaults.
  if (const ColorMatchKey* key = FindClosestKeyAtOrBefore(Record<ColorMatchEffectData>().vSettings, time)) {
    *out = key->payload;  // all 40 bytes
  }
  return out;
}

float ColorMatchEffectHandler::GetFloatParamByTime(F32List ColorMatchEffectData::*list, int64_t time,
                                                   float fps) const {
  if (m_data == nullptr || list == nullptr) return kNoValue;
  return FloatParam(Record<ColorMatchEffectData>().*list, time, fps);
}

// ---- light rays ----------------------------------------------------------------------

HRESULT SingleSourceLightRaysEffectHandler::ConfigParamsByTime(int64_t time, double fps, const DspFrameTask* task,
                                                               LightRaysParam* out, uint8_t* markerSwitch) const {
  const HRESULT check =
      CheckParamsCall({{task, "task"}, {out, "out"}, {markerSwitch, "markerSwitch"}});
  if (FAILED(check)) return check;
  const auto& r = Record<SingleSourceLightRaysEffectData>();
  ParamLists lists(time, fps);

  BeginLightRays(*task, 0, out);
  const int32_t left = out->nRegion[0];
  const int32_t top = out->nRegion[1];
  const int64_t width = int64_t{out->nRegion[2]} - left;
  const int64_t height = int64_t{out->nRegion[3]} - top;
  // The position is a fraction of the region: with left 0, width 1920 and 0.25 the light stands at
  // x 480. Without a value it falls on the left edge.
  const float fx = lists.FloatOr(r.vX, 0.0f);
  out->nLightX = OffsetInRegion(left, static_cast<float>(width) * fx);
  const float fy = lists.FloatOr(r.vY, 0.0f);
  // Keyed y counts upward from the bottom while the region counts downward: with top 0, height
  // 1080 and 0.25 the result is 0.75 x 1080 = 810. Without a value the light stands on the bottom
  // edge.
  out->nLightY = OffsetInRegion(top, (1.0f - fy) * static_cast<float>(height));

  const float m = EngineLongerSide(*task);
  LightRaysBody(r, m, lists, out);
  out->bFlag = r.bFlag;
  lists.Into(r.vDirection, &out->fDirection);
  lists.Into(r.vExpandness, &out->fExpandness);
  lists.Into(r.vMaskLength, &out->fMaskLength);
  out->fMaskLength = out->fMaskLength * m;
  *markerSwitch = r.bMarkerSwitch;
  lists.Into(r.vColorSat, &out->fColorSaturation);
  lists.Into(r.vColorHue, &out->fColorHue);
  return lists.Result();
}

HRESULT DirectionalLightRaysEffectHandler::ConfigParamsByTime(int64_t time, double fps, const DspFrameTask* task,
                                                              LightRaysParam* out) const {
  const HRESULT check = CheckParamsCall({{task, "task"}, {out, "out"}});
  if (FAILED(check)) return check;
  const auto& r = Record<DirectionalLightRaysEffectData>();
  ParamLists lists(time, fps);

  BeginLightRays(*task, 1, out);
  // This kind keeps its direction in a field of its own; fDirection, which the single-source
  // getter fills, is not touched here.
  lists.Into(r.vDirection, &out->fDirectionalDirection);
  LightRaysBody(r, EngineLongerSide(*task), lists, out);
  lists.Into(r.vColorSat, &out->fColorSaturation);
  lists.Into(r.vColorHue, &out->fColorHue);
  return lists.Result();
}

// ---- lens flare ----------------------------------------------------------------------

HRESULT LensFlareEffectHandler::ConfigParamsByTime(int64_t time, double fps, LensFlareParam* out) const {
  const HRESULT check = CheckParamsCall({{out, "out"}});
  if (FAILED(check)) return check;
  const auto& r = Record<LensFlareEffectData>();
  ParamLists lists(time, fps);

  out->nSetting = r.nFlareSetting;
  // The type of the target field picks the conversion: a keyed 2.9 is stored as 2 in an i32 field
  // and as 2.9 in an f32 one.
  lists.Into(r.vList1, &out->nList1);
  lists.Into(r.vLightPosX, &out->fLightPosX);
  lists.Into(r.vLightPosY, &out->fLightPosY);
  lists.Into(r.vList2, &out->nList2);
  lists.Into(r.vOpacity, &out->nOpacity);
  lists.Into(r.vCenterPosX, &out->fCenterPosX);
  lists.Into(r.vCenterPosY, &out->fCenterPosY);
  lists.Into(r.vList4, &out->nList4);
  lists.Into(r.vList5, &out->nList5);
  lists.Into(r.vList6, &out->nList6);
  return S_OK;  // the renderer runs with the constructed values where a list gave none
}

// ---- light hit -----------------------------------------------------------------------

HRESULT LightHitEffectHandler::ConfigParamsByTime(int64_t time, double fps, LightHitParam* out) const {
  const HRESULT check = CheckParamsCall({{out, "out"}});
  if (FAILED(check)) return check;
  const auto& r = Record<LightHitEffectData>();
  const char* className = Descriptor().className;
  ParamLists lists(time, fps);

  lists.Into(r.vList1, &out->nList1);
  lists.Into(r.vList2, &out->nList2);
  lists.Into(r.vList3, &out->nList3);
  lists.Into(r.vList4, &out->nList4);
  lists.Into(r.vOpacity, &out->nOpacity);
  lists.Into(r.vList6, &out->nList6);
  lists.Into(r.vList7, &out->fPositionX);
  lists.Into(r.vList8, &out->fPositionY);
  lists.Into(r.vList9, &out->fList9);
  lists.Into(r.vList10, &out->fList10);
  lists.Into(r.vList11, &out->fList11);
  out->llTime = time;

  // Taken before the paths are copied: a broken path is only logged and leaves this result as it
  // is, while running out of memory replaces it.
  HRESULT result = lists.Result();
  try {
    // Filled apart from the block, so an allocation that fails halfway cannot leave a shortened
    // list there.
    std::vector<HostWString> paths;
    paths.reserve(r.vTemplates.size());
    for (std::size_t i = 0; i < r.vTemplates.size(); ++i) {
      const HostWString& s = r.vTemplates[i];
      if (IsReadableHostString(s)) {
        paths.emplace_back(s.data(), s.size());
      } else {
        // Kept at its index: the renderer picks templates by frame number.
        DumpMsgA("%s::ConfigParamsByTime Error. template path %zu is not a valid string\n", className, i);
        paths.emplace_back();
      }
    }
    out->templatePaths = std::move(paths);
  } catch (const std::bad_alloc&) {
    out->templatePaths.clear();
    DumpMsgA("%s::ConfigParamsByTime Error. Out of memory copying %zu template paths\n", className,
             r.vTemplates.size());
    // The function goes on after this, so the remaining words below are written in the failing
    // case too.
    result = E_OUTOFMEMORY;
  }

  out->llWord38 = r.nWord128;
  out->nWord40 = r.nField130;
  out->nRotateFlip = r.nRotateFlip;
  out->bRegionRelative = r.bRelativeToRoi;
  return result;
}

}  // namespace KEL
