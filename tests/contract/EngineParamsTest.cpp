// The engine effect parameter block: constructed state byte for byte, and
// copies that own their template paths.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kel/KelEngineParams.h"
#include "kel/KelHostString.h"

namespace {

// Checks that the engine effect parameter block starts out with an exact set of bytes, that
// copying and assigning it duplicates the strings it holds, and that those strings keep a 32-byte
// layout. The expected bytes are built by hand from offsets, independently of the struct's field
// declarations, and compared with a block constructed over dirty memory. The copy tests destroy
// the source before reading the copy, which turns shared storage into an error. The string tests
// read raw object bytes beside the public methods, so both views must agree.
constexpr size_t kParamsSize = 2456;

std::vector<uint8_t> DocumentedDefaults() {
  std::vector<uint8_t> b(kParamsSize, 0);
  // The type of v decides how many bytes are written, so each cast below sets a field's width: 40
  // as uint64_t fills 0x040 to 0x047, a uint8_t one byte. Going through memcpy also avoids
  // alignment demands on the byte buffer.
  auto put = [&](size_t o, auto v) { std::memcpy(b.data() + o, &v, sizeof v); };
  // Thirteen 4-byte slots, 0x00 to 0x30 inclusive, hold a code whose high bit makes it negative as
  // a signed HRESULT, so a slot nobody has filled reads as a failure.
  for (size_t o = 0x00; o <= 0x30; o += 4) put(o, static_cast<uint32_t>(0x80004005u));  // result slots
  put(0x038, 1.0f);
  put(0x040, static_cast<uint64_t>(40));
  for (size_t o : {0x084, 0x0A4, 0x0C4, 0x13C, 0x15C, 0x17C}) put(o, static_cast<uint32_t>(4));  // light rays
  put(0x0E4, static_cast<uint32_t>(1));
  put(0x19C, static_cast<uint32_t>(1));
  put(0x1E0, static_cast<int32_t>(-1));
  put(0x414, static_cast<uint32_t>(4));
  for (size_t o : {0x43C, 0x43D, 0x43E}) put(o, static_cast<uint8_t>(255));
  put(0x45C, static_cast<uint32_t>(4));
  put(0x67C, static_cast<uint32_t>(1));
  put(0x680, static_cast<uint8_t>(1));
  put(0x688, static_cast<int32_t>(-1));
  put(0x68C, static_cast<uint8_t>(1));
  put(0x68D, static_cast<uint8_t>(1));
  put(0x6A0, 0.5f);
  put(0x6B0, 1.0f);
  put(0x6BC, 0.9f);
  put(0x6C0, 0.2f);
  put(0x6DC, static_cast<uint32_t>(4));
  put(0x700, static_cast<uint8_t>(1));
  put(0x704, static_cast<uint32_t>(1));
  put(0x718, static_cast<int32_t>(-1));
  put(0x71C, static_cast<int32_t>(100));
  put(0x720, static_cast<int32_t>(100));
  for (size_t o : {0x728, 0x72C, 0x730}) put(o, static_cast<int32_t>(50));
  put(0x734, 0.25f);
  put(0x738, 0.25f);
  put(0x73C, 0.5f);
  put(0x740, 0.5f);
  for (size_t o : {0x7C4, 0x7E4, 0x804}) put(o, static_cast<uint32_t>(4));
  put(0x814, 1.0f);
  put(0x82C, 1.0f);
  put(0x830, static_cast<uint32_t>(255));
  put(0x834, static_cast<uint32_t>(23));
  put(0x848, static_cast<uint32_t>(18));
  put(0x84C, static_cast<uint32_t>(1));
  for (size_t o : {0x89C, 0x8BC, 0x8DC}) put(o, static_cast<uint32_t>(4));
  put(0x8F4, static_cast<uint32_t>(1));
  for (size_t o : {0x91C, 0x93C, 0x95C}) put(o, static_cast<uint32_t>(4));
  const uint32_t halation[] = {255, 203, 36, 216, 50, 203};
  for (int i = 0; i < 6; ++i) put(0x968 + 4 * i, halation[i]);
  put(0x990, 0.0f);
  // The last byte set is at 0x994; the three after it, up to 2456 (0x998), stay zero like the
  // other bytes not listed here.
  put(0x994, static_cast<uint8_t>(1));
  return b;
}

// Returns the index of the first differing byte, or -1 when all n match, so a failed expectation
// prints the offset to look up in the table above. Both buffers must hold n bytes.
long FirstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

TEST(EngineParamsDefaults, ConstructedBlockEqualsTheDocumentedRows) {
  const auto golden = DocumentedDefaults();
  // Construct over dirty memory: every byte, padding included, must be written.
  alignas(EngineEffectParams) uint8_t raw[sizeof(EngineEffectParams)];
  // Over zeroed memory, a member the constructor skips would still match the zeros in the table;
  // 0xCD makes it stand out.
  std::memset(raw, 0xCD, sizeof raw);
  auto* p = new (raw) EngineEffectParams;
  EXPECT_EQ(FirstDifference(golden.data(), raw, kParamsSize), -1);
  EXPECT_LT(p->hrHalationGetParam, 0);
  EXPECT_TRUE(p->lightHit.templatePaths.empty());
  EXPECT_EQ(p->fPresetStrength, 0.0f);
  // Placement new took no heap memory, so the destructor is called by hand and raw is not deleted.
  p->~EngineEffectParams();
}

std::vector<std::u16string> SamplePaths() {
  // Lengths 5, 44 and 37: the first fits inside the string object, which holds up to seven
  // characters, and the others need the heap, so both kinds of storage get copied.
  return {u"a.png", std::u16string(40, u'x') + u".png", u"C:\\templates\\light_hit_frame_0001.png"};
}

TEST(EngineParamsCopy, CopyOwnsItsPathsAfterTheOriginalIsDestroyed) {
  auto original = std::make_unique<EngineEffectParams>();
  for (const auto& s : SamplePaths()) original->lightHit.templatePaths.emplace_back(s);
  original->hrLightHitGetParam = S_OK;
  original->lightHit.nOpacity = 70;
  original->bokeh.fList3Ratio = 0.75f;
  std::vector<const WCHAR*> originalData;
  // Only addresses are kept. They are compared later but not read, since the strings are gone by
  // then.
  for (const auto& s : original->lightHit.templatePaths) originalData.push_back(s.data());

  EngineEffectParams copy(*original);
  original.reset();  // the address sanitizer reports any string the copy still shares

  const auto expected = SamplePaths();
  ASSERT_EQ(copy.lightHit.templatePaths.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::u16string(copy.lightHit.templatePaths[i].view()), expected[i]);
    // Copy and original were alive at the same time, so an equal address could only mean shared
    // storage.
    EXPECT_NE(copy.lightHit.templatePaths[i].data(), originalData[i]);
  }
  EXPECT_TRUE(copy.lightHit.templatePaths[0].IsInPlace());
  EXPECT_FALSE(copy.lightHit.templatePaths[1].IsInPlace());
  EXPECT_EQ(copy.hrLightHitGetParam, S_OK);
  EXPECT_EQ(copy.lightHit.nOpacity, 70);
  EXPECT_EQ(copy.bokeh.fList3Ratio, 0.75f);
  // Never set on the original, so the copy has to carry over the constructed failure code.
  EXPECT_LT(copy.hrHalationGetParam, 0);
}

TEST(EngineParamsCopy, AssignmentReplacesAndReleasesTheOldPaths) {
  EngineEffectParams target;
  target.lightHit.templatePaths.emplace_back(std::u16string(60, u'o'));  // leaks unless released
  {
    EngineEffectParams source;
    for (const auto& s : SamplePaths()) source.lightHit.templatePaths.emplace_back(s);
    source.fPresetStrength = 0.5f;
    // The target already holds a heap string, so this must release 60 characters as well as copy
    // three paths. The source dies at the closing brace, before the checks read the target.
    target = source;
  }
  ASSERT_EQ(target.lightHit.templatePaths.size(), 3u);
  EXPECT_EQ(std::u16string(target.lightHit.templatePaths[2].view()), SamplePaths()[2]);
  EXPECT_EQ(target.fPresetStrength, 0.5f);
  const EngineEffectParams& alias = target;
  // An assignment that cleared its own list before copying would leave no paths here.
  target = alias;  // self-assignment keeps the paths
  EXPECT_EQ(target.lightHit.templatePaths.size(), 3u);
  EXPECT_EQ(std::u16string(target.lightHit.templatePaths[1].view()), SamplePaths()[1]);
}

// The host-runtime string layout: characters in place below capacity 8.
TEST(HostWStringLayout, InPlaceUpToSevenCharacters) {
  struct Case {
    std::u16string text;
    bool inPlace;
    uint64_t capacity;
  };
  // Sixteen bytes hold eight UTF-16 units, one of them the terminator, so seven characters fit in
  // place. An eighth moves the text to the heap, where the capacity equals the length (8, 300) and
  // leaves out the terminator.
  const Case cases[] = {
      {u"", true, 7}, {u"abcdefg", true, 7}, {u"abcdefgh", false, 8}, {std::u16string(300, u'z'), false, 300}};
  for (const Case& c : cases) {
    HostWString s(c.text);
    // Bytes 0 to 15 hold the characters or the heap pointer, 16 to 23 the size and 24 to 31 the
    // capacity.
    uint8_t raw[32];
    std::memcpy(raw, &s, 32);
    uint64_t size, capacity;
    std::memcpy(&size, raw + 16, 8);
    std::memcpy(&capacity, raw + 24, 8);
    EXPECT_EQ(size, c.text.size());
    EXPECT_EQ(capacity, c.capacity);
    EXPECT_EQ(s.IsInPlace(), c.inPlace);
    if (c.inPlace) {
      EXPECT_EQ(std::memcmp(raw, c.text.data(), c.text.size() * 2), 0);  // characters at offset 0
      EXPECT_EQ(s.data(), reinterpret_cast<const WCHAR*>(&s));
    } else {
      const WCHAR* heap;
      std::memcpy(&heap, raw, sizeof heap);  // pointer at offset 0
      EXPECT_EQ(heap, s.data());
    }
    EXPECT_EQ(s.data()[s.size()], u'\0');
    EXPECT_EQ(std::u16string(s.view()), c.text);
  }
}

TEST(HostWStringLayout, MovesAndSelfReferencingAssignment) {
  HostWString a(std::u16string(20, u'q'));
  HostWString b(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(a.IsInPlace());
  EXPECT_EQ(b.size(), 20u);
  // The source is characters 5 to 14 of the string's own 20, so releasing the buffer before they
  // are taken would read freed memory.
  b.Assign(b.data() + 5, 10);  // from its own characters
  EXPECT_EQ(std::u16string(b.view()), std::u16string(10, u'q'));
  // Three characters go back in place, over the bytes that held the heap pointer, so the pointer
  // must be saved first and the old block read before it is released.
  b.Assign(b.data(), 3);
  EXPECT_TRUE(b.IsInPlace());
  EXPECT_EQ(std::u16string(b.view()), u"qqq");
  HostWString c;
  // b is in place by now, so there is no heap block to hand over and the characters themselves
  // have to be copied.
  c = std::move(b);
  EXPECT_EQ(std::u16string(c.view()), u"qqq");
}

}  // namespace
