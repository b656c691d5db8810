#include "services/numeric_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace varntess {
namespace {

// A value of either stored kind with the text it must give.
struct NumericTextCase {
  const char* what = "";
  bool isReal4 = false;
  double real8 = 0.0;
  float real4 = 0.0f;
  const char* text = "";
};

NumericTextCase r8(const char* what, double value, const char* text) {
  return NumericTextCase{what, false, value, 0.0f, text};
}

NumericTextCase r4(const char* what, float value, const char* text) {
  return NumericTextCase{what, true, 0.0, value, text};
}

std::string textOf(const NumericTextCase& c) {
  return c.isReal4 ? numericText(Real4{c.real4}) : numericText(Real8{c.real8});
}

TEST(NumericText, GivesTheTextFormOfTypicalValuesOfBothKinds) {
  const double oneThird = 1.0 / 3.0;
  const double twoThirds = 2.0 / 3.0;
  const float oneThird4 = 1.0f / 3.0f;
  const float twoThirds4 = 2.0f / 3.0f;
  const double pointOne = 0.1;
  const double pointTwo = 0.2;
  const NumericTextCase cases[] = {
      r8("83", 83.0, " 83"),
      r8("-6", -6.0, "-6"),
      r8("0.5", 0.5, " .5"),
      r8("-0.05", -0.05, "-.05"),
      r8("1/3", oneThird, " .3333333333333333"),
      r4("1/3", oneThird4, " .3333333"),
      r8("2/3", twoThirds, " .6666666666666666"),
      r4("2/3", twoThirds4, " .6666667"),
      r8("0.1 + 0.2", pointOne + pointTwo, " .3"),
      r8("100/7", 100.0 / 7.0, " 14.28571428571429"),
      r8("-12.5", -12.5, "-12.5"),
      r8("10^15", 1e15, " 1000000000000000"),
      r8("10^16", 1e16, " 1D+16"),
      r8("123456789012345678", 123456789012345678.0, " 1.234567890123457D+17"),
      r8("0.00001", 0.00001, " .00001"),
      r8("10^-16", 1e-16, " .0000000000000001"),
      r8("10^-17", 1e-17, " 1D-17"),
      r8("1.5 * 10^-16", 1.5e-16, " 1.5D-16"),
      r8("0.12345678901234568", 0.12345678901234568, " .1234567890123457"),
      r8("0.012345678901234568", 0.012345678901234568, " 1.234567890123457D-02"),
      r8("10^-100", 1e-100, " 1D-100"),
      r8("-0", -0.0, " 0"),
      r8("1234567890123456.5, an exact half", 1234567890123456.5, " 1234567890123456"),
      r4("1010", 1010.0f, " 1010"),
      r4("1234567", 1234567.0f, " 1234567"),
      r4("12345678", 12345678.0f, " 1.234568E+07"),
      r4("11001000", 11001000.0f, " 1.1001E+07"),
      r4("-1.5 * 10^-8", -1.5e-8f, "-1.5E-08"),
      r4("10^-7", 1e-7f, " .0000001"),
      r8("0", 0.0, " 0"),
      r4("-0", -0.0f, " 0"),
  };
  for (const NumericTextCase& c : cases) {
    EXPECT_EQ(textOf(c), c.text) << c.what << (c.isReal4 ? " as Real4" : " as Real8");
  }
}

// Neighbours of the edges, made from their bits; each expected text was worked out from the
// value's exact decimal expansion.
TEST(NumericText, RoundsTheNeighboursOfPowersOfTenTiesAndLimitsExactly) {
  const NumericTextCase cases[] = {
      // Just below and above 10^15 and 10^16.
      r8("10^15 - 1/8", 0x1.c6bf52633ffffp+49, " 999999999999999.9"),
      r8("10^15 + 1/8", 0x1.c6bf526340001p+49, " 1000000000000000"),
      r8("10^16 - 2", 0x1.1c37937e07fffp+53, " 9999999999999998"),
      r8("10^16 + 2", 0x1.1c37937e08001p+53, " 1D+16"),
      // The doubles nearest 10^24 and 10^-7 lie just below them: the rounding carries past the
      // first digit. The one nearest 10^23 lies 0.84 of a unit of the 16th digit below it.
      r8("nearest 10^24", 0x1.a784379d99db4p+79, " 1D+24"),
      r8("nearest 10^-7", 0x1.ad7f29abcaf48p-24, " .0000001"),
      r8("nearest 10^23", 0x1.52d02c7e14af6p+76, " 9.999999999999999D+22"),
      r8("10^22, exact", 0x1.0f0cf064dd592p+73, " 1D+22"),
      r8("1 - 2^-53", 0x1.fffffffffffffp-1, " .9999999999999999"),
      // Around exact halves: a half is dropped whether the kept digit is even or odd.
      r8("1234567890123456.25", 0x1.18b54f22aeb01p+50, " 1234567890123456"),
      r8("1234567890123456.75", 0x1.18b54f22aeb03p+50, " 1234567890123457"),
      r8("1234567890123457.5", 0x1.18b54f22aeb06p+50, " 1234567890123457"),
      // Remainders of 0.5000153, 0.5001678 and 0.5001831 of a unit of the 16th digit: only the
      // last reaches the 0.5001828 that rounds up.
      r8("1234567890.1231215000152587890625", 0x1.26580b487e139p+30, " 1234567890.123121"),
      r8("1234567890.1199615001678466796875", 0x1.26580b487ad73p+30, " 1234567890.119961"),
      r8("1234567890.11027050018310546875", 0x1.26580b4870eacp+30, " 1234567890.110271"),
      // The ends of the range.
      r8("largest double", std::numeric_limits<double>::max(), " 1.797693134862316D+308"),
      r8("smallest normal", std::numeric_limits<double>::min(), " 2.225073858507201D-308"),
      r8("largest subnormal", 0x0.fffffffffffffp-1022, " 2.225073858507201D-308"),
      r8("smallest subnormal", std::numeric_limits<double>::denorm_min(),
         " 4.940656458412465D-324"),
      r8("-smallest subnormal", -std::numeric_limits<double>::denorm_min(),
         "-4.940656458412465D-324"),
      // Real4: the second rounding carries through seven nines (10^11 is 99999997952 as a
      // Real4); below that the 8th digit keeps them.
      r4("nearest 10^11", 1e11f, " 1E+11"),
      r4("1 - 2^-24", 0x1.fffffep-1f, " .9999999"),
      r4("9999999", 9999999.0f, " 9999999"),
      r4("99999992", 99999992.0f, " 9.999999E+07"),
      r4("0.1", 0.1f, " .1"),
      r4("largest Real4", std::numeric_limits<float>::max(), " 3.402823E+38"),
      r4("smallest Real4 subnormal", std::numeric_limits<float>::denorm_min(), " 1.401298E-45"),
  };
  for (const NumericTextCase& c : cases) {
    EXPECT_EQ(textOf(c), c.text) << c.what << (c.isReal4 ? " as Real4" : " as Real8");
  }
}

// ---------------------------------------------------------------------------------------------
// The reference: the exact decimal expansion of the value, rounded digit by digit.

// A natural number in base 10^9, least significant limb first.
using DecimalNatural = std::vector<std::uint64_t>;
constexpr std::uint64_t kDecimalBase = 1000000000;

void multiplyDecimal(DecimalNatural& n, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (std::uint64_t& limb : n) {
    const std::uint64_t product = limb * factor + carry;
    limb = product % kDecimalBase;
    carry = product / kDecimalBase;
  }
  while (carry != 0) {
    n.push_back(carry % kDecimalBase);
    carry /= kDecimalBase;
  }
}

DecimalNatural decimalOf(std::uint64_t value) {
  DecimalNatural n;
  while (value != 0) {
    n.push_back(value % kDecimalBase);
    value /= kDecimalBase;
  }
  return n;
}

// 5^j and 2^j for every j that a double needs as a 53-bit whole number times 2^(-j) or 2^j: the
// smallest subnormal is 2^52 * 2^-1126 and the largest double (2^53 - 1) * 2^971.
struct PowerTables {
  std::vector<DecimalNatural> fives;
  std::vector<DecimalNatural> twos;

  PowerTables() {
    fives.push_back(decimalOf(1));
    twos.push_back(decimalOf(1));
    for (int j = 1; j <= 1126; ++j) {
      fives.push_back(fives.back());
      multiplyDecimal(fives.back(), 5);
    }
    for (int j = 1; j <= 971; ++j) {
      twos.push_back(twos.back());
      multiplyDecimal(twos.back(), 2);
    }
  }
};

const PowerTables& powerTables() {
  static const PowerTables tables;
  return tables;
}

// Schoolbook product of two decimal naturals.
DecimalNatural multiplyDecimals(const DecimalNatural& a, const DecimalNatural& b) {
  DecimalNatural product(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::uint64_t sum = product[i + j] + a[i] * b[j] + carry;
      product[i + j] = sum % kDecimalBase;
      carry = sum / kDecimalBase;
    }
    product[i + b.size()] += carry;
  }
  while (!product.empty() && product.back() == 0) {
    product.pop_back();
  }
  return product;
}

std::string digitsOf(const DecimalNatural& n) {
  std::string text(9 * n.size(), '0');
  std::size_t at = text.size();
  for (std::uint64_t limb : n) {
    for (int d = 0; d < 9; ++d, limb /= 10) {
      text[--at] = static_cast<char>('0' + limb % 10);
    }
  }
  return text.erase(0, std::min(text.find_first_not_of('0'), text.size()));
}

// |x| = 0.digits * 10^k, digits without leading or trailing zeros.
struct DecimalExpansion {
  std::string digits;
  int k = 0;
};

DecimalExpansion exactDecimal(double magnitude) {
  int binaryExponent = 0;
  const double fraction = std::frexp(magnitude, &binaryExponent);
  // Every double, subnormals included, is a whole number of at most 53 bits times a power of 2.
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  binaryExponent -= 53;
  // M * 2^-j = M * 5^j / 10^j.
  const PowerTables& tables = powerTables();
  const int fractionDigits = std::max(-binaryExponent, 0);
  const DecimalNatural& power = binaryExponent >= 0
                                    ? tables.twos.at(static_cast<std::size_t>(binaryExponent))
                                    : tables.fives.at(static_cast<std::size_t>(fractionDigits));
  DecimalExpansion expansion;
  expansion.digits = digitsOf(multiplyDecimals(decimalOf(significand), power));
  expansion.k = static_cast<int>(expansion.digits.size()) - fractionDigits;
  expansion.digits.erase(expansion.digits.find_last_not_of('0') + 1);
  return expansion;
}

// 1 - 922 * 2^-64 * 10^16 = 9226744073709551616 * 5^64 / 10^64: a remainder (the digits after
// the 16th, read as a fraction of a unit of the 16th) at or above this rounds up.
std::string roundUpThreshold() {
  const std::string digits =
      digitsOf(multiplyDecimals(decimalOf(9226744073709551616ull), powerTables().fives[64]));
  return std::string(64 - digits.size(), '0') + digits;
}

bool atLeast(std::string remainder, std::string threshold) {
  const std::size_t length = std::max(remainder.size(), threshold.size());
  remainder.resize(length, '0');
  threshold.resize(length, '0');
  return remainder >= threshold;
}

// Adds 1 at the last digit; false when every digit was 9 (the digits are then all 0).
bool incrementDigits(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return true;
    }
    digits[i] = '0';
  }
  return false;
}

std::string referenceLayout(std::string kept, int k, int places, char letter) {
  kept.erase(kept.find_last_not_of('0') + 1);
  const int n = static_cast<int>(kept.size());
  const int e = k - n;
  if (std::abs(e) > places || e + n > places) {
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "%c%c%02d", letter, e + n - 1 < 0 ? '-' : '+',
                  std::abs(e + n - 1));
    return kept.substr(0, 1) + (n > 1 ? "." + kept.substr(1) : "") + exponent;
  }
  if (e >= 0) {
    return kept + std::string(static_cast<std::size_t>(e), '0');
  }
  if (e + n > 0) {
    return kept.substr(0, static_cast<std::size_t>(e + n)) + "." +
           kept.substr(static_cast<std::size_t>(e + n));
  }
  return "." + std::string(static_cast<std::size_t>(-(e + n)), '0') + kept;
}

std::string referenceText(double x, bool isReal4, const std::string& threshold) {
  if (x == 0.0) {
    return " 0";
  }
  const DecimalExpansion expansion = exactDecimal(std::fabs(x));
  int k = expansion.k;
  std::string sixteen = expansion.digits.substr(0, 16);
  sixteen.resize(16, '0');
  const std::string remainder = expansion.digits.size() > 16 ? expansion.digits.substr(16) : "";
  if (atLeast(remainder, threshold) && !incrementDigits(sixteen)) {
    sixteen = "1000000000000000";
    ++k;
  }
  std::string kept = sixteen;
  if (isReal4) {
    kept = sixteen.substr(0, 7);
    if (sixteen[7] >= '5' && !incrementDigits(kept)) {
      kept = "1000000";
      ++k;
    }
  }
  return (std::signbit(x) ? "-" : " ") +
         referenceLayout(kept, k, isReal4 ? 7 : 16, isReal4 ? 'E' : 'D');
}

// Compares the product with the reference over values from many sources; keeps the first few
// differences for the report.
struct ReferenceComparison {
  std::string threshold = roundUpThreshold();
  long long comparedCount = 0;
  long long mismatchCount = 0;
  std::string firstMismatches;

  void check(double x) {
    if (!std::isfinite(x)) {
      return;
    }
    ++comparedCount;
    record(x, false, numericText(Real8{x}), referenceText(x, false, threshold));
  }

  void check(float x) {
    if (!std::isfinite(x)) {
      return;
    }
    ++comparedCount;
    record(x, true, numericText(Real4{x}), referenceText(x, true, threshold));
  }

  void record(double x, bool isReal4, const std::string& got, const std::string& want) {
    if (got == want) {
      return;
    }
    if (++mismatchCount <= 10) {
      std::ostringstream line;
      line << std::hexfloat << x << (isReal4 ? " (Real4)" : " (Real8)") << ": got \"" << got
           << "\", reference \"" << want << "\"\n";
      firstMismatches += line.str();
    }
  }
};

double parseReal8(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}
float parseReal4(const std::string& text) {
  return std::strtof(text.c_str(), nullptr);
}

// "d.ddd...e<exponent>" with significantCount random digits, the first nonzero.
std::string randomDecimal(std::mt19937_64& rng, int significantCount, int exponent) {
  std::string text(1, static_cast<char>('1' + rng() % 9));
  text += '.';
  for (int i = 1; i < significantCount; ++i) {
    text += static_cast<char>('0' + rng() % 10);
  }
  return text + "e" + std::to_string(exponent);
}

int uniformInt(std::mt19937_64& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

TEST(NumericText, AgreesWithExactDecimalExpansionOverAllMagnitudes) {
  ReferenceComparison comparison;
  ASSERT_EQ(comparison.threshold.substr(0, 10), "5001827984")
      << "the reference's threshold is not 1 - 0.4998172015...";
  std::mt19937_64 rng(0x5eed'2024'0417ull);

  // Every power of two and the double just below it.
  for (int n = -1074; n <= 1023; ++n) {
    const double power = std::ldexp(1.0, n);
    comparison.check(power);
    comparison.check(std::nextafter(power, 0.0));
  }
  // Random bit patterns: uniform over the binary exponents, either sign.
  for (int i = 0; i < 300000; ++i) {
    comparison.check(std::bit_cast<double>(rng()));
  }
  // Short and long decimal values from 10^-320 to 10^308, as the nearest double.
  for (int i = 0; i < 250000; ++i) {
    comparison.check(
        parseReal8(randomDecimal(rng, uniformInt(rng, 1, 20), uniformInt(rng, -320, 308))));
  }
  // Subnormals of every width.
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t fraction = rng() >> uniformInt(rng, 12, 63);
    comparison.check(std::bit_cast<double>(fraction));
  }
  // The doubles around each power of ten.
  for (int i = 0; i < 50000; ++i) {
    double x = parseReal8("1e" + std::to_string(uniformInt(rng, -323, 308)));
    for (int step = uniformInt(rng, -3, 3); step != 0; step += step < 0 ? 1 : -1) {
      x = std::nextafter(x, step < 0 ? 0.0 : std::numeric_limits<double>::infinity());
    }
    comparison.check(x);
  }
  // Exact halves of the 16th digit: M / 2^j with M odd and 17 significant digits.
  for (int i = 0; i < 150000; ++i) {
    const int j = uniformInt(rng, 1, 22);
    const double low = std::ldexp(std::pow(10.0, 16 - j), j);
    const double high = std::min(std::ldexp(std::pow(10.0, 17 - j), j), std::ldexp(1.0, 53));
    const auto span = static_cast<std::uint64_t>(high - low);
    const std::uint64_t m = (static_cast<std::uint64_t>(std::ceil(low)) + rng() % span) | 1;
    comparison.check(std::ldexp(static_cast<double>(m), -j) * (rng() % 2 == 0 ? 1.0 : -1.0));
  }
  // Near ties and near the round-up threshold at every magnitude: 16 digits followed by 5, 4999,
  // 5001827 or 5001828, as the nearest double and its neighbours.
  const char* const tails[] = {"5", "49999", "5001827", "5001828", "50018270151", "9999"};
  for (int i = 0; i < 150000; ++i) {
    const std::string digits = randomDecimal(rng, 16, uniformInt(rng, -300, 300));
    const std::size_t eAt = digits.find('e');
    const double x = parseReal8(digits.substr(0, eAt) + tails[rng() % 6] + digits.substr(eAt));
    comparison.check(x);
    comparison.check(std::nextafter(x, 0.0));
  }
  // Real4: random bit patterns, then decimal values of up to 9 digits and their neighbours.
  for (int i = 0; i < 100000; ++i) {
    comparison.check(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
  }
  for (int i = 0; i < 100000; ++i) {
    const float x = parseReal4(randomDecimal(rng, uniformInt(rng, 1, 9), uniformInt(rng, -45, 38)));
    comparison.check(x);
    comparison.check(std::nextafter(x, 0.0f));
  }

  EXPECT_GE(comparison.comparedCount, 1000000);
  EXPECT_EQ(comparison.mismatchCount, 0) << comparison.firstMismatches;
}

}  // namespace
}  // namespace varntess
