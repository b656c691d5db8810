/*
 * Takes one key per call from the front of the bytes held in KeyInput, first reading what has
 * arrived, and waits briefly when those bytes end inside an unfinished sequence.
 */
#include "services/key_input.h"

#include <algorithm>

#include "services/key_translation.h"

namespace varntess {

namespace {

void readAvailableBytes(KeyInput& input, Machine& machine) {
  if (!machine.readTerminalBytes(input.pendingBytes, kMostPendingKeyBytes)) {
    input.inputGone = true;
  }
}

}  // namespace

std::string nextTerminalKey(KeyInput& input, Machine& machine) {
  readAvailableBytes(input, machine);
  if (input.pendingBytes.empty()) {
    return {};
  }
  KeyScanResult result = translateKey(input.pendingBytes, true);
  // Set once, before the loop, so bytes trickling in cannot stretch the wait.
  const std::int64_t deadlineMs = machine.monotonicMs() + kSequenceWaitMs;
  while (result.scan == KeyScan::NeedMore) {
    const std::int64_t remainingMs = deadlineMs - machine.monotonicMs();
    if (remainingMs > 0 && machine.waitForTerminalBytes(static_cast<int>(remainingMs))) {
      readAvailableBytes(input, machine);
      result = translateKey(input.pendingBytes, true);
    } else {
      // Without moreMayFollow the answer is always Decoded, which ends the loop.
      result = translateKey(input.pendingBytes, false);
    }
  }
  input.pendingBytes.erase(0, std::min(result.consumedBytes, input.pendingBytes.size()));
  return result.key;
}

bool terminalInputGone(const KeyInput& input) {
  // Bytes read before the hang-up may still hold keys, so both must be true.
  return input.inputGone && input.pendingBytes.empty();
}

void discardTerminalKeys(KeyInput& input, Machine& machine) {
  input.pendingBytes.clear();
  machine.discardTerminalBytes();
}

}  // namespace varntess
