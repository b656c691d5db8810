/*
 * Runs the program from start-up to exit status. runVarntess owns the frame and the variables and
 * hands both to runProgram, which shows the matrix, computes eigenvalues, eigenvectors and norms,
 * and ends in finishRun. The steps pass results on through ProgramVariables, so their order
 * matters. enterCallSite marks the current place, and a failure thrown from a step unwinds to
 * runVarntess, which turns it into a report and an exit status.
 */
#include "driver/main_sequence.h"

#include <new>

#include "eigen/eigenvalue_report.h"
#include "eigen/eigenvectors.h"
#include "eigen/norm_report.h"
#include "eigen/shifted_qr.h"
#include "services/arithmetic.h"
#include "services/print_channel.h"

namespace varntess {

namespace {

using Sep = ItemSeparator;

// Places in the driver, as a run-time error report names them.
constexpr CallSite kSiteOpeningTune{0x0001, 0x0060};
constexpr CallSite kSiteOpeningPause{0x0001, 0x0070};
constexpr CallSite kSiteSecondPause{0x0001, 0x00A0};
constexpr CallSite kSiteOpenResultFile{0x0001, 0x0140};
constexpr CallSite kSiteWriteResultFile{0x0001, 0x0150};
constexpr CallSite kSiteCloseResultFile{0x0001, 0x0160};
constexpr CallSite kSiteFinalPause{0x0001, 0x0170};
constexpr CallSite kSiteFirstClosingTune{0x0001, 0x0180};
constexpr CallSite kSiteSecondClosingTune{0x0001, 0x0190};
constexpr CallSite kSiteKeyWait{0x0001, 0x01A0};

constexpr int kResultFileNumber = 2;

void setFixedMatrix(ProgramVariables& v) {
  v.fixedMatrix.at(1, 1) = Real8{83};
  v.fixedMatrix.at(1, 2) = Real8{-6};
  v.fixedMatrix.at(1, 3) = Real8{61};
  v.fixedMatrix.at(2, 1) = Real8{-87};
  v.fixedMatrix.at(2, 2) = Real8{-70};
  v.fixedMatrix.at(2, 3) = Real8{65};
  v.fixedMatrix.at(3, 1) = Real8{13};
  v.fixedMatrix.at(3, 2) = Real8{-81};
  v.fixedMatrix.at(3, 3) = Real8{33};
}

// One matrix row: a(i,1) sep, a(i,2) sep, a(i,3) line end.
void printMatrixRow(const ProgramVariables& v, PrintChannels& io, int row, Sep separator) {
  // The first two items take the caller's separator, while the third ends the line whatever was
  // passed.
  printItem(io, v.fixedMatrix.at(row, 1), separator);
  printItem(io, v.fixedMatrix.at(row, 2), separator);
  printItem(io, v.fixedMatrix.at(row, 3), Sep::LineEnd);
}

// Returns on the first key, or when no key can come any more.
void waitForKey(RunFrame& frame) {
  enterCallSite(kSiteKeyWait);
  for (;;) {
    const std::optional<std::string> key = pollKey(frame);
    // An empty optional means no key can come any more; an empty string means none has been
    // pressed yet, and only that keeps the loop polling. The optional is tested first so that *key
    // is not read when it holds nothing.
    if (!key || compareText(*key, "") != Ordering::Equal) {
      return;
    }
    idleBetweenPolls(frame);
  }
}

}  // namespace

void printClosingScreen(const ProgramVariables& v, PrintChannels& io) {
  printItem(io, kClosingLayout[0], Sep::LineEnd);
  for (int row = 1; row <= 3; ++row) {
    printItem(io, kClosingLayout[static_cast<std::size_t>(row)], Sep::Adjoin);
    printMatrixRow(v, io, row, Sep::Adjoin);
  }
  for (std::size_t line = 4; line < kClosingLayout.size(); ++line) {
    printItem(io, kClosingLayout[line], Sep::LineEnd);
  }
}

void writeResultFile(const ProgramVariables& v, PrintChannels& io) {
  enterCallSite(kSiteOpenResultFile);
  openForOutput(io, "E.TXT", kResultFileNumber);
  enterCallSite(kSiteWriteResultFile);
  for (int row = 1; row <= 3; ++row) {
    selectFileChannel(io, kResultFileNumber);
    printMatrixRow(v, io, row, Sep::NextZone);
  }
  enterCallSite(kSiteCloseResultFile);
  closeFiles(io, {kResultFileNumber});
}

// E.TXT is written and closed before the long pause, the tunes and the key wait, so a failure in
// those comes after the result is complete.
void finishRun(ProgramVariables& v, RunFrame& frame) {
  printClosingScreen(v, frame.io);
  writeResultFile(v, frame.io);
  enterCallSite(kSiteFinalPause);
  countedPause(frame, v.pauseCounter, Real4{1}, Real4{5000000});
  enterCallSite(kSiteFirstClosingTune);
  playMusic(frame, kFirstClosingTune);
  enterCallSite(kSiteSecondClosingTune);
  playMusic(frame, kSecondClosingTune);
  waitForKey(frame);
}

void runProgram(ProgramVariables& v, RunFrame& frame) {
  clearScreen(frame);
  v.vectorIndex = Real4{0};
  printItem(frame.io, "Varnholm-Tesse Matrix", Sep::LineEnd);
  setFixedMatrix(v);
  for (int row = 1; row <= 3; ++row) {
    printMatrixRow(v, frame.io, row, Sep::NextZone);
  }
  enterCallSite(kSiteOpeningTune);
  playMusic(frame, kOpeningTune);
  enterCallSite(kSiteOpeningPause);
  countedPause(frame, v.openingPauseCounter, Real4{1}, Real4{8000});
  runShiftedQr(v);
  // Besides printing, this reconciles eigenvalueTriple in place, and computeEigenvectors shifts
  // the matrix by the reconciled estimates, so it must stay between the two computations.
  reportEigenvalues(v, frame.io);
  enterCallSite(kSiteSecondPause);
  countedPause(frame, v.pauseCounter, Real4{1}, Real4{8000});
  computeEigenvectors(v, frame.io);
  reportNorms(v, frame.io);
  finishRun(v, frame);
}

int runVarntess(Machine& machine) {
  // Program-lifetime storage: every variable starts at zero, and the sound output keeps a hold on
  // the frame's tune player for the whole run.
  static RunFrame frame;
  static ProgramVariables variables;
  bool started = false;
  try {
    startUp(frame, machine);
    // Set only once startUp has returned, so that running out of memory is reported as
    // StartupOutOfMemory before this point and as OutOfMemory after it.
    started = true;
    runProgram(variables, frame);
  } catch (const RunError& error) {
    return reportRunError(frame, error);
  } catch (const std::bad_alloc&) {
    // Memory ran out: in the start-up, the start-up form; in a step, where that step was called.
    return reportRunError(
        frame, runErrorAtCurrentSite(started ? Failure::OutOfMemory : Failure::StartupOutOfMemory));
  }
  return endRun(frame);
}

}  // namespace varntess
