// The small imaging layer in place of the platform's imaging library, in its
// flat style: bitmaps over caller memory, image encoders found by MIME type
// (JPEG, PNG, TIFF, GIF, BMP) with an encoder-parameter list, and a small
// stream interface, graphics contexts over bitmaps (paths, fills and lines
// draw through them), decoders from files and streams, and locked pixel access.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Com.h"
#include "platform/KelTypes.h"

// ---- streams ------------------------------------------------------------------

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// A byte stream with a position. Read gives S_FALSE when fewer bytes than asked
// remain; Write past the end grows the stream (a gap reads as zeros); Seek to a
// negative position is E_INVALIDARG.
struct IStream : IUnknown {
  virtual HRESULT Read(void* data, ULONG size, ULONG* read) = 0;                   // slot 3
  virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;         // slot 4
  virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;  // slot 5
  virtual HRESULT SetSize(ULONGLONG size) = 0;                                     // slot 6
};

inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A memory stream holding a copy of init (may be null with size 0), positioned
// at 0, with one reference. Null when memory runs out.
IStream* SHCreateMemStream(const BYTE* init, UINT size);

// ---- images -------------------------------------------------------------------

using GpStatus = int32_t;
inline constexpr GpStatus GpOk = 0;
inline constexpr GpStatus GpGenericError = 1;
inline constexpr GpStatus GpInvalidParameter = 2;
inline constexpr GpStatus GpOutOfMemory = 3;
inline constexpr GpStatus GpInsufficientBuffer = 5;
inline constexpr GpStatus GpWin32Error = 7;
inline constexpr GpStatus GpFileNotFound = 10;
inline constexpr GpStatus GpUnknownImageFormat = 13;

// Pixel formats (memory order of a pixel: B, G, R[, A]).
using PixelFormat = UINT;
inline constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;  // palette index; default palette: grey ramp
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;   // fourth byte unused
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;  // straight alpha

struct GpImage;  // opaque
using GpBitmap = GpImage;

// A bitmap over the caller's pixels (kept, not copied, and never freed), or
// over zeroed memory of its own when scan0 is null (stride then ignored).
// width, height > 0; stride >= the row's bytes.
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap);
GpStatus GdipDisposeImage(GpImage* image);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);

// ---- encoders -----------------------------------------------------------------

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
};

inline constexpr ULONG EncoderParameterValueTypeLong = 4;

struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  void* Value;
};
struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};

// Quality 0-100 (one value of type long); the JPEG encoder honours it (75 when
// absent), the others ignore it.
inline constexpr GUID EncoderQuality = {0x4B454C51, 0x0001, 0x4E43, {0x4B, 0x45, 0x4C, 0x51, 0x55, 0x41, 0x4C, 0x00}};

// The installed encoders: "image/bmp", "image/jpeg", "image/gif", "image/tiff",
// "image/png". size is the bytes GdipGetImageEncoders needs.
GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);

// Encode with the encoder of that class id. A file is written whole or not at
// all; the stream receives the bytes at its position.
GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* encoder,
                             const EncoderParameters* params);
GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* encoder,
                               const EncoderParameters* params);

// ---- graphics contexts -----------------------------------------------------------

// Anti-aliasing of lines and curves drawn through a context; fills of the
// path layer are never anti-aliased.
enum SmoothingMode : int32_t {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};

struct GpGraphics;  // opaque

// A context drawing into the image's pixels (24- or 32-bit bitmaps); the image
// must outlive it. No start-up call is needed.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode);

// ---- decoders ---------------------------------------------------------------------

inline constexpr GpStatus GpObjectBusy = 4;
inline constexpr GpStatus GpWrongState = 8;
inline constexpr GpStatus GpValueOverflow = 11;

// The decoders refuse, from the header and before allocating, an image wider or
// taller than kMaxDecodeSide or with more than kMaxDecodePixels pixels.
inline constexpr INT kMaxDecodeSide = 32768;
inline constexpr int64_t kMaxDecodePixels = int64_t{1} << 26;

// A bitmap of its own memory, PixelFormat32bppARGB (straight alpha; opaque
// where the file has no alpha), decoded from PNG, JPEG, BMP, TIFF or GIF
// data (found by content; the first image of a GIF or TIFF). On failure no
// bitmap: GpFileNotFound or GpWin32Error (file), GpUnknownImageFormat,
// GpValueOverflow (beyond the limits), GpOutOfMemory, GpGenericError (corrupt
// or truncated data).
GpStatus GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap);
// The same from the stream's bytes between its position and its end.
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);

// ---- locked pixels ------------------------------------------------------------------

struct GpRect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
};

inline constexpr UINT ImageLockModeRead = 1;
inline constexpr UINT ImageLockModeWrite = 2;

struct BitmapData {
  UINT Width;
  UINT Height;
  INT Stride;
  ::PixelFormat PixelFormat;
  void* Scan0;
  UINT_PTR Reserved;
};

// Pixels of rect (null: the whole bitmap) in the asked format: the bitmap's own
// rows when the format is the bitmap's, else a converted copy (24- and 32-bit
// formats from any bitmap; the indexed format only from an indexed bitmap),
// written back at unlock when the lock is for writing (not into an indexed
// bitmap). One lock at a time (GpWrongState); rect inside the bitmap.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* lockedData);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedData);

// ---- pens, lines and arcs -------------------------------------------------------------

using ARGB = DWORD;  // 0xAARRGGBB
using REAL = float;

enum GpUnit : int32_t {
  UnitWorld = 0,
  UnitDisplay = 1,
  UnitPixel = 2,
};

struct GpPen;  // opaque

// A solid pen with flat caps; a width below one pixel draws one pixel wide.
// Only world and pixel units (the same here); a width that is not a positive
// number is refused.
GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);

// Lines and arcs, source-over onto the bitmap (straight alpha for 32-bit ARGB,
// opaque for the other formats), clipped to it. Pixel centres lie on integer
// coordinates. Anti-aliased in SmoothingModeAntiAlias and HighQuality.
GpStatus GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2);
// The arc of the ellipse in the box (x, y, width, height) from startAngle over
// sweepAngle degrees, clockwise on the screen; a sweep beyond 360 degrees
// draws the whole ellipse, a sweep of 0 nothing. A box of width or height 0 or
// less, or an angle that is not a number, is refused.
GpStatus GdipDrawArcI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height, REAL startAngle,
                      REAL sweepAngle);

namespace KelPlatform {
// Decodes an image file's bytes as GdipCreateBitmapFromFile does.
GpStatus DecodeImageBytes(const BYTE* data, size_t size, GpBitmap** bitmap);

// The image's last status, as its user stored it (GpOk on a new image).
GpStatus ImageLastStatus(GpImage* image);
void SetImageLastStatus(GpImage* image, GpStatus status);
}  // namespace KelPlatform

// ---- paths, brushes and fills ---------------------------------------------------
//
// Paths of lines and cubic Beziers, filled through a graphics context by one
// scan converter (platform/ImagingScan.cpp) and flattened by the same
// subdivision. Fills are never anti-aliased. Path coordinates are kept in
// double, so every 32-bit integer point is exact.
//
// Sampling: a pixel (x, y) is covered when its centre (x + 0.5, y + 0.5) lies
// inside the outline by the even-odd rule, counting the edges crossed by the
// ray from the centre to the left. An edge counts for a centre at height cy
// when its upper end's y <= cy < its lower end's y (a vertex on the row counts
// once, a horizontal edge never) and its x at cy <= the centre's x. A centre
// exactly on an edge is thus inside on the edge's right side: left and top
// boundaries belong to the fill, right and bottom ones do not.

inline constexpr GpStatus GpNotImplemented = 6;
inline constexpr GpStatus GpAborted = 9;

struct GpPoint {
  INT X;
  INT Y;
};
static_assert(sizeof(GpPoint) == 8);

// Alternate is the even-odd rule; winding paths are kept but not filled
// (GpNotImplemented).
enum FillMode : int32_t {
  FillModeAlternate = 0,
  FillModeWinding = 1,
};

// Point kinds of a path (low three bits) and the flag on a figure's last point
// when the figure is closed.
inline constexpr BYTE PathPointTypeStart = 0;
inline constexpr BYTE PathPointTypeLine = 1;
inline constexpr BYTE PathPointTypeBezier = 3;
inline constexpr BYTE PathPointTypePathTypeMask = 0x07;
inline constexpr BYTE PathPointTypeCloseSubpath = 0x80;

// The flatness of fills and the default of GdipFlattenPath, in pixels.
inline constexpr REAL FlatnessDefault = 0.25f;

struct GpPath;    // opaque
struct GpBrush;   // opaque
using GpSolidFill = GpBrush;
struct GpMatrix;  // no transforms here: every matrix argument must be null

GpStatus GdipCreatePath(FillMode fillMode, GpPath** path);
GpStatus GdipDeletePath(GpPath* path);
// Curves added to an open figure continue it: the first point joins the
// figure's end with a line unless it equals that end. Otherwise it starts a new
// figure. count is 3k + 1 (k >= 1).
GpStatus GdipAddPathBeziersI(GpPath* path, const GpPoint* points, INT count);
GpStatus GdipAddPathBezierI(GpPath* path, INT x1, INT y1, INT x2, INT y2, INT x3, INT y3, INT x4, INT y4);
// Replaces every curve by lines lying within flatness (> 0) of it, at most
// 2^14 lines per curve. matrix must be null.
GpStatus GdipFlattenPath(GpPath* path, GpMatrix* matrix, REAL flatness);
GpStatus GdipGetPointCount(GpPath* path, INT* count);
// The points rounded to the nearest integer (halves up), saturated to INT;
// count must be at least the point count (GpInsufficientBuffer).
GpStatus GdipGetPathPointsI(GpPath* path, GpPoint* points, INT count);

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
GpStatus GdipDeleteBrush(GpBrush* brush);

// Sets every pixel of the context's bitmap (row padding untouched); the unused
// byte of 32-bit RGB pixels becomes 0xFF.
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color);
// Fill with the brush, closing open figures: an opaque colour is written, a
// translucent one blended over the pixels (source over), a transparent one
// leaves them.
GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
GpStatus GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, INT count, FillMode fillMode);

namespace KelPlatform {

struct PathPointD {
  double X;
  double Y;
};

// Receives one row of a fill, for every row from 0 to height - 1 in order:
// count spans, span i covering the pixels spans[2i] <= x < spans[2i + 1], left
// to right, disjoint and not touching (count 0 for an empty row). Returning
// false stops the fill (GpAborted).
using SpanRowSink = bool (*)(void* context, INT y, const INT* spans, INT count);

// The scan converter: the even-odd fill of the path (points with their types;
// every figure closed) over a width x height frame, sampled as above, clipped
// to the frame. Curves are flattened within FlatnessDefault. Needs memory for
// the edges and one byte per row, never a raster. Work is bounded by the point
// count and the frame: pieces above, below or right of the frame add nothing
// to its rows, pieces left of it only toggle whole rows, and curves are
// subdivided at most 2^20 times. GpInvalidParameter for a null sink, sizes
// below 1 or malformed types; GpOutOfMemory.
GpStatus FillPathSpans(const PathPointD* points, const BYTE* types, size_t count, INT width, INT height,
                       SpanRowSink sink, void* context);
// The same over a path (alternate fill mode only).
GpStatus FillPathSpans(GpPath* path, INT width, INT height, SpanRowSink sink, void* context);

// The points and types of the path with every curve replaced by lines within
// flatness (> 0) of it, at most 2^14 lines per curve.
GpStatus FlattenPathPoints(const PathPointD* points, const BYTE* types, size_t count, double flatness,
                           std::vector<PathPointD>* outPoints, std::vector<BYTE>* outTypes);

}  // namespace KelPlatform

// ---- start-up and shut-down --------------------------------------------------------

// No call of this layer needs a start-up; the pair is kept, counted, for the
// callers that start the library for the process and shut it down again.
inline constexpr GpStatus GpUnsupportedGdiplusVersion = 17;

using DebugEventProc = void (*)(int32_t level, char* message);
using NotificationHookProc = GpStatus (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);

struct GdiplusStartupInput {
  UINT GdiplusVersion;  // 1
  DebugEventProc DebugEventCallback;
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;
};
struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook;
  NotificationUnhookProc NotificationUnhook;
};

// GpOk with a new nonzero token; GpInvalidParameter for a null token or input,
// or a suppressed background thread without an output record;
// GpUnsupportedGdiplusVersion for a version other than 1 (the token is then 0).
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Ends the start-up of that token; an unknown or spent token does nothing.
void GdiplusShutdown(ULONG_PTR token);

namespace KelPlatform {
// One start-up or shut-down, as the layer saw it (test seam).
struct GdiplusCall {
  bool startup = false;
  DWORD threadId = 0;
  ULONG_PTR token = 0;       // given out, or handed in to the shut-down
  GpStatus status = GpOk;    // of the start-up
  UINT version = 0;          // of the start-up input
  bool debugCallback = false;
  BOOL suppressBackgroundThread = FALSE;
  BOOL suppressExternalCodecs = FALSE;
  bool output = false;       // an output record was given
  bool known = false;        // the shut-down's token was live
};
// Every call of this copy of the layer, in order.
std::vector<GdiplusCall> GdiplusCalls();
// Start-ups not yet shut down.
int GdiplusStartupCount();
// Start-ups answer this status instead (GpOk: none), for tests.
void SetGdiplusStartupFailure(GpStatus status);
}  // namespace KelPlatform
