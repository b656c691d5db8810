#pragma once

#include <array>
#include <string_view>

#include "program/program_variables.h"
#include "services/run_frame.h"

namespace varntess {

// The atomic numbers 1 to 103 in the shape of the periodic table, in columns 1 to 36, with room
// from column 40 for the title, the matrix rows and the key prompt. Every space counts.
inline constexpr std::array<std::string_view, 9> kClosingLayout = {
    " 1                                 2   Varnholm-Tesse Matrix",
    " 3 4                     5 6 7 8 910   ",
    "1112                    131415161718   ",
    "192021222324252627282930313233343536   ",
    "373839404142434445464748495051525354",
    "555671727374757677787980818283848586   PRESS ANY KEY TO",
    "8788103                                CONTINUE",
    "    5758596061626364656667686970",
    "    8990919293949596979899100101102",
};

inline constexpr std::string_view kOpeningTune = "mbo4cccl2el4o3bgeafdfal2gl4";
inline constexpr std::string_view kFirstClosingTune = "mfo3dedego4co3bo4cdc";
inline constexpr std::string_view kSecondClosingTune = "mfo3bo4cdl2cl4";

// The whole fixed sequence of the run, from the cleared screen to the end of the key wait (a
// run-time error is thrown to the caller, which reports it).
void runProgram(ProgramVariables& v, RunFrame& frame);

// The closing screen, E.TXT, the final pause, the two closing tunes and the key wait.
void finishRun(ProgramVariables& v, RunFrame& frame);

// The closing screen alone: kClosingLayout with the title and matrix rows from column 40.
void printClosingScreen(const ProgramVariables& v, PrintChannels& io);

// The matrix written to file number 2 as E.TXT: three zoned lines of 34 bytes.
void writeResultFile(const ProgramVariables& v, PrintChannels& io);

// The program on `machine`: start-up, the run, the end (after a failure, its report). Returns the
// exit status, which the platform's entry ends the process with; nothing in the run ends it.
int runVarntess(Machine& machine);

}  // namespace varntess
