// The host's dehaze filter, called by slot. The frame road takes a pooled
// filter object (IBaseFilter) from the host's filter pool and queries three
// interfaces from it: the option, the processor and the parameters. Slots the
// documents leave unnamed are placeholders that keep every documented slot
// number; an implementation overrides only the named ones. Slots 0-2 are
// IUnknown's. The interface ids are this system's own.
#pragma once
#include <cstdint>

#include "kel/KelBase.h"
#include "kel/KelUnknown.h"

// The pooled filter object. The library reaches it only through IUnknown:
// QueryInterface for the three interfaces below, and the pool's Release.
struct IBaseFilter : IUnknown {};

// Takes the agent's dehaze option (SetDehazeOption, default 4) before a run.
struct IDehazeOption : IUnknown {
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
  virtual HRESULT SetOption(uint32_t option) = 0;   // 16
};

// The four fixed arguments after the two output words of Configure.
inline constexpr int32_t DEHAZE_CONFIGURE_FIXED[4] = {3, 3, -1, -1};

// Configures the frame size, then dehazes one 8-bit BGRA frame (in place when
// source and destination are the same buffer).
struct IDehazeProcessor : IUnknown {
  // 3: (frame width, frame height, two output words, 3, 3, -1, -1).
  virtual HRESULT Configure(uint32_t width, uint32_t height, uint32_t* outWord0, uint32_t* outWord1, int32_t fixed0,
                            int32_t fixed1, int32_t fixed2, int32_t fixed3) = 0;
  // 4: (source, source row length, destination, destination row length,
  // 1 when the frame starts a new segment, 0, 0, 0).
  virtual HRESULT Process(uint8_t* src, uint32_t srcRowLength, uint8_t* dst, uint32_t dstRowLength,
                          uint32_t newSegment, uint32_t reserved0, uint32_t reserved1, uint32_t reserved2) = 0;
};

inline constexpr uint32_t DEHAZE_PARAMS_ENABLE = 1;

// The filter's switch and strength (the dehaze amount x 2.55, truncated).
struct IDehazeParams : IUnknown {
  virtual HRESULT Enable(uint32_t enable) = 0;        // 3: DEHAZE_PARAMS_ENABLE
  virtual HRESULT SetStrength(int32_t strength) = 0;  // 4
};

inline constexpr IID IID_IBaseFilter = {0x4B454C10, 0xDE4A, 0x4E00, {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x44, 0x48, 0x00}};
inline constexpr IID IID_IDehazeOption = {0x4B454C11, 0xDE4A, 0x4E01, {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x44, 0x48, 0x01}};
inline constexpr IID IID_IDehazeProcessor = {0x4B454C12, 0xDE4A, 0x4E02,
                                             {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x44, 0x48, 0x02}};
inline constexpr IID IID_IDehazeParams = {0x4B454C13, 0xDE4A, 0x4E03, {0x9A, 0x11, 0x6B, 0x65, 0x6C, 0x44, 0x48, 0x03}};
