/*
 * Runs the menu and order checks against the POS tables menuitem and orderi through one Connection
 * held by reference. Each check first lists the duplicate or sold groups, then issues one bound
 * query per group and gathers its rows. Any failing query is written to the error log under the
 * operation's label and makes the whole result nullopt. The two repairs follow a fixed order:
 * filter the input, ask the operator, call `started`, open a Transaction, apply each statement,
 * commit, and only then fill the out-parameters. Helpers turn recordset values into the plain text
 * the grids show and read those texts back as integers.
 */
#include "tools/DataChecks.h"

#include "core/Log.h"
#include "core/Operator.h"
#include "core/Settings.h"
#include "posdb/ConnectionStrings.h"
#include "posdb/PosDb.h"

namespace orl {

namespace {

// Title of every confirmation box the repairs show.
const QString kTitle = QStringLiteral("訊息視窗");

/// A number column as the grids show it: its numeric value in plain form (NULL reads 0).
QString numberText(const Recordset& rs, const QString& name)
{
    // A column the recordset lacks reads as "0" just like NULL; columns of any non-numeric kind go
    // through money().plain() rather than their raw text.
    const int i = rs.columnIndex(name);
    if (i < 0 || rs.value(i).isNull())
        return QStringLiteral("0");
    switch (rs.columnKind(i)) {
    case ColumnKind::Integer:
    case ColumnKind::Decimal:
    case ColumnKind::Float:
        return rs.text(i);
    default:
        return rs.money(name).plain(); // exact: prices never pass through binary floating point
    }
}

MenuItemRow menuItemRow(const Recordset& rs, bool withRemark)
{
    MenuItemRow r;
    r.rno = numberText(rs, QStringLiteral("RNo"));
    r.typeNo = numberText(rs, QStringLiteral("TypeNo"));
    r.itemName = rs.text(QStringLiteral("ItemName"));
    r.price = numberText(rs, QStringLiteral("Price1"));
    // The remark is read only for the barcode grid, so rows from checkItems keep it empty.
    if (withRemark)
        r.remark = rs.text(QStringLiteral("Remark"));
    return r;
}

/// The integer a grid cell stands for (its leading number; 0 when there is none).
qlonglong cellNumber(const QString& text)
{
    bool ok = false;
    const QString t = text.trimmed();
    // Whole numbers parse directly; anything else is read as a double and truncated toward zero,
    // so "12.7" gives 12 and "" or "abc" gives 0.
    const qlonglong whole = t.toLongLong(&ok);
    if (ok)
        return whole;
    const double d = t.toDouble(&ok);
    return ok ? static_cast<qlonglong>(d) : 0;
}

bool confirmed(const QString& text)
{
    // True only when the operator picks the first button, 確定; 取消 or any other answer counts as no.
    return op().confirm(text, kTitle, {QStringLiteral("確定"), QStringLiteral("取消")}) == 0;
}

} // namespace

DataChecks::DataChecks(Connection& connection)
    : m_conn(connection)
{
}

std::optional<QList<MenuItemRow>> DataChecks::checkBarcodes()
{
    const QString label = QStringLiteral("cmdCheckBarCode");
    // Groups in a fixed order so that two runs list the same rows alike.
    auto groups = m_conn.query(QStringLiteral("Select remark , count(*) as TRec from menuitem "
                                              " Where Remark <> '' "
                                              " Group by remark "
                                              " having count(*) > 1 "
                                              " Order by remark "));
    if (!groups) {
        WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
        return std::nullopt;
    }
    QList<MenuItemRow> rows;
    while (groups->next()) {
        // The group's own value, bound as it is: a trimmed or re-quoted copy could miss it.
        auto items = m_conn.queryBound(QStringLiteral("Select RNo , TypeNo , ItemName , Price1 , Remark from Menuitem "
                                                      " Where Remark = ? "
                                                      " Order by typeno , rno "),
                                       {groups->value(QStringLiteral("remark")).toString()});
        // A failing inner query discards the rows already gathered: the caller gets nullopt, never
        // a partial list.
        if (!items) {
            WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
            return std::nullopt;
        }
        while (items->next())
            rows.append(menuItemRow(*items, true));
    }
    return rows;
}

std::optional<QList<MenuItemRow>> DataChecks::checkItems()
{
    const QString label = QStringLiteral("cmdCheckItem");
    // Unlike the barcode check, groups here include items with an empty remark, since only type
    // and name are compared.
    auto groups = m_conn.query(QStringLiteral("Select typeno , itemName , count(*) as TRec from menuitem "
                                              " Group by typeno , itemname "
                                              " having count(*) > 1 "
                                              " Order by typeno , itemname "));
    if (!groups) {
        WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
        return std::nullopt;
    }
    QList<MenuItemRow> rows;
    while (groups->next()) {
        // The type is bound as an integer read through number(), the name as the recordset's text.
        auto items = m_conn.queryBound(QStringLiteral("Select RNo , TypeNo , ItemName , Price1 from MenuItem "
                                                      " Where typeno = ? "
                                                      "   And ItemName = ? "
                                                      " Order by rno "),
                                       {static_cast<qlonglong>(groups->number(QStringLiteral("typeno"))),
                                        groups->text(QStringLiteral("itemName"))});
        if (!items) {
            WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
            return std::nullopt;
        }
        while (items->next())
            rows.append(menuItemRow(*items, false));
    }
    return rows;
}

std::optional<QList<OrderGap>> DataChecks::checkOrders(const QDate& first, const QDate& last)
{
    const QString label = QStringLiteral("cmdCheckOrder");
    // Both day bounds are inclusive, and the dates are bound as QDate values rather than formatted
    // text.
    auto sold = m_conn.queryBound(QStringLiteral("Select Distinct typeno , ItemName  from orderi "
                                                 " Where OPDate >= ? "
                                                 "   And OPDate <= ? "
                                                 " Order by typeno , itemName "),
                                  {first, last});
    if (!sold) {
        WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
        return std::nullopt;
    }
    QList<OrderGap> gaps;
    while (sold->next()) {
        // typeNo is kept as text for the gap row, while the same column read as a number is what
        // the menu lookup binds.
        const QString typeNo = sold->text(QStringLiteral("typeno"));
        const QString name = sold->text(QStringLiteral("ItemName"));
        auto menu = m_conn.queryBound(QStringLiteral("Select RNo from Menuitem "
                                                     " Where typeno = ? "
                                                     "   And ItemName = ? "),
                                      {static_cast<qlonglong>(sold->number(QStringLiteral("typeno"))), name});
        if (!menu) {
            WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
            return std::nullopt;
        }
        // Only whether any menu row exists matters: with the test data 1/咖啡 has a menu item and is
        // skipped, while 8/舊品 becomes a gap.
        if (!menu->next())
            gaps.append({typeNo, name});
    }
    return gaps;
}

std::optional<DataChecks::Found> DataChecks::lookupBarcode(const QString& code, bool* failed)
{
    // failed is cleared first, so nullopt with *failed false means the lookup ran and matched
    // nothing.
    if (failed)
        *failed = false;
    // The typed code is matched literally: its quotes, "%" and "_" are data, not part of the statement.
    auto rs = m_conn.queryBound(QStringLiteral("Select TypeNo , ItemName From Menuitem "
                                               " Where Remark Like ? ESCAPE '!' "
                                               " Order by RNo "),
                                {QStringLiteral("%#") + escapeLike(code.trimmed())});
    if (!rs) {
        WriteErrLog(QStringLiteral("fgOrder_ValidateEdit"), m_conn.lastError(), m_conn.lastErrorCode());
        if (failed)
            *failed = true;
        return std::nullopt;
    }
    // With several matches the lowest RNo wins: code "C001" matches both 01#C001 items in the test
    // data and returns the one numbered 1.
    if (!rs->next())
        return std::nullopt;
    return Found{numberText(*rs, QStringLiteral("TypeNo")), rs->text(QStringLiteral("ItemName"))};
}

DataChecks::Outcome DataChecks::deleteItems(const QList<MenuItemRow>& rows, const QList<bool>& marked,
                                            QList<int>* deleted, const std::function<void()>& started)
{
    const QString label = QStringLiteral("cmdDelItem");
    // deleted is emptied first, so a Cancelled or Failed call leaves it empty; it receives indexes
    // only after the commit succeeds.
    if (deleted)
        deleted->clear();
    if (rows.isEmpty())
        return Outcome::Done;
    if (!confirmed(QStringLiteral("你確定要從MENU中刪除所選擇的品項嗎?")))
        return Outcome::Cancelled;
    if (started)
        started();

    Transaction txn(m_conn);
    if (!txn.ok()) {
        WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
        return Outcome::Failed;
    }
    QList<int> done;
    for (int i = 0; i < rows.size(); ++i) {
        // marked.value gives false past its end, so rows beyond a shorter list are never deleted.
        if (!marked.value(i))
            continue;
        const MenuItemRow& row = rows.at(i);
        const qlonglong rno = cellNumber(row.rno);
        // The survivor is the first other item of the barcode; earlier deletions of this run are already gone.
        auto survivor = m_conn.queryBound(QStringLiteral("Select TypeNo , itemName from Menuitem "
                                                         " Where RNO <> ? "
                                                         "   And Remark = ? "
                                                         " Order by RNo "),
                                          {rno, row.remark});
        if (!survivor) {
            WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
            return Outcome::Failed;
        }
        // Example: deleting RNo 2 (2, 拿鐵, 01#C001) finds RNo 1 (1, 咖啡) as survivor, moves every
        // OrderI line of 2/拿鐵 to 1/咖啡, then deletes RNo 2; with no survivor, or one of type 0 or
        // with a blank name, the lines stay and the item is still deleted.
        if (survivor->next()) {
            const qlonglong type = static_cast<qlonglong>(survivor->number(QStringLiteral("TypeNo")));
            const QString name = survivor->text(QStringLiteral("itemName"));
            if (type > 0 && !name.trimmed().isEmpty() &&
                !m_conn.executeBound(QStringLiteral("Update OrderI Set TypeNo = ? , ItemName = ? "
                                                    " Where TypeNo = ? "
                                                    "   And ItemName = ? "),
                                     {type, name, cellNumber(row.typeNo), row.itemName})) {
                WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
                return Outcome::Failed;
            }
        }
        if (!m_conn.executeBound(QStringLiteral("Delete from MenuItem where rno = ? "), {rno})) {
            WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
            return Outcome::Failed;
        }
        done.append(i);
    }
    // Every return before this point leaves the Transaction uncommitted and `deleted` empty.
    if (!txn.commit()) {
        WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
        return Outcome::Failed;
    }
    if (deleted)
        *deleted = done;
    return Outcome::Done;
}

DataChecks::Outcome DataChecks::fixOrders(const QDate& first, const QDate& last, const QList<OrderFix>& rows,
                                          qint64* changed, const std::function<void()>& started)
{
    const QString label = QStringLiteral("cmdFixOrderI");
    if (changed)
        *changed = 0;
    // Pointers into the caller's `rows` stay valid, since that list outlives this call.
    QList<const OrderFix*> todo;
    for (const OrderFix& r : rows) {
        // A row whose code was cleared keeps its old lookup on screen but is not applied.
        if (r.newCode.trimmed().isEmpty() || cellNumber(r.newTypeNo) == 0 || r.newItemName.trimmed().isEmpty())
            continue;
        todo.append(&r);
    }
    // When every row was filtered out, nothing is asked and Done comes back with changed at 0.
    if (todo.isEmpty())
        return Outcome::Done;
    if (!confirmed(QStringLiteral("你確定要修改所選營業日的點單嗎?")))
        return Outcome::Cancelled;
    if (started)
        started();

    Transaction txn(m_conn);
    if (!txn.ok()) {
        WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
        return Outcome::Failed;
    }
    qint64 total = 0;
    // Each update is bounded by the inclusive day range and matches the old name exactly as given,
    // while the new name is trimmed before it is written.
    for (const OrderFix* r : todo) {
        qint64 n = 0;
        if (!m_conn.executeBound(QStringLiteral("Update OrderI set typeno = ? , ItemName = ? "
                                                " Where opdate >= ? "
                                                "   And OPDate <= ? "
                                                "   And TypeNo = ? "
                                                "   And ItemName = ? "),
                                 {cellNumber(r->newTypeNo), r->newItemName.trimmed(), first, last,
                                  cellNumber(r->oldTypeNo), r->oldItemName},
                                 &n)) {
            WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
            return Outcome::Failed;
        }
        // n is the count of order lines this statement changed; the sum is reported only after a
        // successful commit.
        total += n;
    }
    if (!txn.commit()) {
        WriteErrLog(label, m_conn.lastError(), m_conn.lastErrorCode());
        return Outcome::Failed;
    }
    if (changed)
        *changed = total;
    return Outcome::Done;
}

std::optional<QDate> DataChecks::businessDay(const QString& text)
{
    // Blank text and text parseDateValue rejects both give nullopt; only the date part of the
    // parsed value is kept.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    const QDateTime dt = parseDateValue(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return dt.date();
}

QStringList DataChecks::barcodeHeader()
{
    // X heads the mark column of the barcode grid; the item grid has none.
    return {QStringLiteral("X"),    QStringLiteral("序號"), QStringLiteral("類別號"),
            QStringLiteral("品名"), QStringLiteral("單價"), QStringLiteral("條碼")};
}

QStringList DataChecks::itemHeader()
{
    return {QStringLiteral("序號"), QStringLiteral("類別號"), QStringLiteral("品名"), QStringLiteral("單價")};
}

QStringList DataChecks::orderHeader()
{
    // The last three columns hold the new code and the type and name it looks up.
    return {QStringLiteral("類別號"), QStringLiteral("品名"), QStringLiteral("新條碼"), QStringLiteral("NewType"),
            QStringLiteral("NewItemName")};
}

Connection* checksConnection()
{
    // The service's connection is reused only when it is open and answers a ping; otherwise a new
    // one is opened from the settings into the same slot and its dialect is set.
    Connection* c = posConnection();
    if (c && c->isOpen() && c->ping())
        return c;
    if (!ConnectADO(posConnectionString(settings()), posConnectionSlot()))
        return nullptr;
    SetDBType(*posConnection());
    return posConnection();
}

} // namespace orl
