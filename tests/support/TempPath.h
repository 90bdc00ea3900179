// A path under the system temporary folder that no other test process uses:
// ctest runs every test in its own process, several at once.
#pragma once
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace kel_test {

inline std::filesystem::path UniqueTempPath(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  return std::filesystem::temp_directory_path() /
         (stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
}

}  // namespace kel_test
