/*
 * Runs a RunFrame against a machine kept in memory and checks what the service calls did to the
 * console, display, sound and player lock. The machine is both script and record: a test sets its
 * waiting keys, hang-up or stale displays, makes the call, then reads its counters and shownBytes.
 * Printing changes only the screen model in frame.io, and a later wait, poll or tune passes the
 * bytes on. Both fixtures call startUp before the test body; the plain tests at the end cover text
 * comparison and failure reports.
 */
#include "services/run_frame.h"

#include <gtest/gtest.h>

#include "support/memory_machine.h"

namespace varntess {
namespace {

// A frame started on a machine that keeps everything in memory.
struct FrameOnMemory : ::testing::Test {
  void SetUp() override { startUp(frame, machine); }
  // Declared before the frame so that it is destroyed after it: startUp leaves a pointer to the
  // machine in frame.io.
  test_support::MemoryMachine machine;
  RunFrame frame;
};

TEST_F(FrameOnMemory, StartUpTakesTheConsoleAndOpensTheSound) {
  EXPECT_TRUE(machine.consoleStarted);
  EXPECT_EQ(machine.soundOpenings, 1);
  EXPECT_EQ(frame.io.machine, &machine) << "the files are the machine's";
}

TEST_F(FrameOnMemory, PrintedBytesReachTheDisplayOnceBeforeEachWait) {
  printItem(frame.io, "first", ItemSeparator::LineEnd);
  EXPECT_EQ(machine.shownBytes, "") << "printing alone only changes the screen model";
  Real4 counter{};
  countedPause(frame, counter, Real4{1}, Real4{3});
  EXPECT_EQ(machine.shownBytes, "first\r\n");
  EXPECT_EQ(frame.io.screen.stream, "") << "handed over once";
  const int shows = machine.screenShows;
  showPrinted(frame);
  EXPECT_EQ(machine.screenShows, shows) << "nothing new, nothing shown";
  printItem(frame.io, "second", ItemSeparator::Adjoin);
  playMusic(frame, "mb");
  EXPECT_EQ(machine.shownBytes, "first\r\nsecond");
  machine.redirectedInput = "k";
  printItem(frame.io, "third", ItemSeparator::Adjoin);
  EXPECT_EQ(pollKey(frame), "k");
  EXPECT_EQ(machine.shownBytes, "first\r\nsecondthird");
  EXPECT_EQ(pollKey(frame), std::nullopt) << "the end of redirected input: no key can come";
}

TEST_F(FrameOnMemory, ClearScreenIsShownAtOnce) {
  printItem(frame.io, "gone", ItemSeparator::Adjoin);
  const int shows = machine.screenShows;
  clearScreen(frame);
  EXPECT_EQ(machine.screenShows, shows + 1);
  // Four columns are enough, as "gone" filled just the first four cells of row 1.
  EXPECT_EQ(screenRow(frame.io.screen, 1).substr(0, 4), "    ");
}

// A frame whose standard input and output are both the console.
struct FrameOnConsole : ::testing::Test {
  void SetUp() override {
    machine.consoleKind = ConsoleKind{true, true};
    startUp(frame, machine);
  }
  test_support::MemoryMachine machine;
  RunFrame frame;
};

// A key that pollKey has no text for and drops; 0xE9 is the code point of e with an acute accent.
constexpr KeyEvent kAltEAcute{Key::Character, KeyModifiers{false, false, true}, 0xE9};
constexpr KeyEvent kF1{Key::F1, {}, 0};
constexpr KeyEvent kLetterX{Key::Character, {}, U'x'};

TEST_F(FrameOnConsole, KeyPollGivesThePcKeyTextAndDropsKeysThePcHasNoneFor) {
  machine.typedKeys = {kAltEAcute, kF1, kAltEAcute};
  // The first poll drops the accented key and goes on to F1, whose text is a NUL and a semicolon.
  // The length of 2 is needed: built from the bare literal, the string would stop at the NUL and
  // equal "", the answer for no key.
  EXPECT_EQ(pollKey(frame), std::string("\0;", 2)) << "the key after a dropped one, at once";
  EXPECT_EQ(pollKey(frame), "") << "a dropped key alone is no key";
  EXPECT_TRUE(machine.typedKeys.empty());
  EXPECT_EQ(machine.pollWaits, 0) << "a poll never waits";
}

TEST_F(FrameOnConsole, HungUpConsoleEndsTheKeysOnceItsLastKeyIsTaken) {
  machine.typedKeys = {kLetterX};
  machine.consoleHungUp = true;
  EXPECT_EQ(pollKey(frame), "x");
  // nullopt says that no key can come any more, where "" would only say that none is waiting now.
  EXPECT_EQ(pollKey(frame), std::nullopt);
  EXPECT_TRUE(machine.consoleStarted) << "the run, not the poll, ends the console";
}

TEST_F(FrameOnConsole, WaitThatFindsTheDisplayStaleShowsTheScreenAgain) {
  printItem(frame.io, "line", ItemSeparator::Adjoin);
  showPrinted(frame);
  const int shows = machine.screenShows;
  // Makes just one wait report a stale display, so the second idle below must add no show. The
  // repeat comes from the screen model, as showPrinted has already handed the stream over.
  machine.staleDisplaysLeft = 1;
  idleBetweenPolls(frame);
  EXPECT_EQ(machine.screenShows, shows + 1);
  EXPECT_EQ(machine.shownBytes, "line") << "shown again, with no bytes printed twice";
  idleBetweenPolls(frame);
  EXPECT_EQ(machine.screenShows, shows + 1) << "a wait that changed nothing shows nothing";
}

TEST_F(FrameOnConsole, PlayerWaitThatFindsTheDisplayStaleShowsTheScreenWithTheLockLetGo) {
  // Hands over anything still pending, so that the one show counted below can only come from the
  // stale display.
  showPrinted(frame);
  const int shows = machine.screenShows;
  machine.staleDisplaysInPlayerWaits = 1;
  playMusic(frame, "mfl64cc");  // a foreground tune: waits on the player into its last tone
  EXPECT_EQ(machine.screenShows, shows + 1) << "shown again once, for the one stale display";
  EXPECT_EQ(machine.showsWithPlayerLocked, 0) << "the tick never waits for the display";
  EXPECT_FALSE(machine.playerLocked);
}

TEST_F(FrameOnConsole, EveryTakingOfThePlayerLockCatchesThePlayerUp) {
  playMusic(frame, "mbl64c");
  stopPlayer(frame.player, machine);
  // The exact number of takings is left open, but a lower bound keeps the equality below from
  // holding as 0 == 0.
  EXPECT_GT(machine.playerLocks, 2);
  EXPECT_EQ(machine.catchUpsLocked, machine.playerLocks);
  EXPECT_FALSE(machine.playerLocked);
}

TEST_F(FrameOnConsole, FailurePromptThrowsAwayKeysTypedBeforeAndEndsOnTheFirstKeyWithAText) {
  machine.typedKeys = {kLetterX};
  // These arrive one per wait: the first wait brings the accented key, which is dropped, the
  // second brings F1, which ends the prompt, and the x is left over. Had the x typed beforehand
  // counted, the prompt would have ended with no wait at all.
  machine.keysTypedDuringWait = {kAltEAcute, kF1, kLetterX};
  closeRun(frame, true);
  EXPECT_NE(machine.shownBytes.find("Hit any key to return to system"), std::string::npos);
  EXPECT_EQ(machine.pollWaits, 2) << "waited for the dropped key, then for F1";
  EXPECT_EQ(machine.pollWaitsWithKeyWaiting, 0);
  EXPECT_EQ(machine.keysTypedDuringWait.size(), 1u) << "the prompt ended on F1";
  EXPECT_FALSE(machine.consoleStarted);
}

TEST_F(FrameOnConsole, FailurePromptEndsWhenTheConsoleHasHungUp) {
  // No key is queued and none can come, so the prompt has to notice the hang-up before its first
  // wait.
  machine.consoleHungUp = true;
  closeRun(frame, true);
  EXPECT_EQ(machine.pollWaits, 0);
  EXPECT_FALSE(machine.consoleStarted);
}

TEST(CompareText, ComparesBytesThenLengths) {
  EXPECT_EQ(compareText("", ""), Ordering::Equal);
  EXPECT_EQ(compareText("a", ""), Ordering::Greater);
  // A NUL is a byte like the others, so a string of one NUL is longer than the empty one.
  EXPECT_EQ(compareText("", std::string(1, '\0')), Ordering::Less);
  EXPECT_EQ(compareText(std::string("\0;", 2), ""), Ordering::Greater);
  EXPECT_EQ(compareText("ab", "abc"), Ordering::Less);
  EXPECT_EQ(compareText("b", "abc"), Ordering::Greater);
  EXPECT_EQ(compareText("\x80", "\x7f"), Ordering::Greater) << "bytes compare unsigned";
}

TEST(RunErrorReport, FullFormNamesModuleAndPlaceStartUpFormOnlyTheMessage) {
  EXPECT_EQ(runErrorReport(RunError{Failure::DivisionByZero, CallSite{0x0002, 0x0A4C}}),
            "\r\nDivision by zero in module VARNTESS at address 0002:0A4C\r\n");
  EXPECT_EQ(runErrorReport(RunError{Failure::PathFileAccessError, CallSite{1, 0x140}}),
            "\r\nPath/File access error in module VARNTESS at address 0001:0140\r\n");
  // The failure decides the form, not the call site: a site is given here too, yet the report
  // leaves it out. Likewise the two out-of-memory failures below share their words but not their
  // form.
  EXPECT_EQ(runErrorReport(RunError{Failure::RequiresDos210, CallSite{1, 1}}),
            "\r\nRequires DOS 2.10 or later\r\n");
  EXPECT_EQ(runErrorReport(RunError{Failure::StartupOutOfMemory, CallSite{}}),
            "\r\nOut of memory\r\n");
  EXPECT_EQ(runErrorReport(RunError{Failure::OutOfMemory, CallSite{4, 0xFFFF}}),
            "\r\nOut of memory in module VARNTESS at address 0004:FFFF\r\n");
}

// A failure's end, in both forms: the report shown, the sound output closed and the console put
// back, and the run's exit status returned to the entry.
TEST(RunErrorEnd, BothFormsCloseTheSoundAndTheConsoleAndReturnTheStatus) {
  const std::pair<Failure, std::string_view> ends[] = {
      {Failure::RequiresDos210, "\r\nRequires DOS 2.10 or later\r\n"},
      {Failure::Overflow, "\r\nOverflow in module VARNTESS at address 0004:0010\r\n"},
  };
  // Each failure gets a new machine and frame, because soundClosings and shownBytes add up over a
  // machine's life.
  for (const auto& [failure, shown] : ends) {
    test_support::MemoryMachine machine;
    RunFrame frame;
    startUp(frame, machine);
    EXPECT_EQ(reportRunError(frame, RunError{failure, CallSite{4, 0x10}}), 0);
    EXPECT_EQ(machine.soundClosings, 1);
    EXPECT_FALSE(machine.consoleStarted);
    // An exact match, so it also rules out a key prompt after the report.
    EXPECT_EQ(machine.shownBytes, shown);
  }
}

TEST(RunErrorReport, EveryFailureHasItsOwnMessage) {
  // The table is kept by hand: a Failure added to the program goes unchecked until it has a row
  // here. The start-up failures and OutOfMemory have none, as their texts are covered by the full
  // reports above.
  const std::pair<Failure, std::string_view> messages[] = {
      {Failure::IllegalFunctionCall, "Illegal function call"},
      {Failure::Overflow, "Overflow"},
      {Failure::DivisionByZero, "Division by zero"},
      {Failure::OutOfStringSpace, "Out of string space"},
      {Failure::StringFormulaTooComplex, "String formula too complex"},
      {Failure::StringSpaceCorrupt, "String space corrupt"},
      {Failure::OutOfStackSpace, "Out of stack space"},
      {Failure::DeviceTimeout, "Device timeout"},
      {Failure::DeviceFault, "Device fault"},
      {Failure::OutOfPaper, "Out of paper"},
      {Failure::DeviceIoError, "Device I/O error"},
      {Failure::DiskFull, "Disk full"},
      {Failure::TooManyFiles, "Too many files"},
      {Failure::DeviceUnavailable, "Device unavailable"},
      {Failure::PermissionDenied, "Permission denied"},
      {Failure::DiskNotReady, "Disk not ready"},
      {Failure::DiskMediaError, "Disk-media error"},
      {Failure::PathFileAccessError, "Path/File access error"},
      {Failure::PathNotFound, "Path not found"},
      {Failure::BadFileNameOrNumber, "Bad file name or number"},
      {Failure::BadFileMode, "Bad file mode"},
      {Failure::FileAlreadyOpen, "File already open"},
      {Failure::DosMemoryArenaError, "DOS memory-arena error"},
      {Failure::FarHeapCorrupt, "Far heap corrupt"},
  };
  for (const auto& [failure, message] : messages) {
    EXPECT_EQ(failureMessage(failure), message);
  }
}

}  // namespace
}  // namespace varntess
