// The calls of a test engine module as its trace file records them:
// "<module> <object> <kind> <call> [fields]", where a field of 32 or more
// hexadecimal digits is a copy of a record the call received.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace kel_test {

struct ModuleCall {
  std::string object;  // "X3"
  std::string kind;    // "Sparkle"
  std::string call;    // "Prepare"
  std::vector<std::string> words;             // the other fields (sizes)
  std::vector<std::vector<uint8_t>> records;  // record copies, in argument order

  // Record i read back as T (its size must match).
  template <typename T>
  T Record(size_t i) const {
    T value{};
    if (i >= records.size() || records[i].size() != sizeof(T)) {
      ADD_FAILURE() << kind << " " << call << ": no record " << i << " of " << sizeof(T) << " bytes";
      return value;
    }
    std::memcpy(static_cast<void*>(&value), records[i].data(), sizeof(T));
    return value;
  }
  std::string Name() const { return kind + " " + call; }
};

inline bool IsHexRecord(const std::string& field) {
  if (field.size() < 32 || field.size() % 2 != 0) return false;
  for (char c : field)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The effect calls of one module (lines of other modules, and the module's
// own lines without an object, are skipped).
inline std::vector<ModuleCall> ModuleCalls(const std::vector<std::string>& trace, const std::string& module) {
  std::vector<ModuleCall> calls;
  for (const std::string& line : trace) {
    std::istringstream in(line);
    std::string name;
    ModuleCall call;
    if (!(in >> name) || name != module || !(in >> call.object) || call.object.size() < 2 || call.object[0] != 'X' ||
        !(in >> call.kind >> call.call))
      continue;
    for (std::string field; in >> field;) {
      if (!IsHexRecord(field)) {
        call.words.push_back(field);
        continue;
      }
      std::vector<uint8_t> bytes(field.size() / 2);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(std::stoi(field.substr(2 * i, 2), nullptr, 16));
      call.records.push_back(std::move(bytes));
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// "Kind Call" of every call, in order.
inline std::vector<std::string> CallNames(const std::vector<ModuleCall>& calls) {
  std::vector<std::string> names;
  for (const ModuleCall& c : calls) names.push_back(c.Name());
  return names;
}

}  // namespace kel_test
