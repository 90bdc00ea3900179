// Shared by the test engine modules: an event trace that survives the module's
// unload, and behaviour switches set by the tests.
//
// KEL_TEST_MODULE_LOG   file that receives one line per event ("<module> <event>")
// KEL_TEST_MODULE_FLAGS comma-separated switches such as "Kestrane.NoEngine"
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "platform/KelTypes.h"

#define KEL_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace KelTestModule {

__attribute__((format(printf, 1, 2))) inline void Trace(const char* format, ...) {
  const char* path = std::getenv("KEL_TEST_MODULE_LOG");
  if (path == nullptr || *path == 0) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(line, f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

// True when KEL_TEST_MODULE_FLAGS holds the switch as a whole item.
inline bool Flag(const char* name) {
  const char* flags = std::getenv("KEL_TEST_MODULE_FLAGS");
  if (flags == nullptr) return false;
  const size_t n = std::strlen(name);
  for (const char* p = flags; (p = std::strstr(p, name)) != nullptr; p += n) {
    const bool startOk = p == flags || p[-1] == ',';
    const bool endOk = p[n] == 0 || p[n] == ',';
    if (startOk && endOk) return true;
  }
  return false;
}

// UTF-16 to UTF-8 for the trace.
inline std::string Narrow(const WCHAR* text) {
  std::string out;
  if (text == nullptr) return "(null)";
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The bytes of a record as hexadecimal digits, for copies of records in the
// trace (tests read them back into the record's type).
inline std::string Hex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// Records the module's load and unload, with the objects still alive at unload.
struct ModuleLife {
  const char* name;
  int live = 0;
  explicit ModuleLife(const char* moduleName) : name(moduleName) { Trace("%s load", name); }
  ~ModuleLife() { Trace("%s unload live=%d", name, live); }
};

}  // namespace KelTestModule

// The bodies of placeholder slots: a call is traced, so a wrong slot shows.
#define KEL_TEST_RESERVED_SLOT(n) \
  void Reserved##n() override { KelTestModule::Trace("%s %s Reserved%d", g_life.name, m_name.c_str(), n); }
