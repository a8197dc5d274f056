/*
 * Shared helpers for the host-sync tests: a fake connection that logs statements, a seeder that
 * writes one POS check, and a comparer that reads a check back from two connections.
 * RecordingConnection appends every statement, bound or not, to statements and its parameters to
 * params, so entry i of both lists belongs to the same call. Every query it answers returns a
 * single row holding 7. insertPosCheck writes the check through literal SQL into OCHECK, ORDERH,
 * ORDERI and INVOICE. expectSameCheck then reads those same four tables by check number on both
 * sides and compares them column by column.
 */
#include "HostSyncTestSupport.h"

namespace orl::test {

namespace {

/// One row, one column: what the recording connection answers to a query.
class OneValue : public Recordset {
public:
    // Yields one row: the first call finds m_done false and sets it (true), and every later call
    // returns false.
    bool next() override { return !m_done && (m_done = true); }
    int columnCount() const override { return 1; }
    QString columnName(int) const override { return QStringLiteral("NewRNo"); }
    ColumnKind columnKind(int) const override { return ColumnKind::Integer; }
    // Every column index gives the same integer 7, whatever the statement was.
    QVariant value(int) const override { return qlonglong(7); }

private:
    bool m_done = false;
};

// Makes an SQL string literal by doubling single quotes, e.g. O'Neil becomes 'O''Neil'.
QString lit(const QString& text)
{
    QString t = text;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

} // namespace

std::unique_ptr<Recordset> RecordingConnection::query(const QString& sql)
{
    // Forwards with empty parameters so unbound calls are recorded in the same two lists.
    return queryBound(sql, {});
}

bool RecordingConnection::execute(const QString& sql, qint64* affected)
{
    return executeBound(sql, {}, affected);
}

std::unique_ptr<Recordset> RecordingConnection::queryBound(const QString& sql, const SqlParams& p)
{
    statements << sql;
    // Appended right after the statement to keep params index-aligned with statements.
    params << p;
    return std::make_unique<OneValue>();
}

bool RecordingConnection::executeBound(const QString& sql, const SqlParams& p, qint64* affected)
{
    statements << sql;
    params << p;
    // Reports one affected row only when the caller asks for a count.
    if (affected)
        *affected = 1;
    return true;
}

bool RecordingConnection::beginTransaction()
{
    // Transaction calls are logged as marker entries with empty parameters so the lists stay
    // aligned.
    statements << QStringLiteral("<begin>");
    params << SqlParams();
    m_txn = true;
    return true;
}

bool RecordingConnection::commit()
{
    statements << QStringLiteral("<commit>");
    params << SqlParams();
    m_txn = false;
    return true;
}

bool RecordingConnection::rollback()
{
    statements << QStringLiteral("<rollback>");
    params << SqlParams();
    m_txn = false;
    return true;
}

bool insertPosCheck(PgTestDb& db, const QString& no, const QString& opDate, const QString& stamp, int items,
                    const QString& billTime)
{
    // An empty opDate is written as the bare NULL keyword, leaving the check open; any other value
    // is quoted.
    const QString op = opDate.isEmpty() ? QStringLiteral("NULL") : lit(opDate);
    const QString st = lit(stamp);
    const QString n = lit(no);
    // The same fixed timestamp fills CheckDate, OrderDate and InvDate.
    const QString day = lit(QStringLiteral("2024-02-01 12:34:56"));
    // Hostile and Big5/non-Big5 text in the text columns.
    const QString remark = lit(QStringLiteral("O'Neil; drop table ocheck; -- 測試𠀀"));
    QStringList sql;
    // QString::arg with several strings replaces every occurrence of each marker, so %6 fills both
    // FileDate and UpdDate with the stamp.
    sql << QStringLiteral(
               "INSERT INTO OCHECK (OPDate, CheckDate, ShiftID, ShiftName, CheckNo, BillTime, OrderAmt, Service, "
               "Discount, Tax, CheckAmt, CashAmt, PayType, RoomAmt, MiscAmt, DeductAmt, PayAmt1, PayAmt2, PayAmt3, "
               "PayAmt4, CustNO, VIPNo, CustTotal, CustCount01, CustCount02, CustCount03, CustCount04, ServID, UserID, "
               "POSID, DelMark, StoreID, Remark, FileDate, UpdDate) VALUES (%1, %2, '2', 'Night''s;班', %3, %4, "
               "1234.56, 12.3, -5.5, 58.79, 1241.36, 1000.01, '3', 1.1, 2.2, 3.3, 4.4, 5.5, 6.6, 7.7, 'C''9;', "
               "'V1', 4, 1, 2, 3, 4, 'S1', 'U1', 'P1', 'N', 'ST1', %5, %6, %6)")
               .arg(op, day, n, lit(billTime), remark, st);
    sql << QStringLiteral(
               "INSERT INTO ORDERH (OPDate, OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, OrderAmt, CheckNo, "
               "BillTime, CustTotal, CustCount01, CustCount02, CustCount03, CustCount04, ServID, UserID, Remark, "
               "POSID, StoreID, FileDate, UpdDate) VALUES (%1, 'OP1', %2, 2, 15, 'A''15', 3, 1234.56, %3, %4, 4, 1, "
               "2, 3, 4, 'S1', 'U1', %5, 'P1', 'ST1', %6, %6)")
               .arg(op, day, n, lit(billTime), remark, st);
    // Item values derive from i; for i = 2 that gives OrderTime '12:02', TypeNo 12, Price 100.52
    // and Amt 150.72. Every item is linked to the check through RefCheckNo.
    for (int i = 1; i <= items; ++i) {
        sql << QStringLiteral(
                   "INSERT INTO ORDERI (OPDate, OrderPID, OrderDate, OrderTime, TblName, TblSeq, TypeNo, ListNo, "
                   "ItemName, ItemType, Price, Qty, Amt, PriceType, PriceCap, KPort, POSID, DelMark, KPMark, Remark, "
                   "ItemCode, OrderUserID, RefCheckNo, RefKPType, ServType, KSMark, StoreID, UpdDate, FileDate) "
                   "VALUES (%1, 'OP1', %2, '12:0%3', 'A''15', 3, 1%3, %3, '牛肉麵''%3;', 'A', %4, 1.5, %5, '1', '大', "
                   "'K1', 'P1', '', 'Y', 'r;%3', 'IC%3', 'OU', %6, 'B', 'T', 'M', 'ST1', %7, %7)")
                   .arg(op, day, QString::number(i), QStringLiteral("100.5%1").arg(i),
                        QStringLiteral("150.7%1").arg(i), n, st);
    }
    sql << QStringLiteral(
               "INSERT INTO INVOICE (OPDate, CheckNo, InvMonth, InvDate, InvType, InvNo, BNo, SCharge, InvAmt, "
               "DelMark, UserID, POSID, StoreID, Remark, CardType, FileDate, UpdDate) VALUES (%1, %2, '11302', %3, "
               "'3', 'AB12345678', '12345678', 1.25, 1241.36, '', 'U1', 'P1', 'ST1', %4, 'VISA', %5, %5)")
               .arg(op, n, day, remark, st);
    for (const QString& s : sql) {
        // Stops at the first failing insert; rows inserted before it are not removed.
        if (!db.exec(s))
            return false;
    }
    return true;
}

void expectSameCheck(Connection& pos, Connection& host, const QString& no, const QString& opDate)
{
    const struct {
        const char* table;
        const char* key;
        const QList<CheckColumn>& cols;
    } tables[] = {
        {"OCHECK", "CheckNo", ocheckColumns()},
        {"ORDERH", "CheckNo", orderhColumns()},
        {"ORDERI", "RefCheckNo", orderiColumns()},
        {"INVOICE", "CheckNo", invoiceColumns()},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.table);
        // Both sides run the same statement with the check number bound, and ORDER BY RNo lets
        // rows be paired by position.
        const QString sql = QStringLiteral("select * from %1 where %2 = ? order by RNo").arg(
            QLatin1String(t.table), QLatin1String(t.key));
        auto a = pos.queryBound(sql, {no});
        auto b = host.queryBound(sql, {no});
        // Inside a void function an ASSERT failure returns at once, ending the whole comparison.
        ASSERT_TRUE(a && b);
        int rows = 0;
        while (a->next()) {
            // A POS row without a host counterpart ends the comparison, since later pairs would be
            // misaligned.
            ASSERT_TRUE(b->next()) << "host lacks row " << rows;
            ++rows;
            for (const CheckColumn& c : t.cols) {
                SCOPED_TRACE(c.name.toStdString());
                const QString got = b->text(c.name);
                // The name-based exceptions are tested before the column kind, so they override
                // Now, Null and Number handling.
                if (c.name == QLatin1String("OPDate")) {
                    EXPECT_EQ(got, opDate);
                } else if (c.name.startsWith(QLatin1String("CustCount"))) {
                    EXPECT_EQ(got, QStringLiteral("0"));
                } else if (c.name == QLatin1String("StoreID") && QLatin1String(t.table) == QLatin1String("ORDERI")) {
                    EXPECT_EQ(got, QString());
                } else if (c.kind == CheckColumnKind::Now) {
                    EXPECT_FALSE(b->isNull(c.name));
                } else if (c.kind == CheckColumnKind::Null) {
                    EXPECT_TRUE(b->isNull(c.name));
                } else if (c.kind == CheckColumnKind::Number) {
                    // Numeric columns are compared after passing both texts through
                    // plainDecimalText rather than as raw text.
                    EXPECT_EQ(plainDecimalText(got), plainDecimalText(a->text(c.name)));
                } else {
                    EXPECT_EQ(got, a->text(c.name));
                }
            }
        }
        // Once the POS rows run out, the host must have none left; the row count check then fails
        // if the check was found on neither side.
        EXPECT_FALSE(b->next()) << "host holds more rows than the POS";
        EXPECT_GT(rows, 0);
    }
}

qlonglong countRows(Connection& c, const QString& table, const QString& where)
{
    auto rs = c.query(QStringLiteral("select count(*) from ") + table + QStringLiteral(" where ") + where);
    // Returns -1 when the query gives no recordset or no row.
    return rs && rs->next() ? rs->value(0).toLongLong() : -1;
}

} // namespace orl::test
