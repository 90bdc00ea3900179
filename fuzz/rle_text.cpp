// Run-length mask text: parsing never fails unsafely, a parsed mask holds only
// finite values, and its written text is stable once read back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "regional/SimpleCompressMask.h"

namespace {

std::u16string Unquote(const std::u16string& quoted) {
  if (quoted.size() < 2 || quoted.front() != u'"' || quoted.back() != u'"') std::abort();
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // First byte chooses the reading: odd takes byte pairs as UTF-16 units,
  // even widens every byte (the database's texts are ASCII).
  std::u16string text;
  if (size > 0 && (data[0] & 1) != 0) {
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else if (size > 0) {
    for (size_t i = 1; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));
  }

  SimpleCompressMask mask;
  const bool ok = WStringToSimpleCompressMask(&mask, &text);
  if (!text.empty()) std::abort();
  if (!ok) {
    if (mask.nCount != 0 || mask.pRuns != nullptr) std::abort();
    return 0;
  }
  if (mask.nCount != 0 && mask.pRuns == nullptr) std::abort();
  for (size_t i = 0; i < size_t{mask.nCount} * 3; ++i)
    if (!std::isfinite(mask.pRuns[i])) std::abort();

  // Written text reads back, and writing that again gives the same text.
  const std::u16string first = SimpleCompressMaskToWString(&mask);
  std::u16string body = Unquote(first);
  SimpleCompressMask again;
  if (!WStringToSimpleCompressMask(&again, &body) || again.nCount != mask.nCount) std::abort();
  const std::u16string second = SimpleCompressMaskToWString(&again);
  body = Unquote(second);
  SimpleCompressMask third;
  if (!WStringToSimpleCompressMask(&third, &body)) std::abort();
  if (SimpleCompressMaskToWString(&third) != second) std::abort();
  return 0;
}
