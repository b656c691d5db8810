// The whole program played through a sound server, as on a desktop: a PulseAudio daemon of the
// test's own with a null sink, whose monitor is recorded while the program runs with SDL's
// PulseAudio driver. The recording is checked tone by tone against the tick model of the run's
// three tunes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver/main_sequence.h"
#include "run_program.h"
#include "run_timing.h"
#include "services/tune_player.h"
#include "support/music_entries.h"
#include "support/pulse_server.h"
#include "support/sound_analysis.h"

namespace varntess {
namespace {

using test_support::BusyMachine;
using test_support::expectEndedOnTimeQuietly;
using test_support::kTickSeconds;
using test_support::PulseServer;
using test_support::runEntries;
using test_support::RunOptions;
using test_support::ScratchDirectory;
using test_support::wholeSoundTicks;

class SoundServer : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const std::string whyNot = server_.start(GetParam());
    if (!whyNot.empty()) {
      GTEST_SKIP() << "no PulseAudio server of the test's own: " << whyNot;
    }
  }

  // The program run through the server; the key comes only after all the sound has played
  // (the input is held back for that long), so that every tone is heard to its end.
  test_support::ProgramRun runWithLateKey(const std::filesystem::path& cwd) {
    const double holdSeconds = (wholeSoundTicks(runEntries()) * kTickSeconds) + 3.0;
    RunOptions options;
    options.workingDirectory = cwd;
    options.fastSound = false;
    options.environment = server_.clientEnvironment();
    options.prefix = {"/bin/sh", "-c",
                      "(sleep " + std::to_string(holdSeconds) + "; echo x) | exec \"$0\""};
    return test_support::runProgram(options);
  }

  // Records the monitor while the whole program plays, and checks the recording tone by tone.
  void expectCleanCapture() {
    ASSERT_TRUE(server_.startRecording(GetParam())) << "parec did not start";
    ScratchDirectory cwd;
    const test_support::ProgramRun run = runWithLateKey(cwd.path);
    const std::vector<float> samples = test_support::readSamples(server_.stopRecording());
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
    test_support::expectToneByTone(samples, GetParam());
  }

  PulseServer server_;
};

TEST_P(SoundServer, WholeRunIsRecordedToneByToneWithoutDropouts) {
  expectCleanCapture();
}

TEST_P(SoundServer, WholeRunStaysCleanOnAMachineWithEveryCoreBusy) {
  const BusyMachine busy;
  expectCleanCapture();
}

INSTANTIATE_TEST_SUITE_P(SinkRates, SoundServer, ::testing::Values(48'000, 44'100),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Hz";
                         });

// A run through `server` with the end of input as its key: it ends at the key wait.
test_support::ProgramRun runToKeyWait(const PulseServer& server) {
  ScratchDirectory cwd;
  RunOptions options;
  options.workingDirectory = cwd.path;
  options.fastSound = false;
  options.environment = server.clientEnvironment();
  return test_support::runProgram(options);
}

// A server that goes away (killed) or hangs (its process stopped: it keeps its socket and answers
// nothing).
enum class ServerFault { Hangs, Gone };

std::string faultName(const ::testing::TestParamInfo<ServerFault>& info) {
  return info.param == ServerFault::Hangs ? "Hangs" : "Gone";
}

// The server's fault in the middle of a run: the program goes on with its silent clock from the
// sample it had reached. A hanging server holds the device's thread while the rest of the program
// runs on: a device gone silent, unlike a stop of the whole program.
class SoundServerMidRun : public ::testing::TestWithParam<ServerFault> {};

TEST_P(SoundServerMidRun, EndsTheRunOnTime) {
  PulseServer server;
  const std::string whyNot = server.start(48'000);
  if (!whyNot.empty()) {
    GTEST_SKIP() << "no PulseAudio server of the test's own: " << whyNot;
  }
  std::thread fault([&server] {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    if (GetParam() == ServerFault::Hangs) {
      server.pause();
    } else {
      server.kill();
    }
  });
  const test_support::ProgramRun run = runToKeyWait(server);
  fault.join();
  expectEndedOnTimeQuietly(run);
}

INSTANTIATE_TEST_SUITE_P(Faults, SoundServerMidRun,
                         ::testing::Values(ServerFault::Hangs, ServerFault::Gone), faultName);

// The program stopped for a second (SIGSTOP), then its server hanging: the device stopped with the
// program and went on where it was, and the silent clock that takes over from it keeps that
// second out of the run's timeline too, so the key wait comes a second later than the model says
// (a run only takes longer on a loaded machine).
TEST(SoundServerMidRunStop, SilentClockAfterTheDeviceKeepsTheStopOutOfTheTimeline) {
  PulseServer server;
  const std::string whyNot = server.start(48'000);
  if (!whyNot.empty()) {
    GTEST_SKIP() << "no PulseAudio server of the test's own: " << whyNot;
  }
  ScratchDirectory cwd;
  RunOptions options;
  options.workingDirectory = cwd.path;
  options.fastSound = false;
  options.environment = server.clientEnvironment();
  const test_support::StartedProgram started = test_support::startProgram(options);
  constexpr auto kStopLength = std::chrono::seconds(1);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ::kill(started.pid, SIGSTOP);
  std::this_thread::sleep_for(kStopLength);
  ::kill(started.pid, SIGCONT);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  server.pause();
  const test_support::ProgramRun run = test_support::finishProgram(started);
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
  const double modelSeconds = test_support::keyWaitTicks(runEntries()) * kTickSeconds;
  const double stoppedSeconds = std::chrono::duration<double>(kStopLength).count();
  EXPECT_GE(run.seconds, (0.99 * modelSeconds) + stoppedSeconds);
}

// A server socket that takes every connection and closes it at once: a server that refuses
// every client, whoever it is (a PulseAudio daemon lets its own user in whatever it is told).
class RefusingServer {
 public:
  explicit RefusingServer(const std::filesystem::path& socketPath) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      return;
    }
    refuser_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) {
          return;  // the listener was shut down
        }
        ::close(client);
      }
    });
  }
  ~RefusingServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (refuser_.joinable()) {
      refuser_.join();
    }
    ::close(listener_);
  }
  RefusingServer(const RefusingServer&) = delete;
  RefusingServer& operator=(const RefusingServer&) = delete;
  bool listening() const { return refuser_.joinable(); }

 private:
  int listener_ = -1;
  std::thread refuser_;
};

TEST(SoundServerRefusing, ServerThatRefusesTheClientGivesASilentRunOnTime) {
  ScratchDirectory directory;
  const RefusingServer refusing(directory.path / "native");
  ASSERT_TRUE(refusing.listening());
  ScratchDirectory cwd;
  RunOptions options;
  options.workingDirectory = cwd.path;
  options.fastSound = false;
  options.environment = {"PULSE_SERVER=unix:" + (directory.path / "native").string(),
                         "SDL_AUDIODRIVER=pulseaudio"};
  expectEndedOnTimeQuietly(test_support::runProgram(options));
}

// A server that is there at the start but gives no device: a silent run with the same timing.
class SoundServerAtStart : public ::testing::TestWithParam<ServerFault> {};

TEST_P(SoundServerAtStart, GivesASilentRunOnTime) {
  PulseServer server;
  const std::string whyNot = server.start(48'000);
  if (!whyNot.empty()) {
    GTEST_SKIP() << "no PulseAudio server of the test's own: " << whyNot;
  }
  if (GetParam() == ServerFault::Hangs) {
    server.pause();
  } else {
    server.kill();  // its socket stays, with nobody behind it
  }
  expectEndedOnTimeQuietly(runToKeyWait(server));
}

INSTANTIATE_TEST_SUITE_P(Faults, SoundServerAtStart,
                         ::testing::Values(ServerFault::Hangs, ServerFault::Gone), faultName);

}  // namespace
}  // namespace varntess
