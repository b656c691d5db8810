// The program: the run's fixed sequence on the machine of a Linux terminal, unless the command
// line asks for the help or the version, or has an argument the program does not take. A copy
// installed set-user-ID or set-group-ID runs as the user who started it, or not at all.

#include <string>
#include <string_view>
#include <vector>

#include "driver/main_sequence.h"
#include "platform/linux/linux_machine.h"
#include "platform/linux/process_identity.h"
#include "platform/linux/standard_descriptors.h"
#include "services/command_line.h"

int main(int argc, char** argv) {
  if (!varntess::platform::runAsTheRealUser()) {
    static constexpr std::string_view kRefusal =
        "varntess: cannot give up the set-user-ID or set-group-ID identity it was started with\n";
    constexpr int kRefusedStatus = 2;
    return varntess::writeCommandLineReply(
        {varntess::CommandLineAction::Refuse, std::string(kRefusal), kRefusedStatus});
  }
  varntess::platform::openClosedStandardDescriptors();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const varntess::CommandLineReply reply = varntess::readCommandLine(arguments, VARNTESS_VERSION);
  if (reply.action != varntess::CommandLineAction::Run) {
    return varntess::writeCommandLineReply(reply);
  }
  static varntess::platform::LinuxMachine machine;
  return varntess::runVarntess(machine);
}
