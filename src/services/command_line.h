#pragma once

#include <span>
#include <string>
#include <string_view>

// What the command line asks for. A run takes no arguments; the two conventions of a
// command-line program are honoured beside it: `--help` tells what the program is, `--version`
// which one it is, and anything else is refused before anything of the run happens.
namespace varntess {

enum class CommandLineAction {
  Run,          // no arguments: the report as always
  ShowHelp,     // the usage text on standard output, status 0
  ShowVersion,  // the version line on standard output, status 0
  Refuse,       // one line on standard error that names --help, status 2
};

struct CommandLineReply {
  CommandLineAction action = CommandLineAction::Run;
  std::string text;  // what to write, with its line end; empty for a run
  int exitStatus = 0;
};

inline constexpr int kUsageErrorStatus = 2;

// The reply to the arguments after the program's name; `version` is the program's version.
CommandLineReply readCommandLine(std::span<const std::string_view> arguments,
                                 std::string_view version);

// Writes a reply that answers the command line without a run (the help and the version on
// standard output, a refusal on standard error) and gives the status to end with: the reply's,
// or 1 when what was written could not be put out.
int writeCommandLineReply(const CommandLineReply& reply);

}  // namespace varntess
