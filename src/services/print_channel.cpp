#include "services/print_channel.h"

#include <limits>

#include "platform/console.h"
#include "platform/files.h"
#include "services/numeric_text.h"
#include "services/run_error.h"

namespace varntess {

namespace {

constexpr int kUnlimitedWidth = std::numeric_limits<int>::max();

// --- Console -----------------------------------------------------------------------------------

void scrollPrintArea(Screen& screen) {
  for (int row = 1; row < kPrintRows; ++row) {
    screen.cells[static_cast<std::size_t>(row - 1)] = screen.cells[static_cast<std::size_t>(row)];
  }
  screen.cells[kPrintRows - 1].fill(' ');
}

// --- Files -------------------------------------------------------------------------------------

Failure writeOutFailure(platform::FileStatus status) {
  switch (status) {
    case platform::FileStatus::MediumFull:
      return Failure::DiskFull;
    case platform::FileStatus::SharingViolation:
      return Failure::PermissionDenied;
    default:
      return Failure::PathFileAccessError;
  }
}

Failure openFailure(platform::FileStatus status) {
  switch (status) {
    case platform::FileStatus::PathNotFound:
      return Failure::PathNotFound;
    case platform::FileStatus::TooManyFiles:
      return Failure::TooManyFiles;
    case platform::FileStatus::SharingViolation:
      return Failure::PermissionDenied;
    default:
      return Failure::PathFileAccessError;
  }
}

// A failed write-out closes the file and frees its number before the failure is reported.
void failWriteOut(FileChannel& file, platform::FileStatus status) {
  platform::closeFile(file.handle);
  file = FileChannel{};
  raiseRunError(writeOutFailure(status));
}

void writeOut(FileChannel& file) {
  if (file.emptyPending) {
    const platform::FileStatus cut = platform::cutFileToEmpty(file.handle);
    if (cut != platform::FileStatus::Ok) {
      failWriteOut(file, cut);
    }
    file.emptyPending = false;
  }
  if (file.fill > 0) {
    const platform::FileStatus written =
        platform::writeFileBytes(file.handle, file.buffer.data(), file.fill);
    if (written != platform::FileStatus::Ok) {
      failWriteOut(file, written);
    }
    file.fill = 0;
  }
}

void fileWrite(FileChannel& file, char ch) {
  if (file.fill == file.buffer.size()) {
    writeOut(file);
  }
  file.buffer[file.fill++] = ch;
  if (ch == '\r') {
    file.column = 0;
  } else if (static_cast<unsigned char>(ch) >= 32) {
    ++file.column;
  }
}

void closeOne(FileChannel& file) {
  if (!file.open) {
    return;
  }
  writeOut(file);
  const int handle = file.handle;
  file = FileChannel{};
  const platform::FileStatus closed = platform::closeFile(handle);
  if (closed != platform::FileStatus::Ok) {
    raiseRunError(writeOutFailure(closed));
  }
}

// --- The current channel -------------------------------------------------------------------------

FileChannel* selectedFile(PrintChannels& io) {
  return io.selectedFile == 0 ? nullptr : &io.files[static_cast<std::size_t>(io.selectedFile)];
}

int channelColumn(PrintChannels& io) {
  FileChannel* file = selectedFile(io);
  return file == nullptr ? io.screen.column : file->column + 1;
}

int channelWidth(PrintChannels& io) {
  return selectedFile(io) == nullptr ? kScreenColumns : kUnlimitedWidth;
}

void channelWrite(PrintChannels& io, char ch) {
  if (FileChannel* file = selectedFile(io)) {
    fileWrite(*file, ch);
  } else {
    consoleWrite(io.screen, ch);
  }
}

void channelLineEnd(PrintChannels& io) {
  if (FileChannel* file = selectedFile(io)) {
    fileWrite(*file, '\r');
    fileWrite(*file, '\n');
  } else {
    consoleLineEnd(io.screen);
  }
}

bool validFileNumber(int number) {
  return number >= 1 && number <= 255;
}

}  // namespace

std::string_view screenRow(const Screen& screen, int row) {
  const auto& cells = screen.cells[static_cast<std::size_t>(row - 1)];
  return std::string_view(cells.data(), cells.size());
}

void clearScreenModel(Screen& screen) {
  screen.cells = Screen::blankCells();
  screen.row = 1;
  screen.column = 1;
}

void consoleWrite(Screen& screen, char ch) {
  if (screen.column > kScreenColumns) {
    consoleLineEnd(screen);
  }
  screen.cells[static_cast<std::size_t>(screen.row - 1)]
              [static_cast<std::size_t>(screen.column - 1)] = ch;
  ++screen.column;
  screen.stream += ch;
}

void consoleLineEnd(Screen& screen) {
  screen.stream += "\r\n";
  screen.column = 1;
  if (screen.row == kPrintRows) {
    scrollPrintArea(screen);
  } else {
    ++screen.row;
  }
}

void printItem(PrintChannels& io, std::string_view item, ItemSeparator separator) {
  const int width = channelWidth(io);
  // An item that does not fit in what is left of the line starts a new line, unless the line is
  // still empty.
  const int column = channelColumn(io);
  const long long length = static_cast<long long>(item.size());
  if (length > static_cast<long long>(width) - column + 1 && column > 1) {
    channelLineEnd(io);
  }
  for (char ch : item) {
    channelWrite(io, ch);
  }
  switch (separator) {
    case ItemSeparator::Adjoin:
      break;
    case ItemSeparator::NextZone: {
      // Spaces up to the next zone start, unless no whole zone is left after it.
      const long long before = channelColumn(io) - 1;
      const long long spaces = kZoneWidth - (before % kZoneWidth);
      if (before + spaces + kZoneWidth <= width) {
        for (long long i = 0; i < spaces; ++i) {
          channelWrite(io, ' ');
        }
      } else {
        channelLineEnd(io);
      }
      break;
    }
    case ItemSeparator::LineEnd:
      channelLineEnd(io);
      io.selectedFile = 0;
      break;
  }
  platform::showConsole(io.screen);
}

void printItem(PrintChannels& io, Real8 item, ItemSeparator separator) {
  printItem(io, numericText(item) + ' ', separator);
}

void printItem(PrintChannels& io, Real4 item, ItemSeparator separator) {
  printItem(io, numericText(item) + ' ', separator);
}

void selectFileChannel(PrintChannels& io, int number) {
  if (!validFileNumber(number) || !io.files[static_cast<std::size_t>(number)].open) {
    raiseRunError(Failure::BadFileNameOrNumber);
  }
  io.selectedFile = number;
}

void openForOutput(PrintChannels& io, std::string_view name, int number) {
  if (!validFileNumber(number)) {
    raiseRunError(Failure::BadFileNameOrNumber);
  }
  FileChannel& file = io.files[static_cast<std::size_t>(number)];
  if (file.open) {
    raiseRunError(Failure::FileAlreadyOpen);
  }
  const platform::OpenedFile opened = platform::openFileForWriting(std::string(name));
  if (opened.status != platform::FileStatus::Ok) {
    raiseRunError(openFailure(opened.status));
  }
  file = FileChannel{};
  file.open = true;
  file.handle = opened.handle;
  file.emptyPending = true;
}

void closeFiles(PrintChannels& io, std::initializer_list<int> numbers) {
  if (numbers.size() == 0) {
    for (int number = 1; number <= 255; ++number) {
      closeOne(io.files[static_cast<std::size_t>(number)]);
    }
    return;
  }
  for (int number : numbers) {
    if (validFileNumber(number)) {
      closeOne(io.files[static_cast<std::size_t>(number)]);
    }
  }
}

std::string numberToText(Real8 x) {
  return numericText(x);
}

std::string substring(std::string_view text, int start, int length) {
  if (start < 1 || length < 0) {
    raiseRunError(Failure::IllegalFunctionCall);
  }
  const auto first = static_cast<std::size_t>(start - 1);
  if (first >= text.size()) {
    return std::string();
  }
  return std::string(text.substr(first, static_cast<std::size_t>(length)));
}

void assignText(std::string& variable, std::string text) {
  variable = std::move(text);
}

}  // namespace varntess
