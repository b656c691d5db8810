#pragma once

#include <string_view>

// The console as the byte stream of what is printed, for a standard output that is not a
// terminal curses can drive: a file, a pipe, a socket, a dumb terminal.
namespace varntess::platform {

// Writes the bytes to standard output. A reader that has gone away ends the run at once, as the
// default action of SIGPIPE; output that cannot be written otherwise is lost, as on a full device.
void writeStreamBytes(std::string_view bytes);

// A pipe or socket on standard output whose reader goes away ends the run at once, also while the
// run is not writing (during the tunes and the key wait), as a write would.
void watchForVanishedReader();

}  // namespace varntess::platform
