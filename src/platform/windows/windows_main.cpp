// The program on Windows: the run's fixed sequence on the machine of a Windows console, unless the
// command line asks for the help or the version, or has an argument the program does not take.

#include <cstdio>
#include <string_view>
#include <vector>

#include "driver/main_sequence.h"
#include "platform/windows/windows_machine.h"
#include "services/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const varntess::CommandLineReply reply = varntess::readCommandLine(arguments, VARNTESS_VERSION);
  if (reply.action != varntess::CommandLineAction::Run) {
    // The C library's text mode ends each line with CR LF, as Windows' text has it.
    std::FILE* out = reply.action == varntess::CommandLineAction::Refuse ? stderr : stdout;
    std::fwrite(reply.text.data(), 1, reply.text.size(), out);
    return std::fflush(out) == 0 ? reply.exitStatus : 1;
  }
  static varntess::platform::WindowsMachine machine;
  varntess::runVarntess(machine);
}
