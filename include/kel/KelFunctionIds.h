// Function ids: word 0 of every effect task, the key of a clip's handler
// table and the argument of the effect-data operations.
#pragma once
#include <cstdint>

using FunctionId = uint32_t;

// Global adjustments and effects.
inline constexpr FunctionId FUNCTION_SET_BLACKWHITE = 0x11;
// Every value in this header has to stay distinct, because the id is the key of the handler table.
// The compiler accepts two constants with the same value and nothing here checks for it, so
// compare a new id with all groups, not just its own.
inline constexpr FunctionId FUNCTION_SET_WB = 0x21;
inline constexpr FunctionId FUNCTION_SET_TONE = 0x41;
inline constexpr FunctionId FUNCTION_SET_LEVEL = 0x61;
inline constexpr FunctionId FUNCTION_SET_HSLCOLOR = 0x71;
inline constexpr FunctionId FUNCTION_SET_SHARP = 0x81;
inline constexpr FunctionId FUNCTION_SET_CLARITY = 0xE1;
inline constexpr FunctionId FUNCTION_SET_SATURATION = 0x101;
inline constexpr FunctionId FUNCTION_SET_POST_VIGNETTE = 0x121;
inline constexpr FunctionId FUNCTION_SET_LEVEL_RGB = 0x141;
inline constexpr FunctionId FUNCTION_SET_TONECURVE_CHANNEL = 0x171;
inline constexpr FunctionId FUNCTION_SET_TONECURVE = 0x181;
inline constexpr FunctionId FUNCTION_SET_BWTINT = 0x191;
// Despite its suffix this id sits with the global effects. The regional blur has its own id,
// FUNCTION_SET_RGN_BLUR_MASK.
inline constexpr FunctionId FUNCTION_SET_BLUR_MASK = 0x1B1;
inline constexpr FunctionId FUNCTION_SET_COLORREPLACEMENT = 0x221;
inline constexpr FunctionId FUNCTION_SET_SPLITTONE = 0x251;
inline constexpr FunctionId FUNCTION_SET_GRAIN = 0x281;
inline constexpr FunctionId FUNCTION_SET_COLORSPLASH = 0x2C1;
inline constexpr FunctionId FUNCTION_SET_COLORSHIFT = 0x2E1;
inline constexpr FunctionId FUNCTION_SET_DEHAZE = 0x301;
inline constexpr FunctionId FUNCTION_SET_SPLITTONE_COLORWHEEL = 0x3A1;
inline constexpr FunctionId FUNCTION_SET_NOISE = 0x1000A1;
inline constexpr FunctionId FUNCTION_SET_HDR = 0x100241;

// Regional (per-mask) adjustments.
inline constexpr FunctionId FUNCTION_SET_WB_MASK = 0x31;
inline constexpr FunctionId FUNCTION_SET_TONE_MASK = 0x51;
inline constexpr FunctionId FUNCTION_SET_CLARITY_MASK = 0xF1;
inline constexpr FunctionId FUNCTION_SET_SATURATION_MASK = 0x111;
inline constexpr FunctionId FUNCTION_SET_SHOW_MASK = 0x131;
// A regional id can't be computed from its global one. White balance goes from 0x21 to 0x31, but
// adding 0x10 to the HSL id 0x71 gives 0x81, which is FUNCTION_SET_SHARP. Pair them by name.
inline constexpr FunctionId FUNCTION_SET_HSLCOLOR_MASK = 0x1E1;
inline constexpr FunctionId FUNCTION_SET_COLORREPLACEMENT_MASK = 0x231;
inline constexpr FunctionId FUNCTION_SET_TINT_MASK = 0x2A1;
inline constexpr FunctionId FUNCTION_SET_RGN_BLUR_MASK = 0x2B1;
inline constexpr FunctionId FUNCTION_SET_COLORSPLASH_MASK = 0x2D1;
inline constexpr FunctionId FUNCTION_SET_TONECURVE_CHANNEL_MASK = 0x351;
inline constexpr FunctionId FUNCTION_SET_TONECURVE_MASK = 0x361;
inline constexpr FunctionId FUNCTION_SET_LEVEL_MASK = 0x371;
inline constexpr FunctionId FUNCTION_SET_LEVEL_RGB_MASK = 0x381;
inline constexpr FunctionId FUNCTION_SET_GBSM_MASK = 0x3C1;
inline constexpr FunctionId FUNCTION_SET_HDR_MASK = 0x100391;

// Engine-backed effects (0x350001 is the first engine-effect id).
inline constexpr FunctionId FUNCTION_SET_PRESET_STRENGTH = 0x350001;
inline constexpr FunctionId FUNCTION_SET_COLORMATCH = 0x360001;
inline constexpr FunctionId FUNCTION_SET_SINGLESOURCE_LIGHTRAYS = 0x380001;
inline constexpr FunctionId FUNCTION_SET_DIRECTIONAL_LIGHTRAYS = 0x390001;
inline constexpr FunctionId FUNCTION_SET_LENSFLARE = 0x400001;
inline constexpr FunctionId FUNCTION_SET_SPARKLE = 0x410001;
inline constexpr FunctionId FUNCTION_SET_BOKEH = 0x420001;
inline constexpr FunctionId FUNCTION_SET_GLITCH = 0x440001;
inline constexpr FunctionId FUNCTION_SET_LIGHTHIT = 0x450001;
inline constexpr FunctionId FUNCTION_SET_GLOW = 0x460001;
inline constexpr FunctionId FUNCTION_SET_ENHANCE = 0x470001;
inline constexpr FunctionId FUNCTION_SET_BLACKMIST = 0x480001;
inline constexpr FunctionId FUNCTION_SET_HALATION = 0x490001;
// Lower bound of the engine-backed ids. The other function ids here are all smaller, the largest
// being 0x100391, so id >= kFirstEngineFunctionId separates the two sets. A new id must fall on
// the correct side of 0x350001 to keep this true. The range has gaps, such as 0x370001 and
// 0x430001, so passing the test doesn't prove that an id is defined.
inline constexpr FunctionId kFirstEngineFunctionId = FUNCTION_SET_PRESET_STRENGTH;

// Ids without a handler: tasks the agent builds itself, and names only.
inline constexpr FunctionId FUNCTION_SET_SPOT = 0x12;
inline constexpr FunctionId FUNCTION_GET_BUFFER = 0x13;
inline constexpr FunctionId FUNCTION_DETECT_AUTO_TONE = 0x14;
inline constexpr FunctionId FUNCTION_INTERNAL_CACHE_BUFFER = 0x15;
inline constexpr FunctionId FUNCTION_SET_REDEYERECOVERY = 0x22;
// Two rows of kHistogramRequests and kAnalysisRequest share this id, so the id alone doesn't tell
// where the result goes. HistogramRequest::target does.
inline constexpr FunctionId FUNCTION_GET_HISTOGRAM = 0x23;
inline constexpr FunctionId FUNCTION_DETECT_AUTO_WB = 0x24;
inline constexpr FunctionId FUNCTION_INTERNAL_NOISE_INFO = 0x25;
inline constexpr FunctionId FUNCTION_SET_FRAME_TIME = 0x27;
// Last row of kHistogramRequests, so the table order is not the order of the flag bits. With
// nFlags 0x000C, the level RGB task (bit 0x0008) is submitted before this one (bit 0x0004).
inline constexpr FunctionId FUNCTION_GET_LEVEL_HISTOGRAM = 0x33;
inline constexpr FunctionId FUNCTION_DETECT_RED_EYE = 0x34;
inline constexpr FunctionId FUNCTION_INTERNAL_SHARPNESS_INFO = 0x35;
inline constexpr FunctionId FUNCTION_GET_HSL_TAT_MAP = 0x43;
inline constexpr FunctionId FUNCTION_DETECT_SPOT_REMOVE = 0x44;
inline constexpr FunctionId FUNCTION_INTERNAL_VIGNETTE_MASK = 0x45;
inline constexpr FunctionId FUNCTION_GET_DROP_TEMPERATURE = 0x53;
inline constexpr FunctionId FUNCTION_SET_ADD_BRUSH_POINT = 0x62;
inline constexpr FunctionId FUNCTION_GET_LEVEL_RGB_HISTOGRAM = 0x63;
inline constexpr FunctionId FUNCTION_SET_APPLY_SPOT = 0x82;
inline constexpr FunctionId FUNCTION_SET_VIGNETTE = 0xB1;
inline constexpr FunctionId FUNCTION_SET_CROPROTATE = 0xD1;
// The _MASK suffix and a final hex digit of 1 also occur among the ids without a handler, so
// neither shows that a handler exists.
inline constexpr FunctionId FUNCTION_SET_WHITENTOOTH_MASK = 0x151;
inline constexpr FunctionId FUNCTION_SET_DODGEBURN_MASK = 0x161;
inline constexpr FunctionId FUNCTION_SET_NEW_SEGMENT = 0x100017;

// Kinds of mask info record (BaseMaskInfo::InfoType).
inline constexpr uint32_t FUNCTION_EFFECTINFO_GMASK = 38;
// Goes with a BaseMaskInfo whose untyped data pointer leads to an array of count CompressMaskData,
// each with its own run array.
inline constexpr uint32_t FUNCTION_EFFECTINFO_COMPMASK = 54;
// Goes with EllipseMaskData. In hex the three kinds are 0x26, 0x36 and 0x76, and none of them
// equals a function id above.
inline constexpr uint32_t FUNCTION_EFFECTINFO_EMASK = 118;
