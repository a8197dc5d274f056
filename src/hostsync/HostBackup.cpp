#include "hostsync/HostBackup.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "exporters/ExportRun.h"
#include "hostsync/UploadSql.h"
#include "posdb/Connection.h"
#include "posdb/PosDb.h"

#include <QSet>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByKORA");

} // namespace

const QStringList& shiftNumberColumns()
{
    static const QStringList cols = {
        QStringLiteral("U_CashAmt"),     QStringLiteral("U_CardAmt"),    QStringLiteral("U_CardTxnCount"),
        QStringLiteral("U_T100"),        QStringLiteral("U_T200"),       QStringLiteral("U_T210"),
        QStringLiteral("U_S01"),         QStringLiteral("U_S02"),        QStringLiteral("U_S03"),
        QStringLiteral("U_F100"),        QStringLiteral("U_F50"),        QStringLiteral("U_AddCashAmt"),
        QStringLiteral("U_AddCardAmt"),  QStringLiteral("U_AddCount"),   QStringLiteral("U_TxnAmt"),
        QStringLiteral("U_TxnCount"),    QStringLiteral("InvAmt"),       QStringLiteral("InvCount"),
        QStringLiteral("InvDelCount"),   QStringLiteral("UCardAmt"),     QStringLiteral("CheckAmt"),
        QStringLiteral("CashAmt"),       QStringLiteral("PayAmt1"),      QStringLiteral("PayAmt2"),
        QStringLiteral("PayAmt3"),       QStringLiteral("PayAmt4"),      QStringLiteral("T100"),
        QStringLiteral("T200"),          QStringLiteral("T210"),         QStringLiteral("S01"),
        QStringLiteral("S02"),           QStringLiteral("S03"),          QStringLiteral("F100"),
        QStringLiteral("F50"),           QStringLiteral("ShiftCash"),    QStringLiteral("ExpCash"),
        QStringLiteral("SendCash"),      QStringLiteral("Reward"),       QStringLiteral("InvItemQty"),
        QStringLiteral("InvDelItemQty"), QStringLiteral("PayType1Count"), QStringLiteral("CustTotal"),
        QStringLiteral("CustPrice"),     QStringLiteral("PayType2Count"), QStringLiteral("ServiceCount"),
        QStringLiteral("ServiceAmt"),    QStringLiteral("Discount"),     QStringLiteral("DiscountAmt"),
        QStringLiteral("SaveAnt"),       QStringLiteral("TAX"),          QStringLiteral("InvDelAmt"),
    };
    return cols;
}

ShiftRecord shiftFromRow(const Recordset& rs)
{
    ShiftRecord r;
    r.rno = rs.text(QStringLiteral("RNo")).toLongLong();
    r.opDate = rs.value(QStringLiteral("OPDate"));
    r.shiftId = rs.text(QStringLiteral("ShiftID"));
    r.shiftName = rs.text(QStringLiteral("ShiftName"));
    r.userId = rs.text(QStringLiteral("UserID"));
    // The shift's own start time is kept (not the time its row was written).
    r.timeB = rs.text(QStringLiteral("TimeB"));
    r.timeE = rs.text(QStringLiteral("TimeE"));
    r.invNoB = rs.text(QStringLiteral("InvNoB"));
    r.invNoE = rs.text(QStringLiteral("InvNoE"));
    for (const QString& c : shiftNumberColumns())
        r.numbers << rs.text(c);
    r.posId = rs.text(QStringLiteral("POSID"));
    r.remark = rs.text(QStringLiteral("Remark"));
    return r;
}

bool fdOSHIFT_Get_OShift(Connection& pos, const QVariant& opDate, const QString& shiftId, ShiftRecord& out)
{
    const QString sql = QStringLiteral("Select * From OShift ") + QStringLiteral(" Where OPDate = ") +
                        QuotDate(opDate, pos.dialect()) + QStringLiteral("   And ShiftID = ") + SqlStr(shiftId);
    auto rs = pos.query(sql);
    if (!rs) {
        WriteErrLogSilent(QStringLiteral("fdOSHIFT_Get_OShift"), pos.lastError() + QStringLiteral("\r\n") + sql);
        return false;
    }
    if (!rs->next())
        return false;
    out = shiftFromRow(*rs);
    return true;
}

bool ADD_OSHIFT(ShiftRecord& r, Connection& c)
{
    const Dialect& d = c.dialect();
    UploadInsert ins(QStringLiteral("OSHIFT"));
    ins.date("OPDate", r.opDate, d).text("ShiftID", r.shiftId).text("ShiftName", r.shiftName);
    ins.text("UserID", r.userId).text("TimeB", r.timeB).text("TimeE", r.timeE).text("InvNoB", r.invNoB);
    ins.text("InvNoE", r.invNoE);
    const QStringList& cols = shiftNumberColumns();
    for (qsizetype i = 0; i < cols.size(); ++i) {
        const QByteArray name = cols[i].toLatin1();
        ins.numberText(name.constData(), r.numbers.value(i));
    }
    ins.text("POSID", r.posId).text("Remark", r.remark).text("StoreID", QString()).now("FileDate", d);
    const QString sql = ins.sql();
    if (!c.execute(sql)) {
        WriteErrLogSilent(QStringLiteral("ADD_OSHIFT"), c.lastError() + QStringLiteral("\r\n") + sql);
        return false;
    }
    auto id = c.query(d.newRowNoQuery);
    if (id && id->next())
        r.rno = id->text(0).toLongLong();
    return true;
}

} // namespace orl
