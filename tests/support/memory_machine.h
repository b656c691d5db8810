#pragma once

// A machine that keeps everything in memory, for the tests of the core: files are byte strings by
// name, the console keeps what it was shown, keys come from a script, and the sound output only
// counts how often it was opened and closed (no tick runs by itself: each wait on the player runs
// one). It decides nothing; it lets a test see what the core asked of its machine. What is written
// to a file takes its name at the close, as on the Linux machine.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/machine.h"
#include "services/screen.h"
#include "services/tune_player.h"

namespace varntess::test_support {

class MemoryMachine final : public Machine {
 public:
  // ---- What a test sets up ----
  ConsoleKind consoleKind{};
  std::map<std::string, FileStatus, std::less<>> openFailures;  // by name
  std::optional<FileStatus> writeFailure;                       // every write-out fails with this
  std::deque<KeyEvent> typedKeys;                               // typed and not yet taken
  bool consoleHungUp = false;                                   // no key comes after typedKeys
  std::deque<KeyEvent> keysTypedDuringWait;  // one comes during each wait between polls
  std::string redirectedInput;
  int staleDisplaysLeft = 0;  // so many waits between polls end with the display gone stale
  int staleDisplaysInPlayerWaits = 0;  // so many waits on the player end so, before their tick

  // ---- What the core did ----
  std::map<std::string, std::string, std::less<>> files;  // contents by name
  std::vector<std::string> openedNames;
  int abandonedFiles = 0;
  std::string shownBytes;
  int screenShows = 0;
  int keyPolls = 0;
  int pollWaits = 0;
  int pollWaitsWithKeyWaiting = 0;  // waits begun while a key was waiting: never needed
  bool consoleStarted = false;
  int soundOpenings = 0;
  int soundClosings = 0;
  int playerLocks = 0;
  int catchUpsLocked = 0;  // catch-ups asked for with the player's lock held
  bool playerLocked = false;
  int showsWithPlayerLocked = 0;  // the display drawn while the tick would have to wait for it

  ConsoleKind startConsole() override {
    consoleStarted = true;
    return consoleKind;
  }
  void showScreen(const Screen& /*screen*/, std::string_view newBytes) override {
    showsWithPlayerLocked += playerLocked ? 1 : 0;
    ++screenShows;
    shownBytes += newBytes;
  }
  void stopConsole(const Screen& /*screen*/) override { consoleStarted = false; }

  KeyPoll pollKeyEvent() override {
    ++keyPolls;
    KeyPoll poll;
    if (!typedKeys.empty()) {
      poll.key = typedKeys.front();
      typedKeys.pop_front();
    }
    poll.inputGone = !poll.key && consoleHungUp;
    return poll;
  }
  void discardKeys() override { typedKeys.clear(); }
  std::optional<char> readRedirectedByte() override {
    if (redirectedInput.empty()) {
      return std::nullopt;
    }
    const char byte = redirectedInput.front();
    redirectedInput.erase(0, 1);
    return byte;
  }
  // Returns at once, as a test wants; a machine of a real console sleeps here until a key may have
  // come (machine.h), or a copy of this one spins a core through the key wait.
  WakeReason waitBetweenPolls() override {
    ++pollWaits;
    if (!typedKeys.empty()) {
      ++pollWaitsWithKeyWaiting;
    }
    if (staleDisplaysLeft > 0) {
      --staleDisplaysLeft;
      return WakeReason::DisplayStale;
    }
    if (!keysTypedDuringWait.empty()) {
      typedKeys.push_back(keysTypedDuringWait.front());
      keysTypedDuringWait.pop_front();
      return WakeReason::InputReady;
    }
    return WakeReason::TimePassed;
  }

  OpenedFile openFileForWriting(std::string_view name) override {
    openedNames.emplace_back(name);
    if (const auto failure = openFailures.find(name); failure != openFailures.end()) {
      return OpenedFile{-1, failure->second};
    }
    handles_.emplace_back(name);
    const auto old = files.find(name);
    pending_.push_back(old == files.end() ? std::string() : old->second);
    return OpenedFile{static_cast<int>(handles_.size()), FileStatus::Ok};
  }
  FileStatus cutFileToEmpty(int handle) override {
    pendingOf(handle).clear();
    return FileStatus::Ok;
  }
  FileStatus writeFileBytes(int handle, std::string_view bytes) override {
    if (writeFailure) {
      return *writeFailure;
    }
    pendingOf(handle) += bytes;
    return FileStatus::Ok;
  }
  FileStatus closeFile(int handle) override {
    files[nameOf(handle)] = pendingOf(handle);
    return FileStatus::Ok;
  }
  void abandonFile(int /*handle*/) override { ++abandonedFiles; }

  void openSoundOutput(TunePlayer& player) override {
    ++soundOpenings;
    player_ = &player;
  }
  void closeSoundOutput() override { ++soundClosings; }
  void lockPlayer() override {
    ++playerLocks;
    playerLocked = true;
  }
  void unlockPlayer() override { playerLocked = false; }
  void catchUpPlayer() override { catchUpsLocked += playerLocked ? 1 : 0; }
  WakeReason waitForPlayerChange() override {
    if (staleDisplaysInPlayerWaits > 0) {
      --staleDisplaysInPlayerWaits;
      return WakeReason::DisplayStale;
    }
    if (player_ != nullptr) {
      playerTick(*player_);
    }
    return WakeReason::PlayerChanged;
  }

 private:
  std::string nameOf(int handle) const { return handles_.at(static_cast<std::size_t>(handle - 1)); }

  std::string& pendingOf(int handle) { return pending_.at(static_cast<std::size_t>(handle - 1)); }

  TunePlayer* player_ = nullptr;
  std::vector<std::string> handles_;
  std::vector<std::string> pending_;  // what each handle's file will hold at its close
};

}  // namespace varntess::test_support
