/*
 * Describes each global effect handler as constant data, so that the shared handler body can
 * release, dump and convert a keyframed record without knowing its C++ type. For each record type,
 * small tables hold the byte offsets and key forms of its lists, the rows to dump, the constants
 * to preset in the task, and the list-to-field bindings. Macros derive the offsets and types from
 * the struct members themselves, so a layout change is picked up on rebuild. One final table joins
 * these pieces to a function id, and a handler's data is reached by looking up that id. Everything
 * is built at compile time and is read-only afterwards, so no set-up call is needed before a
 * lookup.
 */
#include "handlers/HandlerDescriptors.h"

#include <type_traits>
#include <utility>

#include "kel/KelEffectData.h"
#include "kel/KelFunctionIds.h"

namespace KEL {
namespace {

// Field type of a task member, from its C++ type.
template <class M>
constexpr FieldType FieldTypeOf() {
  // The types are matched exactly, with no conversion: a bool or enum member matches none of the
  // branches and stops the build in the last one. The assertion there tests sizeof(M) rather than
  // plain false so that it depends on M and fires only when that branch is instantiated.
  // Supporting a further scalar type takes a new branch here and a FieldType value that the code
  // writing the task handles.
  if constexpr (std::is_same_v<M, int32_t>) return FieldType::I32;
  else if constexpr (std::is_same_v<M, float>) return FieldType::F32;
  else if constexpr (std::is_same_v<M, double>) return FieldType::F64;
  else if constexpr (std::is_same_v<M, uint8_t>) return FieldType::U8;
  else if constexpr (std::is_same_v<M, uint16_t>) return FieldType::U16;
  else if constexpr (std::is_same_v<M, uint32_t>) return FieldType::U32;
  else static_assert(sizeof(M) == 0, "not a scalar task field");
}

// Gives every record type a deleter with the same signature, void(void*), so one function pointer
// in the descriptor can stand for any of them. The pointer must really be a T allocated with new;
// nothing here can check that.
template <class T>
void DeleteRecord(void* record) {
  // The cast back to T is what makes the delete valid, since deleting through void* is undefined
  // and would run no destructor. A null pointer does nothing. Keys and value arrays are not
  // touched here; the shared ClearEffectData frees them through the list table first, because
  // after this line their pointers are gone.
  delete static_cast<T*>(record);
}

// The offset is kept in 16 bits, so a record member must start below 65536. The cast also silences
// the narrowing error that brace initialisation would give, which means a larger offset would be
// cut without a message. Members may be array elements such as vHue[3], whose offset is that of
// the array plus three lists.
#define KEL_OFFSET(T, m) static_cast<uint16_t>(offsetof(T, m))
// Picks the key form from the declared type of the list, so table and struct cannot disagree.
// declval appears only inside decltype and is never evaluated, so no record is created. For an
// array element such as vHue[0], decltype yields a reference, and remove_cvref_t strips it so that
// FormOf sees the plain list type.
#define KEL_FORM(T, m) FormOf<std::remove_cvref_t<decltype(std::declval<T&>().m)>>()
// Entry of a release table. Every list that owns keys needs one, whether or not it is dumped or
// bound, because ClearEffectData finds the memory to free through these tables alone. A list left
// out would lose its keys when the record is deleted.
#define KEL_LIST(T, m) RecordList{KEL_OFFSET(T, m), KEL_FORM(T, m)}
// The kind is written without its scope and gets DumpRowKind:: in front. The name is an
// independent string, so renaming a member does not change the dumped label. The format is nullptr
// for rows that need no text of their own.
#define KEL_ROW(kind, name, T, m, format) DumpRow{DumpRowKind::kind, name, KEL_OFFSET(T, m), KEL_FORM(T, m), format}

// Task fields by member name: offset and type from the block's own layout.
#define KEL_TASK_FIELD(m) \
  static_cast<uint32_t>(offsetof(EffectTask, m)), FieldTypeOf<std::remove_cvref_t<decltype(std::declval<EffectTask&>().m)>>()
// Presets: a constant, a byte of the record, the frame number of the time.
#define KEL_SET(m, value) TaskPreset{KEL_TASK_FIELD(m), value}
// The 0.0 only fills the constant's place; the source tag says that the value comes from the
// record, at the offset that follows. The byte is read when the task is filled, so a later change
// of the record shows in the next task.
#define KEL_SET_RECORD_BYTE(m, T, rm) TaskPreset{KEL_TASK_FIELD(m), 0.0, PresetSource::RecordByte, KEL_OFFSET(T, rm)}
// No constant and no record offset: the value is worked out from the time of the call, so two
// tasks made from the same record at different times can differ in this field.
#define KEL_SET_FRAME_NUMBER(m) TaskPreset{KEL_TASK_FIELD(m), 0.0, PresetSource::FrameNumber}
// Bindings: record list into task field, optionally scaled.
#define KEL_BIND(T, list, m) TaskFieldBinding{KEL_OFFSET(T, list), KEL_FORM(T, list), KEL_TASK_FIELD(m)}
// KEL_TASK_FIELD expands to two initialisers, offset and type, so the scale lands in the member
// after them. Bindings made with KEL_BIND leave that member at its default.
#define KEL_BIND_SCALED(T, list, m, scale) TaskFieldBinding{KEL_OFFSET(T, list), KEL_FORM(T, list), KEL_TASK_FIELD(m), scale}
// Eight bands: list[i] into field[i], i = 0 .. 7.
#define KEL_BIND_BANDS(T, list, m)                                                                       \
  KEL_BIND(T, list[0], m[0]), KEL_BIND(T, list[1], m[1]), KEL_BIND(T, list[2], m[2]), KEL_BIND(T, list[3], m[3]), \
      KEL_BIND(T, list[4], m[4]), KEL_BIND(T, list[5], m[5]), KEL_BIND(T, list[6], m[6]), KEL_BIND(T, list[7], m[7])

// The value the global tint, blur and grain sections carry as their mask type.
constexpr double kGlobalSectionMaskType = 22;

// Shared by the descriptors without dump rows: the tone curve and level handlers and the engine
// handlers from Sparkle to Halation. Their lists still stand in the release tables, so having no
// dump does not affect how the record is freed.
constexpr std::span<const DumpRow> kNoDump{};

// KEL::WBEffectHandler
constexpr RecordList kWBEffectHandlerLists[] = {KEL_LIST(WBEffectData, vTemperature), KEL_LIST(WBEffectData, vTint)};
// The two rows differ in kind on purpose of the table: the temperature row uses KeysNoLineStyle
// and the tint row the usual Keys. This record has no bindings or presets below, because its
// handler computes the task values in its own ConfigTaskByTime.
constexpr DumpRow kWBEffectHandlerDump[] = {
    KEL_ROW(KeysNoLineStyle, "vTemperature", WBEffectData, vTemperature, nullptr),
    KEL_ROW(Keys, "vTint", WBEffectData, vTint, nullptr)};
// KEL::ClarityEffectHandler
constexpr RecordList kClarityEffectHandlerLists[] = {KEL_LIST(ClarityEffectData, vClarity)};
// The nullptr format is the normal case for Keys rows; only the Bands and ByteValue rows in these
// tables carry a format string.
constexpr DumpRow kClarityEffectHandlerDump[] = {
    KEL_ROW(Keys, "vClarity", ClarityEffectData, vClarity, nullptr)};
// There is no preset for this field, so the table supplies no value of its own when vClarity is
// empty. Compare the blur level, which is set to 0.0 before its list is evaluated.
constexpr TaskFieldBinding kClarityEffectHandlerFields[] = {KEL_BIND(ClarityEffectData, vClarity, clarity.nClarity)};
// KEL::SaturationEffectHandler
constexpr RecordList kSaturationEffectHandlerLists[] = {KEL_LIST(SaturationEffectData, vSaturatoin)};
// Label and member share the same unusual spelling. The label is output text and the member is a
// struct name, so each can be changed only with its own users in mind.
constexpr DumpRow kSaturationEffectHandlerDump[] = {
    KEL_ROW(Keys, "vSaturatoin", SaturationEffectData, vSaturatoin, nullptr)};
// Here the record's spelling differs from that of the task field. The binding is by offset, so the
// names need not match, but each must be spelled as its own struct declares it.
constexpr TaskFieldBinding kSaturationEffectHandlerFields[] = {
    KEL_BIND(SaturationEffectData, vSaturatoin, saturation.nSaturation)};
// KEL::ToneEffectHandler
constexpr RecordList kToneEffectHandlerLists[] = {KEL_LIST(ToneEffectData, vExposure), KEL_LIST(ToneEffectData, vBlacks), KEL_LIST(ToneEffectData, vRecovery), KEL_LIST(ToneEffectData, vFillLight), KEL_LIST(ToneEffectData, vBrightness), KEL_LIST(ToneEffectData, vContrast), KEL_LIST(ToneEffectData, vWhites)};
// Each of the seven lists has a row, in the same order as the release table. The two tables are
// independent, though: a new list needs an entry in both if it is to be freed and dumped.
constexpr DumpRow kToneEffectHandlerDump[] = {
    KEL_ROW(Keys, "vExposure", ToneEffectData, vExposure, nullptr),
    KEL_ROW(Keys, "vBlacks", ToneEffectData, vBlacks, nullptr),
    KEL_ROW(Keys, "vRecovery", ToneEffectData, vRecovery, nullptr),
    KEL_ROW(Keys, "vFillLight", ToneEffectData, vFillLight, nullptr),
    KEL_ROW(Keys, "vBrightness", ToneEffectData, vBrightness, nullptr),
    KEL_ROW(Keys, "vContrast", ToneEffectData, vContrast, nullptr),
    KEL_ROW(Keys, "vWhites", ToneEffectData, vWhites, nullptr)};
// The position of a binding carries no meaning, since each one names its own source and target
// offsets. Key form and field type are both derived from the members, so exposure can have another
// type than its neighbours without any special handling here.
constexpr TaskFieldBinding kToneEffectHandlerFields[] = {
    KEL_BIND(ToneEffectData, vExposure, tone.dExposure),     KEL_BIND(ToneEffectData, vBlacks, tone.nBlacks),
    KEL_BIND(ToneEffectData, vRecovery, tone.nRecovery),     KEL_BIND(ToneEffectData, vFillLight, tone.nFillLight),
    KEL_BIND(ToneEffectData, vBrightness, tone.nBrightness), KEL_BIND(ToneEffectData, vContrast, tone.nContrast),
    KEL_BIND(ToneEffectData, vWhites, tone.nWhites)};
// KEL::HSLColorEffectHandler
constexpr RecordList kHSLColorEffectHandlerLists[] = {KEL_LIST(HSLColorEffectData, vVibrancy), KEL_LIST(HSLColorEffectData, vHue[0]), KEL_LIST(HSLColorEffectData, vHue[1]), KEL_LIST(HSLColorEffectData, vHue[2]), KEL_LIST(HSLColorEffectData, vHue[3]), KEL_LIST(HSLColorEffectData, vHue[4]), KEL_LIST(HSLColorEffectData, vHue[5]), KEL_LIST(HSLColorEffectData, vHue[6]), KEL_LIST(HSLColorEffectData, vHue[7]), KEL_LIST(HSLColorEffectData, vSaturation[0]), KEL_LIST(HSLColorEffectData, vSaturation[1]), KEL_LIST(HSLColorEffectData, vSaturation[2]), KEL_LIST(HSLColorEffectData, vSaturation[3]), KEL_LIST(HSLColorEffectData, vSaturation[4]), KEL_LIST(HSLColorEffectData, vSaturation[5]), KEL_LIST(HSLColorEffectData, vSaturation[6]), KEL_LIST(HSLColorEffectData, vSaturation[7]), KEL_LIST(HSLColorEffectData, vLuminance[0]), KEL_LIST(HSLColorEffectData, vLuminance[1]), KEL_LIST(HSLColorEffectData, vLuminance[2]), KEL_LIST(HSLColorEffectData, vLuminance[3]), KEL_LIST(HSLColorEffectData, vLuminance[4]), KEL_LIST(HSLColorEffectData, vLuminance[5]), KEL_LIST(HSLColorEffectData, vLuminance[6]), KEL_LIST(HSLColorEffectData, vLuminance[7])};
// A Bands row names only element 0 and stands for the whole array; the other bands are reached
// from there because array elements lie next to each other. The format has one %d for the band
// index. The four rows therefore cover all 25 lists of the record: one for vibrancy and three
// times eight bands.
constexpr DumpRow kHSLColorEffectHandlerDump[] = {
    KEL_ROW(Keys, "vVibrancy", HSLColorEffectData, vVibrancy, nullptr),
    KEL_ROW(Bands, "vHue", HSLColorEffectData, vHue[0], "@hue idx=%d"),
    KEL_ROW(Bands, "vSaturation", HSLColorEffectData, vSaturation[0], "@saturation idx=%d"),
    KEL_ROW(Bands, "vLuminance", HSLColorEffectData, vLuminance[0], "@luminance idx=%d")};
// Unlike the dump rows, bindings are spelled out band by band, which gives 1 + 3 * 8 = 25 entries,
// one for each list in the release table. Band i of the record goes to band i of the task: vHue[3]
// is written to hslColor.nHue[3], with no reordering.
constexpr TaskFieldBinding kHSLColorEffectHandlerFields[] = {
    KEL_BIND(HSLColorEffectData, vVibrancy, hslColor.nVibrancy),
    KEL_BIND_BANDS(HSLColorEffectData, vHue, hslColor.nHue),
    KEL_BIND_BANDS(HSLColorEffectData, vSaturation, hslColor.nSaturation),
    KEL_BIND_BANDS(HSLColorEffectData, vLuminance, hslColor.nLuminance)};
// KEL::BlackWhiteEffectHandler
constexpr RecordList kBlackWhiteEffectHandlerLists[] = {KEL_LIST(BlackWhiteEffectData, vaLum[0]), KEL_LIST(BlackWhiteEffectData, vaLum[1]), KEL_LIST(BlackWhiteEffectData, vaLum[2]), KEL_LIST(BlackWhiteEffectData, vaLum[3]), KEL_LIST(BlackWhiteEffectData, vaLum[4]), KEL_LIST(BlackWhiteEffectData, vaLum[5]), KEL_LIST(BlackWhiteEffectData, vaLum[6]), KEL_LIST(BlackWhiteEffectData, vaLum[7])};
// The first row is written by hand because bEnableBW is a single byte and not a key list, so
// KEL_ROW could not derive a key form from its type. For the same reason it is missing from the
// release table, which holds only the eight vaLum lists.
constexpr DumpRow kBlackWhiteEffectHandlerDump[] = {
    {DumpRowKind::ByteValue, "bEnableBW", KEL_OFFSET(BlackWhiteEffectData, bEnableBW), KeyForm::I32, "bEnableBW=%d"},
    KEL_ROW(Bands, "vaLum", BlackWhiteEffectData, vaLum[0], "@idx=%d")};
// The switch is copied from the record byte and is not keyed, so it is the same at every time. It
// goes to bBlackWhiteOn, a member of the task itself and not of the blackWhite block that takes
// the eight luminances.
constexpr TaskPreset kBlackWhiteEffectHandlerPresets[] = {
    KEL_SET_RECORD_BYTE(bBlackWhiteOn, BlackWhiteEffectData, bEnableBW)};
// Expands to eight bindings, vaLum[0] to nLuminance[0] up to vaLum[7] to nLuminance[7]. They are
// in the table whatever bEnableBW holds, so the luminances do not depend on the switch being set.
constexpr TaskFieldBinding kBlackWhiteEffectHandlerFields[] = {
    KEL_BIND_BANDS(BlackWhiteEffectData, vaLum, blackWhite.nLuminance)};
// KEL::ColorReplacementEffectHandler
constexpr RecordList kColorReplacementEffectHandlerLists[] = {KEL_LIST(ColorReplacementEffectData, vColorreplacement), KEL_LIST(ColorReplacementEffectData, vReplaceParam1), KEL_LIST(ColorReplacementEffectData, vReplaceParam2), KEL_LIST(ColorReplacementEffectData, vReplaceParam3), KEL_LIST(ColorReplacementEffectData, vReplaceParam4)};
// A single HeadingOnly row stands for this record. The four vReplaceParam lists have no row of
// their own but are in the release table above and are freed with the rest.
constexpr DumpRow kColorReplacementEffectHandlerDump[] = {
    KEL_ROW(HeadingOnly, "vColorreplacement", ColorReplacementEffectData, vColorreplacement, nullptr)};
// The colour and the four values are the class's own code (ColorEffectHandlers.cpp).
constexpr TaskPreset kColorReplacementEffectHandlerPresets[] = {KEL_SET(colorReplacement.nMaxComponent, 255),
                                                                KEL_SET(colorReplacement.nColorGroup, 0),
                                                                KEL_SET(colorReplacement.bColorGroup, 1)};
// KEL::ColorSplashEffectHandler
constexpr RecordList kColorSplashEffectHandlerLists[] = {KEL_LIST(ColorSplashEffectData, vColorsplash)};
// As with colour replacement, the row kind is HeadingOnly. The descriptor of this handler has
// neither presets nor bindings, so the shared field writing adds nothing to its task and the
// values have to come from the class's own code.
constexpr DumpRow kColorSplashEffectHandlerDump[] = {
    KEL_ROW(HeadingOnly, "vColorsplash", ColorSplashEffectData, vColorsplash, nullptr)};
// KEL::ColorShiftEffectHandler
constexpr RecordList kColorShiftEffectHandlerLists[] = {KEL_LIST(ColorShiftEffectData, vHueShift)};
// The one list of the record is dumped, released and bound, so its name occurs in three tables
// that must be kept in step when the record changes.
constexpr DumpRow kColorShiftEffectHandlerDump[] = {
    KEL_ROW(Keys, "vHueShift", ColorShiftEffectData, vHueShift, nullptr)};
// The target fColorShift lies directly in the task, not in a block of its own as for most of the
// colour handlers. The macro takes either, because offsetof accepts plain and nested members.
constexpr TaskFieldBinding kColorShiftEffectHandlerFields[] = {KEL_BIND(ColorShiftEffectData, vHueShift, fColorShift)};
// KEL::PETintEffectHandler
constexpr RecordList kPETintEffectHandlerLists[] = {KEL_LIST(PETintEffectData, vHue), KEL_LIST(PETintEffectData, vAmount)};
// Both lists are dumped, although only vAmount has a binding in the table further down; vHue is
// read by the class itself.
constexpr DumpRow kPETintEffectHandlerDump[] = {
    KEL_ROW(Keys, "vHue", PETintEffectData, vHue, nullptr),
    KEL_ROW(Keys, "vAmount", PETintEffectData, vAmount, nullptr)};
// The colour from the hue is the class's own code (ColorEffectHandlers.cpp).
constexpr TaskPreset kPETintEffectHandlerPresets[] = {KEL_SET(tint.nRed, 255), KEL_SET(tint.dAmount, 0.0),
                                                      KEL_SET(tint.nMaskType, kGlobalSectionMaskType)};
// The amount is preset to 0.0 and then bound, and the order matters: presets are written first, so
// the evaluated list value replaces the zero. Were the order turned round, the preset would wipe
// out every amount.
constexpr TaskFieldBinding kPETintEffectHandlerFields[] = {KEL_BIND(PETintEffectData, vAmount, tint.dAmount)};
// KEL::PEBlurEffectHandler
constexpr RecordList kPEBlurEffectHandlerLists[] = {KEL_LIST(PEBlurEffectData, vLevel)};
// The label names the record's list, vLevel, and not the task field dLevel that it is later
// written to.
constexpr DumpRow kPEBlurEffectHandlerDump[] = {
    KEL_ROW(Keys, "vLevel", PEBlurEffectData, vLevel, nullptr)};
// The level starts from zero, so a record with an empty vLevel list still gives a defined value.
// The mask type has no list in the record and keeps its constant.
constexpr TaskPreset kPEBlurEffectHandlerPresets[] = {KEL_SET(blur.dLevel, 0.0),
                                                      KEL_SET(blur.nMaskType, kGlobalSectionMaskType)};
// Only dLevel is written from the record. With an evaluated level of 12 the field goes from the
// preset 0.0 to 12; the mask type beside it stays as preset.
constexpr TaskFieldBinding kPEBlurEffectHandlerFields[] = {KEL_BIND(PEBlurEffectData, vLevel, blur.dLevel)};
// KEL::GrainEffectHandler
constexpr RecordList kGrainEffectHandlerLists[] = {KEL_LIST(GrainEffectData, vAmount)};
// The dump row refers to the list as stored, before the factor that the binding applies, so dumped
// amounts and task amounts differ.
constexpr DumpRow kGrainEffectHandlerDump[] = {
    KEL_ROW(Keys, "vAmount", GrainEffectData, vAmount, nullptr)};
// Three sources meet in one block: a zero that the list may replace, a constant that stays, and
// the frame number taken from the time of the call. Because of the last one, grain tasks change
// from frame to frame even when vAmount has a constant value.
constexpr TaskPreset kGrainEffectHandlerPresets[] = {KEL_SET(grain.dAmount, 0.0),
                                                     KEL_SET(grain.nMaskType, kGlobalSectionMaskType),
                                                     KEL_SET_FRAME_NUMBER(grain.dFrame)};
// The only scaled binding in these tables. The evaluated amount is multiplied by 0.7 on its way
// into the task, so 50 in the record becomes 35 in grain.dAmount and 100 becomes 70. Code that
// compares the record with the task has to allow for this factor.
constexpr TaskFieldBinding kGrainEffectHandlerFields[] = {KEL_BIND_SCALED(GrainEffectData, vAmount, grain.dAmount, 0.7)};
// KEL::VignetteCropEffectHandler
constexpr RecordList kVignetteCropEffectHandlerLists[] = {KEL_LIST(VignetteCropEffectData, vAmount), KEL_LIST(VignetteCropEffectData, vMidPoint), KEL_LIST(VignetteCropEffectData, vRoundness), KEL_LIST(VignetteCropEffectData, vFeather)};
// One row for each of the four lists. The fixed value preset for this effect is not part of the
// record and so has no row.
constexpr DumpRow kVignetteCropEffectHandlerDump[] = {
    KEL_ROW(Keys, "vAmount", VignetteCropEffectData, vAmount, nullptr),
    KEL_ROW(Keys, "vMidPoint", VignetteCropEffectData, vMidPoint, nullptr),
    KEL_ROW(Keys, "vRoundness", VignetteCropEffectData, vRoundness, nullptr),
    KEL_ROW(Keys, "vFeather", VignetteCropEffectData, vFeather, nullptr)};
// The fixed field follows the lists in the documented order; no list writes it.
constexpr TaskPreset kVignetteCropEffectHandlerPresets[] = {KEL_SET(postVignette.nMidPoint, 50),
                                                            KEL_SET(postVignette.nFeather, 50),
                                                            KEL_SET(postVignette.nFixed, 1)};
// The midpoint and feather bindings write over their presets of 50, while amount and roundness
// have no preset. For example, a vFeather list that evaluates to 20 gives nFeather 20, and an
// empty one supplies nothing to put in place of the 50.
constexpr TaskFieldBinding kVignetteCropEffectHandlerFields[] = {
    KEL_BIND(VignetteCropEffectData, vAmount, postVignette.nAmount),
    KEL_BIND(VignetteCropEffectData, vMidPoint, postVignette.nMidPoint),
    KEL_BIND(VignetteCropEffectData, vRoundness, postVignette.nRoundness),
    KEL_BIND(VignetteCropEffectData, vFeather, postVignette.nFeather)};
// KEL::NoiseReductionEffectHandler
constexpr RecordList kNoiseReductionEffectHandlerLists[] = {KEL_LIST(NoiseReductionEffectData, vLuminanaceAmount), KEL_LIST(NoiseReductionEffectData, vLuminanaceDetail), KEL_LIST(NoiseReductionEffectData, vColorAmount), KEL_LIST(NoiseReductionEffectData, vColorDetail)};
// The labels keep the record's spelling of the luminance members, so a search through dump output
// has to use that spelling too.
constexpr DumpRow kNoiseReductionEffectHandlerDump[] = {
    KEL_ROW(Keys, "vLuminanaceAmount", NoiseReductionEffectData, vLuminanaceAmount, nullptr),
    KEL_ROW(Keys, "vLuminanaceDetail", NoiseReductionEffectData, vLuminanaceDetail, nullptr),
    KEL_ROW(Keys, "vColorAmount", NoiseReductionEffectData, vColorAmount, nullptr),
    KEL_ROW(Keys, "vColorDetail", NoiseReductionEffectData, vColorDetail, nullptr)};
// Only the two detail fields get a start value; the two amounts have none. Both details also have
// a list, so 50 is a default and not a fixed setting.
constexpr TaskPreset kNoiseReductionEffectHandlerPresets[] = {KEL_SET(noise.nLuminanceDetail, 50),
                                                              KEL_SET(noise.nColorDetail, 50)};
// Each amount and detail goes to the field of the same meaning, but the luminance names are
// spelled differently on the two sides. A mix-up between two fields of the same type would still
// compile, so check both sides of an entry when editing.
constexpr TaskFieldBinding kNoiseReductionEffectHandlerFields[] = {
    KEL_BIND(NoiseReductionEffectData, vLuminanaceAmount, noise.nLuminanceAmount),
    KEL_BIND(NoiseReductionEffectData, vLuminanaceDetail, noise.nLuminanceDetail),
    KEL_BIND(NoiseReductionEffectData, vColorAmount, noise.nColorAmount),
    KEL_BIND(NoiseReductionEffectData, vColorDetail, noise.nColorDetail)};
// KEL::HDREffectHandler
constexpr RecordList kHDREffectHandlerLists[] = {KEL_LIST(HDREffectData, vGlowStrength), KEL_LIST(HDREffectData, vGlowRadius), KEL_LIST(HDREffectData, vGlowBalance), KEL_LIST(HDREffectData, vEdgeStrength), KEL_LIST(HDREffectData, vEdgeRadius), KEL_LIST(HDREffectData, vEdgeBalance)};
// The glow lists come first and the edge lists second, in the order of the release table, with one
// row for each of the six lists.
constexpr DumpRow kHDREffectHandlerDump[] = {
    KEL_ROW(Keys, "vGlowStrength", HDREffectData, vGlowStrength, nullptr),
    KEL_ROW(Keys, "vGlowRadius", HDREffectData, vGlowRadius, nullptr),
    KEL_ROW(Keys, "vGlowBalance", HDREffectData, vGlowBalance, nullptr),
    KEL_ROW(Keys, "vEdgeStrength", HDREffectData, vEdgeStrength, nullptr),
    KEL_ROW(Keys, "vEdgeRadius", HDREffectData, vEdgeRadius, nullptr),
    KEL_ROW(Keys, "vEdgeBalance", HDREffectData, vEdgeBalance, nullptr)};
// The two radii start at 5, and each may be replaced by its own list. Strengths and balances have
// no preset, so for them this table offers no default when a list is empty.
constexpr TaskPreset kHDREffectHandlerPresets[] = {KEL_SET(hdr.nGlowRadius, 5), KEL_SET(hdr.nEdgeRadius, 5)};
// Six lists go to six fields. The edge strength may have another scalar type than the glow
// strength; KEL_TASK_FIELD reads the type from each member, so the entries look alike all the
// same.
constexpr TaskFieldBinding kHDREffectHandlerFields[] = {
    KEL_BIND(HDREffectData, vGlowStrength, hdr.nGlowStrength), KEL_BIND(HDREffectData, vGlowRadius, hdr.nGlowRadius),
    KEL_BIND(HDREffectData, vGlowBalance, hdr.nGlowBalance),   KEL_BIND(HDREffectData, vEdgeStrength, hdr.fEdgeStrength),
    KEL_BIND(HDREffectData, vEdgeRadius, hdr.nEdgeRadius),     KEL_BIND(HDREffectData, vEdgeBalance, hdr.nEdgeBalance)};
// KEL::ToneCurveEffectHandler
constexpr RecordList kToneCurveEffectHandlerLists[] = {KEL_LIST(ToneCurveEffectData, vCurve)};
// KEL::ToneCurveChannelEffectHandler
constexpr RecordList kToneCurveChannelEffectHandlerLists[] = {KEL_LIST(ToneCurveChannelEffectData, vChannelCurve[0]), KEL_LIST(ToneCurveChannelEffectData, vChannelCurve[1]), KEL_LIST(ToneCurveChannelEffectData, vChannelCurve[2])};
// KEL::LevelRGBEffectHandler
constexpr RecordList kLevelRGBEffectHandlerLists[] = {KEL_LIST(LevelRGBEffectData, vPivotCount), KEL_LIST(LevelRGBEffectData, RGBPivots[0]), KEL_LIST(LevelRGBEffectData, RGBPivots[1])};
// KEL::LevelChannelEffectHandler
constexpr RecordList kLevelChannelEffectHandlerLists[] = {KEL_LIST(LevelChannelEffectData, vPivotCount), KEL_LIST(LevelChannelEffectData, RPivots[0]), KEL_LIST(LevelChannelEffectData, RPivots[1]), KEL_LIST(LevelChannelEffectData, GPivots[0]), KEL_LIST(LevelChannelEffectData, GPivots[1]), KEL_LIST(LevelChannelEffectData, BPivots[0]), KEL_LIST(LevelChannelEffectData, BPivots[1])};
// KEL::SharpnessEffectHandler
constexpr RecordList kSharpnessEffectHandlerLists[] = {KEL_LIST(SharpnessEffectData, vAmount), KEL_LIST(SharpnessEffectData, vRadius), KEL_LIST(SharpnessEffectData, vDetail), KEL_LIST(SharpnessEffectData, vMask), KEL_LIST(SharpnessEffectData, vOutput)};
// All five lists are dumped. A radius that came from the preset and not from a key does not show
// here, since the rows describe the record and not the task.
constexpr DumpRow kSharpnessEffectHandlerDump[] = {
    KEL_ROW(Keys, "vAmount", SharpnessEffectData, vAmount, nullptr),
    KEL_ROW(Keys, "vRadius", SharpnessEffectData, vRadius, nullptr),
    KEL_ROW(Keys, "vDetail", SharpnessEffectData, vDetail, nullptr),
    KEL_ROW(Keys, "vMask", SharpnessEffectData, vMask, nullptr),
    KEL_ROW(Keys, "vOutput", SharpnessEffectData, vOutput, nullptr)};
// The radius is set before the lists; the field after it (8.0) is never written.
constexpr TaskPreset kSharpnessEffectHandlerPresets[] = {KEL_SET(sharp.fRadius, 3.4)};
// The vRadius binding replaces the preset of 3.4 when the list yields a value: a keyed radius of
// 1.5 ends up as 1.5, while a record without radius keys supplies nothing in its place. The other
// four fields have no preset.
constexpr TaskFieldBinding kSharpnessEffectHandlerFields[] = {
    KEL_BIND(SharpnessEffectData, vAmount, sharp.nAmount), KEL_BIND(SharpnessEffectData, vRadius, sharp.fRadius),
    KEL_BIND(SharpnessEffectData, vDetail, sharp.nDetail), KEL_BIND(SharpnessEffectData, vMask, sharp.nMask),
    KEL_BIND(SharpnessEffectData, vOutput, sharp.nOutput)};
// KEL::SplitToneEffectHandler
constexpr RecordList kSplitToneEffectHandlerLists[] = {KEL_LIST(SplitToneEffectData, vLightHue), KEL_LIST(SplitToneEffectData, vLightSaturation), KEL_LIST(SplitToneEffectData, vBalance), KEL_LIST(SplitToneEffectData, vDarkHue), KEL_LIST(SplitToneEffectData, vDarkSaturation)};
// The balance row stands between the light and the dark pair, as in the release table. The rows
// are found by offset, so this order affects only how the dump reads.
constexpr DumpRow kSplitToneEffectHandlerDump[] = {
    KEL_ROW(Keys, "vLightHue", SplitToneEffectData, vLightHue, nullptr),
    KEL_ROW(Keys, "vLightSaturation", SplitToneEffectData, vLightSaturation, nullptr),
    KEL_ROW(Keys, "vBalance", SplitToneEffectData, vBalance, nullptr),
    KEL_ROW(Keys, "vDarkHue", SplitToneEffectData, vDarkHue, nullptr),
    KEL_ROW(Keys, "vDarkSaturation", SplitToneEffectData, vDarkSaturation, nullptr)};
// All five fields come straight from their lists, with no preset and no scale. Light and dark
// entries differ in one word only, so make sure that both sides of an entry name the same tone
// range.
constexpr TaskFieldBinding kSplitToneEffectHandlerFields[] = {
    KEL_BIND(SplitToneEffectData, vLightHue, splitTone.fLightHue),
    KEL_BIND(SplitToneEffectData, vLightSaturation, splitTone.fLightSaturation),
    KEL_BIND(SplitToneEffectData, vBalance, splitTone.fBalance),
    KEL_BIND(SplitToneEffectData, vDarkHue, splitTone.fDarkHue),
    KEL_BIND(SplitToneEffectData, vDarkSaturation, splitTone.fDarkSaturation)};
// KEL::SplitToneColorWheelEffectHandler
constexpr RecordList kSplitToneColorWheelEffectHandlerLists[] = {KEL_LIST(SplitToneColorWheelEffectData, vHighLightHue), KEL_LIST(SplitToneColorWheelEffectData, vHighLightSaturation), KEL_LIST(SplitToneColorWheelEffectData, vHighLightLuminance), KEL_LIST(SplitToneColorWheelEffectData, vMidToneHue), KEL_LIST(SplitToneColorWheelEffectData, vMidToneSaturation), KEL_LIST(SplitToneColorWheelEffectData, vMidToneLuminance), KEL_LIST(SplitToneColorWheelEffectData, vShadowsHue), KEL_LIST(SplitToneColorWheelEffectData, vShadowsSaturation), KEL_LIST(SplitToneColorWheelEffectData, vShadowsLuminance)};
// Nine rows, three ranges with hue, saturation and luminance each. Every list is a separate member
// and not an array, so they are listed one by one and not as a Bands row.
constexpr DumpRow kSplitToneColorWheelEffectHandlerDump[] = {
    KEL_ROW(Keys, "vHighLightHue", SplitToneColorWheelEffectData, vHighLightHue, nullptr),
    KEL_ROW(Keys, "vHighLightSaturation", SplitToneColorWheelEffectData, vHighLightSaturation, nullptr),
    KEL_ROW(Keys, "vHighLightLuminance", SplitToneColorWheelEffectData, vHighLightLuminance, nullptr),
    KEL_ROW(Keys, "vMidToneHue", SplitToneColorWheelEffectData, vMidToneHue, nullptr),
    KEL_ROW(Keys, "vMidToneSaturation", SplitToneColorWheelEffectData, vMidToneSaturation, nullptr),
    KEL_ROW(Keys, "vMidToneLuminance", SplitToneColorWheelEffectData, vMidToneLuminance, nullptr),
    KEL_ROW(Keys, "vShadowsHue", SplitToneColorWheelEffectData, vShadowsHue, nullptr),
    KEL_ROW(Keys, "vShadowsSaturation", SplitToneColorWheelEffectData, vShadowsSaturation, nullptr),
    KEL_ROW(Keys, "vShadowsLuminance", SplitToneColorWheelEffectData, vShadowsLuminance, nullptr)};
// Record order highlights, midtones, shadows; the block holds the midtones last.
constexpr TaskFieldBinding kSplitToneColorWheelEffectHandlerFields[] = {
    KEL_BIND(SplitToneColorWheelEffectData, vHighLightHue, colorWheel.fHighLightHue),
    KEL_BIND(SplitToneColorWheelEffectData, vHighLightSaturation, colorWheel.fHighLightSaturation),
    KEL_BIND(SplitToneColorWheelEffectData, vHighLightLuminance, colorWheel.fHighLightLuminance),
    KEL_BIND(SplitToneColorWheelEffectData, vMidToneHue, colorWheel.fMidToneHue),
    KEL_BIND(SplitToneColorWheelEffectData, vMidToneSaturation, colorWheel.fMidToneSaturation),
    KEL_BIND(SplitToneColorWheelEffectData, vMidToneLuminance, colorWheel.fMidToneLuminance),
    KEL_BIND(SplitToneColorWheelEffectData, vShadowsHue, colorWheel.fShadowsHue),
    KEL_BIND(SplitToneColorWheelEffectData, vShadowsSaturation, colorWheel.fShadowsSaturation),
    KEL_BIND(SplitToneColorWheelEffectData, vShadowsLuminance, colorWheel.fShadowsLuminance)};
// KEL::DehazeEffectHandler
constexpr RecordList kDehazeEffectHandlerLists[] = {KEL_LIST(DehazeEffectData, vAmount)};
// The keys are dumped in the list's own form, so the fraction that an interpolated amount has in
// the task between two keys is not visible here.
constexpr DumpRow kDehazeEffectHandlerDump[] = {
    KEL_ROW(Keys, "vAmount", DehazeEffectData, vAmount, nullptr)};
// The i32 list into an f32 field: an interpolated amount keeps its fraction.
constexpr TaskFieldBinding kDehazeEffectHandlerFields[] = {KEL_BIND(DehazeEffectData, vAmount, fDehazeAmount)};
// KEL::PresetStrengthEffectHandler
constexpr RecordList kPresetStrengthEffectHandlerLists[] = {KEL_LIST(PresetStrengthEffectData, vStrength)};
// This is an engine handler: its list is released and dumped through the tables, but it has no
// bindings, since the shared body writes only the function id into the task for this kind.
constexpr DumpRow kPresetStrengthEffectHandlerDump[] = {
    KEL_ROW(Keys, "vStrength", PresetStrengthEffectData, vStrength, nullptr)};
// KEL::ColorMatchEffectHandler
constexpr RecordList kColorMatchEffectHandlerLists[] = {KEL_LIST(ColorMatchEffectData, vSettings), KEL_LIST(ColorMatchEffectData, vList2), KEL_LIST(ColorMatchEffectData, vList3), KEL_LIST(ColorMatchEffectData, vBrightness), KEL_LIST(ColorMatchEffectData, vColor)};
// Two of the five lists have rows. vSettings, vList2 and vList3 are absent here but present in the
// release table, so they are freed without ever being dumped through these rows.
constexpr DumpRow kColorMatchEffectHandlerDump[] = {
    KEL_ROW(Keys, "vBrightness", ColorMatchEffectData, vBrightness, nullptr),
    KEL_ROW(Keys, "vColor", ColorMatchEffectData, vColor, nullptr)};
// KEL::SingleSourceLightRaysEffectHandler
constexpr RecordList kSingleSourceLightRaysEffectHandlerLists[] = {KEL_LIST(SingleSourceLightRaysEffectData, vIntensity), KEL_LIST(SingleSourceLightRaysEffectData, vLightLength), KEL_LIST(SingleSourceLightRaysEffectData, vSoftness), KEL_LIST(SingleSourceLightRaysEffectData, vThreshold), KEL_LIST(SingleSourceLightRaysEffectData, vColorSat), KEL_LIST(SingleSourceLightRaysEffectData, vColorHue), KEL_LIST(SingleSourceLightRaysEffectData, vX), KEL_LIST(SingleSourceLightRaysEffectData, vY), KEL_LIST(SingleSourceLightRaysEffectData, vDirection), KEL_LIST(SingleSourceLightRaysEffectData, vExpandness), KEL_LIST(SingleSourceLightRaysEffectData, vMaskLength)};
// The rows start with the position, vX and vY, while the release table starts with vIntensity.
// Both hold the same eleven lists; the order is free because each entry carries its own offset.
// When adding a list, compare the tables by name and not by position.
constexpr DumpRow kSingleSourceLightRaysEffectHandlerDump[] = {
    KEL_ROW(Keys, "vX", SingleSourceLightRaysEffectData, vX, nullptr),
    KEL_ROW(Keys, "vY", SingleSourceLightRaysEffectData, vY, nullptr),
    KEL_ROW(Keys, "vIntensity", SingleSourceLightRaysEffectData, vIntensity, nullptr),
    KEL_ROW(Keys, "vLightLength", SingleSourceLightRaysEffectData, vLightLength, nullptr),
    KEL_ROW(Keys, "vSoftness", SingleSourceLightRaysEffectData, vSoftness, nullptr),
    KEL_ROW(Keys, "vThreshold", SingleSourceLightRaysEffectData, vThreshold, nullptr),
    KEL_ROW(Keys, "vDirection", SingleSourceLightRaysEffectData, vDirection, nullptr),
    KEL_ROW(Keys, "vExpandness", SingleSourceLightRaysEffectData, vExpandness, nullptr),
    KEL_ROW(Keys, "vMaskLength", SingleSourceLightRaysEffectData, vMaskLength, nullptr),
    KEL_ROW(Keys, "vColorSat", SingleSourceLightRaysEffectData, vColorSat, nullptr),
    KEL_ROW(Keys, "vColorHue", SingleSourceLightRaysEffectData, vColorHue, nullptr)};
// KEL::DirectionalLightRaysEffectHandler
constexpr RecordList kDirectionalLightRaysEffectHandlerLists[] = {KEL_LIST(DirectionalLightRaysEffectData, vIntensity), KEL_LIST(DirectionalLightRaysEffectData, vLightLength), KEL_LIST(DirectionalLightRaysEffectData, vSoftness), KEL_LIST(DirectionalLightRaysEffectData, vThreshold), KEL_LIST(DirectionalLightRaysEffectData, vColorSat), KEL_LIST(DirectionalLightRaysEffectData, vColorHue), KEL_LIST(DirectionalLightRaysEffectData, vDirection)};
// The seven lists of this record are all covered. It is a separate struct from the single source
// one, so the offsets are taken from its own type even where the member names are the same; copied
// rows must have their type name changed.
constexpr DumpRow kDirectionalLightRaysEffectHandlerDump[] = {
    KEL_ROW(Keys, "vIntensity", DirectionalLightRaysEffectData, vIntensity, nullptr),
    KEL_ROW(Keys, "vLightLength", DirectionalLightRaysEffectData, vLightLength, nullptr),
    KEL_ROW(Keys, "vSoftness", DirectionalLightRaysEffectData, vSoftness, nullptr),
    KEL_ROW(Keys, "vThreshold", DirectionalLightRaysEffectData, vThreshold, nullptr),
    KEL_ROW(Keys, "vDirection", DirectionalLightRaysEffectData, vDirection, nullptr),
    KEL_ROW(Keys, "vColorSat", DirectionalLightRaysEffectData, vColorSat, nullptr),
    KEL_ROW(Keys, "vColorHue", DirectionalLightRaysEffectData, vColorHue, nullptr)};
// KEL::LensFlareEffectHandler
constexpr RecordList kLensFlareEffectHandlerLists[] = {KEL_LIST(LensFlareEffectData, vList1), KEL_LIST(LensFlareEffectData, vList2), KEL_LIST(LensFlareEffectData, vOpacity), KEL_LIST(LensFlareEffectData, vList4), KEL_LIST(LensFlareEffectData, vList5), KEL_LIST(LensFlareEffectData, vList6), KEL_LIST(LensFlareEffectData, vLightPosX), KEL_LIST(LensFlareEffectData, vLightPosY), KEL_LIST(LensFlareEffectData, vCenterPosX), KEL_LIST(LensFlareEffectData, vCenterPosY)};
// Five of the ten lists are dumped, the two positions with their coordinates first and the opacity
// last. The lists with numbered names are known here only by place and form, which is all that
// releasing them needs.
constexpr DumpRow kLensFlareEffectHandlerDump[] = {
    KEL_ROW(Keys, "vLightPosX", LensFlareEffectData, vLightPosX, nullptr),
    KEL_ROW(Keys, "vLightPosY", LensFlareEffectData, vLightPosY, nullptr),
    KEL_ROW(Keys, "vCenterPosX", LensFlareEffectData, vCenterPosX, nullptr),
    KEL_ROW(Keys, "vCenterPosY", LensFlareEffectData, vCenterPosY, nullptr),
    KEL_ROW(Keys, "vOpacity", LensFlareEffectData, vOpacity, nullptr)};
// KEL::LightHitEffectHandler
constexpr RecordList kLightHitEffectHandlerLists[] = {KEL_LIST(LightHitEffectData, vList1), KEL_LIST(LightHitEffectData, vList2), KEL_LIST(LightHitEffectData, vList3), KEL_LIST(LightHitEffectData, vList4), KEL_LIST(LightHitEffectData, vOpacity), KEL_LIST(LightHitEffectData, vList6), KEL_LIST(LightHitEffectData, vList7), KEL_LIST(LightHitEffectData, vList8), KEL_LIST(LightHitEffectData, vList9), KEL_LIST(LightHitEffectData, vList10), KEL_LIST(LightHitEffectData, vList11)};
// Only the opacity has a row; the other ten lists of the record occur solely in the release table.
constexpr DumpRow kLightHitEffectHandlerDump[] = {
    KEL_ROW(Keys, "vOpacity", LightHitEffectData, vOpacity, nullptr)};
// KEL::SparkleEffectHandler
constexpr RecordList kSparkleEffectHandlerLists[] = {KEL_LIST(SparkleEffectData, vList1), KEL_LIST(SparkleEffectData, vList2), KEL_LIST(SparkleEffectData, vList3), KEL_LIST(SparkleEffectData, vList4), KEL_LIST(SparkleEffectData, vList5)};
// KEL::BokehEffectHandler
constexpr RecordList kBokehEffectHandlerLists[] = {KEL_LIST(BokehEffectData, vList1), KEL_LIST(BokehEffectData, vList2), KEL_LIST(BokehEffectData, vList3), KEL_LIST(BokehEffectData, vList4), KEL_LIST(BokehEffectData, vList5), KEL_LIST(BokehEffectData, vList6), KEL_LIST(BokehEffectData, vList7), KEL_LIST(BokehEffectData, vList8), KEL_LIST(BokehEffectData, vList9), KEL_LIST(BokehEffectData, vList10), KEL_LIST(BokehEffectData, vList11), KEL_LIST(BokehEffectData, vList12), KEL_LIST(BokehEffectData, vList13), KEL_LIST(BokehEffectData, vList14)};
// KEL::GlitchEffectHander
constexpr RecordList kGlitchEffectHanderLists[] = {KEL_LIST(GlitchEffectData, vList1), KEL_LIST(GlitchEffectData, vList2), KEL_LIST(GlitchEffectData, vList3), KEL_LIST(GlitchEffectData, vList4), KEL_LIST(GlitchEffectData, vList5)};
// KEL::GlowEffectHander
constexpr RecordList kGlowEffectHanderLists[] = {KEL_LIST(GlowEffectData, vList1), KEL_LIST(GlowEffectData, vList2), KEL_LIST(GlowEffectData, vList3), KEL_LIST(GlowEffectData, vList4), KEL_LIST(GlowEffectData, vList5), KEL_LIST(GlowEffectData, vList6), KEL_LIST(GlowEffectData, vList7), KEL_LIST(GlowEffectData, vList8), KEL_LIST(GlowEffectData, vList9)};
// KEL::EnhanceEffectHander
constexpr RecordList kEnhanceEffectHanderLists[] = {KEL_LIST(EnhanceEffectData, vList1)};
// KEL::BlackMistEffectHandler
constexpr RecordList kBlackMistEffectHandlerLists[] = {KEL_LIST(BlackMistEffectData, vList1), KEL_LIST(BlackMistEffectData, vList2), KEL_LIST(BlackMistEffectData, vList3)};
// KEL::HalationEffectHandler
constexpr RecordList kHalationEffectHandlerLists[] = {KEL_LIST(HalationEffectData, vList1), KEL_LIST(HalationEffectData, vList2), KEL_LIST(HalationEffectData, vList3), KEL_LIST(HalationEffectData, vList4), KEL_LIST(HalationEffectData, vList5), KEL_LIST(HalationEffectData, vList6)};

// The rows are positional, and the compiler cannot tell whether their parts belong together.
// Lists, dump, deleter and size must all name the same record type: a deleter for another type
// would delete the record as the wrong class. The spans point to the constant arrays above, which
// live as long as the program. Task rows with empty presets and fields, such as white balance and
// the curves, belong to handlers that compute their values themselves. Engine rows leave both
// empty and pass false for the flag.
constexpr GlobalHandlerDesc kDescs[] = {
    {FUNCTION_SET_WB, "KEL::WBEffectHandler", HandlerKind::Task, true, kWBEffectHandlerLists, kWBEffectHandlerDump, &DeleteRecord<WBEffectData>, sizeof(WBEffectData), {}, {}},
    {FUNCTION_SET_CLARITY, "KEL::ClarityEffectHandler", HandlerKind::Task, true, kClarityEffectHandlerLists, kClarityEffectHandlerDump, &DeleteRecord<ClarityEffectData>, sizeof(ClarityEffectData),
     {}, kClarityEffectHandlerFields},
    {FUNCTION_SET_SATURATION, "KEL::SaturationEffectHandler", HandlerKind::Task, true, kSaturationEffectHandlerLists, kSaturationEffectHandlerDump, &DeleteRecord<SaturationEffectData>, sizeof(SaturationEffectData),
     {}, kSaturationEffectHandlerFields},
    {FUNCTION_SET_TONE, "KEL::ToneEffectHandler", HandlerKind::Task, true, kToneEffectHandlerLists, kToneEffectHandlerDump, &DeleteRecord<ToneEffectData>, sizeof(ToneEffectData),
     {}, kToneEffectHandlerFields},
    {FUNCTION_SET_HSLCOLOR, "KEL::HSLColorEffectHandler", HandlerKind::Task, true, kHSLColorEffectHandlerLists, kHSLColorEffectHandlerDump, &DeleteRecord<HSLColorEffectData>, sizeof(HSLColorEffectData),
     {}, kHSLColorEffectHandlerFields},
    {FUNCTION_SET_BLACKWHITE, "KEL::BlackWhiteEffectHandler", HandlerKind::Task, true, kBlackWhiteEffectHandlerLists, kBlackWhiteEffectHandlerDump, &DeleteRecord<BlackWhiteEffectData>, sizeof(BlackWhiteEffectData),
     kBlackWhiteEffectHandlerPresets, kBlackWhiteEffectHandlerFields},
    {FUNCTION_SET_COLORREPLACEMENT, "KEL::ColorReplacementEffectHandler", HandlerKind::Task, true, kColorReplacementEffectHandlerLists, kColorReplacementEffectHandlerDump, &DeleteRecord<ColorReplacementEffectData>, sizeof(ColorReplacementEffectData),
     kColorReplacementEffectHandlerPresets, {}},
    {FUNCTION_SET_COLORSPLASH, "KEL::ColorSplashEffectHandler", HandlerKind::Task, true, kColorSplashEffectHandlerLists, kColorSplashEffectHandlerDump, &DeleteRecord<ColorSplashEffectData>, sizeof(ColorSplashEffectData), {}, {}},
    {FUNCTION_SET_COLORSHIFT, "KEL::ColorShiftEffectHandler", HandlerKind::Task, false, kColorShiftEffectHandlerLists, kColorShiftEffectHandlerDump, &DeleteRecord<ColorShiftEffectData>, sizeof(ColorShiftEffectData),
     {}, kColorShiftEffectHandlerFields},
    {FUNCTION_SET_BWTINT, "KEL::PETintEffectHandler", HandlerKind::Task, false, kPETintEffectHandlerLists, kPETintEffectHandlerDump, &DeleteRecord<PETintEffectData>, sizeof(PETintEffectData),
     kPETintEffectHandlerPresets, kPETintEffectHandlerFields},
    {FUNCTION_SET_BLUR_MASK, "KEL::PEBlurEffectHandler", HandlerKind::Task, false, kPEBlurEffectHandlerLists, kPEBlurEffectHandlerDump, &DeleteRecord<PEBlurEffectData>, sizeof(PEBlurEffectData),
     kPEBlurEffectHandlerPresets, kPEBlurEffectHandlerFields},
    {FUNCTION_SET_GRAIN, "KEL::GrainEffectHandler", HandlerKind::Task, false, kGrainEffectHandlerLists, kGrainEffectHandlerDump, &DeleteRecord<GrainEffectData>, sizeof(GrainEffectData),
     kGrainEffectHandlerPresets, kGrainEffectHandlerFields},
    {FUNCTION_SET_POST_VIGNETTE, "KEL::VignetteCropEffectHandler", HandlerKind::Task, false, kVignetteCropEffectHandlerLists, kVignetteCropEffectHandlerDump, &DeleteRecord<VignetteCropEffectData>, sizeof(VignetteCropEffectData),
     kVignetteCropEffectHandlerPresets, kVignetteCropEffectHandlerFields},
    {FUNCTION_SET_NOISE, "KEL::NoiseReductionEffectHandler", HandlerKind::Task, true, kNoiseReductionEffectHandlerLists, kNoiseReductionEffectHandlerDump, &DeleteRecord<NoiseReductionEffectData>, sizeof(NoiseReductionEffectData),
     kNoiseReductionEffectHandlerPresets, kNoiseReductionEffectHandlerFields},
    {FUNCTION_SET_HDR, "KEL::HDREffectHandler", HandlerKind::Task, true, kHDREffectHandlerLists, kHDREffectHandlerDump, &DeleteRecord<HDREffectData>, sizeof(HDREffectData),
     kHDREffectHandlerPresets, kHDREffectHandlerFields},
    {FUNCTION_SET_TONECURVE, "KEL::ToneCurveEffectHandler", HandlerKind::Task, true, kToneCurveEffectHandlerLists, kNoDump, &DeleteRecord<ToneCurveEffectData>, sizeof(ToneCurveEffectData), {}, {}},
    {FUNCTION_SET_TONECURVE_CHANNEL, "KEL::ToneCurveChannelEffectHandler", HandlerKind::Task, true, kToneCurveChannelEffectHandlerLists, kNoDump, &DeleteRecord<ToneCurveChannelEffectData>, sizeof(ToneCurveChannelEffectData), {}, {}},
    {FUNCTION_SET_LEVEL_RGB, "KEL::LevelRGBEffectHandler", HandlerKind::Task, true, kLevelRGBEffectHandlerLists, kNoDump, &DeleteRecord<LevelRGBEffectData>, sizeof(LevelRGBEffectData), {}, {}},
    {FUNCTION_SET_LEVEL, "KEL::LevelChannelEffectHandler", HandlerKind::Task, true, kLevelChannelEffectHandlerLists, kNoDump, &DeleteRecord<LevelChannelEffectData>, sizeof(LevelChannelEffectData), {}, {}},
    {FUNCTION_SET_SHARP, "KEL::SharpnessEffectHandler", HandlerKind::Task, true, kSharpnessEffectHandlerLists, kSharpnessEffectHandlerDump, &DeleteRecord<SharpnessEffectData>, sizeof(SharpnessEffectData),
     kSharpnessEffectHandlerPresets, kSharpnessEffectHandlerFields},
    {FUNCTION_SET_SPLITTONE, "KEL::SplitToneEffectHandler", HandlerKind::Task, false, kSplitToneEffectHandlerLists, kSplitToneEffectHandlerDump, &DeleteRecord<SplitToneEffectData>, sizeof(SplitToneEffectData),
     {}, kSplitToneEffectHandlerFields},
    {FUNCTION_SET_SPLITTONE_COLORWHEEL, "KEL::SplitToneColorWheelEffectHandler", HandlerKind::Task, false, kSplitToneColorWheelEffectHandlerLists, kSplitToneColorWheelEffectHandlerDump, &DeleteRecord<SplitToneColorWheelEffectData>, sizeof(SplitToneColorWheelEffectData),
     {}, kSplitToneColorWheelEffectHandlerFields},
    {FUNCTION_SET_DEHAZE, "KEL::DehazeEffectHandler", HandlerKind::Task, false, kDehazeEffectHandlerLists, kDehazeEffectHandlerDump, &DeleteRecord<DehazeEffectData>, sizeof(DehazeEffectData),
     {}, kDehazeEffectHandlerFields},
    {FUNCTION_SET_PRESET_STRENGTH, "KEL::PresetStrengthEffectHandler", HandlerKind::Engine, false, kPresetStrengthEffectHandlerLists, kPresetStrengthEffectHandlerDump, &DeleteRecord<PresetStrengthEffectData>, sizeof(PresetStrengthEffectData), {}, {}},
    {FUNCTION_SET_COLORMATCH, "KEL::ColorMatchEffectHandler", HandlerKind::Engine, false, kColorMatchEffectHandlerLists, kColorMatchEffectHandlerDump, &DeleteRecord<ColorMatchEffectData>, sizeof(ColorMatchEffectData), {}, {}},
    {FUNCTION_SET_SINGLESOURCE_LIGHTRAYS, "KEL::SingleSourceLightRaysEffectHandler", HandlerKind::Engine, false, kSingleSourceLightRaysEffectHandlerLists, kSingleSourceLightRaysEffectHandlerDump, &DeleteRecord<SingleSourceLightRaysEffectData>, sizeof(SingleSourceLightRaysEffectData), {}, {}},
    {FUNCTION_SET_DIRECTIONAL_LIGHTRAYS, "KEL::DirectionalLightRaysEffectHandler", HandlerKind::Engine, false, kDirectionalLightRaysEffectHandlerLists, kDirectionalLightRaysEffectHandlerDump, &DeleteRecord<DirectionalLightRaysEffectData>, sizeof(DirectionalLightRaysEffectData), {}, {}},
    {FUNCTION_SET_LENSFLARE, "KEL::LensFlareEffectHandler", HandlerKind::Engine, false, kLensFlareEffectHandlerLists, kLensFlareEffectHandlerDump, &DeleteRecord<LensFlareEffectData>, sizeof(LensFlareEffectData), {}, {}},
    {FUNCTION_SET_LIGHTHIT, "KEL::LightHitEffectHandler", HandlerKind::Engine, false, kLightHitEffectHandlerLists, kLightHitEffectHandlerDump, &DeleteRecord<LightHitEffectData>, sizeof(LightHitEffectData), {}, {}},
    {FUNCTION_SET_SPARKLE, "KEL::SparkleEffectHandler", HandlerKind::Engine, false, kSparkleEffectHandlerLists, kNoDump, &DeleteRecord<SparkleEffectData>, sizeof(SparkleEffectData), {}, {}},
    {FUNCTION_SET_BOKEH, "KEL::BokehEffectHandler", HandlerKind::Engine, false, kBokehEffectHandlerLists, kNoDump, &DeleteRecord<BokehEffectData>, sizeof(BokehEffectData), {}, {}},
    {FUNCTION_SET_GLITCH, "KEL::GlitchEffectHander", HandlerKind::Engine, false, kGlitchEffectHanderLists, kNoDump, &DeleteRecord<GlitchEffectData>, sizeof(GlitchEffectData), {}, {}},
    {FUNCTION_SET_GLOW, "KEL::GlowEffectHander", HandlerKind::Engine, false, kGlowEffectHanderLists, kNoDump, &DeleteRecord<GlowEffectData>, sizeof(GlowEffectData), {}, {}},
    {FUNCTION_SET_ENHANCE, "KEL::EnhanceEffectHander", HandlerKind::Engine, false, kEnhanceEffectHanderLists, kNoDump, &DeleteRecord<EnhanceEffectData>, sizeof(EnhanceEffectData), {}, {}},
    {FUNCTION_SET_BLACKMIST, "KEL::BlackMistEffectHandler", HandlerKind::Engine, false, kBlackMistEffectHandlerLists, kNoDump, &DeleteRecord<BlackMistEffectData>, sizeof(BlackMistEffectData), {}, {}},
    {FUNCTION_SET_HALATION, "KEL::HalationEffectHandler", HandlerKind::Engine, false, kHalationEffectHandlerLists, kNoDump, &DeleteRecord<HalationEffectData>, sizeof(HalationEffectData), {}, {}},
};

#undef KEL_BIND_BANDS
#undef KEL_BIND_SCALED
#undef KEL_BIND
#undef KEL_SET_FRAME_NUMBER
#undef KEL_SET_RECORD_BYTE
#undef KEL_SET
#undef KEL_TASK_FIELD
#undef KEL_ROW
#undef KEL_LIST
#undef KEL_FORM
#undef KEL_OFFSET

// Ties the table to the number of handler classes: 23 task rows and 13 engine rows. Adding or
// removing a handler means changing this number as well. It counts rows only, so a repeated
// function id would pass and the later row would never be found by the lookup.
static_assert(std::size(kDescs) == 36);

}  // namespace

// Returns a view and not a copy. The table has static storage, so the span stays valid and may be
// kept, and its elements stand in table order, not sorted by function id.
std::span<const GlobalHandlerDesc> GlobalHandlerDescs() { return kDescs; }

// Looks up a descriptor by function id. The result points into the constant table, so the caller
// may keep it for the life of the program, as GlobalEffectHandler does with its descriptor
// pointer, and must not free it.
const GlobalHandlerDesc* FindGlobalHandlerDesc(uint32_t functionId) {
  // A plain scan is enough for 36 rows and puts no demand on their order, so new rows can go
  // anywhere. The loop variable has to be a reference, because its address is returned; with a
  // copy the pointer would dangle.
  for (const GlobalHandlerDesc& d : kDescs) {
    // The first match ends the search, which is why each id should occur in one row only.
    if (d.functionId == functionId) return &d;
  }
  // An id without a global handler is an ordinary outcome and is not logged here. Callers that
  // pass arbitrary ids have to test for null before using the result.
  return nullptr;
}

}  // namespace KEL
