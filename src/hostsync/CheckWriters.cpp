/*
 * Copies POS checks into another database, table by table. OCheck, OrderH, OrderI and Invoice each
 * have a fixed column list with a kind for each column. The ...FromRow functions turn a source row
 * into a record by that list, and the ADD_ writers turn a record back into an INSERT through
 * insertRow, where columnValue decides how each column's value goes in. replaceCheck deletes a
 * check's rows from all four tables and inserts its copy inside one CheckTransaction.
 */
#include "hostsync/CheckWriters.h"

#include "core/Log.h"
#include "posdb/Connection.h"
#include "posdb/PosDb.h"

#include <QDateTime>
#include <QStringList>

namespace orl {

namespace {

using K = CheckColumnKind;

// Keeps the order of the pairs, which is also the column order of the insert built from the list.
QList<CheckColumn> columns(std::initializer_list<std::pair<const char*, K>> list)
{
    QList<CheckColumn> out;
    for (const auto& [name, kind] : list)
        out.append({QString::fromLatin1(name), kind});
    return out;
}

/// The date columns that the KORA copy passes as text.
bool isCheckDateColumn(const QString& name)
{
    // Only these three date columns turn into text under datesAsText; OPDate stays a date value.
    return name == QLatin1String("CheckDate") || name == QLatin1String("OrderDate")
           || name == QLatin1String("InvDate");
}

/// The value bound for one column, or a fixed SQL text (present time, NULL) in `inlineSql`.
QVariant columnValue(const CheckColumn& c, const CheckRecord& rec, const CheckWriteOptions& options,
                     const Connection& target, QString& inlineSql)
{
    // A non-empty inlineSql after the call is how insertRow tells fixed SQL from a value to bind.
    inlineSql.clear();
    const QVariant v = rec.value(c.name);
    switch (c.kind) {
    case K::Now:
        // The target dialect's own SQL for the present time, so the target database supplies the
        // time when the row is inserted.
        inlineSql = target.dialect().now;
        return {};
    case K::Null:
        inlineSql = QStringLiteral("NULL");
        return {};
    case K::Date: {
        // With opDateNull set, OPDate goes in as NULL whatever the record holds.
        if (options.opDateNull && c.name == QLatin1String("OPDate")) {
            inlineSql = QStringLiteral("NULL");
            return {};
        }
        bool ok = false;
        const QDateTime dt = parseDateValue(v, &ok);
        // A date that cannot be read becomes NULL rather than failing the row.
        if (!ok) {
            inlineSql = QStringLiteral("NULL");
            return {};
        }
        if (options.datesAsText && isCheckDateColumn(c.name))
            return dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        return dt;
    }
    case K::Number: {
        const QString text = v.isNull() ? QString() : v.toString();
        // A blank or null number becomes 0. Anything else goes through plainDecimalText, and the
        // result is later put into the SQL text as it stands.
        return text.trimmed().isEmpty() ? QStringLiteral("0") : plainDecimalText(text);
    }
    case K::Text:
        // A null text becomes an empty string, not NULL.
        return v.isNull() ? QString(QLatin1String("")) : v.toString();
    }
    return {};
}

// With an error pointer the label and reason go back to the caller; without one they go to the
// error log instead, never both.
bool fail(const QString& label, const QString& why, QString* error)
{
    if (error)
        *error = label + u' ' + why;
    else
        WriteErrLog(label, why);
    return false;
}

bool insertRow(const QString& table, const QList<CheckColumn>& cols, const QString& label, CheckRecord& rec,
               Connection& target, const CheckWriteOptions& options, QString* error)
{
    QStringList names, values;
    SqlParams params;
    for (const CheckColumn& c : cols) {
        names << c.name;
        QString fixed;
        const QVariant v = columnValue(c, rec, options, target, fixed);
        if (!fixed.isEmpty()) {
            values << fixed;
        } else if (c.kind == K::Number) {
            // A plain decimal made of digits only: written as a number literal, which every target takes for
            // its numeric and currency columns (a bound text is refused by some drivers there).
            values << v.toString();
        } else {
            // Text and dates are bound in column order, matching the order of the placeholders.
            values << QStringLiteral("?");
            params << v;
        }
    }
    const QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" ( ") + names.join(QStringLiteral(", "))
                        + QStringLiteral(" ) VALUES ( ") + values.join(QStringLiteral(", ")) + QStringLiteral(") ");
    if (!target.executeBound(sql, params))
        return fail(label, target.lastError(), error);
    // Read straight after the insert on the same connection, so the dialect's new-row query
    // returns this row's number into rec.RNo. A query with no row leaves RNo unchanged.
    auto rs = target.query(target.dialect().newRowNoQuery);
    if (!rs)
        return fail(label, target.lastError(), error);
    if (rs->next())
        rec.RNo = rs->value(0).toLongLong();
    return true;
}

CheckRecord fromRow(const Recordset& row, const QList<CheckColumn>& cols, const QVariant& opDate)
{
    CheckRecord rec;
    for (const CheckColumn& c : cols) {
        // Now and Null columns take nothing from the record, so nothing is stored for them.
        if (c.kind == K::Now || c.kind == K::Null)
            continue;
        // OPDate always comes from the caller, never the source row, and every CustCount column is
        // reset to 0.
        if (c.name == QLatin1String("OPDate")) {
            rec.set(c.name, opDate);
        } else if (c.name.startsWith(QLatin1String("CustCount"))) {
            rec.set(c.name, QStringLiteral("0"));
        } else if (c.kind == K::Date) {
            // Dates keep the raw source value for columnValue to parse; every other kind is read
            // as text.
            rec.set(c.name, row.value(c.name));
        } else {
            // CustNo is spelled CustNO in the POS; the lookup ignores letter case.
            rec.set(c.name, row.text(c.name));
        }
    }
    return rec;
}

/// A transaction through the connection's interface, or through statements on connections that take it that way
/// (the Access engine). Rolled back unless committed.
class CheckTransaction {
public:
    explicit CheckTransaction(Connection& c)
        : m_conn(c)
    {
        if (c.inTransaction()) {
            m_mode = Joined; // the caller's transaction: its commit or rollback decides
        } else if (c.beginTransaction()) {
            m_mode = Interface;
        } else if (c.execute(QStringLiteral("BEGIN TRANSACTION"))) {
            m_mode = Statements;
        }
    }
    ~CheckTransaction()
    {
        // Reached only when commit() was not called, since commit resets the mode to None; a
        // joined transaction is left alone.
        if (m_mode == Interface)
            m_conn.rollback();
        else if (m_mode == Statements)
            m_conn.execute(QStringLiteral("ROLLBACK"));
    }
    CheckTransaction(const CheckTransaction&) = delete;
    CheckTransaction& operator=(const CheckTransaction&) = delete;

    bool ok() const { return m_mode != None; }
    bool commit()
    {
        // The mode is cleared before committing, so a failed commit is not followed by a rollback
        // from the destructor.
        const Mode mode = m_mode;
        m_mode = None;
        if (mode == Interface)
            return m_conn.commit();
        // Joined answers true without committing, since the caller's transaction does that.
        return mode == Joined || (mode == Statements && m_conn.execute(QStringLiteral("COMMIT")));
    }

private:
    enum Mode { None, Interface, Statements, Joined };
    Connection& m_conn;
    Mode m_mode = None;
};

} // namespace

const QList<CheckColumn>& ocheckColumns()
{
    // FileDate is the only Now column. The order of this list is the column order of every OCHECK
    // insert.
    static const QList<CheckColumn> cols = columns({
        {"OPDate", K::Date},      {"CheckDate", K::Date},     {"ShiftID", K::Text},       {"ShiftName", K::Text},
        {"CheckNo", K::Text},     {"BillTime", K::Text},      {"OrderAmt", K::Number},    {"Service", K::Number},
        {"Discount", K::Number},  {"Tax", K::Number},         {"CheckAmt", K::Number},    {"CashAmt", K::Number},
        {"PayType", K::Text},     {"RoomAmt", K::Number},     {"MiscAmt", K::Number},     {"DeductAmt", K::Number},
        {"PayAmt1", K::Number},   {"PayAmt2", K::Number},     {"PayAmt3", K::Number},     {"PayAmt4", K::Number},
        {"CustNo", K::Text},      {"VIPNo", K::Text},         {"CustTotal", K::Number},   {"CustCount01", K::Number},
        {"CustCount02", K::Number}, {"CustCount03", K::Number}, {"CustCount04", K::Number}, {"ServID", K::Text},
        {"UserID", K::Text},      {"POSID", K::Text},         {"DelMark", K::Text},       {"StoreID", K::Text},
        {"Remark", K::Text},      {"FileDate", K::Now},
    });
    return cols;
}

const QList<CheckColumn>& orderhColumns()
{
    static const QList<CheckColumn> cols = columns({
        {"OPDate", K::Date},        {"OrderPID", K::Text},      {"OrderDate", K::Date},     {"AreaNo", K::Number},
        {"TblNo", K::Number},       {"TblName", K::Text},       {"TblSeq", K::Number},      {"OrderAmt", K::Number},
        {"CheckNo", K::Text},       {"BillTime", K::Text},      {"CustTotal", K::Number},   {"CustCount01", K::Number},
        {"CustCount02", K::Number}, {"CustCount03", K::Number}, {"CustCount04", K::Number}, {"ServID", K::Text},
        {"UserID", K::Text},        {"Remark", K::Text},        {"POSID", K::Text},         {"StoreID", K::Text},
        {"FileDate", K::Now},
    });
    return cols;
}

const QList<CheckColumn>& orderiColumns()
{
    // UpdDate always goes in as NULL and FileDate as the present time.
    static const QList<CheckColumn> cols = columns({
        {"OPDate", K::Date},      {"OrderPID", K::Text},    {"OrderDate", K::Date},   {"OrderTime", K::Text},
        {"TblName", K::Text},     {"TblSeq", K::Number},    {"TypeNo", K::Number},    {"ListNo", K::Number},
        {"ItemName", K::Text},    {"ItemType", K::Text},    {"Price", K::Number},     {"Qty", K::Number},
        {"Amt", K::Number},       {"PriceType", K::Text},   {"PriceCap", K::Text},    {"KPort", K::Text},
        {"POSID", K::Text},       {"DelMark", K::Text},     {"KPMark", K::Text},      {"Remark", K::Text},
        {"ItemCode", K::Text},    {"OrderUserID", K::Text}, {"RefCheckNo", K::Text},  {"RefKPType", K::Text},
        {"ServType", K::Text},    {"KSMark", K::Text},      {"StoreID", K::Text},     {"UpdDate", K::Null},
        {"FileDate", K::Now},
    });
    return cols;
}

const QList<CheckColumn>& invoiceColumns()
{
    static const QList<CheckColumn> cols = columns({
        {"OPDate", K::Date},  {"CheckNo", K::Text}, {"InvMonth", K::Text}, {"InvDate", K::Date},
        {"InvType", K::Text}, {"InvNo", K::Text},   {"BNo", K::Text},      {"SCharge", K::Number},
        {"InvAmt", K::Number}, {"DelMark", K::Text}, {"UserID", K::Text},  {"POSID", K::Text},
        {"StoreID", K::Text}, {"Remark", K::Text},  {"CardType", K::Text}, {"FileDate", K::Now},
    });
    return cols;
}

bool ADD_OCHECK(CheckRecord& rec, Connection& target, const CheckWriteOptions& options, QString* error)
{
    return insertRow(QStringLiteral("OCHECK"), ocheckColumns(), QStringLiteral("ADD_OCHECK"), rec, target, options,
                     error);
}

bool ADD_ORDERH(CheckRecord& rec, Connection& target, const CheckWriteOptions& options, QString* error)
{
    return insertRow(QStringLiteral("ORDERH"), orderhColumns(), QStringLiteral("ADD_ORDERH"), rec, target, options,
                     error);
}

bool ADD_ORDERI(CheckRecord& rec, Connection& target, const CheckWriteOptions& options, QString* error)
{
    return insertRow(QStringLiteral("ORDERI"), orderiColumns(), QStringLiteral("ADD_ORDERI:"), rec, target, options,
                     error);
}

bool ADD_INVOICE(CheckRecord& rec, Connection& target, const CheckWriteOptions& options, QString* error)
{
    return insertRow(QStringLiteral("INVOICE"), invoiceColumns(), QStringLiteral("ADD_INVOICE:"), rec, target,
                     options, error);
}

CheckRecord ocheckFromRow(const Recordset& row, const QVariant& opDate)
{
    return fromRow(row, ocheckColumns(), opDate);
}

CheckRecord orderhFromRow(const Recordset& row, const QVariant& opDate)
{
    return fromRow(row, orderhColumns(), opDate);
}

CheckRecord orderiFromRow(const Recordset& row, const QVariant& opDate)
{
    CheckRecord rec = fromRow(row, orderiColumns(), opDate);
    // StoreID of order items is blanked after the copy, whatever the source row held.
    rec.set(QStringLiteral("StoreID"), QString(QLatin1String("")));
    return rec;
}

CheckRecord invoiceFromRow(const Recordset& row, const QVariant& opDate)
{
    return fromRow(row, invoiceColumns(), opDate);
}

bool replaceCheck(CheckCopy& copy, Connection& target, const CheckWriteOptions& options, QString* error)
{
    QString why;
    const auto failed = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Any return before the commit below leaves txn to roll back in its destructor, unless it
    // joined the caller's transaction.
    CheckTransaction txn(target);
    if (!txn.ok())
        return failed(QStringLiteral("no transaction on the target: ") + target.lastError());
    const struct {
        const char* sql;
    } deletes[] = {
        {"Delete from OCheck Where CheckNo = ? "},
        {"Delete from OrderH Where CheckNo = ? "},
        {"Delete from OrderI Where RefCheckNo = ? "},
        {"Delete from INVOICE Where CheckNo = ? "},
    };
    // The check's old rows go first from all four tables, with order items matched by RefCheckNo.
    // A check copied twice is therefore replaced, not duplicated.
    for (const auto& d : deletes) {
        if (!target.executeBound(QString::fromLatin1(d.sql), {copy.checkNo}))
            return failed(target.lastError());
    }
    // The check row goes in before its headers, items and invoices. Each insert also writes the
    // new row number back into its record inside copy.
    if (!ADD_OCHECK(copy.check, target, options, &why))
        return failed(why);
    for (CheckRecord& r : copy.orderHeaders) {
        if (!ADD_ORDERH(r, target, options, &why))
            return failed(why);
    }
    for (CheckRecord& r : copy.orderItems) {
        if (!ADD_ORDERI(r, target, options, &why))
            return failed(why);
    }
    for (CheckRecord& r : copy.invoices) {
        if (!ADD_INVOICE(r, target, options, &why))
            return failed(why);
    }
    if (!txn.commit())
        return failed(QStringLiteral("commit: ") + target.lastError());
    return true;
}

} // namespace orl
