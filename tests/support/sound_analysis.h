#pragma once

// Measures of captured sound, shared by the tests that capture the program's tunes: where the
// tones are, their pitch, and how clean they are.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace varntess::test_support {

// A non-silent stretch of the captured sound, [begin, end) in samples.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A tone never holds this many exact zeros in a row; a silence is made of nothing else.
inline constexpr std::size_t kShortestSilenceSamples = 16;

// Stretches of sound between silences; a sample counts as silent when its magnitude is at most
// `quietLevel` (0: only exact zeros, as a device that is handed the rendered samples keeps them).
inline std::vector<Span> soundingSpans(const std::vector<float>& samples, float quietLevel = 0.0f) {
  std::vector<Span> spans;
  std::size_t i = 0;
  while (i < samples.size()) {
    while (i < samples.size() && std::abs(samples[i]) <= quietLevel) {
      ++i;
    }
    if (i == samples.size()) {
      break;
    }
    Span span{i, i};
    std::size_t zeros = 0;
    while (i < samples.size() && zeros < kShortestSilenceSamples) {
      zeros = std::abs(samples[i]) <= quietLevel ? zeros + 1 : 0;
      ++i;
    }
    span.end = i - zeros;
    spans.push_back(span);
  }
  return spans;
}

// The frequency from the rising zero crossings, interpolated between samples.
inline double zeroCrossingFrequencyHz(const std::vector<float>& samples, Span span, int rateHz) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (std::size_t i = span.begin + 1; i < span.end; ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      const double at =
          static_cast<double>(i - 1) + (-samples[i - 1] / (samples[i] - samples[i - 1]));
      if (first < 0.0) {
        first = at;
      }
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * rateHz / (last - first);
}

inline void fft(std::vector<std::complex<double>>& values) {
  const std::size_t n = values.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    if (i < j) {
      std::swap(values[i], values[j]);
    }
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step =
        std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> w = 1.0;
      for (std::size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> even = values[start + k];
        const std::complex<double> odd = values[start + k + (length / 2)] * w;
        values[start + k] = even + odd;
        values[start + k + (length / 2)] = even - odd;
        w *= step;
      }
    }
  }
}

// The strongest spectral line that is not an odd harmonic of `frequencyHz`, in dB against the
// fundamental, over a Blackman-Harris window of 16384 samples from `begin`. The window's side
// lobes lie below -92 dB, so whatever shows up here is really in the sound: folded harmonics
// above all.
inline double strongestForeignLineDb(const std::vector<float>& samples, std::size_t begin,
                                     double frequencyHz, int rateHz) {
  constexpr std::size_t kSize = 16384;
  constexpr int kGuardBins = 10;
  std::vector<std::complex<double>> values(kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / (kSize - 1);
    const double window = 0.35875 - (0.48829 * std::cos(x)) + (0.14128 * std::cos(2 * x)) -
                          (0.01168 * std::cos(3 * x));
    values[i] = window * samples[begin + i];
  }
  fft(values);
  const double binHz = static_cast<double>(rateHz) / kSize;
  double fundamental = 0.0;
  double strongestForeign = 0.0;
  for (std::size_t bin = 1; bin < kSize / 2; ++bin) {
    const double magnitude = std::abs(values[bin]);
    const double atHz = static_cast<double>(bin) * binHz;
    const double multiple = atHz / frequencyHz;
    const double nearestOdd = (2.0 * std::floor(multiple / 2.0)) + 1.0;
    const bool nearOddHarmonic =
        std::abs(atHz - (nearestOdd * frequencyHz)) <= kGuardBins * binHz ||
        std::abs(atHz - ((nearestOdd - 2.0) * frequencyHz)) <= kGuardBins * binHz;
    if (std::abs(atHz - frequencyHz) <= kGuardBins * binHz) {
      fundamental = std::max(fundamental, magnitude);
    } else if (!nearOddHarmonic && atHz > 20.0) {
      strongestForeign = std::max(strongestForeign, magnitude);
    }
  }
  return 20.0 * std::log10(strongestForeign / fundamental);
}

inline std::vector<float> readSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), samples.size() * sizeof(float),
              reinterpret_cast<char*>(samples.data()));
  return samples;
}

// The longest run of samples at most `quietLevel` in magnitude inside `span`: a tone crosses zero
// but never stays there, so a run of more than a few such samples is a hole in the sound.
inline std::size_t longestQuietRun(const std::vector<float>& samples, Span span, float quietLevel) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (std::size_t i = span.begin; i < span.end; ++i) {
    run = std::abs(samples[i]) <= quietLevel ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace varntess::test_support
