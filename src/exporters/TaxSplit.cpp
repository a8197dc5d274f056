/*
 * Splits an amount that includes 5 % tax by 1.05 while working in whole ten-thousandths, so each
 * quotient, remainder and rounding step is integer arithmetic on qint64.
 */
#include "exporters/TaxSplit.h"

#include <QtGlobal>

#include <cmath>

namespace orl {

namespace {

qint64 tenThousandths(double amount)
{
    return std::llround(amount * 10000.0);
}

} // namespace

double netOfTaxHalfEven(double amount)
{
    // 105 becomes 1,050,000 units, and 1,050,000 ÷ 10500 gives 100 with remainder 0.
    const qint64 units = tenThousandths(amount);
    qint64 q = units / 10500;
    const qint64 r = units % 10500;
    const qint64 twice = 2 * (r < 0 ? -r : r);
    if (twice > 10500 || (twice == 10500 && (q % 2) != 0))
        q += (units < 0 ? -1 : 1);
    return static_cast<double>(q);
}

double netOfTaxFloor(double amount)
{
    const qint64 units = tenThousandths(amount);
    qint64 q = units / 10500;
    // C++ division cuts towards zero, so a negative amount with a remainder steps down one more:
    // -1 gives -10000 ÷ 10500 = 0, then -1.
    if (units % 10500 != 0 && units < 0)
        --q;
    return static_cast<double>(q);
}

double invoiceTaxPart(double amount)
{
    // amount / 1.05 * 0.05 = amount / 21; integer division cuts towards zero.
    return static_cast<double>(tenThousandths(amount) / (21 * 10000));
}

} // namespace orl
