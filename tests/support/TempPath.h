// A path under the system temporary folder that no other test process uses:
// ctest runs every test in its own process, several at once.
#pragma once
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

namespace kel_test {

inline std::filesystem::path UniqueTempPath(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  return std::filesystem::temp_directory_path() /
         (stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
}

// A folder of UniqueTempPath, created with the object and removed with it.
class TempFolder {
 public:
  explicit TempFolder(const std::string& stem) : m_path(UniqueTempPath(stem)) {
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

}  // namespace kel_test
