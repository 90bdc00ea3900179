// A clip's colour lookup table: the host's descriptor and the library's own
// records (1D or 3D), which the LUT kernels read by offset.
//
// Layout (56 bytes): 0 table pointer; 8 u32 kind; 12 u32 points per axis;
// 16 i32 value count; 20 f32 domain min[3]; 32 f32 domain max[3]; 44 padding;
// 48 f32* values (16-byte aligned, owned by a record).
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

inline constexpr uint32_t LUT_KIND_1D = 0;
inline constexpr uint32_t LUT_KIND_3D = 1;

// Format codes of the LUT export (agent slot 29); any other code is refused.
inline constexpr uint32_t LUT_FORMAT_CUBE = 0;  // ".cube", lattice red fastest
inline constexpr uint32_t LUT_FORMAT_3DL = 1;   // ".3dl", lattice blue fastest
inline constexpr uint32_t LUT_FORMAT_MGA = 8;   // ".mga", lattice blue fastest
inline constexpr uint32_t LUT_FORMAT_M3D = 9;   // ".m3d", lattice blue fastest
// Points per axis of an exported lattice: the slot writes N^3 pixels.
inline constexpr uint32_t LUT_EXPORT_MIN_SIZE = 2;
inline constexpr uint32_t LUT_EXPORT_MAX_SIZE = 256;

// The host's descriptor: same layout, its table pointer is present but not read.
struct LutDesc {
  const void* pTable;
  uint32_t nKind;  // LUT_KIND_1D, nonzero = 3D
  uint32_t nSize;  // points per axis
  int32_t nCount;  // number of f32 values
  float fDomainMin[3];
  float fDomainMax[3];
  uint32_t nPadding2C;
  const float* pValues;
};
static_assert(sizeof(LutDesc) == 56);
static_assert(offsetof(LutDesc, pTable) == 0);
static_assert(offsetof(LutDesc, nKind) == 8);
static_assert(offsetof(LutDesc, nSize) == 12);
static_assert(offsetof(LutDesc, nCount) == 16);
static_assert(offsetof(LutDesc, fDomainMin) == 20);
static_assert(offsetof(LutDesc, fDomainMax) == 32);
static_assert(offsetof(LutDesc, nPadding2C) == 44);
static_assert(offsetof(LutDesc, pValues) == 48);

// Polymorphic base; users test the kind and convert with dynamic_cast.
class tagLutBase {
 public:
  virtual ~tagLutBase() = default;
  // Empty here; the derived records replace their table (see tagLutTable).
  virtual void Allocate(int32_t count) { (void)count; }

  tagLutBase(const tagLutBase&) = delete;
  tagLutBase& operator=(const tagLutBase&) = delete;

  uint32_t nKind;
  uint32_t nSize = 0;
  int32_t nCount = 0;
  float fDomainMin[3] = {0.0f, 0.0f, 0.0f};
  float fDomainMax[3] = {1.0f, 1.0f, 1.0f};
  uint32_t nPadding2C = 0;
  float* pValues = nullptr;

  static constexpr std::size_t kTableAlignment = 16;

 protected:
  explicit tagLutBase(uint32_t kind) noexcept : nKind(kind) {}

  // Shared by both derived records: free any table, store count and, when it
  // is positive, allocate an uninitialised 16-byte aligned table of count f32.
  void ReplaceTable(int32_t count) {
    FreeTable();
    nCount = count;
    if (count > 0)
      pValues = static_cast<float*>(::operator new[](static_cast<std::size_t>(count) * sizeof(float),
                                                     std::align_val_t{kTableAlignment}));
  }
  void FreeTable() noexcept {
    if (pValues) ::operator delete[](pValues, std::align_val_t{kTableAlignment});
    pValues = nullptr;
  }
};

class tagLut1D : public tagLutBase {
 public:
  tagLut1D() noexcept : tagLutBase(LUT_KIND_1D) {}
  ~tagLut1D() override { FreeTable(); }
  void Allocate(int32_t count) override { ReplaceTable(count); }
};

class tagLut3D : public tagLutBase {
 public:
  tagLut3D() noexcept : tagLutBase(LUT_KIND_3D) {}
  ~tagLut3D() override { FreeTable(); }
  void Allocate(int32_t count) override { ReplaceTable(count); }
};

// The records are polymorphic, so their field offsets are pinned through the
// compiler's offsetof extension (no virtual bases: it is exact here).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(tagLutBase) == 56 && sizeof(tagLut1D) == 56 && sizeof(tagLut3D) == 56);
static_assert(offsetof(tagLutBase, nKind) == 8);
static_assert(offsetof(tagLutBase, nSize) == 12);
static_assert(offsetof(tagLutBase, nCount) == 16);
static_assert(offsetof(tagLutBase, fDomainMin) == 20);
static_assert(offsetof(tagLutBase, fDomainMax) == 32);
static_assert(offsetof(tagLutBase, nPadding2C) == 44);
static_assert(offsetof(tagLutBase, pValues) == 48);
#pragma GCC diagnostic pop
