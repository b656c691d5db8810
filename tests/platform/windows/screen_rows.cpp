// The 25 rows of the core's screen model at the key wait, one line each: what the whole run
// prints, written onto the screen model as the run writes it. The console check under Wine
// compares the pane with them.
#include <cstdio>
#include <string>

#include "services/screen.h"
#include "support/fixed_run_text.h"

int main() {
  namespace ts = varntess::test_support;
  varntess::Screen screen;
  varntess::clearScreenModel(screen);
  varntess::consoleText(screen, std::string(ts::kTitleAndMatrixLines) +
                                    std::string(ts::kReportLines) +
                                    std::string(ts::kClosingScreenLines));
  for (int row = 1; row <= varntess::kScreenRows; ++row) {
    const std::string_view text = varntess::screenRow(screen, row);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
