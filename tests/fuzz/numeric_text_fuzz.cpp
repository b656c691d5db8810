// Fuzz target of the numeric text form: any stored value, a Real8 from eight bytes and a Real4
// from four. Beside "no crash" it checks the layout: the sign position first ("-" for a negative
// value, a space otherwise, zero included); then the kept digits D, at most 16 (Real8) or 7
// (Real4), with no zero before the decimal point and none after the last significant digit, in
// the fixed form exactly when their exponent e (|x| = D * 10^e) has |e| and e + n within the
// digits, else in the exponent form d.ddd, "D" or "E", the exponent's sign and at least two of
// its digits, three from 100 on. The text's value is the stored value rounded to those digits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_rules.h"
#include "services/numeric_text.h"

namespace varntess::fuzz {
namespace {

bool isDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

bool allDigits(std::string_view text) {
  for (const char ch : text) {
    if (!isDigit(ch)) {
      return false;
    }
  }
  return true;
}

// The digits D of a layout and their exponent e.
struct KeptDigits {
  std::string digits;
  int exponent = 0;
};

// Checks the text after the sign position and gives its kept digits.
KeptDigits requireLayout(std::string_view body, int significantDigits, char exponentLetter) {
  KeptDigits kept;
  const std::size_t letter = body.find(exponentLetter);
  if (letter != std::string_view::npos) {
    const std::string_view mantissa = body.substr(0, letter);
    const std::string_view exponent = body.substr(letter + 1);
    require(!mantissa.empty() && mantissa[0] >= '1' && mantissa[0] <= '9',
            "the exponent form begins with a digit 1 to 9");
    kept.digits = mantissa.substr(0, 1);
    if (mantissa.size() > 1) {
      require(mantissa[1] == '.' && mantissa.size() > 2 && allDigits(mantissa.substr(2)),
              "the exponent form's other digits follow a point");
      kept.digits += mantissa.substr(2);
    }
    require(exponent.size() >= 3 && (exponent[0] == '+' || exponent[0] == '-') &&
                allDigits(exponent.substr(1)),
            "the exponent is a sign and digits");
    const std::string_view magnitude = exponent.substr(1);
    const int shown = std::atoi(std::string(magnitude).c_str());
    require(magnitude.size() == (shown >= 100 ? 3u : 2u),
            "the exponent has two digits, three from 100 on");
    const int signedShown = exponent[0] == '-' ? -shown : shown;
    require(exponent[0] == '+' || shown != 0, "a zero exponent is +00");
    kept.exponent = signedShown - static_cast<int>(kept.digits.size()) + 1;
  } else {
    const std::size_t point = body.find('.');
    if (point == std::string_view::npos) {
      require(!body.empty() && allDigits(body) && body[0] != '0',
              "a whole number is digits without a leading zero");
      std::string_view digits = body;
      while (digits.back() == '0') {
        digits.remove_suffix(1);
        ++kept.exponent;
      }
      kept.digits = digits;
    } else {
      const std::string_view whole = body.substr(0, point);
      std::string_view fraction = body.substr(point + 1);
      require(allDigits(whole) && allDigits(fraction) && !fraction.empty(),
              "the fixed form is digits, a point and digits");
      require(whole.empty() || whole[0] != '0', "no zero before the decimal point");
      kept.exponent = -static_cast<int>(fraction.size());
      std::string digits = std::string(whole) + std::string(fraction);
      digits.erase(0, digits.find_first_not_of('0'));
      kept.digits = digits;
    }
  }
  const int n = static_cast<int>(kept.digits.size());
  require(n >= 1 && n <= significantDigits, "at most the significant digits are kept");
  require(kept.digits[0] != '0' && kept.digits.back() != '0',
          "the kept digits have no leading or trailing zero");
  const bool exponentForm =
      std::abs(kept.exponent) > significantDigits || kept.exponent + n > significantDigits;
  require(exponentForm == (letter != std::string_view::npos),
          "the exponent form exactly where the fixed form would not fit");
  return kept;
}

// The text of a value x: its sign position, layout and value, which lies within `relativeError`
// of x; a value that is no number plainly, and zero as " 0".
void requireNumericText(const std::string& text, double x, int significantDigits,
                        char exponentLetter, long double relativeError) {
  if (!std::isfinite(x)) {
    require(text == (std::isnan(x) ? " NAN" : (x < 0 ? "-INF" : " INF")),
            "a value that is no number is shown plainly");
    return;
  }
  if (x == 0.0) {
    require(text == " 0", "zero, and negative zero, is \" 0\"");
    return;
  }
  require(text.size() >= 2, "a number's text has its sign position and a digit");
  require(text[0] == (std::signbit(x) ? '-' : ' '), "the sign position shows the sign");
  const KeptDigits kept =
      requireLayout(std::string_view(text).substr(1), significantDigits, exponentLetter);
  const std::string decimal = kept.digits + "e" + std::to_string(kept.exponent);
  const long double shown = std::strtold(decimal.c_str(), nullptr);
  const long double magnitude = std::fabs(static_cast<long double>(x));
  require(std::fabs(shown - magnitude) <= relativeError * magnitude,
          "the text's value is the value rounded to its digits");
}

}  // namespace
}  // namespace varntess::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varntess;
  using namespace varntess::fuzz;
  if (size < 8) {
    return 0;
  }
  double wide = 0.0;
  std::memcpy(&wide, data, sizeof wide);
  float narrow = 0.0f;
  std::memcpy(&narrow, size >= 12 ? data + 8 : data, sizeof narrow);

  // Within a unit of the last kept digit rounded by 0.5001828 (an exact half is dropped); a Real4
  // is rounded to 16 digits first, then to 7.
  requireNumericText(numericText(Real8{wide}), wide, 16, 'D', 5.002e-16L);
  requireNumericText(numericText(Real4{narrow}), static_cast<double>(narrow), 7, 'E', 5.0001e-7L);
  return 0;
}
