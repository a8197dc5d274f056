#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

namespace orl {

class Connection;
struct RunContext;

// Lookups that turn the POS's pay types and card brands into the codes a mall host expects.
// They read the run's POS connection and work mode; each reports its own failures and never throws.

/// Description (`Dscp`) and mall media code (`ProgCode`) of a POS pay type from xxCode "PAYTYPE".
/// False, with the outputs untouched, when the pay type is not defined or the lookup failed.
bool GetPayMedia(const RunContext& ctx, const QString& payType, QString& description, QString& mediaCode);

/// Every pay type of xxCode "PAYTYPE" read with one statement, so that a run looks pay types up without a
/// round trip per check. lookup() answers as GetPayMedia does.
class PayMediaTable {
public:
    /// Reads the pay types on the run's POS connection; false, after the failure was logged, when it cannot.
    bool load(const RunContext& ctx);
    /// Description and media code of `payType` (blanks around it ignored); false, outputs untouched, when the
    /// pay type is not defined.
    bool lookup(const QString& payType, QString& description, QString& mediaCode) const;

private:
    struct Entry {
        QString description;
        QString mediaCode;
    };
    QHash<QString, Entry> m_entries;
};

/// For a credit-card payment (description contains "信用卡"): the mall media code of the card brand and the
/// masked card number, from the check's invoice (a non-voided one first). False for any other payment, a
/// missing invoice or a failed lookup.
bool GetPayMediaByCardType(const RunContext& ctx, const QString& checkNo, const QString& payDescription,
                           QString& mediaCode, QString& cardNo);

/// GetPayMediaByCardType for many checks at once: the first invoice of each check and the card-type codes are
/// read with one statement each.
class CardMediaTable {
public:
    /// Reads the invoices matching `checkCondition` (a condition on the invoice table, such as
    /// "checkno in ( … )"); false, after the failure was reported, when a statement fails.
    bool load(const RunContext& ctx, const QString& checkCondition);
    /// As GetPayMediaByCardType for a check of the loaded ones.
    bool lookup(const RunContext& ctx, const QString& checkNo, const QString& payDescription, QString& mediaCode,
                QString& cardNo) const;

private:
    struct FirstInvoice {
        QString cardType;
        QString remark;
    };
    QHash<QString, FirstInvoice> m_invoices;
    QHash<QString, QString> m_codes;
};

/// Brand of a card number by its length and leading digits ("VISA", "Master", "AE", "JCB", "UC"); empty when
/// unknown. In work mode CS the one-letter code ("V", "M", "A", "J", "N", "O").
QString GetCreditCardType(const RunContext& ctx, const QString& cardNo);

/// The card number's first four characters, one "*" per character beyond eight, and its last four.
/// Numbers of fewer than eight characters are returned as they are.
QString maskCardNumber(const QString& cardNo);

/// Transaction sequence numbers of one export run: each check gets its own serial where that is still free
/// in the run, otherwise the next number above the highest seen so far.
class TxnSeqTable {
public:
    /// Forgets every issued number (start of a run).
    void reset();
    /// The sequence text (at least three digits) for `checkNo`, recorded in the table.
    QString next(const QString& checkNo);

    /// How many numbers were issued since the last reset.
    qsizetype size() const { return m_issued.size(); }
    /// The highest sequence value seen so far.
    qint64 highest() const { return m_highest; }
    /// Takes the number above the highest one for a transaction of its own (no row is recorded).
    qint64 raiseHighest() { return ++m_highest; }

private:
    // Only whether a number was issued is ever asked, so the values are kept, not a row per check: a day of
    // 50,000 checks would otherwise hold every check number twice over. Each number is issued once, so the set
    // also counts them.
    QSet<qint64> m_issued;
    qint64 m_highest = 0;
};

/// table.next(checkNo) of the run's table; "000" when that fails.
QString GetTxnSeq(TxnSeqTable& table, const QString& checkNo);

/// Descriptions of the main pay types "1" to "4" (`d4` only when given). Clears d1..d3 first.
bool getMainPayType(const RunContext& ctx, QString& d1, QString& d2, QString& d3, QString* d4 = nullptr);

/// True when a check's or invoice's `DelMark` voids it: the mark is exactly "X" (blanks around it ignored), the
/// test the statements' " delmark = 'X' " make, so every file of a day counts the same checks as voided.
bool isVoided(const QString& delMark);

/// The numeric value of the leading part of `text` as the POS's serial numbers use it: leading blanks skipped,
/// an optional sign, then digits up to the first other character; 0 when there are none.
qint64 leadingNumber(const QString& text);

/// Serial number of a check: the number in `checkNo` from its seventh character on, one leading non-digit
/// dropped ("xxxxxxA012" gives 12). 0 for check numbers shorter than seven characters.
qint64 checkSerial(const QString& checkNo);

} // namespace orl
