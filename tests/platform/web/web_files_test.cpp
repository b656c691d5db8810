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
void writeWhole(std::string_view name, std::string_view bytes) {
  const OpenedFile file = openMemoryFile(name);
  ASSERT_EQ(file.status, FileStatus::Ok);
  ASSERT_EQ(cutMemoryFile(file.handle), FileStatus::Ok);
  ASSERT_EQ(writeMemoryFile(file.handle, bytes), FileStatus::Ok);
  ASSERT_EQ(closeMemoryFile(file.handle), FileStatus::Ok);
}

// What the name holds: an open without a cut, closed at once, hands it to the page again.
std::string heldUnder(std::string_view name) {
  gHanded.clear();
  const OpenedFile file = openMemoryFile(name);
  EXPECT_EQ(closeMemoryFile(file.handle), FileStatus::Ok);
  return gHanded.empty() ? std::string("(nothing handed)") : gHanded.back().second;
}

TEST(WebFiles, AClosedFileGoesToThePageAndStaysUnderItsName) {
  gHanded.clear();
  writeWhole("CLOSED.TXT", "first\r\n");
  EXPECT_EQ(gHanded, (Handed{{"CLOSED.TXT", "first\r\n"}}));
  EXPECT_EQ(heldUnder("CLOSED.TXT"), "first\r\n");
}

// An abandoned file was the whole E.TXT handed to the page as a download, cut short.
TEST(WebFiles, AnAbandonedFileIsNotOfferedAndTheNameKeepsWhatItHeld) {
  writeWhole("KEPT.TXT", "the earlier report\r\n");
  gHanded.clear();
  const OpenedFile file = openMemoryFile("KEPT.TXT");
  ASSERT_EQ(cutMemoryFile(file.handle), FileStatus::Ok);
  ASSERT_EQ(writeMemoryFile(file.handle, "a part of the"), FileStatus::Ok);
  abandonMemoryFile(file.handle);
  EXPECT_TRUE(gHanded.empty());
  EXPECT_EQ(heldUnder("KEPT.TXT"), "the earlier report\r\n");
  // The handle is given back: it takes nothing more.
  EXPECT_EQ(writeMemoryFile(file.handle, "x"), FileStatus::AccessRefused);
  EXPECT_EQ(closeMemoryFile(file.handle), FileStatus::AccessRefused);
}

TEST(WebFiles, AnAbandonedNewFileLeavesTheNameEmpty) {
  gHanded.clear();
  const OpenedFile file = openMemoryFile("NEW.TXT");
  ASSERT_EQ(writeMemoryFile(file.handle, "partial"), FileStatus::Ok);
  abandonMemoryFile(file.handle);
  EXPECT_TRUE(gHanded.empty());
  EXPECT_EQ(heldUnder("NEW.TXT"), "");
}

}  // namespace
}  // namespace varntess::platform
