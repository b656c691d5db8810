#include "platform/web/web_files.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/page_bridge.h"

// The page's side of the hand-over, on the native build: what the page was given, in order.
namespace {
std::vector<std::pair<std::string, std::string>> gHanded;
}  // namespace

namespace varntess::platform::page {
void fileWritten(std::string_view name, std::string_view bytes) {
  gHanded.emplace_back(name, bytes);
}
}  // namespace varntess::platform::page

namespace varntess::platform {
namespace {

using Handed = std::vector<std::pair<std::string, std::string>>;

// Opens `name`, cuts it (as the run does before its first write), writes `bytes` and closes it.
void writeWhole(MemoryFiles& files, std::string_view name, std::string_view bytes) {
  const OpenedFile file = files.open(name);
  ASSERT_EQ(file.status, FileStatus::Ok);
  ASSERT_EQ(files.cutToEmpty(file.handle), FileStatus::Ok);
  ASSERT_EQ(files.write(file.handle, bytes), FileStatus::Ok);
  ASSERT_EQ(files.close(file.handle), FileStatus::Ok);
}

// What the name holds: an open without a cut, closed at once, hands it to the page again.
std::string heldUnder(MemoryFiles& files, std::string_view name) {
  gHanded.clear();
  const OpenedFile file = files.open(name);
  EXPECT_EQ(files.close(file.handle), FileStatus::Ok);
  return gHanded.empty() ? std::string("(nothing handed)") : gHanded.back().second;
}

TEST(WebFiles, AClosedFileGoesToThePageAndStaysUnderItsName) {
  MemoryFiles files;
  gHanded.clear();
  writeWhole(files, "CLOSED.TXT", "first\r\n");
  EXPECT_EQ(gHanded, (Handed{{"CLOSED.TXT", "first\r\n"}}));
  EXPECT_EQ(heldUnder(files, "CLOSED.TXT"), "first\r\n");
}

// An abandoned file was the whole E.TXT handed to the page as a download, cut short.
TEST(WebFiles, AnAbandonedFileIsNotOfferedAndTheNameKeepsWhatItHeld) {
  MemoryFiles files;
  writeWhole(files, "KEPT.TXT", "the earlier report\r\n");
  gHanded.clear();
  const OpenedFile file = files.open("KEPT.TXT");
  ASSERT_EQ(files.cutToEmpty(file.handle), FileStatus::Ok);
  ASSERT_EQ(files.write(file.handle, "a part of the"), FileStatus::Ok);
  files.abandon(file.handle);
  EXPECT_TRUE(gHanded.empty());
  EXPECT_EQ(heldUnder(files, "KEPT.TXT"), "the earlier report\r\n");
  // The handle is given back: it takes nothing more.
  EXPECT_EQ(files.write(file.handle, "x"), FileStatus::AccessRefused);
  EXPECT_EQ(files.close(file.handle), FileStatus::AccessRefused);
}

TEST(WebFiles, AnAbandonedNewFileLeavesTheNameEmpty) {
  MemoryFiles files;
  gHanded.clear();
  const OpenedFile file = files.open("NEW.TXT");
  ASSERT_EQ(files.write(file.handle, "partial"), FileStatus::Ok);
  files.abandon(file.handle);
  EXPECT_TRUE(gHanded.empty());
  EXPECT_EQ(heldUnder(files, "NEW.TXT"), "");
}

}  // namespace
}  // namespace varntess::platform
