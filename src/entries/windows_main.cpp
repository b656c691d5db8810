// The program on Windows: the run's fixed sequence on the machine of a Windows console, unless the
// command line asks for the help or the version, or has an argument the program does not take.

#include <windows.h>

#include <string_view>
#include <vector>

#include "driver/main_sequence.h"
#include "platform/windows/windows_machine.h"
#include "services/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const varntess::CommandLineReply reply = varntess::readCommandLine(arguments, VARNTESS_VERSION);
  if (reply.action != varntess::CommandLineAction::Run) {
    return varntess::writeCommandLineReply(reply);
  }
  static varntess::platform::WindowsMachine machine;
  const int status = varntess::runVarntess(machine);
  if (machine.soundDeviceHung()) {
    // The console is given back, every file is closed and the sound output is closed. A normal
    // end would unload the audio driver, whose thread of the hung device is still inside it: the
    // process ends without the libraries' own ends.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  }
  return status;
}
