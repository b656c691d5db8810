#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "services/real.h"

namespace varntess {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kPrintRows = 24;  // row 25 is never printed on or scrolled
inline constexpr int kZoneWidth = 14;

enum class ItemSeparator {
  NextZone,  // ',': on to the start of the next 14-column print zone
  Adjoin,    // ';': the next item follows directly
  LineEnd,   // the print line is over
};

// The console: an 80x25 text screen. Printing uses rows 1 to 24 and scrolls them; the cursor
// column runs 1 to 81, where 81 means column 80 has just been written and the line has not yet
// wrapped. Everything written is also kept as the bytes of the console as an output stream
// (a line end is CR LF), which the display takes when standard output is not a terminal.
struct Screen {
  std::array<std::array<char, kScreenColumns>, kScreenRows> cells = blankCells();
  int row = 1;
  int column = 1;
  std::string stream;

  static constexpr std::array<std::array<char, kScreenColumns>, kScreenRows> blankCells() {
    std::array<std::array<char, kScreenColumns>, kScreenRows> blank{};
    for (auto& line : blank) {
      line.fill(' ');
    }
    return blank;
  }
};

// Text of one screen row, 1 to 25, all 80 columns.
std::string_view screenRow(const Screen& screen, int row);

void clearScreenModel(Screen& screen);
void consoleWrite(Screen& screen, char ch);
void consoleLineEnd(Screen& screen);

inline constexpr std::size_t kFileBufferSize = 512;

// One open file number. Output is collected in the buffer and written out when it is full and at
// close; the first write-out cuts an existing file to length 0 before writing.
struct FileChannel {
  bool open = false;
  int handle = -1;
  int column = 0;  // bytes of 32 or more written since the last carriage return
  std::array<char, kFileBufferSize> buffer{};
  std::size_t fill = 0;
  bool emptyPending = false;
};

struct PrintChannels {
  Screen screen;
  std::array<FileChannel, 256> files{};  // indexed by file number, 1 to 255
  int selectedFile = 0;                  // 0: the console
};

void printItem(PrintChannels& io, Real8 item, ItemSeparator separator);
void printItem(PrintChannels& io, Real4 item, ItemSeparator separator);
void printItem(PrintChannels& io, std::string_view item, ItemSeparator separator);

// The file becomes the print channel until the next LineEnd.
void selectFileChannel(PrintChannels& io, int number);
// Opens the file for writing, creating it if it is missing.
void openForOutput(PrintChannels& io, std::string_view name, int number);
// Writes out and closes each listed open file; an empty list closes every open file.
void closeFiles(PrintChannels& io, std::initializer_list<int> numbers);

// The numeric text form of x without the trailing space that printing adds.
std::string numberToText(Real8 x);
// Characters start .. start + length - 1 (1-based), cut at the end of the text.
std::string substring(std::string_view text, int start, int length);
void assignText(std::string& variable, std::string text);

}  // namespace varntess
