// A host without C++ type information, as a host in C or of another compiler
// is: its image-retouch engine is a plain struct whose first word points at a
// hand-made table of function pointers in slot order (no C++ class, no RTTI),
// and its frame queue is the plain HostFrameQueue record over semaphores and a
// critical section of this executable's copy of the platform layer. The agent
// comes from libKelDspAgent.so through its one export; the image buffers it
// hands back are called by slot as well. Under the asan preset this proves the
// sanitizers accept objects that are not C++ objects of our interface types.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "examples/ReferenceWhiteBalance.h"
#include "kel/IQoKelDspAgent.h"
#include "kel/KelEffectData.h"
#include "kel/KelFrameQueue.h"
#include "kel/KelFunctionIds.h"
#include "kel/platform/KelPlatform.h"

namespace {

using Fn = void (*)();
constexpr size_t kEngineSlots = 83;  // IQoImageRetouch: slots 0-82

// ---- the engine: a record and its slot table -------------------------------------------------

struct HandEngine {
  const Fn* vtbl;  // first word, where a C++ object keeps its vtable pointer
  ImageDesc source;
  int hasSource;
  TaskOutputImage output;
  int hasOutput;
  int32_t lastTemperature;    // of the last FUNCTION_SET_WB task
  uint32_t calls[kEngineSlots];
  uint32_t regionsRendered;
};

HandEngine* Self(void* self) { return static_cast<HandEngine*>(self); }

HRESULT QueryInterface(void* self, const GUID*, void** object) {
  ++Self(self)->calls[0];
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}
ULONG AddRef(void* self) { return ++Self(self)->calls[1], 1; }
ULONG Release(void* self) { return ++Self(self)->calls[2], 1; }
HRESULT Unused(void*) { return E_NOTIMPL; }
HRESULT DrawMaskOverlay(void* self, const ImageDesc*, const ImageDesc*, const OverlayParams*) {
  return ++Self(self)->calls[41], S_OK;
}
HRESULT SetSourceImage(void* self, uint32_t, const ImageDesc* image, const SourceImageParams*) {
  HandEngine* e = Self(self);
  ++e->calls[43];
  if (image == nullptr) return E_INVALIDARG;
  e->source = *image;
  e->hasSource = 1;
  e->hasOutput = 0;
  return S_OK;
}
HRESULT SetSourceLayer(void* self, uint32_t, uint32_t, float, const ImageDesc*) { return ++Self(self)->calls[44], S_OK; }
HRESULT ReleaseSourceLayer(void* self, uint32_t, uint32_t) { return ++Self(self)->calls[45], S_OK; }
HRESULT ReleaseSourceImage(void* self, uint32_t) {
  ++Self(self)->calls[46];
  Self(self)->hasSource = 0;
  return S_OK;
}
// Identity: the region of the source into the output block, at the output's depth.
HRESULT RunTask(void* self, uint32_t, uint32_t, TaskRoi region) {
  HandEngine* e = Self(self);
  ++e->calls[63];
  if (!e->hasSource || !e->hasOutput) return S_OK;
  const uint32_t x = static_cast<uint32_t>(region.x), y = static_cast<uint32_t>(region.y);
  const uint32_t w = region.width > 0 ? static_cast<uint32_t>(region.width) : e->source.nWidth - x;
  const uint32_t h = region.height > 0 ? static_cast<uint32_t>(region.height) : e->source.nHeight - y;
  KelReference::RenderWhiteBalance(e->source, x, y, w, h, e->output, KelReference::WhiteBalanceGains{});
  ++e->regionsRendered;
  return S_OK;
}
HRESULT AddTask(void* self, uint32_t, uint32_t, EffectTask* task) {
  HandEngine* e = Self(self);
  ++e->calls[65];
  if (task == nullptr) return E_INVALIDARG;
  if (task->nFunctionId == FUNCTION_SET_WB) e->lastTemperature = task->wb.nTemperature;
  if (task->nFunctionId == FUNCTION_GET_BUFFER) {
    e->output = task->outputImage;
    e->hasOutput = 1;
  }
  return S_OK;
}
HRESULT FinishRun(void* self, uint32_t, uint32_t) { return ++Self(self)->calls[68], S_OK; }
HRESULT AddMaskInfo(void* self, uint32_t, uint32_t, void*) { return ++Self(self)->calls[70], S_OK; }
HRESULT ClearRun(void* self, uint32_t, uint32_t) { return ++Self(self)->calls[72], S_OK; }
HRESULT SetParameter(void* self, uint32_t, uint32_t, const void*) { return ++Self(self)->calls[75], S_OK; }
HRESULT GetDeviceCount(void* self, uint32_t* count) {
  ++Self(self)->calls[80];
  if (count) *count = 0;
  return S_OK;
}
HRESULT GetDeviceInfo(void* self, uint32_t, void*) { return ++Self(self)->calls[81], S_OK; }
HRESULT SelectDevice(void* self, const void*) { return ++Self(self)->calls[82], S_OK; }

template <class F>
Fn Slot(F f) {
  return reinterpret_cast<Fn>(f);
}

const std::array<Fn, kEngineSlots>& EngineTable() {
  static const std::array<Fn, kEngineSlots> table = [] {
    std::array<Fn, kEngineSlots> t{};
    t.fill(Slot(&Unused));
    t[0] = Slot(&QueryInterface);
    t[1] = Slot(&AddRef);
    t[2] = Slot(&Release);
    t[41] = Slot(&DrawMaskOverlay);
    t[43] = Slot(&SetSourceImage);
    t[44] = Slot(&SetSourceLayer);
    t[45] = Slot(&ReleaseSourceLayer);
    t[46] = Slot(&ReleaseSourceImage);
    t[63] = Slot(&RunTask);
    t[65] = Slot(&AddTask);
    t[68] = Slot(&FinishRun);
    t[70] = Slot(&AddMaskInfo);
    t[72] = Slot(&ClearRun);
    t[75] = Slot(&SetParameter);
    t[80] = Slot(&GetDeviceCount);
    t[81] = Slot(&GetDeviceInfo);
    t[82] = Slot(&SelectDevice);
    return t;
  }();
  return table;
}

// ---- the library's image buffer, called by slot -------------------------------------------------

template <class R, class... A>
R CallSlot(void* object, size_t slot, A... args) {
  const Fn* vtbl = *static_cast<const Fn* const*>(object);
  return reinterpret_cast<R (*)(void*, A...)>(vtbl[slot])(object, args...);
}

// ---- the fixture -------------------------------------------------------------------------------

constexpr uint32_t kClip = 7;
constexpr uint32_t kWidth = 48, kHeight = 20;
constexpr int64_t kSecond = 10'000'000;
constexpr int32_t kKelvin = 6500;

std::filesystem::path ExeFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path(); }

class SlotTableHost : public ::testing::Test {
 protected:
  void SetUp() override {
    HMODULE library = LoadLibraryW(Utf8ToWide(ExeFolder().string() + "\\libKelDspAgent.dll").c_str());
    ASSERT_NE(library, nullptr);  // kept loaded, as a host keeps it
    auto create = reinterpret_cast<PFN_CreateKelDspAgent>(GetProcAddress(library, "CreateKelDspAgent"));
    ASSERT_NE(create, nullptr);
    m_agent = create("slot-table host", nullptr, nullptr, true);
    ASSERT_NE(m_agent, nullptr);
    ASSERT_EQ(m_agent->SetFrameRate(25.0), S_OK);
    ASSERT_EQ(m_agent->AddVideo(kClip, 0, 10 * kSecond, double(kWidth) / kHeight), S_OK);
    auto* wb = new WBEffectData{};  // the agent owns the record once it is set
    wb->vTemperature.push_back(new KeyValueI32{0, kKelvin, LINE_STYLE_LINEAR});
    ASSERT_EQ(m_agent->AddEffectData(kClip, FUNCTION_SET_WB, wb), S_OK);

    m_engine.vtbl = EngineTable().data();
    m_queue.hFreeSlots = CreateSemaphoreW(nullptr, 2, 2, nullptr);
    m_queue.hItems = CreateSemaphoreW(nullptr, 0, 2, nullptr);
    ASSERT_NE(m_queue.hFreeSlots, nullptr);
    ASSERT_NE(m_queue.hItems, nullptr);
    InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(m_queue.csSlots));
    m_queue.nCapacity = 2;
    m_queue.pSlots = m_slots;
    m_agent->SetFrameQueue(&m_queue);

    m_source.resize(size_t{kWidth} * kHeight * 4);
    for (size_t i = 0; i < m_source.size(); ++i) m_source[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7 % 251);
  }
  void TearDown() override {
    if (m_agent) {
      m_agent->SetFrameQueue(nullptr);
      m_agent->Release();
    }
    for (FrameMessage& m : m_slots)
      if (m.pImage) CallSlot<uint32_t>(m.pImage, 1);  // Release
    DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(m_queue.csSlots));
    CloseHandle(m_queue.hItems);
    CloseHandle(m_queue.hFreeSlots);
  }

  // One frame through slot 36; the destination it wrote.
  std::vector<uint8_t> Render(int64_t position) {
    std::vector<uint8_t> src = m_source, dst(src.size(), 0);
    DspFrameTask task{};
    task.nVideoId = kClip;
    task.llPosition = position;
    task.srcBuffer = src.data();
    task.destBuffer = dst.data();
    task.nSrcWidth = task.nDestWidth = kWidth;
    task.nSrcHeight = task.nDestHeight = kHeight;
    task.nSrcStride = task.nDestStride = kWidth * 4;
    task.nAspectRatioX = 16;
    task.nAspectRatioY = 9;
    EngineSet engines{};
    engines.imageRetouch = reinterpret_cast<IQoImageRetouch*>(&m_engine);
    EXPECT_EQ(m_agent->ApplyDspAgentEffect(&engines, &task), S_OK);
    return dst;
  }

  KEL::IQoKelDspAgent* m_agent = nullptr;
  HandEngine m_engine{};
  HostFrameQueue m_queue{};
  FrameMessage m_slots[2] = {};
  std::vector<uint8_t> m_source;
};

TEST_F(SlotTableHost, RendersFramesThroughSlot36) {
  constexpr int kFrames = 3;
  for (int f = 0; f < kFrames; ++f) {
    const std::vector<uint8_t> dst = Render(f * kSecond);
    EXPECT_EQ(dst, m_source) << "frame " << f;  // the engine renders identity
  }
  EXPECT_EQ(m_engine.regionsRendered, uint32_t{kFrames});
  EXPECT_EQ(m_engine.lastTemperature, kKelvin);
  // One run per frame, opened and closed by slot.
  EXPECT_EQ(m_engine.calls[43], uint32_t{kFrames});  // SetSourceImage
  EXPECT_EQ(m_engine.calls[63], uint32_t{kFrames});  // RunTask
  EXPECT_EQ(m_engine.calls[68], uint32_t{kFrames});  // FinishRun
  EXPECT_EQ(m_engine.calls[46], uint32_t{kFrames});  // ReleaseSourceImage
  EXPECT_GE(m_engine.calls[65], uint32_t{3 * kFrames});  // AddTask: frame time, white balance, output block
}

TEST_F(SlotTableHost, CapturedFrameArrivesInTheHostQueue) {
  const int64_t time = m_agent->AlignTimeToFrame(kSecond);
  m_agent->RequestFrameCapture(kClip, time, 0);
  Render(0);
  EXPECT_EQ(WaitForSingleObject(m_queue.hItems, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // not this frame
  Render(kSecond);
  ASSERT_EQ(WaitForSingleObject(m_queue.hItems, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m_queue.hItems, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // exactly one

  FrameMessage& message = m_slots[0];
  EXPECT_EQ(message.nMessage, FRAME_MESSAGE_CAPTURE);
  EXPECT_EQ(message.llTime, time);
  ASSERT_NE(message.pImage, nullptr);
  void* image = message.pImage;
  EXPECT_EQ(CallSlot<uint32_t>(image, 4), kWidth);   // GetWidth
  EXPECT_EQ(CallSlot<uint32_t>(image, 5), kHeight);  // GetHeight
  EXPECT_EQ(CallSlot<uint32_t>(image, 6), 4u);       // GetBytesPerPixel
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  ASSERT_EQ(CallSlot<uint32_t>(image, 2, &pixels, &width, &height), 1u);  // Lock
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(std::memcmp(pixels, m_source.data(), m_source.size()), 0);
  EXPECT_EQ(CallSlot<uint32_t>(image, 3), 1u);  // Unlock
  EXPECT_EQ(CallSlot<uint32_t>(image, 1), 0u);  // Release: the message's one reference
  message.pImage = nullptr;
  EXPECT_TRUE(ReleaseSemaphore(m_queue.hFreeSlots, 1, nullptr));
}

}  // namespace
