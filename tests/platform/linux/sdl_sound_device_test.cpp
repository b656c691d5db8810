// SDL's device as the native sound output drives it, and the output on SDL's drivers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/linux_machine.h"
#include "platform/native/sound_device.h"
#include "platform/native/sound_output.h"
#include "services/tune_player.h"
#include "support/silent_tune.h"

namespace varntess {
namespace {

using Clock = std::chrono::steady_clock;

// A device opened by itself, with no output open: its blocks are silence, and it plays from its
// open on, at the driver's own pace, until its close.
TEST(SdlSoundDevice, DiskDevicePlaysFromItsOpenUntilItsClose) {
  const std::string path = ::testing::TempDir() + "varntess_device_" + std::to_string(::getpid());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  platform::prepareSoundDeviceStart();
  const std::optional<platform::OpenedSoundDevice> opened = platform::openSoundDevice(48'000, 1024);
  if (!opened) {
    unsetenv("SDL_AUDIODRIVER");
    GTEST_SKIP() << "SDL's disk audio driver is not available here";
  }
  EXPECT_EQ(opened->sampleRateHz, 48'000);
  EXPECT_EQ(opened->warmUpFrames, 0u) << "no sound server in between";
  const auto fileBytes = [&] {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    return error ? std::uintmax_t{0} : bytes;
  };
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (fileBytes() < 2 * 1024 * sizeof(float) && Clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(fileBytes(), 2 * 1024 * sizeof(float)) << "the device did not play after its open";
  platform::closeSoundDevice();
  const std::uintmax_t bytesAtClose = fileBytes();
  EXPECT_EQ(bytesAtClose % (1024 * sizeof(float)), 0u) << "whole blocks of 1024 frames";
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // some seven blocks' time
  EXPECT_EQ(fileBytes(), bytesAtClose) << "the device still played after its close";
  platform::closeSoundDevice();  // a second close does nothing
  platform::endSoundDeviceThread();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  std::filesystem::remove(path);
}

TEST(SdlSoundDevice, TheSoundServerIsAskedFor80MsUnlessTheEnvironmentSaysOtherwise) {
  unsetenv("PULSE_LATENCY_MSEC");
  platform::prepareSoundDeviceStart();
  ASSERT_NE(std::getenv("PULSE_LATENCY_MSEC"), nullptr);
  EXPECT_STREQ(std::getenv("PULSE_LATENCY_MSEC"), "80");
  setenv("PULSE_LATENCY_MSEC", "30", 1);
  platform::prepareSoundDeviceStart();
  EXPECT_STREQ(std::getenv("PULSE_LATENCY_MSEC"), "30");
  unsetenv("PULSE_LATENCY_MSEC");
}

TEST(SdlSoundDevice, DummyDriverCountsAsNoDeviceAndTheTickKeepsRealTime) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  platform::LinuxMachine machine;
  TunePlayer player{};
  test_support::expectTwoTonesOnTheSilentClock(player, machine);
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace varntess
