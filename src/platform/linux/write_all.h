#pragma once

#include <cstddef>

// The one write of a whole run of bytes, for the terminal's control bytes and the final screen.
namespace varntess::platform {

// Writes every byte, going on after interruptions and giving up on an error; safe in a signal
// handler.
void writeAllBytes(int fd, const char* bytes, std::size_t length);

}  // namespace varntess::platform
