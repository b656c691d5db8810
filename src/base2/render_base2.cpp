// The printed forms of the base-2 renderings.
#include "base2/render_base2.h"

#include "services/run_error.h"

namespace varntess {

namespace {

constexpr std::string_view kComplementPrefix = "111111111";  // nine ones
constexpr int kTailStart = 2;                                // after the sign position
constexpr int kTailLength = 7;

}  // namespace

void renderBase2(ProgramVariables& v, PrintChannels& io, Real8 x) {
  Base2Values& b = v.base2;
  switch (renderBase2Digits(v, x)) {
    case Base2Rendering::NonNegative:
      printItem(io, binaryDigitsValue(v), ItemSeparator::LineEnd);
      break;
    case Base2Rendering::Negative:
      // The text form of the tail starts with the sign position, a space, which the cut drops.
      enterCallSite(CallSite{3, 0x0160});
      assignText(b.complementText, numberToText(b.complementValue));
      printItem(io, kComplementPrefix, ItemSeparator::Adjoin);
      enterCallSite(CallSite{3, 0x0164});
      printItem(io, substring(b.complementText, kTailStart, kTailLength), ItemSeparator::LineEnd);
      break;
  }
}

}  // namespace varntess
