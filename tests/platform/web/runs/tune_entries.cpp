// Prints the entries that the run's three tunes read into, in the order they sound, as JSON for
// the page's sound check: for each entry its tune, its length in ticks and its timer divisor
// (the silent divisor for rests and the gaps after notes), and the timer's constants.

#include <cstdio>
#include <string_view>

#include "driver/main_sequence.h"
#include "services/music_reader.h"
#include "support/music_entries.h"

int main() {
  using namespace varntess;
  constexpr std::string_view kTunes[] = {kOpeningTune, kFirstClosingTune, kSecondClosingTune};
  TuneSettings settings{};
  std::printf("{\"timerClockHz\": %u, \"tickPeriodCycles\": %u, \"silentDivisor\": %u,\n",
              kTimerClockHz, kTickPeriodCycles, static_cast<unsigned>(kSilentDivisor));
  std::printf(" \"entries\": [");
  const char* separator = "\n";
  for (std::size_t tune = 0; tune < std::size(kTunes); ++tune) {
    for (const NoteEntry& entry : test_support::entriesOf(kTunes[tune], settings)) {
      std::printf("%s  {\"tune\": %zu, \"ticks\": %u, \"divisor\": %u}", separator, tune,
                  static_cast<unsigned>(entry.tickCount), static_cast<unsigned>(entry.divisor));
      separator = ",\n";
    }
  }
  std::printf("\n]}\n");
}
