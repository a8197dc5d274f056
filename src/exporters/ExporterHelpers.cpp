/*
 * Lookups shared by the exporters. They cover pay media and card-type codes from xxCode, a check's
 * card medium from its first invoice, a card brand from the number's prefix and length,
 * three-digit transaction sequence numbers and the descriptions of pay types 1 to 4. Per-check
 * lookups query once per call, or load a table once (PayMediaTable, CardMediaTable) that keeps the
 * first row of each key, so both forms answer alike. Several answers depend on the settings' work
 * mode, and guardExport turns exceptions into false.
 */
#include "exporters/ExporterHelpers.h"

#include "core/Log.h"
#include "exporters/ExportGuard.h"
#include "exporters/RunContext.h"
#include "posdb/Connection.h"
#include "posdb/PosDb.h"

namespace orl {
namespace {

// Trimmed and upper-cased, so " rur" matches "RUR".
QString modeOf(const RunContext& ctx)
{
    return ctx.settings.workMode.trimmed().toUpper();
}

// At least three digits, zero-padded: 7 gives "007", while 1234 stays "1234".
QString seqText(qint64 value)
{
    return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0'));
}

// Runs `sql` on the POS connection (streamed: fetched in blocks as it is read); nullptr (and `error` set) when
// there is no connection or it fails.
std::unique_ptr<Recordset> posQuery(const RunContext& ctx, const QString& sql, QString& error, bool streamed = false)
{
    Connection* conn = ctx.pos;
    if (!conn || !conn->isOpen()) {
        error = QStringLiteral("資料庫未連線");
        return nullptr;
    }
    auto rs = streamed ? conn->queryStreamed(sql) : conn->query(sql);
    if (!rs)
        error = conn->lastError();
    return rs;
}

} // namespace

// Only "X" counts, with surrounding spaces ignored.
bool isVoided(const QString& delMark)
{
    return delMark.trimmed() == QStringLiteral("X");
}

// Skips leading spaces, then reads the digits that follow, so "  42ab" gives 42. No digits, or a
// number too large for qint64, give 0.
qint64 leadingNumber(const QString& text)
{
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    const int start = i;
    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
        ++i;
    bool ok = false;
    const qint64 v = text.mid(start, i - start).toLongLong(&ok);
    return ok ? v : 0;
}

// Drops the first six characters, then one more if it is not a digit: "ABCDEFX0123" leaves "0123",
// read as 123. Six characters or fewer give 0.
qint64 checkSerial(const QString& checkNo)
{
    QString rest = checkNo.mid(6);
    if (!rest.isEmpty() && !rest.at(0).isDigit())
        rest.remove(0, 1);
    return leadingNumber(rest);
}

// Only the first matching row counts. An unknown code gives false without logging; a query failure
// is recorded silently.
bool GetPayMedia(const RunContext& ctx, const QString& payType, QString& description, QString& mediaCode)
{
    return guardExport(QStringLiteral("GetPayMedia"), FailureReport::Silent, [&] {
        const QString sql = QStringLiteral("Select Dscp , progcode From xxCode ") +
                            QStringLiteral(" Where UPPER( CodeType ) = 'PAYTYPE' ") + QStringLiteral("   And Code = ") +
                            SqlStr(payType);
        QString error;
        auto rs = posQuery(ctx, sql, error);
        if (!rs) {
            WriteErrLogSilent(QStringLiteral("GetPayMedia"), error);
            return false;
        }
        if (!rs->next())
            return false;
        description = rs->text(QStringLiteral("Dscp"));
        mediaCode = rs->text(QStringLiteral("progcode"));
        // In RUR mode, the medium described as "代用券" always maps to "07".
        if (modeOf(ctx) == QStringLiteral("RUR") && description == QStringLiteral("代用券"))
            mediaCode = QStringLiteral("07");
        return true;
    });
}

bool PayMediaTable::load(const RunContext& ctx)
{
    // The table is cleared before querying, so a failed query leaves no codes behind.
    m_entries.clear();
    return guardExport(QStringLiteral("GetPayMedia"), FailureReport::Silent, [&] {
        QString error;
        auto rs = posQuery(ctx,
                           QStringLiteral("Select Code , Dscp , progcode From xxCode ") +
                               QStringLiteral(" Where UPPER( CodeType ) = 'PAYTYPE' "),
                           error);
        if (!rs) {
            WriteErrLogSilent(QStringLiteral("GetPayMedia"), error);
            return false;
        }
        const bool rur = modeOf(ctx) == QStringLiteral("RUR");
        while (rs->next()) {
            Entry e{rs->text(QStringLiteral("Dscp")), rs->text(QStringLiteral("progcode"))};
            if (rur && e.description == QStringLiteral("代用券"))
                e.mediaCode = QStringLiteral("07");
            // The first row of a code counts, as the single-row lookup takes the first one.
            const QString code = rs->text(QStringLiteral("Code"));
            if (!m_entries.contains(code))
                m_entries.insert(code, e);
        }
        return true;
    });
}

bool PayMediaTable::lookup(const QString& payType, QString& description, QString& mediaCode) const
{
    const auto it = m_entries.constFind(payType.trimmed());
    if (it == m_entries.constEnd())
        return false;
    description = it->description;
    mediaCode = it->mediaCode;
    return true;
}

// Keeps the first and last four characters and stars the rest: 16 characters get 8 stars, 8
// characters get none, and shorter numbers come back unchanged.
QString maskCardNumber(const QString& cardNo)
{
    if (cardNo.size() < 8)
        return cardNo;
    return cardNo.left(4) + QString(cardNo.size() - 8, QLatin1Char('*')) + cardNo.right(4);
}

namespace {

/// The card media of a check whose first invoice (a non-voided one first) carries `cardTypeColumn` and `remark`;
/// `progCode` gives the code of a card type ("" when it has none).
template <class CodeOf>
void cardMedia(const RunContext& ctx, const QString& checkNo, const QString& cardTypeColumn, const QString& remark,
               CodeOf&& progCode, QString& mediaCode, QString& cardNo)
{
    // The card number is the remark from its fifth character on. Masking keeps its length and
    // first four characters, which is all GetCreditCardType reads, so the brand can still be found
    // from the masked number.
    QString cardType = cardTypeColumn;
    const QString number = remark.mid(4);
    cardNo = maskCardNumber(number);
    if (cardType.isEmpty())
        cardType = GetCreditCardType(ctx, cardNo);
    // Logged only when neither a card type nor a number is known.
    if (cardType.isEmpty() && cardNo.isEmpty())
        WriteLog(QStringLiteral("未取得卡別:") + checkNo);

    mediaCode = progCode(cardType);
    // When the card type has no code, THY, UNV, HUASHAN and CS modes use a fixed fallback; other
    // modes leave the code empty.
    if (mediaCode.trimmed().isEmpty()) {
        const QString mode = modeOf(ctx);
        if (mode == QStringLiteral("THY"))
            mediaCode = QStringLiteral("30");
        else if (mode == QStringLiteral("UNV"))
            mediaCode = QStringLiteral("O");
        else if (mode == QStringLiteral("HUASHAN"))
            mediaCode = QStringLiteral("0008");
        else if (mode == QStringLiteral("CS"))
            mediaCode = QStringLiteral("1");
    }
}

} // namespace

// Runs only for a non-empty check number and a description containing "信用卡"; otherwise it answers
// false without querying. Failures here are shown to the operator.
bool GetPayMediaByCardType(const RunContext& ctx, const QString& checkNo, const QString& payDescription,
                           QString& mediaCode, QString& cardNo)
{
    const QString label = QStringLiteral("GetPayMediaByCardType");
    return guardExport(label, FailureReport::Alert, [&] {
        if (checkNo.isEmpty())
            return false;
        if (!payDescription.contains(QStringLiteral("信用卡")))
            return false;

        QString error;
        // Voided invoices carry "X": ordering by the mark puts a valid one first.
        auto inv = posQuery(ctx, QStringLiteral("select * from invoice ") + QStringLiteral(" where checkno =  ") +
                                SqlStr(checkNo) + QStringLiteral(" order by delmark    "),
                            error);
        if (!inv) {
            WriteErrLog(label, error);
            return false;
        }
        if (!inv->next())
            return false;

        // The code lookup runs inside cardMedia, so its failure is carried out through this flag.
        bool failed = false;
        auto progCode = [&](const QString& cardType) {
            auto code = posQuery(ctx, QStringLiteral("select progcode from xxcode ") +
                                     QStringLiteral(" where UPPER(codetype) =  'CARDTYPE' ") +
                                     QStringLiteral("  and code = ") + SqlStr(cardType),
                                 error);
            if (!code) {
                failed = true;
                return QString();
            }
            return code->next() ? code->text(QStringLiteral("progcode")) : QString();
        };
        QString code;
        QString number;
        cardMedia(ctx, checkNo, inv->text(QStringLiteral("CardType")), inv->text(QStringLiteral("Remark")), progCode,
                  code, number);
        // The masked number is handed back even when the code lookup failed; only mediaCode is
        // cleared then.
        cardNo = number;
        if (failed) {
            mediaCode.clear();
            WriteErrLog(label, error);
            return false;
        }
        mediaCode = code;
        return true;
    });
}

// A streamed query takes the first invoice of each check matching checkCondition, in the
// single-check lookup's order. A second query then loads all card-type codes. Both hashes are
// cleared first and keep the first row of each key.
bool CardMediaTable::load(const RunContext& ctx, const QString& checkCondition)
{
    m_invoices.clear();
    m_codes.clear();
    const QString label = QStringLiteral("GetPayMediaByCardType");
    return guardExport(label, FailureReport::Alert, [&] {
        QString error;
        // Voided invoices carry "X": ordering by the mark puts a valid one first; among equal marks the row
        // number keeps the order in which a check's own lookup meets its invoices.
        // A whole day's invoices: fetched in blocks straight into the table rather than held whole first.
        auto inv = posQuery(ctx, QStringLiteral("select checkno , CardType , Remark from invoice ") +
                                 QStringLiteral(" where ") + checkCondition +
                                 QStringLiteral(" order by checkno , delmark , RNo "),
                            error, true);
        if (!inv) {
            WriteErrLog(label, error);
            return false;
        }
        // Column positions are resolved once instead of by name on every row of the day.
        const int checkNoAt = inv->columnIndex(QStringLiteral("checkno"));
        const int cardTypeAt = inv->columnIndex(QStringLiteral("CardType"));
        const int remarkAt = inv->columnIndex(QStringLiteral("Remark"));
        while (inv->next()) {
            const QString checkNo = inv->text(checkNoAt).trimmed();
            if (!m_invoices.contains(checkNo))
                m_invoices.insert(checkNo, {inv->text(cardTypeAt), inv->text(remarkAt)});
        }
        if (!inv->error().isEmpty()) {
            WriteErrLog(label, inv->error());
            return false;
        }
        // The streamed result is released before the next query, since no other statement may run
        // on the connection while it is open.
        inv.reset();
        auto codes = posQuery(ctx, QStringLiteral("select code , progcode from xxcode ") +
                                   QStringLiteral(" where UPPER(codetype) =  'CARDTYPE' "),
                              error);
        if (!codes) {
            WriteErrLog(label, error);
            return false;
        }
        while (codes->next()) {
            const QString code = codes->text(QStringLiteral("code"));
            if (!m_codes.contains(code))
                m_codes.insert(code, codes->text(QStringLiteral("progcode")));
        }
        return true;
    });
}

// Answers from the loaded tables without querying, trimming the card type before the code lookup.
// It is true whenever the check has an invoice, even when the code comes out empty.
bool CardMediaTable::lookup(const RunContext& ctx, const QString& checkNo, const QString& payDescription,
                            QString& mediaCode, QString& cardNo) const
{
    if (checkNo.isEmpty() || !payDescription.contains(QStringLiteral("信用卡")))
        return false;
    const auto inv = m_invoices.constFind(checkNo.trimmed());
    if (inv == m_invoices.constEnd())
        return false;
    cardMedia(ctx, checkNo, inv->cardType, inv->remark,
              [&](const QString& cardType) { return m_codes.value(cardType.trimmed()); }, mediaCode, cardNo);
    return true;
}

// Rules are tried in order and the first match wins. 16 characters starting with 4 is VISA, 16
// with 51 to 55 is Master and 15 with 340 to 379 is AE. 15 with 1800 or 2131, or 16 with 3, is
// JCB, and 16 with 62 is UC. Anything else gets an empty name, or "O" in CS mode, which answers
// letters instead of names.
QString GetCreditCardType(const RunContext& ctx, const QString& cardNo)
{
    if (cardNo.isEmpty())
        return {};
    const int len = cardNo.size();
    // A non-digit prefix reads as a shorter number or 0, so it falls in no range.
    const qint64 first2 = leadingNumber(cardNo.left(2));
    const qint64 first3 = leadingNumber(cardNo.left(3));
    struct Brand {
        const char* name;
        const char* letter;
    };
    static constexpr Brand visa{"VISA", "V"}, master{"Master", "M"}, ae{"AE", "A"}, jcb{"JCB", "J"},
        uc{"UC", "N"}, unknown{"", "O"};

    const Brand* b = &unknown;
    if (len == 16 && cardNo.startsWith(QLatin1Char('4')))
        b = &visa;
    else if (len == 16 && first2 >= 51 && first2 <= 55)
        b = &master;
    else if (len == 15 && first3 >= 340 && first3 <= 379)
        b = &ae;
    else if (len == 15 && cardNo.startsWith(QStringLiteral("1800")))
        b = &jcb;
    else if (len == 15 && cardNo.startsWith(QStringLiteral("2131")))
        b = &jcb;
    else if (len == 16 && cardNo.startsWith(QLatin1Char('3')))
        b = &jcb;
    else if (len == 16 && cardNo.startsWith(QStringLiteral("62")))
        b = &uc;

    return QString::fromLatin1(modeOf(ctx) == QStringLiteral("CS") ? b->letter : b->name);
}

void TxnSeqTable::reset()
{
    m_issued.clear();
    m_highest = 0;
}

// The check's serial is used unless it was already issued; then the value above the highest seen
// is taken. Serials 5, 5, 3 give "005", "006", "003", and a later 6 gives "007".
QString TxnSeqTable::next(const QString& checkNo)
{
    const qint64 serial = checkSerial(checkNo);
    if (serial > m_highest)
        m_highest = serial;
    // Distinct values have distinct texts, so a value issued before is a text issued before. Every issued value
    // is at most m_highest, so the one above it is always free.
    qint64 value = serial;
    if (m_issued.contains(value))
        value = ++m_highest;
    m_issued.insert(value);
    return seqText(value);
}

QString GetTxnSeq(TxnSeqTable& table, const QString& checkNo)
{
    try {
        return table.next(checkNo);
    } catch (...) {
        WriteErrLog(QStringLiteral("GetTxnSeq"), QStringLiteral("unexpected failure"));
    }
    // An unexpected exception yields "000" after an alert.
    return QStringLiteral("000");
}

// d1 to d3 are cleared first; d4 is not, and is filled only when given. PostgreSQL connections
// compare the upper-cased CodeType, others compare with 'PayType' exactly. Rows come ordered by
// Code, and a code met twice keeps its last description.
bool getMainPayType(const RunContext& ctx, QString& d1, QString& d2, QString& d3, QString* d4)
{
    const QString label = QStringLiteral("getMainPayType");
    return guardExport(label, FailureReport::Alert, [&] {
        d1.clear();
        d2.clear();
        d3.clear();
        Connection* conn = ctx.pos;
        const bool pg = conn && conn->dialect().kind == QStringLiteral("PG_SQL");
        const QString sql = QStringLiteral("SELECT Code, Dscp") + QStringLiteral(" From XXCODE") +
                            (pg ? QStringLiteral(" WHERE upper(CodeType) = 'PAYTYPE' ")
                                : QStringLiteral(" WHERE CodeType = 'PayType' ")) +
                            QStringLiteral("   AND Code in ('1', '2', '3', '4')") + QStringLiteral(" ORDER BY Code");
        QString error;
        auto rs = posQuery(ctx, sql, error);
        if (!rs) {
            WriteErrLog(label, error);
            return false;
        }
        while (rs->next()) {
            const QString code = rs->text(QStringLiteral("Code")).trimmed();
            const QString dscp = rs->text(QStringLiteral("Dscp"));
            if (code == QStringLiteral("1"))
                d1 = dscp;
            else if (code == QStringLiteral("2"))
                d2 = dscp;
            else if (code == QStringLiteral("3"))
                d3 = dscp;
            else if (code == QStringLiteral("4") && d4)
                *d4 = dscp;
        }
        return true;
    });
}

} // namespace orl
