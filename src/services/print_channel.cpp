/*
 * Prints items to the screen or to one of the files numbered 1 to 255, and opens, buffers and
 * closes those files. A file must be opened before it can be selected; the selection in
 * PrintChannels then directs the items that follow until one ends its line, which returns output
 * to the screen. Characters for a file gather in its buffer and reach the machine when the buffer
 * is full or the file is closed. Failures of the machine's file calls are turned into run errors.
 */
#include "services/print_channel.h"

#include <limits>

#include "services/numeric_text.h"
#include "services/run_error.h"

namespace varntess {

namespace {

// Makes the fit test in printItem pass for ordinary items, so lines in a file are not broken at
// the screen's width.
constexpr int kUnlimitedWidth = std::numeric_limits<int>::max();

// --- Files -------------------------------------------------------------------------------------

Failure writeOutFailure(FileStatus status) {
  switch (status) {
    case FileStatus::MediumFull:
      return Failure::DiskFull;
    case FileStatus::SharingViolation:
      return Failure::PermissionDenied;
    default:
      return Failure::PathFileAccessError;
  }
}

// Unlike a write-out, an open can also report a missing path or too many files; other statuses
// fall to the access error.
Failure openFailure(FileStatus status) {
  switch (status) {
    case FileStatus::PathNotFound:
      return Failure::PathNotFound;
    case FileStatus::TooManyFiles:
      return Failure::TooManyFiles;
    case FileStatus::SharingViolation:
      return Failure::PermissionDenied;
    default:
      return Failure::PathFileAccessError;
  }
}

// Files are opened on the machine that the channels were given; without one there is no file
// system to open them on.
Machine& attachedMachine(PrintChannels& io) {
  if (io.machine == nullptr) {
    raiseRunError(Failure::DeviceUnavailable);
  }
  return *io.machine;
}

// A failed write-out gives the file up and frees its number before the failure is reported.
void failWriteOut(Machine& machine, FileChannel& file, FileStatus status) {
  // The handle must be used here, before the reset below wipes it.
  machine.abandonFile(file.handle);
  file = FileChannel{};
  raiseRunError(writeOutFailure(status));
}

// The delayed cut comes before the bytes, and is done even with an empty buffer, so a file closed
// without output still ends up empty. Each mark is cleared only after its step succeeded.
void writeOut(Machine& machine, FileChannel& file) {
  if (file.emptyPending) {
    const FileStatus cut = machine.cutFileToEmpty(file.handle);
    if (cut != FileStatus::Ok) {
      failWriteOut(machine, file, cut);
    }
    file.emptyPending = false;
  }
  if (file.fill > 0) {
    const FileStatus written =
        machine.writeFileBytes(file.handle, std::string_view(file.buffer.data(), file.fill));
    if (written != FileStatus::Ok) {
      failWriteOut(machine, file, written);
    }
    file.fill = 0;
  }
}

// A full buffer is written out only when another character arrives. The column counts from 0; the
// cast lets codes 128 to 255 count where char is signed, while line feed and other control codes
// leave it alone.
void fileWrite(Machine& machine, FileChannel& file, char ch) {
  if (file.fill == file.buffer.size()) {
    writeOut(machine, file);
  }
  file.buffer[file.fill++] = ch;
  if (ch == '\r') {
    file.column = 0;
  } else if (static_cast<unsigned char>(ch) >= 32) {
    ++file.column;
  }
}

void closeOne(PrintChannels& io, FileChannel& file) {
  if (!file.open) {
    return;
  }
  Machine& machine = attachedMachine(io);
  writeOut(machine, file);
  const int handle = file.handle;
  // The channel is reset before the close, so its number is free again even when closing raises an
  // error.
  file = FileChannel{};
  const FileStatus closed = machine.closeFile(handle);
  if (closed != FileStatus::Ok) {
    raiseRunError(writeOutFailure(closed));
  }
}

// --- The current channel -------------------------------------------------------------------------

FileChannel* selectedFile(PrintChannels& io) {
  return io.selectedFile == 0 ? nullptr : &io.files[static_cast<std::size_t>(io.selectedFile)];
}

int channelColumn(PrintChannels& io) {
  FileChannel* file = selectedFile(io);
  // File columns count from 0, and the added 1 matches the screen's counting from 1.
  return file == nullptr ? io.screen.column : file->column + 1;
}

int channelWidth(PrintChannels& io) {
  return selectedFile(io) == nullptr ? kScreenColumns : kUnlimitedWidth;
}

void channelWrite(PrintChannels& io, char ch) {
  if (FileChannel* file = selectedFile(io)) {
    fileWrite(*io.machine, *file, ch);
  } else {
    consoleWrite(io.screen, ch);
  }
}

void channelLineEnd(PrintChannels& io) {
  if (FileChannel* file = selectedFile(io)) {
    fileWrite(*io.machine, *file, '\r');
    fileWrite(*io.machine, *file, '\n');
  } else {
    consoleLineEnd(io.screen);
  }
}

bool validFileNumber(int number) {
  return number >= 1 && number <= 255;
}

}  // namespace

void printItem(PrintChannels& io, std::string_view item, ItemSeparator separator) {
  const int width = channelWidth(io);
  // An item that does not fit in what is left of the line starts a new line, unless the line is
  // still empty.
  const int column = channelColumn(io);
  const long long length = static_cast<long long>(item.size());
  // The space left includes the current column: with a width of 80, column 71 leaves 80 - 71 + 1 =
  // 10 characters.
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
      // At a zone start this is a whole zone, never 0. With zones of 14, column 6 has 5 before it
      // and gets 9 spaces, reaching column 15.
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
}

void printItem(PrintChannels& io, Real8 item, ItemSeparator separator) {
  // The trailing space belongs to the item, so it counts when deciding whether the number fits.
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
  const OpenedFile opened = attachedMachine(io).openFileForWriting(name);
  if (opened.status != FileStatus::Ok) {
    raiseRunError(openFailure(opened.status));
  }
  file = FileChannel{};
  file.open = true;
  file.handle = opened.handle;
  // Existing contents stay until the first write-out, which does the cut.
  file.emptyPending = true;
}

// An empty list closes every file; numbers out of range or not open are passed over.
void closeFiles(PrintChannels& io, std::initializer_list<int> numbers) {
  if (numbers.size() == 0) {
    for (int number = 1; number <= 255; ++number) {
      closeOne(io, io.files[static_cast<std::size_t>(number)]);
    }
    return;
  }
  for (int number : numbers) {
    if (validFileNumber(number)) {
      closeOne(io, io.files[static_cast<std::size_t>(number)]);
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
  // A start past the end gives empty text, and a length that is too long is clipped: "HELLO" from
  // 4 for 10 gives "LO".
  if (first >= text.size()) {
    return std::string();
  }
  return std::string(text.substr(first, static_cast<std::size_t>(length)));
}

void assignText(std::string& variable, std::string text) {
  variable = std::move(text);
}

}  // namespace varntess
