#pragma once

namespace orl {

// Amounts include 5 % business tax; the malls that split it take the untaxed part as amount ÷ 1.05.
// Both splits are computed in ten-thousandths with integer arithmetic, so halves and whole quotients are exact.

/// amount ÷ 1.05 rounded to a whole number, halves to the even neighbour (2.625 gives 2, 7.875 gives 8).
double netOfTaxHalfEven(double amount);
/// amount ÷ 1.05 rounded down to a whole number (105 gives 100, 500 gives 476, -1 gives -1).
double netOfTaxFloor(double amount);
/// The integer part (towards zero) of amount ÷ 1.05 × 0.05: the tax of an invoice amount (105 gives 5).
double invoiceTaxPart(double amount);

} // namespace orl
