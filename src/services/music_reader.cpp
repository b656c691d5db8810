/*
 * Turns a music string into timed tone and silence entries, one note or rest per call, with the
 * reader keeping the place between calls. readNextNote takes a command letter, lets the helpers
 * read its number and marks, and either changes the settings or builds entries. A note goes from
 * semitone and octave to a frequency and then a timer divisor, while tempo, length and dots give a
 * count that articulation splits and ticksForCount converts. Settings changed by one command shape
 * the notes after it, so commands must be read in order.
 */
#include "services/music_reader.h"

#include "services/run_error.h"

namespace varntess {

namespace {

// Semitone positions of the letters A to G, counted from C.
constexpr std::array<int, 7> kLetterPositions = {9, 11, 0, 2, 4, 5, 7};

constexpr int kTopOctave = 6;
// The largest length a string may write; as a 1/n note it is the shortest in time.
constexpr int kLongestNote = 64;
constexpr int kSlowestTempo = 32;
constexpr std::uint32_t kHighestNoteNumber = 84;
// At tempo 120 a quarter note is 96,000 / (120 * 4) = 200 counts.
constexpr std::uint32_t kCountsPerMinute = 96'000;
constexpr std::uint32_t kLowestRefusedFrequencyHz = 1;
constexpr std::uint32_t kHighestRefusedFrequencyHz = 36;

[[noreturn]] void refuseMusic() {
  raiseRunError(Failure::IllegalFunctionCall);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

char upperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Blanks count for nothing wherever they stand, also between the digits of a number.
void skipBlanks(MusicReader& reader) {
  while (reader.position < reader.music.size() && isBlank(reader.music[reader.position])) {
    ++reader.position;
  }
}

// Moves the position past blanks even when it returns false, so the caller can then index the
// string at a character that is not blank.
bool atEnd(MusicReader& reader) {
  skipBlanks(reader);
  return reader.position >= reader.music.size();
}

// The next character, upper-cased, without taking it; 0 at the end of the string.
char peekChar(MusicReader& reader) {
  return atEnd(reader) ? '\0' : upperCase(reader.music[reader.position]);
}

// A number in decimal digits, if one stands here. More than four digits are refused unless the
// fifth one ends the string; of a number above 255 only the low 8 bits count.
std::optional<std::uint32_t> readNumber(MusicReader& reader) {
  std::uint32_t value = 0;
  int digitCount = 0;
  while (isDigit(peekChar(reader))) {
    // A sixth digit is refused before it is added, so value never passes 99,999. Leading zeros
    // count as digits too.
    if (digitCount == 5) {
      refuseMusic();
    }
    value = (value * 10) + static_cast<std::uint32_t>(reader.music[reader.position] - '0');
    ++digitCount;
    ++reader.position;
  }
  if (digitCount == 0) {
    return std::nullopt;
  }
  // "12345" at the end of the string is taken and gives 12345 & 255 = 57, but "00004C" is refused
  // although its value is small.
  if (digitCount == 5 && !atEnd(reader)) {
    refuseMusic();
  }
  return value & 0xFFu;
}

// For commands that can't do without a number; a written 0 is returned as 0 and left for the
// command to judge.
std::uint32_t requireNumber(MusicReader& reader) {
  const std::optional<std::uint32_t> number = readNumber(reader);
  if (!number) {
    refuseMusic();
  }
  return *number;
}

// A ';' directly after a number or a note is passed over.
void skipSemicolon(MusicReader& reader) {
  // Only one is taken; a second ';' would be read as a command and refused.
  if (peekChar(reader) == ';') {
    ++reader.position;
  }
}

NoteParts noteAt(int position, int octave, std::uint32_t count, Articulation articulation) {
  return articulatedNote(count, articulation,
                         divisorForFrequency(noteFrequencyHz(position, octave)));
}

// A letter note: optional sharp or flat, optional length, any number of dots. Empty when its count
// comes out as 0 and the note is skipped.
std::optional<NoteParts> readLetterNote(MusicReader& reader, char letter,
                                        const TuneSettings& settings) {
  // The letter must be A to G in upper case, as the switch in readNextNote ensures.
  int position = kLetterPositions[static_cast<std::size_t>(letter - 'A')];
  const char accidental = peekChar(reader);
  if (accidental == '#' || accidental == '+') {
    // Refusing B sharp here, and C flat below, keeps the position within 0 to 11, the range of the
    // pitch table.
    if (letter == 'B' || letter == 'E') {
      refuseMusic();
    }
    ++position;
    ++reader.position;
  } else if (accidental == '-') {
    if (letter == 'C' || letter == 'F') {
      refuseMusic();
    }
    --position;
    ++reader.position;
  }
  int length = settings.noteLength;
  if (const std::optional<std::uint32_t> written = readNumber(reader)) {
    if (*written > kLongestNote) {
      refuseMusic();
    }
    // A written 0 keeps the default length, as does 256, whose low 8 bits are 0. A written length
    // holds for this note alone.
    if (*written != 0) {
      length = static_cast<int>(*written);
    }
  }
  int dotCount = 0;
  while (peekChar(reader) == '.') {
    ++dotCount;
    ++reader.position;
  }
  skipSemicolon(reader);
  const std::uint32_t count = noteCount(settings.tempo, length, dotCount);
  if (count == 0) {
    return std::nullopt;
  }
  return noteAt(position, settings.octave, count, settings.articulation);
}

// The letter after "M": play mode or articulation.
void readModeCommand(MusicReader& reader, TuneSettings& settings) {
  // At the end of the string this is 0, which falls to the default case, so a lone "M" is refused.
  const char which = peekChar(reader);
  switch (which) {
    case 'F':
      settings.mode = PlayMode::Foreground;
      break;
    case 'B':
      settings.mode = PlayMode::Background;
      break;
    case 'N':
      settings.articulation = Articulation::Normal;
      break;
    case 'L':
      settings.articulation = Articulation::Legato;
      break;
    case 'S':
      settings.articulation = Articulation::Staccato;
      break;
    default:
      refuseMusic();
  }
  ++reader.position;
}

NoteEntry entryOf(EntryKind kind, std::uint32_t count, std::uint16_t divisor) {
  return NoteEntry{kind, ticksForCount(count), divisor};
}

}  // namespace

std::optional<NoteParts> readNextNote(MusicReader& reader, TuneSettings& settings) {
  while (!atEnd(reader)) {
    const char command = upperCase(reader.music[reader.position]);
    // The letter is taken before the switch, so the helpers start at what follows it.
    ++reader.position;
    switch (command) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G':
        if (const std::optional<NoteParts> note = readLetterNote(reader, command, settings)) {
          return note;
        }
        break;
      case 'O': {
        const std::uint32_t octave = requireNumber(reader);
        if (octave > kTopOctave) {
          refuseMusic();
        }
        settings.octave = static_cast<int>(octave);
        skipSemicolon(reader);
        break;
      }
      case 'L': {
        const std::uint32_t length = requireNumber(reader);
        // Zero must not reach the settings, because noteCount divides by tempo * length.
        if (length == 0 || length > kLongestNote) {
          refuseMusic();
        }
        settings.noteLength = static_cast<int>(length);
        skipSemicolon(reader);
        break;
      }
      case 'T': {
        const std::uint32_t tempo = requireNumber(reader);
        // No upper check is needed, since readNumber returns at most 255: "T300" sets tempo 44.
        if (tempo < kSlowestTempo) {
          refuseMusic();
        }
        settings.tempo = static_cast<int>(tempo);
        skipSemicolon(reader);
        break;
      }
      case 'M':
        readModeCommand(reader, settings);
        break;
      case 'N': {
        const std::uint32_t number = requireNumber(reader);
        if (number > kHighestNoteNumber) {
          refuseMusic();
        }
        skipSemicolon(reader);
        // "N" and "P" read no dots; a '.' after their number is met as a command and refused.
        const std::uint32_t count = noteCount(settings.tempo, settings.noteLength, 0);
        if (count == 0) {
          break;
        }
        if (number == 0) {
          return restNote(count);
        }
        // Numbers run from 1 for C in octave 0 to 84, where semitone 83 gives position 11 in
        // octave 6. The current octave plays no part.
        const int semitone = static_cast<int>(number) - 1;
        return noteAt(semitone % 12, semitone / 12, count, settings.articulation);
      }
      case 'P': {
        const std::uint32_t length = requireNumber(reader);
        if (length > kLongestNote) {
          refuseMusic();
        }
        skipSemicolon(reader);
        // "P0" makes no entry, and reading goes on with the next command.
        if (length == 0) {
          break;
        }
        const std::uint32_t count = noteCount(settings.tempo, static_cast<int>(length), 0);
        if (count != 0) {
          return restNote(count);
        }
        break;
      }
      case '<':
        // Stepping past either end leaves the octave as it is, whereas "O" with a number above 6
        // is refused.
        if (settings.octave > 0) {
          --settings.octave;
        }
        break;
      case '>':
        if (settings.octave < kTopOctave) {
          ++settings.octave;
        }
        break;
      case 'X':  // the program has no text variables to refer to
      default:
        refuseMusic();
    }
  }
  return std::nullopt;
}

std::uint16_t noteFrequencyHz(int position, int octave) {
  const std::uint32_t topHz = kTopOctavePitchesHz[static_cast<std::size_t>(position)];
  const int halvings = kTopOctave - octave;
  // The top octave needs its own path, because the rounding term below would shift by -1. For A in
  // octave 4, (7040 + 2) >> 2 = 1760.
  if (halvings == 0) {
    return static_cast<std::uint16_t>(topHz);
  }
  return static_cast<std::uint16_t>((topHz + (1u << (halvings - 1))) >> halvings);
}

std::uint16_t divisorForFrequency(std::uint32_t frequencyHz) {
  if (frequencyHz == 0) {
    return kSilentDivisor;
  }
  // The lowest frequency let through, 37 Hz, gives 32,248, so the divisor fits 16 bits.
  if (frequencyHz >= kLowestRefusedFrequencyHz && frequencyHz <= kHighestRefusedFrequencyHz) {
    refuseMusic();
  }
  return static_cast<std::uint16_t>(kTimerClockHz / frequencyHz);
}

std::uint32_t noteCount(int tempo, int length, int dotCount) {
  // Neither factor may be 0. Tempos of 32 to 255 and lengths of 1 to 64 give bases from 3,000 down
  // to 5.
  const std::uint32_t base = kCountsPerMinute / static_cast<std::uint32_t>(tempo * length);
  if (base == 0) {
    return 0;
  }
  std::uint32_t count = base;
  std::uint32_t added = base / 2;
  // Each dot adds half of what the one before added: a base of 200 becomes 300 with one dot and
  // 350 with two.
  for (int dot = 0; dot < dotCount; ++dot) {
    count += added;
    added /= 2;
  }
  return count;
}

std::uint16_t ticksForCount(std::uint32_t count) {
  const std::uint32_t ticks = count + (count / 2);
  return static_cast<std::uint16_t>(ticks > 0xFFFFu ? 0xFFFFu : ticks);
}

NoteParts articulatedNote(std::uint32_t count, Articulation articulation, std::uint16_t divisor) {
  std::uint32_t toneCount = count;
  std::uint32_t silenceCount = 0;
  switch (articulation) {
    case Articulation::Normal:
      // A count of 200 splits into 175 and 25. Both parts round down, so a count of 25 gives 21
      // and 3 and loses one.
      toneCount = (7 * count) / 8;
      silenceCount = count / 8;
      break;
    case Articulation::Staccato:
      toneCount = (3 * count) / 4;
      silenceCount = count / 4;
      break;
    case Articulation::Legato:
      break;
  }
  // A count of 1 would otherwise round to an empty tone.
  if (toneCount == 0) {
    toneCount = 1;
  }
  NoteParts parts{};
  parts.entries[parts.entryCount++] = entryOf(EntryKind::Tone, toneCount, divisor);
  if (silenceCount != 0) {
    parts.entries[parts.entryCount++] = entryOf(EntryKind::Silence, silenceCount, kSilentDivisor);
  }
  return parts;
}

NoteParts restNote(std::uint32_t count) {
  NoteParts parts{};
  // A rest is a Tone entry at the silent divisor and lasts its full count, whatever the
  // articulation.
  parts.entries[parts.entryCount++] = entryOf(EntryKind::Tone, count, kSilentDivisor);
  return parts;
}

}  // namespace varntess
