/*
 * Drives nextTerminalKey against a MemoryMachine whose terminalBytes stand for what has been
 * typed. Bytes move from the machine into input.pendingBytes, and each poll takes one key from
 * there, so the same KeyInput has to go with its machine from poll to poll. Keys, bytes left on
 * either side, time waited and hang-up are checked.
 */
#include "services/key_input.h"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_machine.h"

namespace varntess {
namespace {

using test_support::MemoryMachine;

TEST(TerminalKeys, KeysTypedAheadComeOnePerPollInOrder) {
  MemoryMachine machine;
  KeyInput input;
  machine.terminalBytes = "a\x1b[Ab\x1bOP";
  EXPECT_EQ(nextTerminalKey(input, machine), "a");
  EXPECT_EQ(nextTerminalKey(input, machine), std::string("\0H", 2)) << "cursor up";
  EXPECT_EQ(nextTerminalKey(input, machine), "b");
  EXPECT_EQ(nextTerminalKey(input, machine), std::string("\0;", 2)) << "F1";
  EXPECT_EQ(nextTerminalKey(input, machine), "");
  EXPECT_EQ(machine.terminalWaits, 0) << "whole keys need no wait";
}

TEST(TerminalKeys, RestOfASequenceIsAwaitedThenALoneEscapeIsTheEscKey) {
  MemoryMachine machine;
  KeyInput input;
  machine.terminalBytes = "\x1b[";
  machine.bytesDuringWait = "B";
  EXPECT_EQ(nextTerminalKey(input, machine), std::string("\0P", 2)) << "cursor down, completed";

  machine.terminalBytes = "\x1b";
  const std::int64_t before = machine.monotonicMs();
  EXPECT_EQ(nextTerminalKey(input, machine), "\x1b");
  EXPECT_EQ(machine.monotonicMs() - before, kSequenceWaitMs) << "the wait is bounded";
}

TEST(TerminalKeys, TypedAheadBytesAreHeldAtTheTerminalBeyondTheLimit) {
  MemoryMachine machine;
  KeyInput input;
  // The first poll fills pendingBytes to the limit and then takes one byte, so limit - 1 stay
  // there and the 10 extra ones stay at the terminal.
  machine.terminalBytes = std::string(kMostPendingKeyBytes + 10, 'x');
  EXPECT_EQ(nextTerminalKey(input, machine), "x");
  EXPECT_EQ(input.pendingBytes.size(), kMostPendingKeyBytes - 1);
  EXPECT_EQ(machine.terminalBytes.size(), 10u) << "left unread";
}

TEST(TerminalKeys, HangUpCountsOnlyOnceEveryKeyHasBeenTakenAndDiscardClearsBothSides) {
  MemoryMachine machine;
  KeyInput input;
  machine.terminalBytes = "pq";
  machine.terminalHungUp = true;
  EXPECT_EQ(nextTerminalKey(input, machine), "p");
  // The hang-up is already set, but "q" is still to be taken and must not be lost.
  EXPECT_FALSE(terminalInputGone(input));
  EXPECT_EQ(nextTerminalKey(input, machine), "q");
  EXPECT_TRUE(terminalInputGone(input));

  MemoryMachine typed;
  KeyInput other;
  typed.terminalBytes = "rst";
  EXPECT_EQ(nextTerminalKey(other, typed), "r");
  // "st" is by now in pendingBytes and "uvw" at the terminal; discarding only one side would let
  // the last poll return a key.
  typed.terminalBytes = "uvw";
  discardTerminalKeys(other, typed);
  EXPECT_EQ(nextTerminalKey(other, typed), "");
}

}  // namespace
}  // namespace varntess
