/*
 * Checks how a list of program arguments becomes a reply: an action, a text and an exit status.
 * Each test goes through one helper that supplies a fixed version, then compares the reply's
 * fields, so nothing is launched or printed.
 */
#include "services/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace varntess {
namespace {

// The made-up version lets the version test expect an exact text, whatever the program's real
// version is.
CommandLineReply replyTo(std::vector<std::string_view> arguments) {
  return readCommandLine(arguments, "9.8.7");
}

TEST(CommandLine, NoArgumentsIsTheRun) {
  const CommandLineReply reply = replyTo({});
  EXPECT_EQ(reply.action, CommandLineAction::Run);
  EXPECT_EQ(reply.text, "");
  EXPECT_EQ(reply.exitStatus, 0);
}

TEST(CommandLine, HelpTellsWhatTheProgramTakesWritesAndEndsWith) {
  const CommandLineReply reply = replyTo({"--help"});
  EXPECT_EQ(reply.action, CommandLineAction::ShowHelp);
  EXPECT_EQ(reply.exitStatus, 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(reply.text.rfind("Usage: varntess\n", 0), 0u);
  for (std::string_view part : {"no arguments", "E.TXT", "Exit status", "--version"}) {
    EXPECT_NE(reply.text.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(reply.text.back(), '\n');
}

TEST(CommandLine, VersionIsOneLineWithTheVersion) {
  const CommandLineReply reply = replyTo({"--version"});
  EXPECT_EQ(reply.action, CommandLineAction::ShowVersion);
  EXPECT_EQ(reply.text, "varntess 9.8.7\n");
  EXPECT_EQ(reply.exitStatus, 0);
}

// Anything else, however close to the two, is refused with one line that names the argument and
// --help, and the usage error status.
TEST(CommandLine, AnyOtherArgumentIsRefusedInOneLineNamingHelp) {
  struct Case {
    std::vector<std::string_view> arguments;
    // With two arguments this is the one that spoils the line: `--help x` names x, and `--version
    // --help` names the second, though each is accepted alone.
    std::string_view named;
  };
  const std::vector<Case> cases = {
      {{"-h"}, "-h"},
      {{"--HELP"}, "--HELP"},
      {{"--help="}, "--help="},
      {{"help"}, "help"},
      {{""}, ""},
      {{"--"}, "--"},
      {{"x", "--help"}, "x"},
      {{"--help", "x"}, "x"},
      {{"--version", "--help"}, "--help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.named));
    const CommandLineReply reply = replyTo(c.arguments);
    EXPECT_EQ(reply.action, CommandLineAction::Refuse);
    EXPECT_EQ(reply.exitStatus, kUsageErrorStatus);
    // The first newline must also be the last character, which rules out a second line and a
    // missing line end.
    EXPECT_EQ(reply.text.find('\n'), reply.text.size() - 1) << "one line";
    // The quotes keep the empty argument checkable: it must show up as ''.
    EXPECT_NE(reply.text.find("'" + std::string(c.named) + "'"), std::string::npos);
    EXPECT_NE(reply.text.find("--help"), std::string::npos);
  }
}

}  // namespace
}  // namespace varntess
