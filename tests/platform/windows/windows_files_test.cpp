// Windows files as the print channels use them, on real files in a fresh folder: a file takes its
// name whole when it is closed, the old one stays whole after a failure, nothing is left beside
// it, and each refusal is told apart.
#include "platform/windows/windows_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/test_folder.h"

namespace varntess::platform {
namespace {

namespace fs = std::filesystem;

using test_support::readAll;

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class WindowsFileWrites : public ::testing::Test {
 protected:
  std::vector<std::string> leftovers() const { return testFolder_.leftovers(); }

  FileStatus writeWhole(const std::string& bytes) {
    const OpenedFile opened = files_.open(name_);
    if (opened.status != FileStatus::Ok) {
      return opened.status;
    }
    EXPECT_EQ(files_.cutToEmpty(opened.handle), FileStatus::Ok);
    EXPECT_EQ(files_.write(opened.handle, bytes), FileStatus::Ok);
    return files_.close(opened.handle);
  }

  WindowsFiles files_;
  test_support::TestFolder testFolder_{"varntess-files"};
  const fs::path& folder_ = testFolder_.path();
  const std::string name_ = (folder_ / "E.TXT").string();
};

TEST_F(WindowsFileWrites, ClosedFileTakesTheNameAsAPlainFileWithNothingLeftBeside) {
  writeAll(folder_ / "E.TXT", std::string(300, 'x'));
  const OpenedFile opened = files_.open(name_);
  ASSERT_EQ(opened.status, FileStatus::Ok);
  ASSERT_EQ(files_.write(opened.handle, "new\r\n"), FileStatus::Ok);
  // Until the close, the name holds the old file whole, and the new one is a hidden file beside.
  EXPECT_EQ(readAll(folder_ / "E.TXT"), std::string(300, 'x'));
  const std::vector<std::string> fresh = leftovers();
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].rfind(".E.TXT.", 0), 0u) << fresh[0];
  const DWORD freshAttributes = ::GetFileAttributesW((folder_ / fresh[0]).wstring().c_str());
  EXPECT_NE(freshAttributes & FILE_ATTRIBUTE_HIDDEN, 0u);

  ASSERT_EQ(files_.close(opened.handle), FileStatus::Ok);
  EXPECT_EQ(readAll(folder_ / "E.TXT"), "new\r\n");
  EXPECT_TRUE(leftovers().empty());
  const DWORD attributes = ::GetFileAttributesW((folder_ / "E.TXT").wstring().c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
}

TEST_F(WindowsFileWrites, AnAbandonedFileLeavesTheOldOneWhole) {
  writeAll(folder_ / "E.TXT", "old contents");
  const OpenedFile opened = files_.open(name_);
  ASSERT_EQ(opened.status, FileStatus::Ok);
  ASSERT_EQ(files_.write(opened.handle, "half of the new"), FileStatus::Ok);
  files_.abandon(opened.handle);
  EXPECT_EQ(readAll(folder_ / "E.TXT"), "old contents");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WindowsFileWrites, RefusalsAreToldApartAtTheOpen) {
  // A folder of that name.
  fs::create_directory(folder_ / "E.TXT");
  EXPECT_EQ(files_.open(name_).status, FileStatus::AccessRefused);
  fs::remove(folder_ / "E.TXT");

  // A folder of the path that does not exist.
  EXPECT_EQ(files_.open((folder_ / "missing" / "E.TXT").string()).status, FileStatus::PathNotFound);

  // A read-only file: refused, and kept as it was.
  writeAll(folder_ / "E.TXT", "read-only");
  ASSERT_NE(::SetFileAttributesW((folder_ / "E.TXT").wstring().c_str(), FILE_ATTRIBUTE_READONLY),
            FALSE);
  EXPECT_EQ(files_.open(name_).status, FileStatus::AccessRefused);
  EXPECT_EQ(readAll(folder_ / "E.TXT"), "read-only");
  ::SetFileAttributesW((folder_ / "E.TXT").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);

  // A file that another program holds open without sharing it.
  const HANDLE held = ::CreateFileW((folder_ / "E.TXT").wstring().c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files_.open(name_).status, FileStatus::SharingViolation);
  ::CloseHandle(held);
  EXPECT_EQ(readAll(folder_ / "E.TXT"), "read-only");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WindowsFileWrites, AFileHeldOpenWhileItIsWrittenKeepsItsOldContents) {
  writeAll(folder_ / "E.TXT", "old");
  const OpenedFile opened = files_.open(name_);
  ASSERT_EQ(opened.status, FileStatus::Ok);
  ASSERT_EQ(files_.write(opened.handle, "new"), FileStatus::Ok);
  // Opened by another program after the open, without letting it be replaced.
  const HANDLE held =
      ::CreateFileW((folder_ / "E.TXT").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Held for longer than a replacement waits.
  EXPECT_EQ(files_.close(opened.handle), FileStatus::AccessRefused);
  ::CloseHandle(held);
  EXPECT_EQ(readAll(folder_ / "E.TXT"), "old");
  EXPECT_TRUE(leftovers().empty());
}

// A reader that opens the file over and over (sharing it for replacement) sees the old contents or
// the new, whole, every time; each replacement waits out the moments the reader holds the file.
TEST_F(WindowsFileWrites, AReaderSeesTheOldFileOrTheNewNeverHalf) {
  const std::string first(102, '1');
  const std::string second(4000, '2');
  ASSERT_EQ(writeWhole(first), FileStatus::Ok);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::vector<std::string> seenWrong;
  std::thread reader([&] {
    std::vector<char> buffer(8192);
    while (!done.load()) {
      const HANDLE file = ::CreateFileW((folder_ / "E.TXT").wstring().c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        seenWrong.push_back("open failed: " + std::to_string(::GetLastError()));
        continue;
      }
      DWORD got = 0;
      std::string contents;
      while (::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
             got > 0) {
        contents.append(buffer.data(), got);
      }
      ::CloseHandle(file);
      if (contents != first && contents != second) {
        seenWrong.push_back(contents.substr(0, 40) + " (" + std::to_string(contents.size()) + ")");
      }
      ++reads;
      ::Sleep(1);  // a reader that reads again and again, not one that never lets go
    }
  });
  for (int round = 0; round < 200; ++round) {
    // The reader holds the file only for a moment, which the replacement waits out.
    ASSERT_EQ(writeWhole(round % 2 == 0 ? second : first), FileStatus::Ok) << "round " << round;
  }
  done.store(true);
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(seenWrong.empty()) << seenWrong.size() << " bad reads, first: " << seenWrong[0];
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace varntess::platform
