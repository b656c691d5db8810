// The software backend against the x87 unit: the same operands through both, on random bit
// patterns over the whole format, near overflow, near the subnormal range, on exact ties at the
// 64th bit and on cancellations. Every operation, comparison and store must give the same bits
// or the same failure; power must give the same bits for the operands of the fixed run and stay
// within a few units of the 64th bit elsewhere.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eigen/eigenvectors.h"
#include "eigen/norm_report.h"
#include "services/arithmetic.h"
#include "services/private/real_mpfr.h"
#include "services/private/real_x87.h"
#include "support/fixed_run.h"

namespace varntess {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNTESS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VARNTESS_UNDER_ASAN 1
#endif

// Operand pairs per kind of operand and operation; fewer under the sanitizers, which make every
// call many times slower.
#if defined(VARNTESS_UNDER_ASAN)
constexpr int kPairsPerKind = 20000;
#else
constexpr int kPairsPerKind = 200000;
#endif

// One value in the format's own fields, the same for both backends.
struct Bits {
  std::uint64_t significand = 0;
  std::uint16_t signAndExponent = 0;
  friend bool operator==(Bits, Bits) = default;
};

x87::Real10 toX87(Bits b) {
  long double x = 0.0L;
  std::memcpy(&x, &b.significand, sizeof b.significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + sizeof b.significand, &b.signAndExponent,
              sizeof b.signAndExponent);
  return x87::Real10::fromExtended(x);
}
mpfr::Real10 toMpfr(Bits b) {
  mpfr::Real10 r;
  r.significand = b.significand;
  r.signAndExponent = b.signAndExponent;
  return r;
}
Bits bitsOf(x87::Real10 x) {
  Bits b;
  const long double value = x.extended();
  std::memcpy(&b.significand, &value, sizeof b.significand);
  std::memcpy(&b.signAndExponent, reinterpret_cast<const unsigned char*>(&value) + 8,
              sizeof b.signAndExponent);
  return b;
}
Bits bitsOf(mpfr::Real10 x) {
  return Bits{x.significand, x.signAndExponent};
}

std::string show(Bits b) {
  std::ostringstream out;
  out << std::hex << b.signAndExponent << ":" << b.significand;
  return out.str();
}

// What an operation did: the bits of its result, or the failure it raised.
struct Outcome {
  std::optional<Bits> bits;
  std::optional<Failure> failure;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string show(const Outcome& o) {
  return o.bits ? show(*o.bits) : "failure " + std::to_string(static_cast<int>(*o.failure));
}

template <typename Operation>
Outcome outcomeOf(Operation operation) {
  try {
    return Outcome{bitsOf(operation()), std::nullopt};
  } catch (const RunError& error) {
    return Outcome{std::nullopt, error.failure};
  }
}

// A value of the format with a valid encoding: the integer bit set exactly when the exponent is
// not zero.
Bits make(bool negative, int biasedExponent, std::uint64_t significand) {
  significand = biasedExponent == 0 ? significand & ~(std::uint64_t{1} << 63)
                                    : significand | (std::uint64_t{1} << 63);
  return Bits{significand, static_cast<std::uint16_t>(biasedExponent | (negative ? 0x8000 : 0))};
}

// The ways of drawing operand pairs.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : random_(seed) {}

  std::uint64_t word() { return random_(); }
  bool coin() { return (random_() & 1) != 0; }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  Bits anyValue() { return make(coin(), between(0, 32766), word()); }
  Bits withExponentIn(int low, int high) { return make(coin(), between(low, high), word()); }

  // A pair of one kind; kinds 0 to 5.
  std::array<Bits, 2> pair(int kind) {
    switch (kind) {
      case 0:  // bit patterns over the whole range
        return {anyValue(), anyValue()};
      case 1:  // near overflow, and large against moderate
        return {withExponentIn(32766 - 70, 32766), coin() ? withExponentIn(32766 - 70, 32766)
                                                          : withExponentIn(16383 - 70, 16383 + 70)};
      case 2:  // near and in the subnormal range, and tiny against moderate
        return {withExponentIn(0, 70),
                coin() ? withExponentIn(0, 70) : withExponentIn(16383 - 70, 16383 + 70)};
      case 3:  // an exact tie at the 64th bit of a sum or a product
        return coin() ? sumTie() : productTie();
      case 4: {  // cancellation: the two differ in their last bits only
        const Bits a = anyValue();
        Bits b = a;
        b.significand ^= word() >> between(1, 63);
        b.significand |= a.signAndExponent & 0x7FFF ? std::uint64_t{1} << 63 : 0;
        if (coin()) {
          b.signAndExponent ^= 0x8000;
        }
        return {a, b};
      }
      default:  // moderate magnitudes, as in the run
        return {withExponentIn(16383 - 40, 16383 + 40), withExponentIn(16383 - 40, 16383 + 40)};
    }
  }

 private:
  // a + b where b is half a unit of a's last place, possibly plus lower bits of either sign.
  std::array<Bits, 2> sumTie() {
    const int exponent = between(65, 32766);
    const Bits a = make(coin(), exponent, word());
    const Bits b =
        make((a.signAndExponent & 0x8000) != 0 && coin(), exponent - 64, std::uint64_t{1} << 63);
    return {a, b};
  }
  // (1 + u 2^-32)(1 + v 2^-32) = 1 + (u + v) 2^-32 + uv 2^-64: for odd u, v the last term is an
  // odd multiple of 2^-64, half a unit of the last place.
  std::array<Bits, 2> productTie() {
    const std::uint64_t u = (word() & 0x3FFFFFFF) | 1;
    const std::uint64_t v = (word() & 0x3FFFFFFF) | 1;
    return {make(coin(), between(8000, 24000), (std::uint64_t{1} << 63) | (u << 31)),
            make(coin(), between(8000, 24000), (std::uint64_t{1} << 63) | (v << 31))};
  }

  std::mt19937_64 random_;
};

constexpr int kKinds = 6;

// Counts and the first few differences of one comparison of the backends.
struct Tally {
  long count = 0;
  long differences = 0;
  std::vector<std::string> examples;

  void record(bool same, const std::function<std::string()>& describe) {
    ++count;
    if (!same) {
      ++differences;
      if (examples.size() < 5) {
        examples.push_back(describe());
      }
    }
  }
  std::string report() const {
    std::string text = std::to_string(differences) + " of " + std::to_string(count) + " differ";
    for (const std::string& e : examples) {
      text += "\n  " + e;
    }
    return text;
  }
};

struct BinaryCase {
  const char* name;
  x87::Real10 (*x87Operation)(x87::Real10, x87::Real10);
  mpfr::Real10 (*mpfrOperation)(mpfr::Real10, mpfr::Real10);
};

TEST(ArithmeticBackends, SumsDifferencesProductsAndQuotientsHaveTheSameBitsAndFailures) {
  const BinaryCase cases[] = {
      {"+", [](x87::Real10 a, x87::Real10 b) { return a + b; },
       [](mpfr::Real10 a, mpfr::Real10 b) { return a + b; }},
      {"-", [](x87::Real10 a, x87::Real10 b) { return a - b; },
       [](mpfr::Real10 a, mpfr::Real10 b) { return a - b; }},
      {"*", [](x87::Real10 a, x87::Real10 b) { return a * b; },
       [](mpfr::Real10 a, mpfr::Real10 b) { return a * b; }},
      {"/", [](x87::Real10 a, x87::Real10 b) { return a / b; },
       [](mpfr::Real10 a, mpfr::Real10 b) { return a / b; }},
  };
  Operands operands(0x5eed0001);
  for (const BinaryCase& c : cases) {
    Tally tally;
    long failures = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
      for (int i = 0; i < kPairsPerKind; ++i) {
        std::array<Bits, 2> p = operands.pair(kind);
        if (i % 1000 == 0) {
          p[1] = make(operands.coin(), 0, 0);  // zeros too, for the division failures
        }
        const Outcome x = outcomeOf([&] { return c.x87Operation(toX87(p[0]), toX87(p[1])); });
        const Outcome m = outcomeOf([&] { return c.mpfrOperation(toMpfr(p[0]), toMpfr(p[1])); });
        failures += x.failure ? 1 : 0;
        tally.record(x == m, [&] {
          return show(p[0]) + " " + c.name + " " + show(p[1]) + ": x87 " + show(x) + ", mpfr " +
                 show(m);
        });
      }
    }
    EXPECT_EQ(tally.differences, 0) << c.name << ": " << tally.report();
    EXPECT_GT(failures, 0) << c.name << ": the failures were not reached";
    std::printf("[ backends ] %s: %ld pairs, %ld failures, %ld differences\n", c.name, tally.count,
                failures, tally.differences);
  }
}

TEST(ArithmeticBackends, ComparisonsAgree) {
  Operands operands(0x5eed0002);
  Tally tally;
  for (int kind = 0; kind < kKinds; ++kind) {
    for (int i = 0; i < kPairsPerKind; ++i) {
      std::array<Bits, 2> p = operands.pair(kind);
      if (i % 100 == 0) {
        p[1] = p[0];  // equal values
      } else if (i % 100 == 1) {
        p[0] = make(false, 0, 0);  // the two zeros
        p[1] = make(true, 0, 0);
      }
      const x87::Real10 xa = toX87(p[0]);
      const x87::Real10 xb = toX87(p[1]);
      const mpfr::Real10 ma = toMpfr(p[0]);
      const mpfr::Real10 mb = toMpfr(p[1]);
      const std::array<bool, 6> x = {xa == xb, xa != xb, xa<xb, xa <= xb, xa> xb, xa >= xb};
      const std::array<bool, 6> m = {ma == mb, ma != mb, ma<mb, ma <= mb, ma> mb, ma >= mb};
      tally.record(x == m, [&] { return show(p[0]) + " against " + show(p[1]); });
    }
  }
  EXPECT_EQ(tally.differences, 0) << tally.report();
  std::printf("[ backends ] comparisons: %ld pairs, %ld differences\n", tally.count,
              tally.differences);
}

// Values near the stored formats' limits: their subnormal ranges, their largest values, and ties
// at their last bits.
Bits storeOperand(Operands& operands, int kind) {
  const bool negative = operands.coin();
  switch (kind) {
    case 0:
      return operands.anyValue();
    case 1:  // around the binary64 subnormals and overflow
      return operands.coin() ? operands.withExponentIn(15360 - 60, 15360 + 5)
                             : operands.withExponentIn(16383 + 1021, 16383 + 1025);
    case 2:  // around the binary32 subnormals and overflow
      return operands.coin() ? operands.withExponentIn(16256 - 30, 16256 + 5)
                             : operands.withExponentIn(16383 + 125, 16383 + 129);
    case 3: {  // a tie at bit 53 or at bit 24, or one unit beside it
      const int cut = operands.coin() ? 11 : 40;
      std::uint64_t s = operands.word() & ~((std::uint64_t{1} << cut) - 1);
      s |= std::uint64_t{1} << (cut - 1);
      s += static_cast<std::uint64_t>(operands.between(-1, 1));
      return make(negative, operands.between(16383 - 200, 16383 + 200), s);
    }
    default:
      return operands.withExponentIn(16383 - 40, 16383 + 40);
  }
}

TEST(ArithmeticBackends, StoresRoundTheSameAndFailTheSame) {
  Operands operands(0x5eed0003);
  Tally tally8;
  Tally tally4;
  long failures = 0;
  for (int kind = 0; kind < 5; ++kind) {
    for (int i = 0; i < kPairsPerKind; ++i) {
      const Bits a = storeOperand(operands, kind);
      const auto widen8 = [](Real8 r) { return x87::Real10(r); };
      const auto widen4 = [](Real4 r) { return x87::Real10(r); };
      const Outcome x8 = outcomeOf([&] { return widen8(x87::store8(toX87(a))); });
      const Outcome m8 =
          outcomeOf([&] { return toX87(bitsOf(mpfr::Real10(mpfr::store8(toMpfr(a))))); });
      const Outcome x4 = outcomeOf([&] { return widen4(x87::store4(toX87(a))); });
      const Outcome m4 =
          outcomeOf([&] { return toX87(bitsOf(mpfr::Real10(mpfr::store4(toMpfr(a))))); });
      failures += (x8.failure ? 1 : 0) + (x4.failure ? 1 : 0);
      tally8.record(x8 == m8, [&] { return show(a) + ": x87 " + show(x8) + ", mpfr " + show(m8); });
      tally4.record(x4 == m4, [&] { return show(a) + ": x87 " + show(x4) + ", mpfr " + show(m4); });
    }
  }
  EXPECT_EQ(tally8.differences, 0) << "store8: " << tally8.report();
  EXPECT_EQ(tally4.differences, 0) << "store4: " << tally4.report();
  EXPECT_GT(failures, 0);
  std::printf(
      "[ backends ] store8: %ld values, store4: %ld values, %ld failures, %ld + %ld "
      "differences\n",
      tally8.count, tally4.count, failures, tally8.differences, tally4.differences);
}

TEST(ArithmeticBackends, WideningAndRoundingToWholeNumbersAgree) {
  Operands operands(0x5eed0004);
  Tally tally;
  for (int i = 0; i < kPairsPerKind; ++i) {
    const double d = std::bit_cast<double>(operands.word());
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(operands.word()));
    tally.record(bitsOf(x87::Real10(Real8{d})) == bitsOf(mpfr::Real10(Real8{d})),
                 [&] { return "widening the double " + std::to_string(d); });
    tally.record(bitsOf(x87::Real10(Real4{f})) == bitsOf(mpfr::Real10(Real4{f})),
                 [&] { return "widening the float " + std::to_string(f); });
    // Whole numbers, halves and values beside them, around the 16-bit range.
    const Bits a = make(operands.coin(), operands.between(16383 - 3, 16383 + 16),
                        operands.word() & ~std::uint64_t{0} << operands.between(0, 62));
    const auto whole = [](std::int16_t n) { return x87::int16ToReal(n); };
    const Outcome x = outcomeOf([&] { return whole(x87::roundToInt16(toX87(a))); });
    const Outcome m = outcomeOf([&] { return whole(mpfr::roundToInt16(toMpfr(a))); });
    tally.record(x == m,
                 [&] { return "round " + show(a) + ": " + show(x) + " against " + show(m); });
    const auto n = static_cast<std::int16_t>(operands.word());
    tally.record(bitsOf(x87::int16ToReal(n)) == bitsOf(mpfr::int16ToReal(n)),
                 [&] { return "int16 " + std::to_string(n); });
  }
  EXPECT_EQ(tally.differences, 0) << tally.report();
}

// Every power operation of the fixed run's compute phase, captured as the run makes it.
std::vector<std::array<Bits, 2>> powerOperandsOfTheRun() {
  static std::vector<std::array<Bits, 2>>* captured = nullptr;
  std::vector<std::array<Bits, 2>> operandsSeen;
  captured = &operandsSeen;
  auto capture = [](Real10 base, Real10 exponent) {
    captured->push_back({bitsOf(base), bitsOf(exponent)});
  };
  detail::observePowers(capture);
  ProgramVariables v = test_support::fixedRunThroughEigenvectors();
  sumEigenvectorSquares(v);
  buildTransposedVectorMatrix(v);
  cofactorInverse(v, transposedVectorMatrix(v));
  computeInverseNorm(v);
  detail::observePowers(nullptr);
  // The base-2 renderings raise 2 and 10 to the whole exponents 0 to 15.
  for (int k = 0; k <= 15; ++k) {
    const Real8 exponent{static_cast<double>(k)};
    operandsSeen.push_back({bitsOf(Real10(Real8{2.0})), bitsOf(Real10(exponent))});
    operandsSeen.push_back({bitsOf(Real10(Real8{10.0})), bitsOf(Real10(exponent))});
  }
  return operandsSeen;
}

// The distance between two finite values in units of the last place: their positions in the
// ordered list of the format's values.
double ulpsBetween(Bits a, Bits b) {
  // Position of a magnitude: (biased exponent - 1) * 2^63 + significand for a normal value, the
  // significand for a subnormal, kept as a count of 2^63 blocks and an offset within them.
  const auto blocks = [](Bits x) {
    const int biased = x.signAndExponent & 0x7FFF;
    return biased == 0 ? 0 : biased - 1;
  };
  const auto offset = [](Bits x) {
    return (x.signAndExponent & 0x7FFF) == 0 ? x.significand
                                             : x.significand - (std::uint64_t{1} << 63);
  };
  if (((a.signAndExponent ^ b.signAndExponent) & 0x8000) != 0) {
    return 1e30;  // of opposite signs: far apart for this test's purpose
  }
  const double offsetDifference = offset(a) >= offset(b)
                                      ? static_cast<double>(offset(a) - offset(b))
                                      : -static_cast<double>(offset(b) - offset(a));
  return std::fabs(static_cast<double>(blocks(a) - blocks(b)) * 0x1p63 + offsetDifference);
}

// The software backend rounds y * log2 x correctly; the x87 instruction is a close approximation
// that is one unit of t's last bit away in a few per cent of cases. Such a unit becomes about
// ln 2 * |t| units of the result's last bit, so the bound grows with |t|.
double allowedUlps(Bits base, Bits exponent) {
  const long double t = toX87(exponent).extended() * std::log2(std::fabs(toX87(base).extended()));
  return 4.0 + 2.0 * static_cast<double>(std::fabs(t));
}

// Counts of a comparison of power results.
struct PowerTally {
  long count = 0;
  long identical = 0;
  long identicalStored = 0;
  double worstUlps = 0;
  std::string worstCase;
  Tally beyondBound;
  Tally failuresDiffer;

  void record(Bits base, Bits exponent) {
    const Outcome x = outcomeOf([&] { return x87::powerOf(toX87(base), toX87(exponent)); });
    const Outcome m = outcomeOf([&] { return mpfr::powerOf(toMpfr(base), toMpfr(exponent)); });
    const auto describe = [&] {
      return show(base) + " ^ " + show(exponent) + ": x87 " + show(x) + ", mpfr " + show(m);
    };
    ++count;
    failuresDiffer.record(x.failure == m.failure, describe);
    if (x.bits && m.bits) {
      const double ulps = ulpsBetween(*x.bits, *m.bits);
      identical += ulps == 0 ? 1 : 0;
      const Outcome x8 = outcomeOf([&] { return x87::Real10(x87::store8(toX87(*x.bits))); });
      const Outcome m8 = outcomeOf([&] { return x87::Real10(x87::store8(toX87(*m.bits))); });
      identicalStored += x8 == m8 ? 1 : 0;
      beyondBound.record(ulps <= allowedUlps(base, exponent), describe);
      if (ulps > worstUlps) {
        worstUlps = ulps;
        worstCase = describe();
      }
    }
  }
  void print(const char* name) const {
    std::printf(
        "[ backends ] power, %s: %ld calls, %ld identical, %ld identical once stored, "
        "%ld failures differ, worst %.0f units of the 64th bit (%s)\n",
        name, count, identical, identicalStored, failuresDiffer.differences, worstUlps,
        worstCase.c_str());
  }
};

TEST(ArithmeticBackends, PowersOfTheFixedRunAgreeToAFewUnitsOfTheLastBit) {
  const std::vector<std::array<Bits, 2>> run = powerOperandsOfTheRun();
  ASSERT_GT(run.size(), 1000u);
  PowerTally tally;
  for (const std::array<Bits, 2>& p : run) {
    tally.record(p[0], p[1]);
  }
  tally.print("the run's operands");
  EXPECT_EQ(tally.failuresDiffer.differences, 0) << tally.failuresDiffer.report();
  EXPECT_EQ(tally.beyondBound.differences, 0) << tally.beyondBound.report();
  // Most agree bit for bit, and every one once rounded to a Real8; the whole run's report is the
  // same (the end-to-end tests of each build).
  EXPECT_GT(tally.identical, tally.count * 9 / 10);
  EXPECT_EQ(tally.identicalStored, tally.count);
}

TEST(ArithmeticBackends, PowersOfRandomOperandsStayWithinAFewUnitsOfTheLastBit) {
  Operands operands(0x5eed0005);
  PowerTally moderate;  // |t| up to about 64
  PowerTally wide;      // |t| up to the format's limit
  for (int i = 0; i < kPairsPerKind / 2; ++i) {
    switch (i % 5) {
      case 0:  // the run's exponents, moderate bases
        moderate.record(make(false, operands.between(16383 - 30, 16383 + 30), operands.word()),
                        bitsOf(mpfr::Real10(Real8{operands.coin() ? 2.0 : 0.5})));
        break;
      case 1:  // moderate bases and exponents, either sign
        moderate.record(operands.withExponentIn(16383 - 30, 16383 + 30),
                        operands.withExponentIn(16383 - 20, 16383 + 1));
        break;
      case 2:  // negative bases and whole exponents
        moderate.record(
            make(true, operands.between(16383 - 3, 16383 + 3), operands.word()),
            bitsOf(mpfr::int16ToReal(static_cast<std::int16_t>(operands.between(-20, 20)))));
        break;
      case 3:  // the run's exponents, any positive base
        wide.record(make(false, operands.between(1, 32766), operands.word()),
                    bitsOf(mpfr::Real10(Real8{operands.coin() ? 2.0 : 0.5})));
        break;
      default:  // results near overflow and underflow
        wide.record(make(false, operands.between(16383 - 4, 16383 + 4), operands.word()),
                    operands.withExponentIn(16383 + 11, 16383 + 14));
        break;
    }
  }
  moderate.print("random operands, |t| to 64");
  wide.print("random operands, any t");
  for (const PowerTally* tally : {&moderate, &wide}) {
    EXPECT_EQ(tally->failuresDiffer.differences, 0) << tally->failuresDiffer.report();
    EXPECT_EQ(tally->beyondBound.differences, 0) << tally->beyondBound.report();
  }
}

// Power's two transcendental steps come from a fixed-point fast path where its error bound
// decides the rounding, otherwise from MPFR; both are correctly rounded, so they must agree bit
// for bit, on the run's operands and on operands of every kind.
TEST(ArithmeticBackends, ThePowerFastPathGivesTheBitsOfTheMpfrEvaluation) {
  Operands operands(0x5eed0006);
  std::vector<std::array<Bits, 2>> pairs = powerOperandsOfTheRun();
  for (int i = 0; i < kPairsPerKind / 2; ++i) {
    switch (i % 4) {
      case 0:
        pairs.push_back({make(false, operands.between(1, 32766), operands.word()),
                         bitsOf(mpfr::Real10(Real8{operands.coin() ? 2.0 : 0.5}))});
        break;
      case 1:  // bases near 1, where log2 is small
        pairs.push_back({make(false, operands.coin() ? 16383 : 16382,
                              operands.coin() ? operands.word() >> operands.between(1, 63)
                                              : ~(operands.word() >> operands.between(1, 63))),
                         operands.withExponentIn(16383 - 20, 16383 + 8)});
        break;
      case 2:
        pairs.push_back({operands.withExponentIn(16383 - 60, 16383 + 60),
                         operands.withExponentIn(16383 - 64, 16383 + 10)});
        break;
      default:  // whole exponents of moderate bases
        pairs.push_back(
            {make(operands.coin(), operands.between(16383 - 8, 16383 + 8), operands.word()),
             bitsOf(mpfr::int16ToReal(static_cast<std::int16_t>(operands.between(-99, 99))))});
        break;
    }
  }
  Tally tally;
  for (const std::array<Bits, 2>& p : pairs) {
    const Outcome fast = outcomeOf([&] { return mpfr::powerOf(toMpfr(p[0]), toMpfr(p[1])); });
    mpfr::detail::usePowerFastPath(false);
    const Outcome slow = outcomeOf([&] { return mpfr::powerOf(toMpfr(p[0]), toMpfr(p[1])); });
    mpfr::detail::usePowerFastPath(true);
    tally.record(fast == slow, [&] {
      return show(p[0]) + " ^ " + show(p[1]) + ": fast " + show(fast) + ", MPFR " + show(slow);
    });
  }
  EXPECT_EQ(tally.differences, 0) << tally.report();
  std::printf("[ backends ] power fast path against MPFR: %ld calls, %ld differences\n",
              tally.count, tally.differences);
}

// MPFR's exponent range is per thread and shared with any other user of the library; every
// operation sets the format's own, so a range left behind by someone else changes nothing.
TEST(ArithmeticBackends, TheSoftwareBackendCarriesItsOwnExponentRange) {
  const Bits tiny = make(false, 1, 0);  // the smallest normal value
  const Bits half = make(false, 16382, 0);
  const Bits expected = bitsOf(toX87(tiny) * toX87(half));
  mpfr_set_emin(-100);
  mpfr_set_emax(100);
  EXPECT_EQ(bitsOf(toMpfr(tiny) * toMpfr(half)), expected);
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  EXPECT_EQ(bitsOf(toMpfr(tiny) * toMpfr(half)), expected);
}

}  // namespace
}  // namespace varntess
