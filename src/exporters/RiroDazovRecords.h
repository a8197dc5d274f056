#pragma once
#include "core/Money.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace orl {

// Record layouts of mode CS. Sales file: 227 bytes of content, "*" and CR LF per record (types M, D, P, E).
// Close-out file: 42 bytes, "*" and CR LF per line. Widths are Big5 bytes.

namespace cs {

/// Amount as the fields take it: plain decimal, "-" when negative, a decimal point only for a fraction.
QString num(Money value);
/// `value` with its sign reversed; never "-0".
inline Money neg(Money value) { return -value; }

QByteArray Z(Money value, int width);
QByteArray R(Money value, int width);
inline QByteArray Z(qint64 value, int width) { return Z(Money::whole(value), width); }
inline QByteArray R(qint64 value, int width) { return R(Money::whole(value), width); }
QByteArray L(const QString& value, int width);
QByteArray S(int width);

/// The untaxed part of a tax-inclusive amount: amount / 1.05 rounded down to a whole number.
Money untaxedPart(Money amount);

/// Discount rate in tenths of a percent: 0 when gross is 0, otherwise
/// 1000 - floor((gross - discount) * 1000 / gross + 0.5). The records write it times 100 (tenths times 10).
qint64 discountRateTenths(Money gross, Money discount);

/// "00005" + the last character of the terminal's POSID.
QString machineCode(const QString& posId);
/// The transaction number of a check: from its ninth character on when it holds "P", else from its seventh;
/// one leading non-digit dropped; the leading number of the rest.
qint64 txnNumber(const QString& checkNo);
/// Six digits, zero-filled. Larger numbers keep their last six digits so the record keeps its width.
QString txn6(qint64 number);
/// The void's own number: "9" and the last five digits of the sale's six.
QString voidTxn6(qint64 saleNumber);

/// machine code + MM.DD + "L" (sales) or "E" (close-out).
QString salesFileName(const QString& machine, const QDate& day);
QString closeFileName(const QString& machine, const QDate& day);

/// The common head of a sales record (positions 1 to 30).
struct Head {
    QString machine;
    QString txn;   ///< six digits
    QString storeNo;
    QDate day;
};

/// Check header body (positions 31 to 227); numeric fields are already formatted to their widths.
struct MBody {
    QString bno;               ///< L8 (S8 for voids and sale copies: leave empty)
    QString userId;            ///< L8
    QString shift;             ///< L1
    QString time;              ///< L4, written twice
    QString type;              ///< "01", "02", "03"
    QByteArray net;            ///< 7
    QByteArray invTotal;       ///< 7, written twice
    QByteArray f79 = Z(0, 7);
    QByteArray untaxed;        ///< 7
    QByteArray invTax;         ///< 7
    QByteArray tax;            ///< 7
    QByteArray voucherTax;     ///< 7
    QByteArray f114 = Z(0, 7);
    QString firstInv;          ///< full invoice numbers; the record takes them apart
    QString lastInv;
    QByteArray groups;         ///< 3
    QString vipNo;             ///< L16
    QString custNo;            ///< L16
    QString voidDay;           ///< D8 or empty (S8)
    QString voidMachine;       ///< L6 or empty
    QString voidTxn;           ///< six digits or empty
};

/// Sales line body (positions 31 to 227).
struct DBody {
    QString storeNo;
    QByteArray gross38, gross45, gross57; ///< 7 each
    QByteArray f64;                       ///< 7
    QByteArray rate;                      ///< 5
    QByteArray net76;                     ///< 7
    QString firstInv;                     ///< L10
    QString itemNo;
    bool discounted = false;              ///< position 130: "1", otherwise a blank
};

/// Payment body (positions 31 to 227).
struct PBody {
    QString payCode;       ///< Z2
    QByteArray amount;     ///< 8
    QString media;         ///< L1
    QString cardNo;        ///< L16
    QString userId;        ///< L8
    QByteArray tax = Z(0, 8);
    QByteArray change = QByteArrayLiteral("00000000");
    bool carriesChange = false;
    bool voucherChange = false;
};

QByteArray mRecord(const Head& head, const MBody& m);
QByteArray dRecord(const Head& head, const DBody& d);
QByteArray pRecord(const Head& head, const PBody& p);
QByteArray eRecord(const Head& head);

/// One close-out line: cashier L8, shift L1, event code Z6, S1, count R9, S1, amount (9 bytes as given),
/// the first seven characters of the day as YYYYMMDD, "*" CR LF.
QByteArray closeLine(const QString& cashier, const QString& shift, const QString& eventCode, Money count,
                     const QByteArray& amount9, const QDate& day);

/// Voucher pay codes whose record marks carried change with "Y" at position 83.
bool isChangeVoucherCode(const QString& payCode2);

} // namespace cs
} // namespace orl
