// The whole program played through a sound server, as on a desktop: a PulseAudio daemon of the
// test's own with a null sink, whose monitor is recorded while the program runs with SDL's
// PulseAudio driver. The recording is checked tone by tone against the tick model of the run's
// three tunes.

#include <gtest/gtest.h>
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
using test_support::Span;

// A resampling server leaves a faint tail after each tone; below this a sample is silence.
constexpr float kQuietLevel = 1e-4f;

double wholeSoundTicks(const std::vector<NoteEntry>& entries) {
  double ticks = 0;
  for (const NoteEntry& entry : entries) {
    ticks += entry.tickCount;
  }
  return ticks;
}

// Where each stretch of sound begins and how long it lasts, in ticks from the first one.
std::string describeSpans(const std::vector<Span>& spans, double tick) {
  std::string text;
  for (const Span& span : spans) {
    text += std::to_string((static_cast<double>(span.begin) - static_cast<double>(spans[0].begin)) /
                           tick) +
            "+" + std::to_string(static_cast<double>(span.end - span.begin) / tick) + " ";
  }
  return text;
}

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
    expectToneByTone(samples, GetParam());
  }

  static void expectToneByTone(const std::vector<float>& samples, int rateHz) {
    const std::vector<NoteEntry> entries = runEntries();
    std::vector<std::size_t> tones;  // indices of the entries that sound
    std::vector<double> startTicks(entries.size() + 1, 0.0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].divisor != kSilentDivisor) {
        tones.push_back(i);
      }
      startTicks[i + 1] = startTicks[i] + entries[i].tickCount;
    }
    const std::vector<Span> spans = test_support::soundingSpans(samples, kQuietLevel);
    const double tick = kTickSeconds * rateHz;
    ASSERT_EQ(spans.size(), tones.size())
        << "a tone missing, a hole in a tone, or sound in a silence; the sound heard, in ticks: "
        << describeSpans(spans, tick);
    const double origin = static_cast<double>(spans[0].begin) - startTicks[tones[0]] * tick;
    for (std::size_t k = 0; k < spans.size(); ++k) {
      SCOPED_TRACE("tone " + std::to_string(k));
      const NoteEntry& entry = entries[tones[k]];
      const double beginTicks = (static_cast<double>(spans[k].begin) - origin) / tick;
      const double endTicks = (static_cast<double>(spans[k].end) - origin) / tick;
      // Onsets on one timeline: a dropout delays all the sound after it.
      EXPECT_NEAR(beginTicks, startTicks[tones[k]], 1.0);
      EXPECT_NEAR(endTicks - beginTicks, entry.tickCount, 1.0);
      EXPECT_LE(test_support::longestQuietRun(samples, spans[k], kQuietLevel), 3u)
          << "a run of silent samples inside the tone";
      const double expectedHz = static_cast<double>(kTimerClockHz) / entry.divisor;
      const auto fade = static_cast<std::size_t>(tick);
      const double measuredHz = test_support::zeroCrossingFrequencyHz(
          samples, Span{spans[k].begin + fade, spans[k].end - fade}, rateHz);
      EXPECT_NEAR(measuredHz, expectedHz, 0.001 * expectedHz);
      // A click or a short hole shows as sound that is not the tone's own harmonics.
      if (spans[k].end - spans[k].begin > 16384 + (4 * fade)) {
        EXPECT_LT(test_support::strongestForeignLineDb(samples, spans[k].begin + (2 * fade),
                                                       expectedHz, rateHz),
                  -50.0);
      }
    }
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

// The server killed in the middle of a run: the program goes on with its silent clock from the
// sample it had reached.
TEST(SoundServerFault, ServerKilledMidRunEndsTheRunOnTime) {
  PulseServer server;
  const std::string whyNot = server.start(48'000);
  if (!whyNot.empty()) {
    GTEST_SKIP() << "no PulseAudio server of the test's own: " << whyNot;
  }
  std::thread killer([&server] {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    server.kill();
  });
  const test_support::ProgramRun run = runToKeyWait(server);
  killer.join();
  expectEndedOnTimeQuietly(run);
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
enum class ServerFault { Hangs, Gone };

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
                         ::testing::Values(ServerFault::Hangs, ServerFault::Gone),
                         [](const ::testing::TestParamInfo<ServerFault>& info) {
                           return std::string(info.param == ServerFault::Hangs ? "Hangs" : "Gone");
                         });

}  // namespace
}  // namespace varntess
