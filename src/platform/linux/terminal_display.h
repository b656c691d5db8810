#pragma once

namespace varntess {
struct Screen;
}  // namespace varntess

// curses' handle of a terminal (its SCREEN).
struct screen;

// The screen model shown through curses in the top-left 80x25 of the terminal on standard output.
namespace varntess::platform {

class TerminalDisplay {
 public:
  TerminalDisplay() = default;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Takes the terminal on standard output when curses can drive it (known to the terminal
  // database and able to place the cursor). False when it cannot: the console is then a byte
  // stream.
  bool start();
  bool active() const { return active_; }

  // Makes the terminal modes set now (the raw keyboard) the ones the display returns to whenever
  // it has left its screen for a while.
  void keepModes();

  // Draws the screen model: every cell and the cursor, following the terminal's size. With
  // `whole` the terminal is cleared and every cell sent again, for a terminal whose contents are
  // not known (after a resize or a stop).
  void draw(const Screen& screen, bool whole);

  // Leaves the full screen and gives the terminal back; where the terminal kept the program's
  // screen apart (an alternate screen), rows 1 to 24 are written again as lines of text so the
  // final screen stays readable. The saved terminal modes are put back too.
  void stop(const Screen& screen);

  // Leaves the full screen at an exit that skipped the orderly end.
  void leaveAtExit();

 private:
  bool terminalCanShowScreen();

  bool active_ = false;
  ::screen* cursesScreen_ = nullptr;
  // The terminal keeps the program's screen apart (an alternate screen): the final screen is
  // written again once it is left.
  bool reprintAfterLeaving_ = false;
};

}  // namespace varntess::platform
