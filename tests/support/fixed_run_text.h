#pragma once

// What a run prints and writes, as bytes: the console's stream (CR LF line ends) and E.TXT.

#include <string>
#include <string_view>

namespace varntess::test_support {

// Lines 1 to 4: the title and the matrix in the first three print zones.
inline constexpr std::string_view kTitleAndMatrixLines =
    "Varnholm-Tesse Matrix\r\n"
    " 83           -6             61 \r\n"
    "-87           -70            65 \r\n"
    " 13           -81            33 \r\n";

// Lines 5 to 18: the eigen analysis report of the fixed matrix. Its digits are those that the
// exact rational check of the eigen tests confirms formula by formula; pinned here so that a
// change in any last digit, separator or line shows.
inline constexpr std::string_view kReportLines =
    "EIGENVALUES ARE\r\n"
    " 113.5452690188366          -45.2448347190079           -22.30043429982856 \r\n"
    "EIGENVECTORS BY COLUMN AND EIGENVALUE\r\n"
    " 2.125359374730444           4.502836321801881D-04       1.185362376809798D-03 \r\n"
    "-.6532789771288726          -5.484664313707303D-03      -5.716599527637476D-03 \r\n"
    " 1.000000000001221          -1.486139932260108D-03      -2.608504430271699D-03 \r\n"
    "FROBENIUS NORM OF EIGENVECTORS\r\n"
    " 2.438031844647428 \r\n"
    "-.5689664976516947 -.3180720813609416  1.001468475725627 \r\n"
    "1111111111111010\r\n"
    "1111111111111101\r\n"
    " 1010 \r\n"
    "FROBENIUS NORM OF INVERSE TRANSVERSE EIGENVECTORS +1 TO 3,3 & /4.5 &/1.81\r\n"
    " 195.2188510483187           43.38196689962637           107.8557222209241 \r\n";

// Lines 19 to 27: the closing screen, the matrix rows adjoined from column 40.
inline constexpr std::string_view kClosingScreenLines =
    " 1                                 2   Varnholm-Tesse Matrix\r\n"
    " 3 4                     5 6 7 8 910    83 -6  61 \r\n"
    "1112                    131415161718   -87 -70  65 \r\n"
    "192021222324252627282930313233343536    13 -81  33 \r\n"
    "373839404142434445464748495051525354\r\n"
    "555671727374757677787980818283848586   PRESS ANY KEY TO\r\n"
    "8788103                                CONTINUE\r\n"
    "    5758596061626364656667686970\r\n"
    "    8990919293949596979899100101102\r\n";

// E.TXT: the matrix rows in 14-column zones, 34 bytes a line, 102 in all.
inline constexpr std::string_view kResultFileBytes =
    " 83           -6             61 \r\n"
    "-87           -70            65 \r\n"
    " 13           -81            33 \r\n";

// The console's whole stream of a run that reaches its key wait: lines 1 to 27.
inline std::string wholeTranscript() {
  return std::string(kTitleAndMatrixLines) + std::string(kReportLines) +
         std::string(kClosingScreenLines);
}

}  // namespace varntess::test_support
