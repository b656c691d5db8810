#pragma once

// Runs the built varntess as a user would from a shell: in a working directory of the test's
// choosing, with standard input from a file and standard output and error captured to files. The
// sanitizers' reports of a run (in a build with them) go to files of the run's own, which join its
// standard error; a test that fails shows every run it made, how each ended and what each said.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/test_folder.h"
#include "support/exec_arguments.h"

namespace varntess::test_support {

struct ProgramRun {
  bool exited = false;
  int exitStatus = -1;
  int signal = 0;
  std::string output;
  std::string errors;
  // With the fast sound: the number of samples of the captured sound that are not silence, which
  // depends only on what was played, not on how long the run took.
  std::size_t soundingSamples = 0;
  // From the start to the end of the process: only for the checks of the run's own timing, which
  // keeps to the timer's clock whatever the machine's load.
  double seconds = 0.0;
};

inline std::string readWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

struct RunOptions {
  std::filesystem::path workingDirectory;
  std::string input;                      // bytes on standard input
  std::vector<std::string> prefix;        // e.g. setpriv and its arguments
  std::string program = VARNTESS_BINARY;  // what the prefix runs, or what runs
  std::vector<std::string> arguments;     // the program's arguments
  std::vector<std::string> environment;   // NAME=value added to the environment
  bool fastSound = true;                  // sound through SDL's disk driver, faster than real time
  int timeoutSeconds = 60;
};

// What the runs of the test going on said, one record a run; shown when the test fails.
inline std::vector<std::string>& runRecordsOfThisTest() {
  static std::vector<std::string> records;
  return records;
}

class RunRecordPrinter : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& /*test*/) override { runRecordsOfThisTest().clear(); }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (test.result()->Failed()) {
      for (const std::string& record : runRecordsOfThisTest()) {
        std::cout << record;
      }
      std::cout.flush();
    }
    runRecordsOfThisTest().clear();
  }
};

// Installed once, in every test program that runs the built program.
inline const bool kRunRecordPrinterInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new RunRecordPrinter);
  return true;
}();

// The sanitizers' settings of the run (the test run's, or those the run is given in `added`),
// with their reports sent to files under `folder` (one a process: the sanitizers add its id), so
// that none is lost where the program's standard error goes nowhere (a terminal's, or a closed
// one).
inline void sendSanitizerReportsTo(const std::filesystem::path& folder,
                                   std::vector<std::string>& added) {
  for (const std::string name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const auto given = std::find_if(added.rbegin(), added.rend(), [&name](const std::string& e) {
      return e.starts_with(name + "=");
    });
    const char* ofTheTests = std::getenv(name.c_str());
    std::string settings = given != added.rend()   ? given->substr(name.size() + 1)
                           : ofTheTests != nullptr ? ofTheTests
                                                   : "";
    settings +=
        (settings.empty() ? "" : ":") + std::string("log_path=") + (folder / "report").string();
    added.push_back(name + "=" + settings);
  }
}

// The test run's sanitizer settings without the leak check, for a run where it cannot work: in a
// process that is traced, or one that may start no thread.
inline std::string sanitizerSettingsWithoutLeakCheck() {
  const char* ofTheTests = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" + std::string(ofTheTests != nullptr ? ofTheTests : "") + ":detect_leaks=0";
}

// A run begun by startProgram and not yet ended: finishProgram waits for it and reads what it
// left.
struct StartedProgram {
  std::string command;  // for the record of the run
  pid_t pid = -1;
  std::filesystem::path scratch;  // its input, outputs and captured sound
  bool fastSound = true;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point deadline;  // then it is killed
};

// Starts the program. Runs that go on side by side are best all started from one thread: under
// qemu-user a fork from a process whose other threads are busy now and then gives a child that
// never gets to its exec.
inline StartedProgram startProgram(const RunOptions& options) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/varntess-run-XXXXXX";
  const fs::path scratch = ::mkdtemp(pattern);
  const fs::path inputFile = scratch / "input";
  const fs::path outputFile = scratch / "output";
  const fs::path errorFile = scratch / "errors";
  std::ofstream(inputFile, std::ios::binary) << options.input;
  // The reports' folder is open to every user: a run may be made as another one.
  const fs::path reports = scratch / "sanitizer";
  fs::create_directory(reports);
  fs::permissions(scratch, fs::perms(0711));
  fs::permissions(reports, fs::perms(01777));

  std::vector<std::string> added;
  if (options.fastSound) {
    added.emplace_back("SDL_AUDIODRIVER=disk");
    added.emplace_back("SDL_DISKAUDIOFILE=" + (scratch / "sound.raw").string());
    added.emplace_back("SDL_DISKAUDIODELAY=0");
  }
  added.insert(added.end(), options.environment.begin(), options.environment.end());
  sendSanitizerReportsTo(reports, added);
  std::vector<std::string> argv = options.prefix;
  argv.push_back(options.program);
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::string command;
  for (const std::string& word : argv) {
    command += (command.empty() ? "" : " ") + word;
  }
  const ExecList args(std::move(argv));
  const ExecList envp(environmentWith(added));

  StartedProgram started;
  started.command = command;
  started.scratch = scratch;
  started.fastSound = options.fastSound;
  started.start = std::chrono::steady_clock::now();
  started.deadline = started.start + std::chrono::seconds(options.timeoutSeconds);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here to the exec. The files are opened close-on-exec:
    // the program gets them as its standard descriptors and no others.
    const int in = ::open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setsid();  // no controlling terminal: the program sees no terminal at all
    if (::chdir(options.workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execvpe(args.data()[0], args.data(), envp.data());
    ::_exit(127);
  }
  started.pid = child;
  return started;
}

// Waits for the run to end, or kills it at its deadline, and gives what it left.
inline ProgramRun finishProgram(const StartedProgram& started) {
  namespace fs = std::filesystem;
  ProgramRun run;
  int status = 0;
  bool killedAtDeadline = false;
  while (started.pid > 0 && ::waitpid(started.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > started.deadline) {
      ::kill(started.pid, SIGKILL);
      ::waitpid(started.pid, &status, 0);
      killedAtDeadline = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started.start).count();
  run.exited = started.pid > 0 && WIFEXITED(status);  // no fork: neither exited nor signalled
  run.exitStatus = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.output = readWholeFile(started.scratch / "output");
  run.errors = readWholeFile(started.scratch / "errors");
  std::error_code noReports;
  for (const fs::directory_entry& report :
       fs::directory_iterator(started.scratch / "sanitizer", noReports)) {
    run.errors += "--- " + report.path().filename().string() + ":\n" + readWholeFile(report.path());
  }
  if (started.fastSound) {
    // The device's samples are 32-bit floats.
    const std::string sound = readWholeFile(started.scratch / "sound.raw");
    for (std::size_t offset = 0; offset + sizeof(float) <= sound.size(); offset += sizeof(float)) {
      float sample = 0;
      std::memcpy(&sample, sound.data() + offset, sizeof sample);
      if (sample > 1e-4f || sample < -1e-4f) {
        ++run.soundingSamples;
      }
    }
  }
  std::ostringstream record;
  record << "--- run: " << started.command << "\n    ";
  if (killedAtDeadline) {
    record << "killed at its deadline";
  } else if (run.exited) {
    record << "exited with status " << run.exitStatus;
  } else {
    record << "ended by signal " << run.signal;
  }
  record << " after " << run.seconds << " s; standard error and sanitizer reports:\n"
         << run.errors << (run.errors.empty() || run.errors.back() == '\n' ? "" : "\n");
  runRecordsOfThisTest().push_back(record.str());
  std::error_code ignored;
  fs::remove_all(started.scratch, ignored);
  return run;
}

inline ProgramRun runProgram(const RunOptions& options) {
  return finishProgram(startProgram(options));
}

// A fresh directory for one run; removed with everything in it at the end of the test.
struct ScratchDirectory {
  TestFolder folder{"varntess-cwd"};
  std::filesystem::path path = folder.path();
};

}  // namespace varntess::test_support
