// LUT export: the identity lattice that the frame road grades, and the writers
// of the graded lattice as a .cube, .3dl, .mga or .m3d file.
//
// A lattice image is N^3 BGRA pixels in one contiguous run (no rows, no
// stride). Lattice coordinate i holds the level
//   L(i) = (u8)(int)((float)i * 255.0f / (float)(N - 1)),
// exact wherever i * 255 / (N - 1) is whole (L(N - 1) = 255 for every N); the
// pixel of point (r, g, b) holds bytes L(b), L(g), L(r), 255. Format codes and
// the accepted sizes (2 to 256) are in kel/KelLut.h.
#pragma once
#include <cstdint>
#include <string>

#include "kel/KelLut.h"
#include "platform/KelTypes.h"

// The level of lattice coordinate i of an N-point axis (0 when N is 1).
uint8_t LutLatticeLevel(int i, int N);

// Identity lattices; nothing is written when N < 1 (N = 1: the one point at
// level 0). pixels holds 4 * N^3 bytes. Rgb: pixel (b * N + g) * N + r (red
// fastest, the .cube order); Bgr: pixel (r * N + g) * N + b (blue fastest).
void MakeIdentityLutImageRgb(int N, uint8_t* pixels);
void MakeIdentityLutImageBgr(int N, uint8_t* pixels);

// The export's arguments as the writers accept them: a known format code
// (else E_FAIL, "OutputLutByLutImageUnsupport Format Type."), N of 2 to 256,
// a plain file name (not empty, no backslash or slash) and a folder that is
// not empty (else E_INVALIDARG), no null text (E_POINTER). One log line on a
// refusal. Agent slot 29 runs it before it writes anything.
HRESULT CheckLutExportArgs(uint32_t format, int64_t N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                           LPCWSTR created);

// Writes the lattice as "folder\name" + the format's extension with the
// format's writer and returns its result; reserved is not read. An unsupported
// code gives E_FAIL with a log line and no file.
HRESULT OutputLutByLutImage(uint32_t format, const uint8_t* pixels, uint32_t reserved, int N, LPCWSTR name,
                            LPCWSTR folder, LPCWSTR copyright, LPCWSTR created);

// The four writers: S_OK once the whole text is in the file; E_FAIL when the
// file cannot be written (an existing file stays as it was); the refusals of
// CheckLutExportArgs and E_POINTER for null pixels, with no file. The text
// goes to a new file beside the target, which then replaces the target.
// Header texts: "#Created:" and "#Copyright: " lines, each only when its text
// is not empty, in UTF-8 with control characters written as blanks.
HRESULT WriteCubeLutFile(const uint8_t* pixels, int N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                         LPCWSTR created);
HRESULT Write3dlLutFile(const uint8_t* pixels, int N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                        LPCWSTR created);
HRESULT WriteMgaLutFile(const uint8_t* pixels, int N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                        LPCWSTR created);
HRESULT WriteM3dLutFile(const uint8_t* pixels, int N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                        LPCWSTR created);

// Fixed notation, six digits after the point, in the classic form ('.'),
// whatever the process locale.
std::string DoubleToFixedText(double value);
// The UTF-8 form of a zero-terminated wide text, without its terminator
// (unpaired surrogates become U+FFFD); empty for null.
std::string WideToUtf8(LPCWSTR text);

// Trilinear sample of a lattice laid out as MakeIdentityLutImageRgb lays it
// out: x on the fastest axis, z on the slowest. Each coordinate is clamped to
// [0, N - 1] (NaN reads as 0); out receives bytes 0, 1, 2 interpolated, 0 to
// 255. Returns 0; N < 1 or null pointers give -1 and leave out unwritten.
int SampleLutImageTrilinear(float out[3], const uint8_t* pixels, float x, float y, float z, int N);
