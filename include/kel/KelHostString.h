// A wide string in the host runtime's standard layout (32 bytes): a 16-byte
// area that holds up to 7 UTF-16 characters and a terminating zero in place,
// or else a pointer to them; the length in characters; the capacity. The
// characters are in place while the capacity is below 8. Host and library
// share this code and the heap, so either side may free what the other built.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kel/KelBase.h"

struct HostWString {
  static constexpr uint64_t kInPlaceCapacity = 7;

  union Storage {
    WCHAR buf[kInPlaceCapacity + 1];
    WCHAR* ptr;
  } storage;
  uint64_t nSize;      // characters, without the terminator
  uint64_t nCapacity;  // characters the storage holds, without the terminator

  HostWString() noexcept : storage{}, nSize(0), nCapacity(kInPlaceCapacity) {}
  HostWString(const WCHAR* text, std::size_t length) : HostWString() { Assign(text, length); }
  explicit HostWString(std::u16string_view text) : HostWString(text.data(), text.size()) {}
  HostWString(const HostWString& other) : HostWString(other.data(), static_cast<std::size_t>(other.nSize)) {}
  HostWString(HostWString&& other) noexcept : storage(other.storage), nSize(other.nSize), nCapacity(other.nCapacity) {
    other.ResetEmpty();
  }
  HostWString& operator=(const HostWString& other) {
    if (this != &other) Assign(other.data(), static_cast<std::size_t>(other.nSize));
    return *this;
  }
  HostWString& operator=(HostWString&& other) noexcept {
    if (this != &other) {
      FreeHeap();
      storage = other.storage;
      nSize = other.nSize;
      nCapacity = other.nCapacity;
      other.ResetEmpty();
    }
    return *this;
  }
  ~HostWString() { FreeHeap(); }

  bool IsInPlace() const noexcept { return nCapacity <= kInPlaceCapacity; }
  const WCHAR* data() const noexcept { return IsInPlace() ? storage.buf : storage.ptr; }
  WCHAR* data() noexcept { return IsInPlace() ? storage.buf : storage.ptr; }
  const WCHAR* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return static_cast<std::size_t>(nSize); }
  bool empty() const noexcept { return nSize == 0; }
  std::u16string_view view() const noexcept { return {data(), size()}; }

  // Replaces the characters; the old heap area is released after the copy, so
  // text may point into this string.
  void Assign(const WCHAR* text, std::size_t length) {
    if (length <= kInPlaceCapacity) {
      WCHAR local[kInPlaceCapacity + 1] = {};
      if (length) std::memcpy(local, text, length * sizeof(WCHAR));
      FreeHeap();
      std::memcpy(storage.buf, local, sizeof(local));
      nCapacity = kInPlaceCapacity;
    } else {
      WCHAR* heap = new WCHAR[length + 1];
      std::memcpy(heap, text, length * sizeof(WCHAR));
      heap[length] = 0;
      FreeHeap();
      storage.ptr = heap;
      nCapacity = length;
    }
    nSize = length;
  }

 private:
  void FreeHeap() noexcept {
    if (!IsInPlace()) delete[] storage.ptr;
    storage.ptr = nullptr;
    nCapacity = kInPlaceCapacity;
  }
  void ResetEmpty() noexcept {
    storage = Storage{};
    nSize = 0;
    nCapacity = kInPlaceCapacity;
  }
};
static_assert(std::is_standard_layout_v<HostWString>);
static_assert(sizeof(HostWString) == 32);
static_assert(offsetof(HostWString, storage) == 0);
static_assert(offsetof(HostWString, nSize) == 16);
static_assert(offsetof(HostWString, nCapacity) == 24);
static_assert(std::is_nothrow_move_constructible_v<HostWString>);
