// The built varntess.exe as a Windows user's programs start it: standard input, output and error
// on pipes, in a fresh working folder. The whole report, E.TXT, the command line, and the message
// of each fault of E.TXT.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/windows/test_folder.h"
#include "support/fixed_run_text.h"

namespace {

namespace fs = std::filesystem;
namespace ts = varntess::test_support;

const std::string kTranscript = std::string(ts::kTitleAndMatrixLines) +
                                std::string(ts::kReportLines) +
                                std::string(ts::kClosingScreenLines);

using ts::readAll;

// The program under test: the build's, or another copy of it named by VARNTESS_PROGRAM (the one
// unpacked from the package). A cross build names it by its path on the build machine, which Wine
// shows as drive Z:.
std::wstring programPath() {
  const char* other = std::getenv("VARNTESS_PROGRAM");
  std::string path = other != nullptr && other[0] != '\0' ? other : VARNTESS_BINARY;
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
  }
  return fs::path(path).make_preferred().wstring();
}

struct ProgramRun {
  DWORD status = 0;
  std::string output;
  std::string errors;
};

std::string drain(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

// What the reader of standard output does: reads to the end, closes at once, or reads the whole
// report and closes while the closing tunes play, with standard input held open, so that a run
// which did not notice would wait for its key for ever.
enum class OutputReader { ReadsAll, GoesAtOnce, GoesAfterTheReport };

ProgramRun runProgram(const fs::path& folder, const std::string& input,
                      const std::wstring& arguments = L"",
                      OutputReader reader = OutputReader::ReadsAll) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr,
         errRead = nullptr, errWrite = nullptr;
  EXPECT_TRUE(::CreatePipe(&inRead, &inWrite, &inherit, 0));
  EXPECT_TRUE(::CreatePipe(&outRead, &outWrite, &inherit, 0));
  EXPECT_TRUE(::CreatePipe(&errRead, &errWrite, &inherit, 0));
  ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::wstring commandLine = L"\"" + programPath() + L"\"" + arguments;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, folder.wstring().c_str(), &startup, &process);
  ::CloseHandle(inRead);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  ProgramRun run;
  if (started == FALSE) {
    ADD_FAILURE() << "the program did not start: " << ::GetLastError();
    ::CloseHandle(inWrite);
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    return run;
  }
  std::string errors;
  std::thread errorReader([&] { errors = drain(errRead); });
  DWORD written = 0;
  if (!input.empty()) {
    ::WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  }
  if (reader != OutputReader::GoesAfterTheReport) {
    ::CloseHandle(inWrite);
    inWrite = nullptr;
  }
  if (reader == OutputReader::ReadsAll) {
    run.output = drain(outRead);
  } else {
    char buffer[4096];
    DWORD got = 0;
    while (reader == OutputReader::GoesAfterTheReport && run.output.size() < kTranscript.size() &&
           ::ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      run.output.append(buffer, got);
    }
    ::CloseHandle(outRead);
    outRead = nullptr;
  }
  const bool ended = ::WaitForSingleObject(process.hProcess, 120'000) == WAIT_OBJECT_0;
  EXPECT_TRUE(ended) << "the run did not end by itself";
  if (!ended) {
    ::TerminateProcess(process.hProcess, 99);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  if (inWrite != nullptr) {
    ::CloseHandle(inWrite);
  }
  errorReader.join();
  run.errors = errors;
  ::GetExitCodeProcess(process.hProcess, &run.status);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  if (outRead != nullptr) {
    ::CloseHandle(outRead);
  }
  ::CloseHandle(errRead);
  return run;
}

class Program : public ::testing::Test {
 protected:
  int leftovers() const { return static_cast<int>(testFolder_.leftovers().size()); }
  ts::TestFolder testFolder_{"varntess-program"};
  const fs::path& folder_ = testFolder_.path();
};

// The report of a failure at the open of E.TXT.
std::string failureReport(const std::string& message) {
  return "\r\n" + message + " in module VARNTESS at address 0001:0140\r\n";
}

TEST_F(Program, KeyOnStandardInputGivesTheWholeTranscriptAndTheResultFile) {
  std::ofstream(folder_ / "E.TXT", std::ios::binary) << std::string(500, 'o');
  const ProgramRun run = runProgram(folder_, "\n");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, kTranscript);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(readAll(folder_ / "E.TXT"), ts::kResultFileBytes);
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(Program, EmptyInputEndsTheRunAtTheKeyWait) {
  const ProgramRun run = runProgram(folder_, "");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, kTranscript);
  EXPECT_EQ(readAll(folder_ / "E.TXT"), ts::kResultFileBytes);
}

TEST_F(Program, HelpVersionAndOtherArgumentsNeverRunTheReport) {
  const ProgramRun help = runProgram(folder_, "", L" --help");
  EXPECT_EQ(help.status, 0u);
  EXPECT_EQ(help.output.rfind("Usage: varntess\r\n", 0), 0u) << help.output;
  const ProgramRun version = runProgram(folder_, "", L" --version");
  EXPECT_EQ(version.status, 0u);
  EXPECT_EQ(version.output, "varntess " VARNTESS_VERSION "\r\n");
  const ProgramRun other = runProgram(folder_, "", L" -x");
  EXPECT_EQ(other.status, 2u);
  EXPECT_EQ(other.output, "");
  EXPECT_NE(other.errors.find("'-x'"), std::string::npos) << other.errors;
  EXPECT_FALSE(fs::exists(folder_ / "E.TXT"));
}

TEST_F(Program, AFolderNamedLikeTheResultFileIsAnAccessError) {
  fs::create_directory(folder_ / "E.TXT");
  const ProgramRun run = runProgram(folder_, "\n");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, kTranscript + failureReport("Path/File access error"));
  EXPECT_TRUE(fs::is_directory(folder_ / "E.TXT"));
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(Program, AReadOnlyResultFileIsAnAccessErrorAndKeepsItsContents) {
  std::ofstream(folder_ / "E.TXT", std::ios::binary) << "keep me";
  ASSERT_TRUE(::SetFileAttributesW((folder_ / "E.TXT").wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  const ProgramRun run = runProgram(folder_, "\n");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, kTranscript + failureReport("Path/File access error"));
  EXPECT_EQ(readAll(folder_ / "E.TXT"), "keep me");
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(Program, AResultFileHeldByAnotherProgramIsASharingRefusal) {
  std::ofstream(folder_ / "E.TXT", std::ios::binary) << "held";
  const HANDLE held = ::CreateFileW((folder_ / "E.TXT").wstring().c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProgramRun run = runProgram(folder_, "\n");
  ::CloseHandle(held);
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, kTranscript + failureReport("Permission denied"));
  EXPECT_EQ(readAll(folder_ / "E.TXT"), "held");
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(Program, AReaderOfTheOutputThatGoesEndsTheRunAtOnce) {
  const ProgramRun run = runProgram(folder_, "\n", L"", OutputReader::GoesAtOnce);
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(leftovers(), 0);
}

// A reader that takes the whole report and closes (`varntess.exe | more`, then q) while the
// closing tunes play, so that no write of the run fails: the run notices while it waits, and ends
// with status 1 rather than going on to a key wait that no key can end.
TEST_F(Program, AReaderThatGoesAfterTheReportEndsTheRunWhileItWaits) {
  const ProgramRun run = runProgram(folder_, "", L"", OutputReader::GoesAfterTheReport);
  EXPECT_EQ(run.output, kTranscript);
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(leftovers(), 0);
}

// A full medium: a small file system that test-windows.sh fills and names in VARNTESS_FULL_FOLDER
// (it needs to mount one), holding an older E.TXT.
TEST(ProgramOnAFullMedium, TheWriteOutIsDiskFullAndTheOldFileStays) {
  const char* full = std::getenv("VARNTESS_FULL_FOLDER");
  if (full == nullptr || full[0] == '\0') {
    GTEST_SKIP() << "no full medium to write on (VARNTESS_FULL_FOLDER is not set)";
  }
  const fs::path folder = fs::path(std::string("Z:") + full).make_preferred();
  const std::string before = readAll(folder / "E.TXT");
  ASSERT_FALSE(before.empty());
  const ProgramRun run = runProgram(folder, "\n");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, kTranscript + "\r\nDisk full in module VARNTESS at address 0001:0160\r\n");
  EXPECT_EQ(readAll(folder / "E.TXT"), before);
  int others = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    others += name != "E.TXT" && name != "filler" ? 1 : 0;
  }
  EXPECT_EQ(others, 0);
}

}  // namespace
