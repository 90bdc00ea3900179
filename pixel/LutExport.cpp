/*
 * Writes an N^3 lattice of BGRA bytes as a text LUT file in one of four formats, builds identity
 * lattices and samples a lattice between its points. A write takes its format's row from a
 * constant table, checks the arguments, builds the whole text in one buffer sized beforehand, and
 * then puts it in a temporary file that is renamed over the target. The number texts come from
 * shared tables with one entry per byte value, built on first use, so a data line is mostly block
 * copies. Exceptions raised while the text is built or written are turned into HRESULTs inside the
 * write.
 */
#include "pixel/LutExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"
#include "runtime/DumpMsg.h"

namespace {

// ---- lattice --------------------------------------------------------------------------------

void MakeIdentityLattice(int N, uint8_t* pixels, bool redFastest) {
  if (N < 1 || pixels == nullptr) return;
  // Each level is computed once per coordinate and then looked up, since both orders use the same
  // N values on all three axes.
  std::vector<uint8_t> level(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) level[static_cast<size_t>(i)] = LutLatticeLevel(i, N);
  uint8_t* p = pixels;
  for (int slow = 0; slow < N; ++slow)
    for (int mid = 0; mid < N; ++mid)
      for (int fast = 0; fast < N; ++fast, p += 4) {
        // Green is the middle axis in both orders; only red and blue trade places. With N = 2 and
        // red fastest, the second pixel has fast = 1 and so holds bytes 0, 0, 255, 255.
        const uint8_t r = level[static_cast<size_t>(redFastest ? fast : slow)];
        const uint8_t b = level[static_cast<size_t>(redFastest ? slow : fast)];
        p[0] = b;
        p[1] = level[static_cast<size_t>(mid)];
        p[2] = r;
        p[3] = 255;
      }
}

// ---- number texts of the data lines, one per byte value -------------------------------------------

// A number text of a data line (the longest is "1.000000"), padded so that
// it is always copied as one block of kWordBytes.
constexpr size_t kWordBytes = 16;
// The text carries no terminator of its own, so length alone says how many of the characters
// count.
struct Word {
  char text[kWordBytes];
  uint8_t length;
};

// s must fit in kWordBytes. The texts made here are at most 8 characters, and the rest of the
// block stays zero.
Word MakeWord(std::string_view s) {
  Word w{};
  w.length = static_cast<uint8_t>(s.size());
  std::memcpy(w.text, s.data(), s.size());
  return w;
}

// to_chars writes no terminator, so the length is taken from the end pointer it returns. Sixteen
// characters hold every 32-bit int, sign included.
Word IntWord(int value) {
  char digits[kWordBytes];
  return MakeWord(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

// (int)((float)(p / 255.0) * scale): the quotient in double, rounded to
// single, the product in single, truncated.
int ScaledByte(int p, float scale) { return static_cast<int>(static_cast<float>(p / 255.0) * scale); }

// One ready text per byte value and format. Byte 128 becomes "0.501961" in cube, while three holds
// "2055", because 0.50196 * 4095 = 2055.53 is truncated and not rounded.
struct ByteWords {
  Word cube[256];     // C(p): p / 255.0 as DoubleToFixedText
  Word three[256];    // T(p): 0 to 4095
  Word pandora[256];  // S(p): 0 to 65535
  ByteWords() {
    for (int p = 0; p < 256; ++p) {
      cube[p] = MakeWord(DoubleToFixedText(p / 255.0));
      three[p] = IntWord(ScaledByte(p, 4095.0f));
      pandora[p] = IntWord(ScaledByte(p, 65535.0f));
    }
  }
};

// The tables are built by the first call and shared by later ones. The language makes concurrent
// first calls wait for that one initialization.
const ByteWords& Words() {
  static const ByteWords words;
  return words;
}

// The text of a file, built in a buffer sized up front for its longest form.
class TextOut {
 public:
  // The extra kWordBytes are slack for PutDataLines, whose last block copy may run past the end of
  // the text.
  explicit TextOut(size_t room) : m_room(room + kWordBytes), m_text(new char[m_room]) {}
  void Put(std::string_view s) {
    // m_used never exceeds m_room, so the subtraction cannot wrap, whereas adding the two sizes
    // might.
    if (s.size() > m_room - m_used) throw std::length_error("LUT text room");
    std::memcpy(m_text.get() + m_used, s.data(), s.size());
    m_used += s.size();
  }
  // 24 characters are enough for every int64_t, whose longest text is 20 characters with the sign.
  void PutInt(int64_t value) {
    char digits[24];
    Put(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
  }
  // Red, green and blue of each pixel in memory order, from a table of
  // words, each line optionally led by its number. The room holds
  // maxLine bytes a pixel.
  void PutDataLines(const uint8_t* pixels, int N, const Word (&table)[256], bool numbered, size_t maxLine) {
    const size_t count = static_cast<size_t>(N) * static_cast<size_t>(N) * static_cast<size_t>(N);
    // This single check stands in for a check on each line, so maxLine must really be the longest
    // line the table and numbering can produce. A value that is too small would let the loop write
    // past the buffer.
    if (count * maxLine > m_room - kWordBytes - m_used) throw std::length_error("LUT text room");
    char* out = m_text.get() + m_used;
    // Copies a fixed 16 bytes but advances only by the word's length, so the next write covers the
    // padding. "2055" moves out by 4, and the separator lands on the fifth byte.
    auto word = [&out](const Word& w, char after) {
      std::memcpy(out, w.text, kWordBytes);  // the room ends kWordBytes past the text
      out += w.length;
      *out++ = after;
    };
    for (size_t k = 0; k < count; ++k) {
      const uint8_t* px = pixels + k * 4;
      if (numbered) {
        out = std::to_chars(out, out + 20, static_cast<uint64_t>(k)).ptr;
        *out++ = ' ';
      }
      // Pixels are stored blue, green, red, so index 2 comes first to give red, green, blue in the
      // text.
      word(table[px[2]], ' ');
      word(table[px[1]], ' ');
      word(table[px[0]], '\n');
    }
    // The loop works on the local pointer, so m_used has to be brought up to date before another
    // Put.
    m_used = static_cast<size_t>(out - m_text.get());
  }
  // The view points into the buffer and is valid only while this object lives.
  std::string_view Text() const { return std::string_view(m_text.get(), m_used); }

 private:
  // Must stay declared before m_text: members are initialized in declaration order, and the
  // allocation reads this size.
  size_t m_room;
  std::unique_ptr<char[]> m_text;
  size_t m_used = 0;
};

// ---- the header lines --------------------------------------------------------------------------

// A header text on one comment line: control characters become blanks.
std::string HeaderText(LPCWSTR text) {
  // Works on a copy, so the caller's text is unchanged. A line break left in would end the comment
  // line and put the rest of the text among the data.
  std::u16string line(text, wcslen16(text));
  for (char16_t& c : line)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u' ';
  return WideToUtf8(line.c_str());
}

// Both texts must be non-null, which CheckWriterArgs has established before a text function runs.
// An empty text drops its whole line, label included.
void PutHeaderLines(TextOut& out, LPCWSTR copyright, LPCWSTR created) {
  if (created[0] != 0) {
    out.Put("#Created:");
    out.Put(HeaderText(created));
    out.Put("\n");
  }
  if (copyright[0] != 0) {
    out.Put("#Copyright: ");
    out.Put(HeaderText(copyright));
    out.Put("\n");
  }
}

// ---- the four texts ------------------------------------------------------------------------------

size_t LatticePoints(int N) { return static_cast<size_t>(N) * static_cast<size_t>(N) * static_cast<size_t>(N); }

// Room for the fixed lines of every format.
constexpr size_t kFixedRoom = 256;

// Longest data lines: "1.000000 1.000000 1.000000\n", "4095 4095 4095\n",
// "16777215 65535 65535 65535\n".
constexpr size_t kCubeLine = 27, k3dlLine = 15, kPandoraLine = 27;

// Pixels are written in memory order without reordering, so the caller's lattice must already be
// red fastest for this format. The unnamed last parameter only keeps the signature that
// LutFileKind calls through.
void CubeText(TextOut& out, const uint8_t* pixels, int N, LPCWSTR copyright, LPCWSTR created, const char*) {
  PutHeaderLines(out, copyright, created);
  out.Put("TITLE \"Velloq LUT\"\n\n");
  out.Put("LUT_3D_SIZE ");
  out.PutInt(N);
  out.Put("\n\n");
  out.PutDataLines(pixels, N, Words().cube, false, kCubeLine);
  out.Put("\n\n");
}

// The .3dl mesh: M(i) = (int)((double)((float)i * m) + 0.5), m = 1023.0f / (N - 1), at most 1023.
int MeshValue(int i, int N) {
  // With N = 33, m is 31.96875, so i = 1 gives 32.46875 and thus 32, and i = 32 gives 1023. The
  // early return also keeps N = 1 away from the division by zero.
  if (i == 0) return 0;
  const float m = 1023.0f / static_cast<float>(N - 1);
  const int value = static_cast<int>(static_cast<double>(static_cast<float>(i) * m) + 0.5);
  return std::min(value, 1023);
}

void ThreeDlText(TextOut& out, const uint8_t* pixels, int N, LPCWSTR copyright, LPCWSTR created, const char*) {
  PutHeaderLines(out, copyright, created);
  // A value and its blank take at most five characters ("1023 "), which is the N * 5 that
  // WriteLutFile reserves.
  for (int i = 0; i < N; ++i) {
    out.PutInt(MeshValue(i, N));
    out.Put(" ");
  }
  out.Put("\n");
  out.PutDataLines(pixels, N, Words().three, false, k3dlLine);
  out.Put("\n\n");
}

void PandoraText(TextOut& out, const uint8_t* pixels, int N, LPCWSTR copyright, LPCWSTR created,
                 const char* typeLine) {
  out.Put("#HEADER\n");
  // typeLine must not be null here, as it is converted to a string_view. Both table rows that use
  // this function supply one; it is the only text that differs between the two formats.
  out.Put(typeLine);
  PutHeaderLines(out, copyright, created);
  out.Put("#END\n\n");
  out.Put("channel 3d\n");
  out.Put("in ");
  out.PutInt(N * N * N);  // N <= 256: fits 32 bits
  out.Put("\n");
  out.Put("out 65536\n\n");
  out.Put("format lut\n");
  out.Put("values red green blue\n");
  out.PutDataLines(pixels, N, Words().pandora, true, kPandoraLine);
  out.Put("\n\n");
}

// All that sets one format apart: the name used in log lines, the extension, the function that
// builds the text and the bound on its data lines. maxLine feeds the buffer size, so it has to
// agree with the bound that function passes to PutDataLines.
struct LutFileKind {
  uint32_t format;
  const char* writer;
  const WCHAR* extension;
  void (*text)(TextOut&, const uint8_t*, int, LPCWSTR, LPCWSTR, const char*);
  const char* typeLine;
  size_t maxLine;
};

// A new format needs a row here to be found by its code.
constexpr LutFileKind kLutFileKinds[] = {
    {LUT_FORMAT_CUBE, "WriteCubeLutFile", u".cube", &CubeText, nullptr, kCubeLine},
    {LUT_FORMAT_3DL, "Write3dlLutFile", u".3dl", &ThreeDlText, nullptr, k3dlLine},
    {LUT_FORMAT_MGA, "WriteMgaLutFile", u".mga", &PandoraText, "#type: 3D cube file\n", kPandoraLine},
    {LUT_FORMAT_M3D, "WriteM3dLutFile", u".m3d", &PandoraText, "#type: Pandora 3D LUT file\n", kPandoraLine},
};

// Returns null for an unknown code, which the entry points that take a code from outside test for.
const LutFileKind* FindKind(uint32_t format) {
  for (const LutFileKind& kind : kLutFileKinds)
    if (kind.format == format) return &kind;
  return nullptr;
}

// ---- arguments ----------------------------------------------------------------------------------

HRESULT CheckWriterArgs(const char* who, int64_t N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                        LPCWSTR created) {
  // Null checks come first because the tests below read name and folder. The first failure decides
  // the result, and who is the prefix of its log line.
  const struct {
    LPCWSTR text;
    const char* what;
  } texts[] = {{name, "name"}, {folder, "folder"}, {copyright, "copyright"}, {created, "created"}};
  for (const auto& t : texts) {
    if (t.text == nullptr) {
      DumpMsgA("%s, Null Pointer : %s", who, t.what);
      return E_POINTER;
    }
  }
  if (N < LUT_EXPORT_MIN_SIZE || N > LUT_EXPORT_MAX_SIZE) {
    DumpMsgA("%s, Error. lattice size %lld outside %u to %u", who, static_cast<long long>(N), LUT_EXPORT_MIN_SIZE,
             LUT_EXPORT_MAX_SIZE);
    return E_INVALIDARG;
  }
  // An empty name is refused from the start, and the loop stops at the first separator, so "a/b"
  // fails at its second character.
  bool plainName = name[0] != 0;
  for (LPCWSTR c = name; plainName && *c != 0; ++c) plainName = *c != u'\\' && *c != u'/';
  if (!plainName) {
    DumpMsgW(u"%S, Error. \"%s\" is not a plain file name", who, name);
    return E_INVALIDARG;
  }
  if (folder[0] == 0) {
    DumpMsgA("%s, Error. the folder is empty", who);
    return E_INVALIDARG;
  }
  return S_OK;
}

// ---- the file ---------------------------------------------------------------------------------------

void DropTemporary(const std::u16string& temp) { (void)DeleteFileW(temp.c_str()); }

// Writes text to a new file beside path and renames it over path, so a file
// already there stays whole until the new one is complete.
HRESULT WriteLutText(const std::u16string& path, std::string_view text) {
  std::u16string temp;
  // The temporary file sits beside the target so that the later rename stays on one volume;
  // MoveFileExW is not given the flag that allows a copy between volumes.
  HANDLE file = KelCreateTempFileBeside(path.c_str(), &temp);
  if (file == INVALID_HANDLE_VALUE) {
    DumpMsgW(u"Terminal failure: Unable to open file \"%s\" for write.\n", path.c_str());
    return E_FAIL;
  }
  const DWORD toWrite = static_cast<DWORD>(text.size());  // N <= 256: below 460 MB
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, text.data(), toWrite, &written, nullptr);
  // Closed before either result is examined, so no path below leaks the handle, and the delete or
  // rename acts on a closed file.
  const BOOL closed = CloseHandle(file);
  if (!wrote) {
    DumpMsgA("Terminal failure: Unable to write to file.\n");
    DropTemporary(temp);
    return E_FAIL;
  }
  // WriteFile can report success with fewer bytes than asked, so the count is a separate test.
  if (written != toWrite) {
    std::fputs("Error: dwBytesWritten != dwBytesToWrite\n", stdout);
    std::fflush(stdout);
    DropTemporary(temp);
    return E_FAIL;
  }
  // A failed close skips the rename through the short circuit, leaving the target as it was.
  if (!closed || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DumpMsgA("Terminal failure: Unable to write to file.\n");
    DropTemporary(temp);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT WriteLutFile(const LutFileKind& kind, const uint8_t* pixels, int N, LPCWSTR name, LPCWSTR folder,
                     LPCWSTR copyright, LPCWSTR created) {
  // Must run before the path is built and the header lengths are taken, as both read the texts. It
  // also bounds N, which keeps the size arithmetic small.
  const HRESULT args = CheckWriterArgs(kind.writer, N, name, folder, copyright, created);
  if (FAILED(args)) return args;
  if (pixels == nullptr) {
    DumpMsgA("%s, Null Pointer : pixels", kind.writer);
    return E_POINTER;
  }
  try {
    const std::u16string path = std::u16string(folder) + u"\\" + name + kind.extension;
    // Room: the fixed lines, the headers, the mesh line and the data lines.
    TextOut out(kFixedRoom + 6 * (wcslen16(copyright) + wcslen16(created)) + static_cast<size_t>(N) * 5 +
                LatticePoints(N) * kind.maxLine);
    // The buffer allows 6 bytes per UTF-16 unit of the headers, more than the 3 that UTF-8 can
    // need. For N = 33 in .cube form the data lines alone reserve 35937 * 27 = 970299 bytes.
    kind.text(out, pixels, N, copyright, created, kind.typeLine);
    return WriteLutText(path, out.Text());
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so this handler has to come first to keep its own
    // result code.
    DumpMsgA("%s, Error. out of memory for a lattice of %d points per axis", kind.writer, N);
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    // A length_error from TextOut ends here, raised before WriteLutText is called, so no file has
    // been touched.
    DumpMsgA("%s, Error. %s", kind.writer, e.what());
    return E_FAIL;
  }
}

HRESULT WriteByFormat(uint32_t format, const uint8_t* pixels, int N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                      LPCWSTR created) {
  // FindKind's result is used without a null test, so format must be a code that has a row; the
  // four callers pass such constants.
  return WriteLutFile(*FindKind(format), pixels, N, name, folder, copyright, created);
}

// ---- sampling --------------------------------------------------------------------------------------

struct AxisSample {
  int lo;
  int hi;
  float w;  // weight of hi
};

// For N = 3, u = 0.25 gives lo 0, hi 1 and w 0.25. At the top, u = 2 gives lo = hi = 2 and w = 1,
// so the last point is read as it is. NaN is replaced first because clamp would let it through to
// the int conversion.
AxisSample SampleAxis(float u, int N) {
  const float top = static_cast<float>(N - 1);
  u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, top);
  const int lo = std::min(static_cast<int>(std::floor(u)), N - 1);
  const int hi = std::min(lo + 1, N - 1);
  return AxisSample{lo, hi, u + 1.0f - static_cast<float>(hi)};
}

}  // namespace

uint8_t LutLatticeLevel(int i, int N) {
  // One point has no spacing, and N - 1 would be a zero divisor.
  if (N <= 1) return 0;
  // The fraction is cut off: for N = 3 the middle level is 127.5 and becomes 127.
  return static_cast<uint8_t>(static_cast<int>(static_cast<float>(i) * 255.0f / static_cast<float>(N - 1)));
}

void MakeIdentityLutImageRgb(int N, uint8_t* pixels) { MakeIdentityLattice(N, pixels, true); }
void MakeIdentityLutImageBgr(int N, uint8_t* pixels) { MakeIdentityLattice(N, pixels, false); }

HRESULT CheckLutExportArgs(uint32_t format, int64_t N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                           LPCWSTR created) {
  // The format is tested first, so an unknown code gives E_FAIL even when other arguments are bad
  // too. Pixels are not among the arguments, so this can run before a lattice exists.
  if (FindKind(format) == nullptr) {
    DumpMsgA("OutputLutByLutImageUnsupport Format Type.");
    return E_FAIL;
  }
  return CheckWriterArgs("OutputLutByLutImage", N, name, folder, copyright, created);
}

HRESULT OutputLutByLutImage(uint32_t format, const uint8_t* pixels, uint32_t reserved, int N, LPCWSTR name,
                            LPCWSTR folder, LPCWSTR copyright, LPCWSTR created) {
  (void)reserved;
  const LutFileKind* kind = FindKind(format);
  if (kind == nullptr) {
    DumpMsgA("OutputLutByLutImageUnsupport Format Type.");
    return E_FAIL;
  }
  return WriteLutFile(*kind, pixels, N, name, folder, copyright, created);
}

HRESULT WriteCubeLutFile(const uint8_t* pixels, int N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                         LPCWSTR created) {
  return WriteByFormat(LUT_FORMAT_CUBE, pixels, N, name, folder, copyright, created);
}
HRESULT Write3dlLutFile(const uint8_t* pixels, int N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                        LPCWSTR created) {
  return WriteByFormat(LUT_FORMAT_3DL, pixels, N, name, folder, copyright, created);
}
HRESULT WriteMgaLutFile(const uint8_t* pixels, int N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                        LPCWSTR created) {
  return WriteByFormat(LUT_FORMAT_MGA, pixels, N, name, folder, copyright, created);
}
HRESULT WriteM3dLutFile(const uint8_t* pixels, int N, LPCWSTR name, LPCWSTR folder, LPCWSTR copyright,
                        LPCWSTR created) {
  return WriteByFormat(LUT_FORMAT_M3D, pixels, N, name, folder, copyright, created);
}

std::string DoubleToFixedText(double value) {
  char text[400];  // the longest double in fixed notation with six decimals is 317 characters
  // to_chars ignores the locale and adds no terminator, so the string is cut at result.ptr. 1 /
  // 255.0 gives "0.003922".
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

std::string WideToUtf8(LPCWSTR text) {
  if (text == nullptr) return std::string();
  // The length -1 makes the count include the terminator, so a text of one two-byte character
  // gives 3. The second call must return the same count, or the result is empty.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string bytes(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr) != size) return std::string();
  bytes.resize(static_cast<size_t>(size) - 1);  // the terminator
  return bytes;
}

int SampleLutImageTrilinear(float out[3], const uint8_t* pixels, float x, float y, float z, int N) {
  if (out == nullptr || pixels == nullptr || N < 1) {
    DumpMsgA("SampleLutImageTrilinear, Error. out=%p pixels=%p N=%d", static_cast<void*>(out),
             static_cast<const void*>(pixels), N);
    return -1;
  }
  const AxisSample ax = SampleAxis(x, N), ay = SampleAxis(y, N), az = SampleAxis(z, N);
  const size_t n = static_cast<size_t>(N);
  // The index is formed in size_t to avoid int overflow. With N = 2, point (1, 0, 1) is pixel (1 *
  // 2 + 0) * 2 + 1 = 5, at byte 20.
  auto at = [&](int i, int j, int k, int c) -> float {
    return pixels[((static_cast<size_t>(k) * n + static_cast<size_t>(j)) * n + static_cast<size_t>(i)) * 4 +
                  static_cast<size_t>(c)];
  };
  // This form gives b exactly at w = 1, which SampleAxis relies on at the top of an axis.
  auto mix = [](float a, float b, float w) { return a * (1.0f - w) + b * w; };
  // Four mixes along x reduce the cell to a square, two along y to a line and one along z to the
  // value. out keeps the byte order of the pixels, so out[0] is blue.
  for (int c = 0; c < 3; ++c) {
    const float x00 = mix(at(ax.lo, ay.lo, az.lo, c), at(ax.hi, ay.lo, az.lo, c), ax.w);
    const float x10 = mix(at(ax.lo, ay.hi, az.lo, c), at(ax.hi, ay.hi, az.lo, c), ax.w);
    const float x01 = mix(at(ax.lo, ay.lo, az.hi, c), at(ax.hi, ay.lo, az.hi, c), ax.w);
    const float x11 = mix(at(ax.lo, ay.hi, az.hi, c), at(ax.hi, ay.hi, az.hi, c), ax.w);
    out[c] = mix(mix(x00, x10, ay.w), mix(x01, x11, ay.w), az.w);
  }
  return 0;
}
