// The native machine without a sound device: the shared output finds none and keeps the timer's
// time on its silent clock.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/native/native_machine.h"
#include "platform/native/sound_output.h"
#include "services/tune_player.h"
#include "support/silent_tune.h"

namespace varntess {
namespace {

// A native machine of which only the sound duties are used here.
class SoundOnlyMachine final : public platform::NativeMachine {
 public:
  ConsoleKind startConsole() override { return {}; }
  void showScreen(const Screen& /*screen*/, std::string_view /*newBytes*/) override {}
  void stopConsole(const Screen& /*screen*/) override {}
  KeyPoll pollKeyEvent() override { return {}; }
  void discardKeys() override {}
  std::optional<char> readRedirectedByte() override { return std::nullopt; }
  WakeReason waitBetweenPolls() override { return WakeReason::TimePassed; }
  OpenedFile openFileForWriting(std::string_view /*name*/) override { return {}; }
  FileStatus cutFileToEmpty(int /*handle*/) override { return FileStatus::Ok; }
  FileStatus writeFileBytes(int /*handle*/, std::string_view /*bytes*/) override {
    return FileStatus::Ok;
  }
  FileStatus closeFile(int /*handle*/) override { return FileStatus::Ok; }
  void abandonFile(int /*handle*/) override {}

 private:
  bool displayStale() override { return false; }
};

TEST(NoSoundDevice, TheTuneRunsOnTheSilentClockInTheTimersTime) {
  SoundOnlyMachine machine;
  TunePlayer player{};
  test_support::expectTwoTonesOnTheSilentClock(player, machine);
  machine.closeSoundOutput();
  EXPECT_EQ(platform::soundOutputStatus().kind, platform::SoundOutputKind::Closed);
  EXPECT_FALSE(machine.soundDeviceHung());
}

}  // namespace
}  // namespace varntess
