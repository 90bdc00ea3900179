// Host-built effect data records with empty keyframe lists, one per global
// function id: a handler that holds one fills its task (word 0 at least).
#pragma once
#include <cstdint>

#include "kel/KelEffectData.h"
#include "kel/KelFunctionIds.h"

namespace RenderTest {

// A new record for a global id (null for any other id); the handler given it
// owns it.
inline void* NewEmptyEffectRecord(uint32_t id) {
  // The switch ties each id to its record type. The result is a void pointer, so the compiler
  // cannot catch a wrong pairing: whoever casts it back must use the type listed here for the same
  // id. The braces value-initialise the record. A caller that does not hand it on has to delete it
  // through its real type, as delete on a void pointer is undefined.
  switch (id) {
    case FUNCTION_SET_BLACKWHITE: return new BlackWhiteEffectData{};
    case FUNCTION_SET_WB: return new WBEffectData{};
    case FUNCTION_SET_TONE: return new ToneEffectData{};
    // The plain level id takes the channel record; LevelRGBEffectData belongs to
    // FUNCTION_SET_LEVEL_RGB below, and the two are not interchangeable.
    case FUNCTION_SET_LEVEL: return new LevelChannelEffectData{};
    case FUNCTION_SET_HSLCOLOR: return new HSLColorEffectData{};
    case FUNCTION_SET_SHARP: return new SharpnessEffectData{};
    case FUNCTION_SET_CLARITY: return new ClarityEffectData{};
    case FUNCTION_SET_SATURATION: return new SaturationEffectData{};
    // Here and for the tint and blur ids below, the type's name does not follow the id's, so check
    // the pairing before copying a line.
    case FUNCTION_SET_POST_VIGNETTE: return new VignetteCropEffectData{};
    case FUNCTION_SET_LEVEL_RGB: return new LevelRGBEffectData{};
    // This record keeps three curve lists, one per channel, where ToneCurveEffectData of the next
    // id keeps a single one.
    case FUNCTION_SET_TONECURVE_CHANNEL: return new ToneCurveChannelEffectData{};
    case FUNCTION_SET_TONECURVE: return new ToneCurveEffectData{};
    case FUNCTION_SET_BWTINT: return new PETintEffectData{};
    case FUNCTION_SET_BLUR_MASK: return new PEBlurEffectData{};
    case FUNCTION_SET_COLORREPLACEMENT: return new ColorReplacementEffectData{};
    case FUNCTION_SET_SPLITTONE: return new SplitToneEffectData{};
    case FUNCTION_SET_GRAIN: return new GrainEffectData{};
    case FUNCTION_SET_COLORSPLASH: return new ColorSplashEffectData{};
    case FUNCTION_SET_COLORSHIFT: return new ColorShiftEffectData{};
    case FUNCTION_SET_DEHAZE: return new DehazeEffectData{};
    case FUNCTION_SET_SPLITTONE_COLORWHEEL: return new SplitToneColorWheelEffectData{};
    case FUNCTION_SET_NOISE: return new NoiseReductionEffectData{};
    case FUNCTION_SET_HDR: return new HDREffectData{};
    case FUNCTION_SET_PRESET_STRENGTH: return new PresetStrengthEffectData{};
    case FUNCTION_SET_COLORMATCH: return new ColorMatchEffectData{};
    case FUNCTION_SET_SINGLESOURCE_LIGHTRAYS: return new SingleSourceLightRaysEffectData{};
    case FUNCTION_SET_DIRECTIONAL_LIGHTRAYS: return new DirectionalLightRaysEffectData{};
    case FUNCTION_SET_LENSFLARE: return new LensFlareEffectData{};
    case FUNCTION_SET_SPARKLE: return new SparkleEffectData{};
    case FUNCTION_SET_BOKEH: return new BokehEffectData{};
    case FUNCTION_SET_GLITCH: return new GlitchEffectData{};
    case FUNCTION_SET_LIGHTHIT: return new LightHitEffectData{};
    case FUNCTION_SET_GLOW: return new GlowEffectData{};
    case FUNCTION_SET_ENHANCE: return new EnhanceEffectData{};
    case FUNCTION_SET_BLACKMIST: return new BlackMistEffectData{};
    case FUNCTION_SET_HALATION: return new HalationEffectData{};
    // Nothing is allocated for an unlisted id, so a caller that loops over ids has to check for
    // null. The cases number 36, as many as kGlobalVisitOrder has entries; a new global id needs a
    // line in both.
    default: return nullptr;
  }
}

// The 36 global ids in the clip's visiting order.
inline constexpr uint32_t kGlobalVisitOrder[36] = {
    0x11,     0x191,    0x171,    0x101,    0x21,     0x41,     0x221,    0x100241, 0x61,
    0x81,     0xE1,     0x121,    0x141,    0x1000A1, 0x400001, 0x71,     0x2C1,    0x440001,
    0x2E1,    0x181,    0x281,    0x251,    0x301,    0x3A1,    0x490001, 0x1B1,    0x460001,
    0x480001, 0x350001, 0x360001, 0x380001, 0x390001, 0x450001, 0x410001, 0x420001, 0x470001};

}  // namespace RenderTest
