#pragma once

// A fresh folder of one test's own in the temporary directory, named after the test, for the
// runs and files that write E.TXT into it. It is removed with all it holds when the test ends, an
// E.TXT that the test made read-only included.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace varntess::test_support {

class TestFolder {
 public:
  // `kind` starts the folder's name, as "varntess-files".
  explicit TestFolder(const std::string& kind)
      : path_(std::filesystem::temp_directory_path() /
              (kind + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    ::SetFileAttributesW((path_ / "E.TXT").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The names in the folder other than E.TXT: what a write left behind.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      if (entry.path().filename() != "E.TXT") {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace varntess::test_support
