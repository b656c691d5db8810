#include "services/numeric_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace varntess {

namespace detail {

// A nonzero magnitude rounded to 16 significant digits: digits lies in [10^15, 10^16) and the
// magnitude is about digits * 10^(k - 16), that is 0.digits * 10^k.
struct SixteenDigits {
  std::uint64_t digits = 0;
  int k = 0;
};

namespace {

// A natural number of any size, little-endian in 32-bit limbs, with no leading zero limbs (zero
// is the empty vector). It has only the few operations that the exact scaling of a stored value
// by a power of ten needs.
struct BigNatural {
  std::vector<std::uint32_t> limbs;
};

BigNatural fromU64(std::uint64_t value) {
  BigNatural n;
  n.limbs.reserve(48);
  while (value != 0) {
    n.limbs.push_back(static_cast<std::uint32_t>(value));
    value >>= 32;
  }
  return n;
}

void multiplySmall(BigNatural& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : n.limbs) {
    const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) {
    n.limbs.push_back(static_cast<std::uint32_t>(carry));
  }
}

// Divides in place and returns the remainder. A divisor known at compile time lets the compiler
// replace the hardware division by a multiplication.
template <std::uint32_t kDivisor>
std::uint32_t divideSmall(BigNatural& n) {
  std::uint64_t remainder = 0;
  for (std::size_t i = n.limbs.size(); i-- > 0;) {
    const std::uint64_t current = (remainder << 32) | n.limbs[i];
    n.limbs[i] = static_cast<std::uint32_t>(current / kDivisor);
    remainder = current % kDivisor;
  }
  while (!n.limbs.empty() && n.limbs.back() == 0) {
    n.limbs.pop_back();
  }
  return static_cast<std::uint32_t>(remainder);
}

void shiftLeft(BigNatural& n, int bit_count) {
  if (n.limbs.empty() || bit_count == 0) {
    return;
  }
  const std::size_t limbShift = static_cast<std::size_t>(bit_count / 32);
  const int bitShift = bit_count % 32;
  if (bitShift != 0) {
    std::uint32_t carry = 0;
    for (std::uint32_t& limb : n.limbs) {
      const std::uint32_t nextCarry = limb >> (32 - bitShift);
      limb = (limb << bitShift) | carry;
      carry = nextCarry;
    }
    if (carry != 0) {
      n.limbs.push_back(carry);
    }
  }
  n.limbs.insert(n.limbs.begin(), limbShift, 0u);
}

// Division by 2^bit_count, rounded down.
void shiftRight(BigNatural& n, int bit_count) {
  const std::size_t limbShift = static_cast<std::size_t>(bit_count / 32);
  const int bitShift = bit_count % 32;
  if (limbShift >= n.limbs.size()) {
    n.limbs.clear();
    return;
  }
  n.limbs.erase(n.limbs.begin(), n.limbs.begin() + static_cast<std::ptrdiff_t>(limbShift));
  if (bitShift != 0) {
    for (std::size_t i = 0; i < n.limbs.size(); ++i) {
      const std::uint32_t high = i + 1 < n.limbs.size() ? n.limbs[i + 1] : 0u;
      n.limbs[i] = (n.limbs[i] >> bitShift) | (high << (32 - bitShift));
    }
  }
  while (!n.limbs.empty() && n.limbs.back() == 0) {
    n.limbs.pop_back();
  }
}

void add(BigNatural& n, const BigNatural& other) {
  if (n.limbs.size() < other.limbs.size()) {
    n.limbs.resize(other.limbs.size(), 0u);
  }
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < n.limbs.size(); ++i) {
    const std::uint64_t sum = static_cast<std::uint64_t>(n.limbs[i]) +
                              (i < other.limbs.size() ? other.limbs[i] : 0u) + carry;
    n.limbs[i] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
    if (carry == 0 && i >= other.limbs.size()) {
      break;
    }
  }
  if (carry != 0) {
    n.limbs.push_back(static_cast<std::uint32_t>(carry));
  }
}

constexpr std::uint32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                            100000, 1000000, 10000000, 100000000, 1000000000};

void multiplyPowerOfTen(BigNatural& n, int exponent) {
  for (; exponent >= 9; exponent -= 9) {
    multiplySmall(n, kPowersOfTen[9]);
  }
  if (exponent > 0) {
    multiplySmall(n, kPowersOfTen[exponent]);
  }
}

// Division by 10^exponent, rounded down: each step rounds down, and floor(floor(a / b) / c) is
// floor(a / (b * c)).
void dividePowerOfTen(BigNatural& n, int exponent) {
  for (; exponent >= 9; exponent -= 9) {
    divideSmall<1000000000>(n);
  }
  for (; exponent > 0; --exponent) {
    divideSmall<10>(n);
  }
}

std::uint64_t toU64(const BigNatural& n) {
  std::uint64_t value = 0;
  for (std::size_t i = std::min<std::size_t>(n.limbs.size(), 2); i-- > 0;) {
    value = (value << 32) | n.limbs[i];
  }
  return value;
}

constexpr std::uint64_t kTenTo15 = 1000000000000000ull;
constexpr std::uint64_t kTenTo16 = 10000000000000000ull;

// The rounding constant 922 * 2^-64 * 10^16 (about 0.4998172), kept as the numerator
// 922 * 10^16 over 2^64.
constexpr std::uint64_t kRoundingNumerator = 922ull * kTenTo16;

// floor(n * log10(2)), exact for every n from -1100 to 1100 and so for every double: 78913 / 2^18
// is close enough to log10(2), and the arithmetic shift rounds down for negative n too.
int floorLog10OfPowerOfTwo(int n) {
  return (n * 78913) >> 18;
}

// floor(M * 2^E * 10^(16 - k) + 922 * 2^-64 * 10^16), exactly. With a = max(-E, 0) and
// m = max(k - 16, 0) everything is brought over the one denominator 2^(64 + a) * 10^m, so the
// floor is a right shift followed by divisions by powers of ten.
std::uint64_t scaledDigits(std::uint64_t significand, int binaryExponent, int k) {
  const int scale = 16 - k;
  const int a = std::max(-binaryExponent, 0);
  const int m = std::max(-scale, 0);

  // The multiplications by ten come before the shifts, while the numbers are still short.
  BigNatural numerator = fromU64(significand);
  multiplyPowerOfTen(numerator, std::max(scale, 0));
  shiftLeft(numerator, std::max(binaryExponent, 0) + 64);

  BigNatural rounding = fromU64(kRoundingNumerator);
  multiplyPowerOfTen(rounding, m);
  shiftLeft(rounding, a);

  add(numerator, rounding);
  shiftRight(numerator, 64 + a);
  dividePowerOfTen(numerator, m);
  return toU64(numerator);
}

SixteenDigits sixteenDigits(double magnitude) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(magnitude);
  const int exponentField = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (exponentField == 0 && fraction == 0) {
    return SixteenDigits{};
  }
  // |x| = significand * 2^binaryExponent; subnormals have no hidden bit.
  const std::uint64_t significand =
      exponentField == 0 ? fraction : (fraction | (std::uint64_t{1} << 52));
  const int binaryExponent = (exponentField == 0 ? 1 : exponentField) - 1075;
  const int topBit = 63 - std::countl_zero(significand);

  // 2^(binaryExponent + topBit) <= |x|, so this k is never above the true one and at most one
  // below it.
  int k = floorLog10OfPowerOfTwo(binaryExponent + topBit) + 1;
  std::uint64_t digits = scaledDigits(significand, binaryExponent, k);
  while (digits > kTenTo16) {
    ++k;
    digits = scaledDigits(significand, binaryExponent, k);
  }
  // 10^16 exactly: either the rounding carried past the first digit, or k was one too low and |x|
  // lies less than one unit of the 16th digit above 10^k; both give 1 followed by zeros at the
  // next decimal place.
  if (digits == kTenTo16) {
    digits = kTenTo15;
    ++k;
  }
  return SixteenDigits{digits, k};
}

}  // namespace
}  // namespace detail

namespace {

// The kept digits D (trailing zeros dropped, n digits) with |x| = D * 10^e, laid out in fixed or
// exponent form; exponentLetter is 'D' for a Real8 and 'E' for a Real4.
std::string layout(std::uint64_t keptDigits, int k, int significantDigits, char exponentLetter) {
  while (keptDigits % 10 == 0) {
    keptDigits /= 10;
  }
  const std::string digitText = std::to_string(keptDigits);
  const int n = static_cast<int>(digitText.size());
  const int e = k - n;

  std::string text;
  if (std::abs(e) > significantDigits || e + n > significantDigits) {
    text += digitText[0];
    if (n > 1) {
      text += '.';
      text.append(digitText, 1);
    }
    const int shownExponent = e + n - 1;
    text += exponentLetter;
    text += shownExponent < 0 ? '-' : '+';
    const std::string magnitude = std::to_string(std::abs(shownExponent));
    if (magnitude.size() < 2) {
      text += '0';
    }
    text += magnitude;
  } else if (e >= 0) {
    text = digitText;
    text.append(static_cast<std::size_t>(e), '0');
  } else if (e + n > 0) {
    text.append(digitText, 0, static_cast<std::size_t>(e + n));
    text += '.';
    text.append(digitText, static_cast<std::size_t>(e + n));
  } else {
    text += '.';
    text.append(static_cast<std::size_t>(-(e + n)), '0');
    text += digitText;
  }
  return text;
}

// Values that the arithmetic never lets through; shown plainly rather than as digits.
std::string nonFiniteText(double x) {
  if (std::isnan(x)) {
    return " NAN";
  }
  return x < 0 ? "-INF" : " INF";
}

}  // namespace

std::string numericText(Real8 x) {
  if (!std::isfinite(x.value)) {
    return nonFiniteText(x.value);
  }
  if (x.value == 0.0) {
    return " 0";
  }
  const std::string sign = std::signbit(x.value) ? "-" : " ";
  const detail::SixteenDigits rounded = detail::sixteenDigits(std::fabs(x.value));
  return sign + layout(rounded.digits, rounded.k, 16, 'D');
}

std::string numericText(Real4 x) {
  if (!std::isfinite(x.value)) {
    return nonFiniteText(static_cast<double>(x.value));
  }
  if (x.value == 0.0f) {
    return " 0";
  }
  const std::string sign = std::signbit(x.value) ? "-" : " ";
  const detail::SixteenDigits rounded =
      detail::sixteenDigits(std::fabs(static_cast<double>(x.value)));
  // Second rounding, to 7 digits, by the 8th digit alone.
  std::uint64_t kept = rounded.digits / 1000000000ull;
  int k = rounded.k;
  if ((rounded.digits / 100000000ull) % 10 >= 5) {
    ++kept;
    if (kept == 10000000ull) {
      kept = 1000000ull;
      ++k;
    }
  }
  return sign + layout(kept, k, 7, 'E');
}

}  // namespace varntess
