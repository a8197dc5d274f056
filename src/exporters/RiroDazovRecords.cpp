/*
 * Builds the fixed-width byte records of mode CS. The field helpers Z, R, L and S turn amounts and
 * text into fields of exact widths. mRecord, dRecord, pRecord and eRecord each start with the
 * shared 30-byte head, add a 197-byte body and end with "*\r\n". headOf builds the head and caches
 * it per thread, so the records of one check reuse it and differ only in the type byte at index 4.
 * closeLine builds the 42-byte close-out lines, which have no head, and the other free functions
 * derive the numbers and names that the records and files use.
 */
#include "exporters/RiroDazovRecords.h"

#include "exporters/ExporterHelpers.h"
#include "exporters/RecordWriter.h"
#include "exporters/TaxSplit.h"
#include "io/Text.h"
#include "posdb/PosDb.h"

#include <array>

namespace orl::cs {

namespace {

// ended appends this after every record, so a sales record takes 227 + 3 bytes on disk.
const QByteArray kEnd = QByteArrayLiteral("*\r\n");
/// Where a record's type stands in its head.
constexpr int kTypeAt = 4;

} // namespace

QString num(Money value)
{
    return value.plain();
}

namespace {

/// An amount's plain digits in a field of its own (on every record of a day: straight from the digits).
QByteArray amountField(Money value, int width, FieldAlign align)
{
    char digits[32];
    QByteArray out;
    appendFixedAscii(out, digits, value.plainChars(digits), width, align);
    return out;
}

/// A zero amount in `width` bytes, made once per width: every record of a check carries a few.
QByteArray zeroField(int width, FieldAlign align)
{
    constexpr int kCached = 16;
    // The first call builds this table once: row 0 holds zero-filled zeros and row 1 holds
    // right-aligned zeros, for widths 0 to 16.
    static const auto cache = [] {
        std::array<std::array<QByteArray, kCached + 1>, 2> c;
        for (int w = 0; w <= kCached; ++w) {
            c[0][w] = amountField(Money(), w, FieldAlign::Zeros);
            c[1][w] = amountField(Money(), w, FieldAlign::Right);
        }
        return c;
    }();
    // Widths outside the table are built on every call. The only callers, Z and R, pass just Zeros
    // or Right, so the row choice below covers them.
    if (width < 0 || width > kCached)
        return amountField(Money(), width, align);
    return cache[align == FieldAlign::Zeros ? 0 : 1][width];
}

} // namespace

QByteArray Z(Money value, int width)
{
    // Zero amounts take the cached field, and every other amount is formatted on each call.
    return value == 0 ? zeroField(width, FieldAlign::Zeros) : amountField(value, width, FieldAlign::Zeros);
}

QByteArray R(Money value, int width)
{
    return value == 0 ? zeroField(width, FieldAlign::Right) : amountField(value, width, FieldAlign::Right);
}

QByteArray L(const QString& value, int width)
{
    return padRightBig5(value, width);
}

QByteArray S(int width)
{
    // Blanks of the usual widths are shared, not made for every record.
    constexpr int kCached = 200;
    static const auto blanks = [] {
        std::array<QByteArray, kCached + 1> b;
        for (int w = 0; w <= kCached; ++w)
            b[w] = QByteArray(w, ' ');
        return b;
    }();
    if (width < 0 || width > kCached)
        return QByteArray(width, ' ');
    return blanks[width];
}

Money untaxedPart(Money amount)
{
    return netOfTaxFloor(amount);
}

qint64 discountRateTenths(Money gross, Money discount)
{
    if (gross == 0)
        return 0;
    // Example: gross 300 and discount 100 give 200 * 1000 / 300 = 666.67. Rounded half up that is
    // 667, so the result is 333, written as tenths of a percent (33.3%).
    return 1000 - Money::ratio(gross - discount, Money::whole(1000), gross, Money::Rounding::HalfUpward).truncated();
}

QString machineCode(const QString& posId)
{
    // Example: POSID "POS03" gives "000053", and an empty POSID gives just "00005".
    return QStringLiteral("00005") + posId.right(1);
}

qint64 txnNumber(const QString& checkNo)
{
    // A "P" anywhere in the check number skips its first eight characters, otherwise six are
    // skipped. A check number shorter than that leaves an empty rest.
    QString rest = checkNo.contains(QLatin1Char('P')) ? checkNo.mid(8) : checkNo.mid(6);
    // Only one non-digit is dropped, and the rest goes to leadingNumber as it stands.
    if (!rest.isEmpty() && !rest.at(0).isDigit())
        rest.remove(0, 1);
    return leadingNumber(rest);
}

QString txn6(qint64 number)
{
    // Six digits with leading zeros, written straight: one a check.
    qint64 n = qAbs(number) % 1000000;
    QChar digits[6];
    // Digits are filled from the last one backwards, so short numbers keep leading zeros. Example:
    // 1234567 keeps 234567, and 42 becomes "000042".
    for (int i = 5; i >= 0; --i, n /= 10)
        digits[i] = QLatin1Char(static_cast<char>('0' + n % 10));
    return QString(digits, 6);
}

QString voidTxn6(qint64 saleNumber)
{
    // Example: sale 123456 gives "923456", and sale 42 ("000042") gives "900042".
    return QStringLiteral("9") + txn6(saleNumber).right(5);
}

QString salesFileName(const QString& machine, const QDate& day)
{
    return machine + day.toString(QStringLiteral("MM.dd")) + QStringLiteral("L");
}

QString closeFileName(const QString& machine, const QDate& day)
{
    return machine + day.toString(QStringLiteral("MM.dd")) + QStringLiteral("E");
}

namespace {

/// The head of the records of `head` (its type byte left blank), built once for them: they share it but for the
/// type. Valid until the next call with another head.
QByteArrayView headOf(const Head& head)
{
    // These are cached per thread, so runs on other threads never overwrite this head. The
    // returned view points into bytes.
    thread_local Head last;
    thread_local QByteArray bytes;
    thread_local QString dayText;
    // The head is rebuilt when nothing has been built yet or any of the four fields differs from
    // the last head. dayText is reformatted only when the day changed.
    if (bytes.isEmpty() || head.machine != last.machine || head.txn != last.txn || head.storeNo != last.storeNo ||
        head.day != last.day) {
        if (dayText.isEmpty() || head.day != last.day)
            dayText = head.day.toString(QStringLiteral("yyyyMMdd"));
        // A head a check: written into the room of the last one.
        bytes.resize(0);
        // The head is 5 + 6 + 6 + 5 + 8 = 30 bytes. Index 4, the last of these blanks, is the type
        // slot that putHead fills.
        bytes.append("10   ", 5);
        appendFixedText(bytes, head.machine, 6, FieldAlign::Left, FieldEncoding::Big5);
        appendFixedText(bytes, head.txn, 6, FieldAlign::Left, FieldEncoding::Big5);
        appendFixedText(bytes, head.storeNo, 5, FieldAlign::Left, FieldEncoding::Big5);
        appendFixedText(bytes, dayText, 8, FieldAlign::Left, FieldEncoding::Big5);
        // last is stored only after the bytes are rebuilt, so the comparison above always
        // describes what bytes holds.
        last = head;
    }
    return bytes;
}

/// Starts a record of `type` with its head.
void putHead(FixedRecord& r, char type, const Head& head)
{
    const QByteArrayView h = headOf(head);
    // This copies the 4 bytes before the slot, then the type, then the 25 bytes after it, so the
    // cached head stays blank at index 4.
    r.put(h.first(kTypeAt)).put(QByteArrayView(&type, 1)).put(h.sliced(kTypeAt + 1));
}

/// The record with its end mark.
QByteArray ended(FixedRecord& r)
{
    r.put(kEnd);
    return r.bytes();
}

} // namespace

QByteArray mRecord(const Head& head, const MBody& m)
{
    FixedRecord r;
    putHead(r, 'M', head);
    // left() fits text to its width, while raw() writes MBody's preformatted amounts as they are,
    // so a wrong width there shifts every later field. The body adds up to 197 bytes: 27 of text,
    // nine amounts of 7, 16 of invoice numbers, 2 of prefix, 3 of groups, 32 of member numbers and
    // 54 of void data and blanks.
    r.left(m.bno, 8).left(m.userId, 8).left(m.shift, 1).left(m.time, 4).left(m.time, 4).left(m.type, 2);
    r.raw(m.net).raw(m.invTotal).raw(m.invTotal).raw(m.f79).raw(m.untaxed).raw(m.invTax).raw(m.tax);
    r.raw(m.voucherTax).raw(m.f114);
    // Each invoice number is split: its characters from the third on fill the two 8-byte fields,
    // and the first two characters of firstInv follow them.
    r.left(m.firstInv.mid(2), 8).left(m.lastInv.mid(2), 8).left(m.firstInv.left(2), 2).raw(m.groups);
    r.left(m.vipNo, 16).left(m.custNo, 16);
    r.left(m.voidDay, 8).left(m.voidMachine, 6).left(m.voidTxn, 6).raw(S(10)).raw(S(24));
    return ended(r);
}

QByteArray dRecord(const Head& head, const DBody& d)
{
    FixedRecord r;
    putHead(r, 'D', head);
    r.raw(S(1)).left(d.storeNo, 5).raw(QByteArrayLiteral("0"));
    // R(1, 5) writes a fixed one, right-aligned in five bytes.
    r.raw(d.gross38).raw(d.gross45).raw(R(1, 5)).raw(d.gross57).raw(d.f64).raw(d.rate).raw(d.net76);
    r.raw(QByteArrayLiteral("1")).raw(QByteArrayLiteral("000")).left(d.firstInv, 10).raw(S(1));
    r.left(d.itemNo, 13).left(QStringLiteral("00000_0"), 10).left(d.itemNo, 9);
    // The discounted mark lands at position 130 because 30 head bytes and 99 body bytes come
    // before it.
    r.raw(d.discounted ? QByteArrayLiteral("1") : S(1)).raw(S(4)).raw(S(93));
    return ended(r);
}

QByteArray pRecord(const Head& head, const PBody& p)
{
    FixedRecord r;
    putHead(r, 'P', head);
    // The body is 2 + 8 + 1 + 16 + 8 + 8 + 8 + 1 + 1 + 144 = 197 bytes. The amount, tax and change
    // go in unformatted, so PBody must already hold them as 8 bytes each.
    r.zeros(p.payCode, 2).raw(p.amount).left(p.media, 1).left(p.cardNo, 16).left(p.userId, 8);
    r.raw(p.tax).raw(p.change);
    r.raw(p.carriesChange ? QByteArrayLiteral("Y") : QByteArrayLiteral("N"));
    r.raw(p.voucherChange ? QByteArrayLiteral("Y") : QByteArrayLiteral("N"));
    r.raw(S(144));
    return ended(r);
}

QByteArray eRecord(const Head& head)
{
    FixedRecord r;
    putHead(r, 'E', head);
    // An end record carries only the head, and its body is all blanks.
    r.raw(S(197));
    return ended(r);
}

QByteArray closeLine(const QString& cashier, const QString& shift, const QString& eventCode, Money count,
                     const QByteArray& amount9, const QDate& day)
{
    FixedRecord r;
    // The line is 8 + 1 + 6 + 1 + 9 + 1 + 9 + 7 = 42 bytes before the end mark. amount9 is written
    // as given, so the line keeps its width only when amount9 is nine bytes.
    r.left(cashier, 8).left(shift, 1).zeros(eventCode, 6).raw(S(1)).raw(R(count, 9)).raw(S(1)).raw(amount9);
    r.raw(day.toString(QStringLiteral("yyyyMMdd")).left(7).toLatin1());
    return ended(r);
}

bool isChangeVoucherCode(const QString& payCode2)
{
    // Codes match as whole text, so "12" is found but "012" or "12 " is not. The first call builds
    // the list once.
    static const QStringList codes = {QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("15"),
                                      QStringLiteral("16"), QStringLiteral("17"), QStringLiteral("18"),
                                      QStringLiteral("19"), QStringLiteral("20"), QStringLiteral("21"),
                                      QStringLiteral("22"), QStringLiteral("23")};
    return codes.contains(payCode2);
}

} // namespace orl::cs
