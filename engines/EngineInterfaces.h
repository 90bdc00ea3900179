// Objects of the engine modules, called by slot, and the modules' entry points.
// Every interface declares its virtual functions in slot order; slots the
// managers never call are named placeholders (ReservedN). No interface has a
// C++ virtual destructor: the modules free their objects through their own
// delete and release functions.
#pragma once
#include <cstdint>
#include "engines/EngineRecords.h"
#include "platform/KelTypes.h"

// Each use adds one pure virtual function and so takes one place in the virtual table. The number
// only makes the name unique; the real slot is the place in declaration order, so deleting or
// inserting a line moves every later function of that interface. With the 8-byte pointers that the
// record layouts pin, slot n lies 8 x n bytes into the table. The macro brings its own semicolon.
#define KEL_ENGINE_RESERVED_SLOT(n) virtual void Reserved##n() = 0;

namespace ParamMgr {

// ---- Kestrane ---------------------------------------------------------------
struct KestraneEffect;

// Obtained and freed through the CreateKestraneEngine and DeleteKestraneEngine entry point types
// at the end of this header. Effects are made and deleted by the engine itself, so they need it to
// be alive for their own DeleteEffect call.
struct KestraneEngine {
  // Holds slot 0 so that CreateEffect lands on slot 1.
  KEL_ENGINE_RESERVED_SLOT(0)
  virtual HRESULT CreateEffect(KestraneEffect** out, uint64_t tid) = 0;     // 1
  // Takes the address of the caller's pointer, as CreateEffect does, together with an effect type
  // id.
  virtual HRESULT DeleteEffect(KestraneEffect** effect, uint64_t tid) = 0;  // 2
};

// What an engine's CreateEffect hands out. The object is of the interface of
// its kind below (chosen by the effect type id); the managers reach it there.
struct KestraneEffect {
  // This one slot is inherited by the interfaces below, whose own functions therefore start at
  // slot 1. Repeating Reserved0 in a derived interface would override this function instead of
  // adding a slot.
  KEL_ENGINE_RESERVED_SLOT(0)
};

// Light rays (TID_LIGHT_RAYS) and glow (TID_GLOW).
struct KestraneRegionEffect : KestraneEffect {
  // Slot 1 has other parameters in the other effect kinds: two sizes here, a GlitchRecord pointer
  // for glitch. Calling through the interface of the wrong kind compiles but passes arguments the
  // object does not expect.
  virtual HRESULT Prepare(UINT width, UINT height) = 0;  // 1
  // Two record types share this slot, hence the void pointer; the compiler cannot check that the
  // record matches the type id the effect was created with.
  virtual HRESULT Apply(void* record) = 0;               // 2: the light-rays or glow record
  // Slot 3 is EndFrame for region, glitch and bokeh effects, but a reserved slot for sparkle.
  virtual HRESULT EndFrame() = 0;                        // 3
};

// Glitch (TID_GLITCH).
struct KestraneGlitchEffect : KestraneEffect {
  // No image parameters here: the input and output images travel inside the record, as pIn and
  // pOut. Prepare and Apply take the same 36-byte layout.
  virtual HRESULT Prepare(GlitchRecord* record) = 0;  // 1
  // The record is packed to 4 bytes. With default packing its size would round up from 36 to 40,
  // which the size assertion in EngineRecords.h rejects.
  virtual HRESULT Apply(GlitchRecord* record) = 0;    // 2
  // Inherited slot 0 plus Prepare and Apply put this at slot 3.
  virtual HRESULT EndFrame() = 0;                     // 3
};

// Bokeh (TID_BOKEH).
struct KestraneBokehEffect : KestraneEffect {
  // Takes an image record where the region effects take a plain width and height.
  virtual HRESULT Prepare(EffectImage* image) = 0;  // 1
  // settings: the 160-byte bokeh settings record; rect: i32 {x0, y0, x1, y1}
  virtual HRESULT Apply(void* settings, EffectImage* texture, EffectImage* image, EffectImage* empty,
                        EffectImage* image2, int32_t* rect) = 0;  // 2
  // The wrapped parameter list of Apply above is still one function, so this is slot 3.
  virtual HRESULT EndFrame() = 0;                   // 3
};

// Sparkle (TID_SPARKLE).
struct KestraneSparkleEffect : KestraneEffect {
  // settings: the 28-byte sparkle settings record
  virtual HRESULT Prepare(EffectImage* image, SparkleInstanceSettings* instance, void* settings) = 0;  // 1
  // The sparkle texture is 200 pixels square at 4 bytes a pixel with packed rows: 800 bytes a row,
  // 160,000 bytes in all. The bokeh texture, 400 square, is passed to Apply instead of having a
  // setter.
  virtual HRESULT SetTexture(EffectImage* texture) = 0;  // 2
  // Slots 3 to 5 are filled so that ApplySparkle falls on slot 6.
  KEL_ENGINE_RESERVED_SLOT(3)
  KEL_ENGINE_RESERVED_SLOT(4)
  KEL_ENGINE_RESERVED_SLOT(5)
  virtual HRESULT ApplySparkle(SparkleInstanceSettings* instance, void* settings, void* settings2,
                               EffectImage* image, EffectImage* image2, int32_t* rect) = 0;  // 6
  // Slots 7 to 9 keep ResetInstance on slot 10, the last one declared for this effect.
  KEL_ENGINE_RESERVED_SLOT(7)
  KEL_ENGINE_RESERVED_SLOT(8)
  KEL_ENGINE_RESERVED_SLOT(9)
  virtual HRESULT ResetInstance() = 0;                   // 10
};

// ---- Mirrane ----------------------------------------------------------------
struct MirraneEffect {
  // The four slots match those of KestraneRegionEffect, but the types are unrelated, so an effect
  // of one engine cannot be handed to the other engine's DeleteEffect without a cast.
  KEL_ENGINE_RESERVED_SLOT(0)
  virtual HRESULT Prepare(UINT width, UINT height) = 0;  // 1
  // The record must be the one for the type id given to CreateEffect, TID_BLACK_MIST or
  // TID_HALATION; the void pointer hides a mismatch.
  virtual HRESULT Apply(void* record) = 0;               // 2 black-mist or halation record
  // Takes no record; it acts on the effect object alone.
  virtual HRESULT EndFrame() = 0;                        // 3
};

// Has the same create and delete pattern as KestraneEngine, but its effects share one interface,
// so no cast to a kind is needed after CreateEffect.
struct MirraneEngine {
  // Holds slot 0, as in KestraneEngine.
  KEL_ENGINE_RESERVED_SLOT(0)
  virtual HRESULT CreateEffect(MirraneEffect** out, uint64_t tid) = 0;     // 1
  // Only effects created by a Mirrane engine fit this parameter type.
  virtual HRESULT DeleteEffect(MirraneEffect** effect, uint64_t tid) = 0;  // 2
};

// ---- Optrel (light hit) -------------------------------------------------------
struct OptrelEngine {
  // Unlike the two engines above, this one has no effect objects: each adjustment is a direct call
  // with a record that names its input and output images.
  KEL_ENGINE_RESERVED_SLOT(0)
  virtual HRESULT AdjustB(OptrelAdjust* adjust) = 0;   // 1: value B
  // Slots 1 to 3 read one 4-byte value at offset 16 of the record, where fValue and nValue share
  // storage, so the caller must write the member of the right type.
  virtual HRESULT AdjustE(OptrelAdjust* adjust) = 0;   // 2: value E
  // Uses the single-value form of the record, like slots 1 and 2.
  virtual HRESULT AdjustF(OptrelAdjust* adjust) = 0;   // 3: value F
  // The only adjustment with two values: a float at offset 16 and an integer at offset 20
  // (nValue2).
  virtual HRESULT AdjustCD(OptrelAdjust* adjust) = 0;  // 4: values C and D
};

// ---- QUV picture host (light hit) ----------------------------------------------
struct IQUVPicture {
  // Slots 0 and 1 come before the first function used, SetLayerImage.
  KEL_ENGINE_RESERVED_SLOT(0)
  KEL_ENGINE_RESERVED_SLOT(1)
  virtual HRESULT SetLayerImage(const PictureImage* image) = 0;               // 2
  // The settings record has a fixed size of 568 bytes, including a name field of 260 characters.
  virtual HRESULT SetClipSettings(const PictureClipSettings* settings) = 0;   // 3
  // Slots 4 to 7, four placeholders, put SetLayerTransform on slot 8.
  KEL_ENGINE_RESERVED_SLOT(4)
  KEL_ENGINE_RESERVED_SLOT(5)
  KEL_ENGINE_RESERVED_SLOT(6)
  KEL_ENGINE_RESERVED_SLOT(7)
  virtual HRESULT SetLayerTransform(const PictureLayerTransform* transform) = 0;  // 8
  // A single gap between the layer transform at slot 8 and the project settings at slot 10.
  KEL_ENGINE_RESERVED_SLOT(9)
  virtual HRESULT SetProjectSettings(const PictureProjectSettings* settings) = 0;  // 10
  // Slots 11 to 42, 32 placeholders, put Shutdown on slot 43, which is 344 bytes into the table.
  KEL_ENGINE_RESERVED_SLOT(11)
  KEL_ENGINE_RESERVED_SLOT(12)
  KEL_ENGINE_RESERVED_SLOT(13)
  KEL_ENGINE_RESERVED_SLOT(14)
  KEL_ENGINE_RESERVED_SLOT(15)
  KEL_ENGINE_RESERVED_SLOT(16)
  KEL_ENGINE_RESERVED_SLOT(17)
  KEL_ENGINE_RESERVED_SLOT(18)
  KEL_ENGINE_RESERVED_SLOT(19)
  KEL_ENGINE_RESERVED_SLOT(20)
  KEL_ENGINE_RESERVED_SLOT(21)
  KEL_ENGINE_RESERVED_SLOT(22)
  KEL_ENGINE_RESERVED_SLOT(23)
  KEL_ENGINE_RESERVED_SLOT(24)
  KEL_ENGINE_RESERVED_SLOT(25)
  KEL_ENGINE_RESERVED_SLOT(26)
  KEL_ENGINE_RESERVED_SLOT(27)
  KEL_ENGINE_RESERVED_SLOT(28)
  KEL_ENGINE_RESERVED_SLOT(29)
  KEL_ENGINE_RESERVED_SLOT(30)
  KEL_ENGINE_RESERVED_SLOT(31)
  KEL_ENGINE_RESERVED_SLOT(32)
  KEL_ENGINE_RESERVED_SLOT(33)
  KEL_ENGINE_RESERVED_SLOT(34)
  KEL_ENGINE_RESERVED_SLOT(35)
  KEL_ENGINE_RESERVED_SLOT(36)
  KEL_ENGINE_RESERVED_SLOT(37)
  KEL_ENGINE_RESERVED_SLOT(38)
  KEL_ENGINE_RESERVED_SLOT(39)
  KEL_ENGINE_RESERVED_SLOT(40)
  KEL_ENGINE_RESERVED_SLOT(41)
  KEL_ENGINE_RESERVED_SLOT(42)
  virtual HRESULT Shutdown() = 0;                               // 43, before release
  // The call passes neither size nor stride for the buffer; the project settings record is the one
  // that carries width, height and stride together.
  virtual HRESULT Render(BYTE* pixels, float time) = 0;         // 44
  // Slots 45 to 53, nine placeholders, lead up to slot 54.
  KEL_ENGINE_RESERVED_SLOT(45)
  KEL_ENGINE_RESERVED_SLOT(46)
  KEL_ENGINE_RESERVED_SLOT(47)
  KEL_ENGINE_RESERVED_SLOT(48)
  KEL_ENGINE_RESERVED_SLOT(49)
  KEL_ENGINE_RESERVED_SLOT(50)
  KEL_ENGINE_RESERVED_SLOT(51)
  KEL_ENGINE_RESERVED_SLOT(52)
  KEL_ENGINE_RESERVED_SLOT(53)
  virtual HRESULT SetOption54(INT value) = 0;                   // 54, (1) at initialisation
  // Slots 55 to 78, 24 placeholders, lead up to slot 79.
  KEL_ENGINE_RESERVED_SLOT(55)
  KEL_ENGINE_RESERVED_SLOT(56)
  KEL_ENGINE_RESERVED_SLOT(57)
  KEL_ENGINE_RESERVED_SLOT(58)
  KEL_ENGINE_RESERVED_SLOT(59)
  KEL_ENGINE_RESERVED_SLOT(60)
  KEL_ENGINE_RESERVED_SLOT(61)
  KEL_ENGINE_RESERVED_SLOT(62)
  KEL_ENGINE_RESERVED_SLOT(63)
  KEL_ENGINE_RESERVED_SLOT(64)
  KEL_ENGINE_RESERVED_SLOT(65)
  KEL_ENGINE_RESERVED_SLOT(66)
  KEL_ENGINE_RESERVED_SLOT(67)
  KEL_ENGINE_RESERVED_SLOT(68)
  KEL_ENGINE_RESERVED_SLOT(69)
  KEL_ENGINE_RESERVED_SLOT(70)
  KEL_ENGINE_RESERVED_SLOT(71)
  KEL_ENGINE_RESERVED_SLOT(72)
  KEL_ENGINE_RESERVED_SLOT(73)
  KEL_ENGINE_RESERVED_SLOT(74)
  KEL_ENGINE_RESERVED_SLOT(75)
  KEL_ENGINE_RESERVED_SLOT(76)
  KEL_ENGINE_RESERVED_SLOT(77)
  KEL_ENGINE_RESERVED_SLOT(78)
  virtual HRESULT SetOption79(INT value) = 0;                   // 79, (0) at initialisation
};

// ---- QUV plug-in host (lens flare) ----------------------------------------------
struct QUVPlugInDsp {
  // Slots 0 to 12, 13 placeholders, put SetFormat on slot 13.
  KEL_ENGINE_RESERVED_SLOT(0)
  KEL_ENGINE_RESERVED_SLOT(1)
  KEL_ENGINE_RESERVED_SLOT(2)
  KEL_ENGINE_RESERVED_SLOT(3)
  KEL_ENGINE_RESERVED_SLOT(4)
  KEL_ENGINE_RESERVED_SLOT(5)
  KEL_ENGINE_RESERVED_SLOT(6)
  KEL_ENGINE_RESERVED_SLOT(7)
  KEL_ENGINE_RESERVED_SLOT(8)
  KEL_ENGINE_RESERVED_SLOT(9)
  KEL_ENGINE_RESERVED_SLOT(10)
  KEL_ENGINE_RESERVED_SLOT(11)
  KEL_ENGINE_RESERVED_SLOT(12)
  virtual HRESULT SetFormat(UINT width, UINT height, UINT format, UINT a, UINT b, UINT c) = 0;  // 13
  // Has no parameters: the format, buffers and parameter values reach the object through the
  // separate setters around it.
  virtual HRESULT Process() = 0;                                                            // 14
  // The index selects the input, and pixels is a plain pointer without a byte count.
  virtual HRESULT SetInput(UINT index, BYTE* pixels, UINT a, UINT b) = 0;                    // 15
  // Takes no layout values, unlike SetInput, which has two further numbers.
  virtual HRESULT SetOutput(UINT index, BYTE* pixels) = 0;                                   // 16
  // Slots 17 to 37, 21 placeholders, put SetParameter on slot 38. Its value is an untyped pointer,
  // so the caller must match the type that the index calls for.
  KEL_ENGINE_RESERVED_SLOT(17)
  KEL_ENGINE_RESERVED_SLOT(18)
  KEL_ENGINE_RESERVED_SLOT(19)
  KEL_ENGINE_RESERVED_SLOT(20)
  KEL_ENGINE_RESERVED_SLOT(21)
  KEL_ENGINE_RESERVED_SLOT(22)
  KEL_ENGINE_RESERVED_SLOT(23)
  KEL_ENGINE_RESERVED_SLOT(24)
  KEL_ENGINE_RESERVED_SLOT(25)
  KEL_ENGINE_RESERVED_SLOT(26)
  KEL_ENGINE_RESERVED_SLOT(27)
  KEL_ENGINE_RESERVED_SLOT(28)
  KEL_ENGINE_RESERVED_SLOT(29)
  KEL_ENGINE_RESERVED_SLOT(30)
  KEL_ENGINE_RESERVED_SLOT(31)
  KEL_ENGINE_RESERVED_SLOT(32)
  KEL_ENGINE_RESERVED_SLOT(33)
  KEL_ENGINE_RESERVED_SLOT(34)
  KEL_ENGINE_RESERVED_SLOT(35)
  KEL_ENGINE_RESERVED_SLOT(36)
  KEL_ENGINE_RESERVED_SLOT(37)
  virtual HRESULT SetParameter(UINT index, const void* value) = 0;  // 38
};

// Opens and closes the QUVPlugInDsp objects. The entry points below include a getter for this host
// but no release function, unlike those of the picture host, colour match and image utility.
struct QUVPlugInHost {
  // Slots 0 to 4 come before SetPlugInFolder.
  KEL_ENGINE_RESERVED_SLOT(0)
  KEL_ENGINE_RESERVED_SLOT(1)
  KEL_ENGINE_RESERVED_SLOT(2)
  KEL_ENGINE_RESERVED_SLOT(3)
  KEL_ENGINE_RESERVED_SLOT(4)
  virtual HRESULT SetPlugInFolder(const WCHAR* folder, UINT flag) = 0;   // 5
  // Slots 6 to 9 put OpenPlugIn on slot 10.
  KEL_ENGINE_RESERVED_SLOT(6)
  KEL_ENGINE_RESERVED_SLOT(7)
  KEL_ENGINE_RESERVED_SLOT(8)
  KEL_ENGINE_RESERVED_SLOT(9)
  virtual HRESULT OpenPlugIn(const char* name, QUVPlugInDsp** out) = 0;  // 10
  // Takes the pointer by value, so the caller's copy keeps its old value and has to be cleared by
  // the caller; the engines' DeleteEffect gets the pointer's address instead.
  virtual HRESULT ClosePlugIn(QUVPlugInDsp* dsp) = 0;                    // 11
};

// ---- QUV colour match and image utility ------------------------------------------
struct QUVColorMatch {
  // Analyses a reference BGRA image (stride in bytes).
  virtual HRESULT Analyze(const BYTE* pixels, UINT width, UINT height, UINT stride) = 0;  // 0
  // The settings derived from the image analysed last.
  virtual HRESULT GetSettings(ColorMatchSettings* settings) = 0;  // 1
  // Takes the same record that GetSettings fills, so settings derived from one image can be kept
  // and set again later.
  virtual HRESULT SetSettings(const ColorMatchSettings* settings) = 0;  // 2
  // Two separate floats, not a field of ColorMatchSettings.
  virtual HRESULT SetAmount(float a, float b) = 0;                     // 3
  // Source and destination share one width and height but have their own strides, so padded and
  // packed buffers can be mixed.
  virtual HRESULT Apply(const BYTE* src, BYTE* dst, UINT width, UINT height, UINT srcStride,
                        UINT dstStride, uint64_t reserved) = 0;         // 4
};

// What GetImageUtility hands out; the object may also be an IImageUtility2,
// found by a run-time type cast.
struct IImageUtility {
  // One virtual function is enough to make the type polymorphic, which dynamic_cast requires of
  // its source.
  KEL_ENGINE_RESERVED_SLOT(0)
};

// Not derived from IImageUtility, so only a run-time cast finds it, and a failed pointer cast
// gives null. Renaming the struct or moving it to another namespace would change the type the cast
// looks for. The release function takes the IImageUtility pointer, so that one must be kept as
// well.
struct IImageUtility2 {
  // Slots 0 to 13, 14 placeholders, put ResolveColor on slot 14.
  KEL_ENGINE_RESERVED_SLOT(0)
  KEL_ENGINE_RESERVED_SLOT(1)
  KEL_ENGINE_RESERVED_SLOT(2)
  KEL_ENGINE_RESERVED_SLOT(3)
  KEL_ENGINE_RESERVED_SLOT(4)
  KEL_ENGINE_RESERVED_SLOT(5)
  KEL_ENGINE_RESERVED_SLOT(6)
  KEL_ENGINE_RESERVED_SLOT(7)
  KEL_ENGINE_RESERVED_SLOT(8)
  KEL_ENGINE_RESERVED_SLOT(9)
  KEL_ENGINE_RESERVED_SLOT(10)
  KEL_ENGINE_RESERVED_SLOT(11)
  KEL_ENGINE_RESERVED_SLOT(12)
  KEL_ENGINE_RESERVED_SLOT(13)
  virtual HRESULT ResolveColor(BYTE o1, BYTE o2, BYTE o3, int32_t* p1, int32_t* p2, int32_t* p3) = 0;  // 14
  // Three integer components to three bytes.
  virtual HRESULT ConvertToBytes(int32_t a, int32_t b, int32_t c, BYTE* o1, BYTE* o2, BYTE* o3) = 0;  // 15
  // Slots 16 to 19 put CopyImage on slot 20.
  KEL_ENGINE_RESERVED_SLOT(16)
  KEL_ENGINE_RESERVED_SLOT(17)
  KEL_ENGINE_RESERVED_SLOT(18)
  KEL_ENGINE_RESERVED_SLOT(19)
  // Copies width x height pixels of 4 bytes between images of their own strides.
  virtual HRESULT CopyImage(const BYTE* src, UINT srcStride, BYTE* dst, UINT dstStride, UINT width,
                            UINT height) = 0;  // 20
  // Slots 21 to 92, 72 placeholders, put ReduceImageColor on slot 93, which is 744 bytes into the
  // table. This is the longest run, where a lost line is hardest to notice.
  KEL_ENGINE_RESERVED_SLOT(21)
  KEL_ENGINE_RESERVED_SLOT(22)
  KEL_ENGINE_RESERVED_SLOT(23)
  KEL_ENGINE_RESERVED_SLOT(24)
  KEL_ENGINE_RESERVED_SLOT(25)
  KEL_ENGINE_RESERVED_SLOT(26)
  KEL_ENGINE_RESERVED_SLOT(27)
  KEL_ENGINE_RESERVED_SLOT(28)
  KEL_ENGINE_RESERVED_SLOT(29)
  KEL_ENGINE_RESERVED_SLOT(30)
  KEL_ENGINE_RESERVED_SLOT(31)
  KEL_ENGINE_RESERVED_SLOT(32)
  KEL_ENGINE_RESERVED_SLOT(33)
  KEL_ENGINE_RESERVED_SLOT(34)
  KEL_ENGINE_RESERVED_SLOT(35)
  KEL_ENGINE_RESERVED_SLOT(36)
  KEL_ENGINE_RESERVED_SLOT(37)
  KEL_ENGINE_RESERVED_SLOT(38)
  KEL_ENGINE_RESERVED_SLOT(39)
  KEL_ENGINE_RESERVED_SLOT(40)
  KEL_ENGINE_RESERVED_SLOT(41)
  KEL_ENGINE_RESERVED_SLOT(42)
  KEL_ENGINE_RESERVED_SLOT(43)
  KEL_ENGINE_RESERVED_SLOT(44)
  KEL_ENGINE_RESERVED_SLOT(45)
  KEL_ENGINE_RESERVED_SLOT(46)
  KEL_ENGINE_RESERVED_SLOT(47)
  KEL_ENGINE_RESERVED_SLOT(48)
  KEL_ENGINE_RESERVED_SLOT(49)
  KEL_ENGINE_RESERVED_SLOT(50)
  KEL_ENGINE_RESERVED_SLOT(51)
  KEL_ENGINE_RESERVED_SLOT(52)
  KEL_ENGINE_RESERVED_SLOT(53)
  KEL_ENGINE_RESERVED_SLOT(54)
  KEL_ENGINE_RESERVED_SLOT(55)
  KEL_ENGINE_RESERVED_SLOT(56)
  KEL_ENGINE_RESERVED_SLOT(57)
  KEL_ENGINE_RESERVED_SLOT(58)
  KEL_ENGINE_RESERVED_SLOT(59)
  KEL_ENGINE_RESERVED_SLOT(60)
  KEL_ENGINE_RESERVED_SLOT(61)
  KEL_ENGINE_RESERVED_SLOT(62)
  KEL_ENGINE_RESERVED_SLOT(63)
  KEL_ENGINE_RESERVED_SLOT(64)
  KEL_ENGINE_RESERVED_SLOT(65)
  KEL_ENGINE_RESERVED_SLOT(66)
  KEL_ENGINE_RESERVED_SLOT(67)
  KEL_ENGINE_RESERVED_SLOT(68)
  KEL_ENGINE_RESERVED_SLOT(69)
  KEL_ENGINE_RESERVED_SLOT(70)
  KEL_ENGINE_RESERVED_SLOT(71)
  KEL_ENGINE_RESERVED_SLOT(72)
  KEL_ENGINE_RESERVED_SLOT(73)
  KEL_ENGINE_RESERVED_SLOT(74)
  KEL_ENGINE_RESERVED_SLOT(75)
  KEL_ENGINE_RESERVED_SLOT(76)
  KEL_ENGINE_RESERVED_SLOT(77)
  KEL_ENGINE_RESERVED_SLOT(78)
  KEL_ENGINE_RESERVED_SLOT(79)
  KEL_ENGINE_RESERVED_SLOT(80)
  KEL_ENGINE_RESERVED_SLOT(81)
  KEL_ENGINE_RESERVED_SLOT(82)
  KEL_ENGINE_RESERVED_SLOT(83)
  KEL_ENGINE_RESERVED_SLOT(84)
  KEL_ENGINE_RESERVED_SLOT(85)
  KEL_ENGINE_RESERVED_SLOT(86)
  KEL_ENGINE_RESERVED_SLOT(87)
  KEL_ENGINE_RESERVED_SLOT(88)
  KEL_ENGINE_RESERVED_SLOT(89)
  KEL_ENGINE_RESERVED_SLOT(90)
  KEL_ENGINE_RESERVED_SLOT(91)
  KEL_ENGINE_RESERVED_SLOT(92)
  // Reduces a packed image (stride width x bytesPerPixel) to one colour of colorSize bytes.
  virtual HRESULT ReduceImageColor(const BYTE* pixels, UINT width, UINT height, UINT bytesPerPixel,
                                   UINT colorSize, BYTE* color) = 0;  // 93
  // Three bytes to one colour of colorSize bytes.
  virtual HRESULT BytesToColor(BYTE b1, BYTE b2, BYTE b3, UINT colorSize, BYTE* color) = 0;  // 94
  // The one colour call here that mixes an integer with byte inputs; its results go to three
  // separate bytes.
  virtual HRESULT ConvertTarget(int32_t a, BYTE b, BYTE c, BYTE* o1, BYTE* o2, BYTE* o3) = 0;  // 95
};

// ---- Orvel (AI enhancement) ---------------------------------------------------------
struct OrvelInstance {
  // The request and two further values (0 for the PhotoAdj instance).
  virtual HRESULT Initialize(const OrvelRequest* request, uint64_t a, uint64_t b) = 0;  // 0
  // Takes the same record type as Initialize, with the input and output images named inside it.
  virtual HRESULT Run(const OrvelRequest* request) = 0;                                  // 1
  // Not the COM function of that name: it returns an HRESULT rather than a reference count, and
  // slots 0 and 1 are not QueryInterface and AddRef.
  virtual HRESULT Release() = 0;                                                         // 2
  // Slots 3 and 4 keep Slot5 on the slot its name gives.
  KEL_ENGINE_RESERVED_SLOT(3)
  KEL_ENGINE_RESERVED_SLOT(4)
  virtual HRESULT Slot5(uint64_t a, uint64_t b, INT c) = 0;                              // 5
};

// ---- entry points, looked up by name -------------------------------------------------
extern "C" {
using PFN_CreateKestraneEngine = HRESULT (*)(KestraneEngine** out);
using PFN_DeleteKestraneEngine = HRESULT (*)(KestraneEngine** engine);
using PFN_CreateMirraneEngine = HRESULT (*)(MirraneEngine** out);
using PFN_DeleteMirraneEngine = HRESULT (*)(MirraneEngine** engine);
using PFN_CreateOptrelEngine = HRESULT (*)(OptrelEngine** out);
using PFN_DeleteOptrelEngine = HRESULT (*)(OptrelEngine** engine);
using PFN_GetPiPHost2 = IQUVPicture* (*)(INT reserved);
using PFN_ReleasePiPHost2 = void (*)(IQUVPicture* host);
using PFN_GetPlugInHost = QUVPlugInHost* (*)();
using PFN_GetQUVColorMatch = QUVColorMatch* (*)();
using PFN_ReleaseQUVColorMatch = void (*)(QUVColorMatch* object);
using PFN_GetImageUtility = IImageUtility* (*)();
using PFN_ReleaseImageUtility = void (*)(IImageUtility* object);
using PFN_OrvelCreateInstance = HRESULT (*)(OrvelInstance** out, uint64_t type);
}

}  // namespace ParamMgr
