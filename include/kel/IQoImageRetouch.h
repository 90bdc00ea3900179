// The host's image-retouch engine ("QoImageRetouch"), called by slot. Slots
// the documents leave unnamed are placeholders that keep every documented slot
// number; an implementation overrides only the named ones. Slots 0-2 have the
// IUnknown shape. Channel arguments are the frame's nRetouchChannel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kel/KelBase.h"
#include "kel/KelImage.h"

struct EffectTask;
class BaseMaskInfo;

// A device record of the engine (records follow each other every 1,048 bytes).
struct ImageRetouchDeviceInfo {
  uint32_t nReserved00 = 0;
  uint32_t nPadding04 = 0;
  uint64_t llDeviceType = 0xFFFFFFFFu;  // the pool looks for type 4
  uint32_t nReserved10 = 2;
  uint8_t engineData[1024] = {};
  uint32_t nPadding414 = 0;
};
static_assert(sizeof(ImageRetouchDeviceInfo) == 1048);
static_assert(offsetof(ImageRetouchDeviceInfo, llDeviceType) == 8);
static_assert(offsetof(ImageRetouchDeviceInfo, nReserved10) == 16);
static_assert(offsetof(ImageRetouchDeviceInfo, engineData) == 20);
static_assert(offsetof(ImageRetouchDeviceInfo, nPadding414) == 1044);

// The engine's class, made by the image-retouch pool through CoCreateInstance or
// a module's class factory, and the interface asked for: settings of the host's
// engine.
inline constexpr CLSID CLSID_ImageRetouch = {0x4B454C30, 0x1E7C, 0x4A00, {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x49, 0x52, 0x00}};
inline constexpr IID IID_IQoImageRetouch = {0x4B454C31, 0x1E7C, 0x4A01, {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x49, 0x52, 0x01}};

inline constexpr uint32_t IMAGE_RETOUCH_PARAM_8 = 8;    // set to 1 on every new instance
inline constexpr uint32_t IMAGE_RETOUCH_PARAM_16 = 16;  // set to 1 before a device is selected
inline constexpr uint64_t IMAGE_RETOUCH_DEVICE_TYPE_PREFERRED = 4;

struct IQoImageRetouch {
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;  // 0
  virtual ULONG AddRef() = 0;  // 1
  virtual ULONG Release() = 0;  // 2
  virtual HRESULT Unused03() { return E_NOTIMPL; }  // 3
  virtual HRESULT Unused04() { return E_NOTIMPL; }  // 4
  virtual HRESULT Unused05() { return E_NOTIMPL; }  // 5
  virtual HRESULT Unused06() { return E_NOTIMPL; }  // 6
  virtual HRESULT Unused07() { return E_NOTIMPL; }  // 7
  virtual HRESULT Unused08() { return E_NOTIMPL; }  // 8
  virtual HRESULT Unused09() { return E_NOTIMPL; }  // 9
  virtual HRESULT Unused10() { return E_NOTIMPL; }  // 10
  virtual HRESULT Unused11() { return E_NOTIMPL; }  // 11
  virtual HRESULT Unused12() { return E_NOTIMPL; }  // 12
  virtual HRESULT Unused13() { return E_NOTIMPL; }  // 13
  virtual HRESULT Unused14() { return E_NOTIMPL; }  // 14
  virtual HRESULT Unused15() { return E_NOTIMPL; }  // 15
  virtual HRESULT Unused16() { return E_NOTIMPL; }  // 16
  virtual HRESULT Unused17() { return E_NOTIMPL; }  // 17
  virtual HRESULT Unused18() { return E_NOTIMPL; }  // 18
  virtual HRESULT Unused19() { return E_NOTIMPL; }  // 19
  virtual HRESULT Unused20() { return E_NOTIMPL; }  // 20
  virtual HRESULT Unused21() { return E_NOTIMPL; }  // 21
  virtual HRESULT Unused22() { return E_NOTIMPL; }  // 22
  virtual HRESULT Unused23() { return E_NOTIMPL; }  // 23
  virtual HRESULT Unused24() { return E_NOTIMPL; }  // 24
  virtual HRESULT Unused25() { return E_NOTIMPL; }  // 25
  virtual HRESULT Unused26() { return E_NOTIMPL; }  // 26
  virtual HRESULT Unused27() { return E_NOTIMPL; }  // 27
  virtual HRESULT Unused28() { return E_NOTIMPL; }  // 28
  virtual HRESULT Unused29() { return E_NOTIMPL; }  // 29
  virtual HRESULT Unused30() { return E_NOTIMPL; }  // 30
  virtual HRESULT Unused31() { return E_NOTIMPL; }  // 31
  virtual HRESULT Unused32() { return E_NOTIMPL; }  // 32
  virtual HRESULT Unused33() { return E_NOTIMPL; }  // 33
  virtual HRESULT Unused34() { return E_NOTIMPL; }  // 34
  virtual HRESULT Unused35() { return E_NOTIMPL; }  // 35
  virtual HRESULT Unused36() { return E_NOTIMPL; }  // 36
  virtual HRESULT Unused37() { return E_NOTIMPL; }  // 37
  virtual HRESULT Unused38() { return E_NOTIMPL; }  // 38
  virtual HRESULT Unused39() { return E_NOTIMPL; }  // 39
  virtual HRESULT Unused40() { return E_NOTIMPL; }  // 40
  virtual HRESULT DrawMaskOverlay(const ImageDesc* target, const ImageDesc* image, const OverlayParams* overlay) = 0;  // 41: draws the active masks' overlay (the destination twice)
  virtual HRESULT Unused42() { return E_NOTIMPL; }  // 42
  virtual HRESULT SetSourceImage(uint32_t channel, const ImageDesc* image, const SourceImageParams* params) = 0;  // 43: takes the source image of the run
  virtual HRESULT SetSourceLayer(uint32_t channel, uint32_t layer, float opacity, const ImageDesc* image) = 0;  // 44: the same image as layer 1.0
  virtual HRESULT ReleaseSourceLayer(uint32_t channel, uint32_t layer) = 0;  // 45
  virtual HRESULT ReleaseSourceImage(uint32_t channel) = 0;  // 46
  virtual HRESULT Unused47() { return E_NOTIMPL; }  // 47
  virtual HRESULT Unused48() { return E_NOTIMPL; }  // 48
  virtual HRESULT Unused49() { return E_NOTIMPL; }  // 49
  virtual HRESULT Unused50() { return E_NOTIMPL; }  // 50
  virtual HRESULT Unused51() { return E_NOTIMPL; }  // 51
  virtual HRESULT Unused52() { return E_NOTIMPL; }  // 52
  virtual HRESULT Unused53() { return E_NOTIMPL; }  // 53
  virtual HRESULT Unused54() { return E_NOTIMPL; }  // 54
  virtual HRESULT Unused55() { return E_NOTIMPL; }  // 55
  virtual HRESULT Unused56() { return E_NOTIMPL; }  // 56
  virtual HRESULT Unused57() { return E_NOTIMPL; }  // 57
  virtual HRESULT Unused58() { return E_NOTIMPL; }  // 58
  virtual HRESULT Unused59() { return E_NOTIMPL; }  // 59
  virtual HRESULT Unused60() { return E_NOTIMPL; }  // 60
  virtual HRESULT Unused61() { return E_NOTIMPL; }  // 61
  virtual HRESULT Unused62() { return E_NOTIMPL; }  // 62
  virtual HRESULT RunTask(uint32_t channel, uint32_t layer, TaskRoi region) = 0;  // 63: renders the added tasks with the masks over the region
  virtual HRESULT Unused64() { return E_NOTIMPL; }  // 64
  virtual HRESULT AddTask(uint32_t channel, uint32_t layer, EffectTask* task) = 0;  // 65: copies what it needs of the block before returning
  virtual HRESULT Unused66() { return E_NOTIMPL; }  // 66
  virtual HRESULT Unused67() { return E_NOTIMPL; }  // 67
  virtual HRESULT FinishRun(uint32_t channel, uint32_t layer) = 0;  // 68
  virtual HRESULT Unused69() { return E_NOTIMPL; }  // 69
  virtual HRESULT AddMaskInfo(uint32_t channel, uint32_t layer, BaseMaskInfo* mask) = 0;  // 70: uses the record until the frame's release calls
  virtual HRESULT Unused71() { return E_NOTIMPL; }  // 71
  virtual HRESULT ClearRun(uint32_t channel, uint32_t layer) = 0;  // 72: rendering roads only
  virtual HRESULT Unused73() { return E_NOTIMPL; }  // 73
  virtual HRESULT Unused74() { return E_NOTIMPL; }  // 74
  virtual HRESULT SetParameter(uint32_t parameterId, uint32_t size, const void* value) = 0;  // 75: (8, 4, 1) on every new instance; (16, 4, 1) before a device is selected
  virtual HRESULT Unused76() { return E_NOTIMPL; }  // 76
  virtual HRESULT Unused77() { return E_NOTIMPL; }  // 77
  virtual HRESULT Unused78() { return E_NOTIMPL; }  // 78
  virtual HRESULT Unused79() { return E_NOTIMPL; }  // 79
  virtual HRESULT GetDeviceCount(uint32_t* count) = 0;  // 80
  virtual HRESULT GetDeviceInfo(uint32_t count, ImageRetouchDeviceInfo* devices) = 0;  // 81
  virtual HRESULT SelectDevice(const ImageRetouchDeviceInfo* device) = 0;  // 82
};
