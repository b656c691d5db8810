/*
 * Turns the arguments after the program's name into a reply of action, text and exit status, and
 * separately writes such a reply out; the deciding step touches no stream, so a caller can look at
 * the action first.
 */
#include "services/command_line.h"

#include <cstdio>

namespace varntess {

namespace {

// The statuses are literal text here, so the 2 must be kept equal to kUsageErrorStatus by hand.
constexpr std::string_view kUsageText =
    "Usage: varntess\n"
    "       varntess --help | --version\n"
    "\n"
    "The Varnholm-Tesse Matrix report: analyses one fixed 3x3 matrix and reports what it finds\n"
    "on an 80x25 text screen, with three short tunes, then waits for any key (with standard\n"
    "input redirected, its first byte is the key).\n"
    "\n"
    "It takes no arguments. It writes E.TXT in the working directory: the three rows of the\n"
    "matrix, 102 bytes, replacing any older file of that name.\n"
    "\n"
    "Exit status: 0 after the run, also after a run-time error (which it reports on standard\n"
    "output); 2 for an argument it does not know.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

CommandLineReply readCommandLine(std::span<const std::string_view> arguments,
                                 std::string_view version) {
  // Must come first, because the code below reads arguments[0].
  if (arguments.empty()) {
    return CommandLineReply{};
  }
  if (arguments.size() == 1 && arguments[0] == "--help") {
    return CommandLineReply{CommandLineAction::ShowHelp, std::string(kUsageText), 0};
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    return CommandLineReply{CommandLineAction::ShowVersion,
                            "varntess " + std::string(version) + "\n", 0};
  }
  // The first argument that is not one of the two, or the second of two known ones.
  std::string_view unknown = arguments[0];
  // Either option alone has already returned, so a known first argument means a second exists:
  // "--help --version" is refused naming --version, "--help x" naming x.
  if (unknown == "--help" || unknown == "--version") {
    unknown = arguments[1];
  }
  return CommandLineReply{
      CommandLineAction::Refuse,
      "varntess: unexpected argument '" + std::string(unknown) + "' (see 'varntess --help')\n",
      kUsageErrorStatus};
}

int writeCommandLineReply(const CommandLineReply& reply) {
  std::FILE* out = reply.action == CommandLineAction::Refuse ? stderr : stdout;
  std::fwrite(reply.text.data(), 1, reply.text.size(), out);
  // The flush pushes out buffered text before the status is chosen; its failure gives 1, even in
  // place of a refusal's 2.
  return std::fflush(out) == 0 ? reply.exitStatus : 1;
}

}  // namespace varntess
