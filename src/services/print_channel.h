#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "services/machine.h"
#include "services/real.h"
#include "services/screen.h"

namespace varntess {

inline constexpr int kZoneWidth = 14;

enum class ItemSeparator {
  NextZone,  // ',': on to the start of the next 14-column print zone
  Adjoin,    // ';': the next item follows directly
  LineEnd,   // the print line is over
};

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

// The console and the files that printing goes to. The files are the machine's; printing to the
// console only changes the screen model, which the run frame shows whenever the run waits.
struct PrintChannels {
  Screen screen;
  Machine* machine = nullptr;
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
