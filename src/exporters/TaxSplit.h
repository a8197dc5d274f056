#pragma once
#include "core/Money.h"

namespace orl {

// Amounts include 5 % business tax; the malls that split it take the untaxed part as amount ÷ 1.05.
// Each split is exact (Money) and rounds by its mall's named rule.

/// amount ÷ 1.05 rounded to a whole number, halves to the even neighbour (2.625 gives 2, 7.875 gives 8).
inline Money netOfTaxHalfEven(Money amount)
{
    return amount.netOfTaxHalfEven();
}
/// amount ÷ 1.05 rounded down to a whole number (105 gives 100, 500 gives 476, -1 gives -1).
inline Money netOfTaxFloor(Money amount)
{
    return amount.netOfTaxFloor();
}
/// Int(amount ÷ 1.05 + 0.5): rounded to a whole number, halves upwards (105 gives 100, 100 gives 95).
inline Money netOfTaxHalfUp(Money amount)
{
    return amount.netOfTaxHalfUp();
}
/// The integer part (towards zero) of amount ÷ 1.05 × 0.05: the tax of an invoice amount (105 gives 5).
inline Money invoiceTaxPart(Money amount)
{
    // amount / 1.05 * 0.05 = amount / 21
    return amount.mulDivTruncate(1, 21);
}

} // namespace orl
