#pragma once
// Work mode KORA: a running copy of the day's open checks and of the shift records in the Access file RQ3.MDB.
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace orl {

class Connection;
class Recordset;

/// One row of OSHIFT. The numeric columns keep the POS's exact decimal text, in the order of shiftNumberColumns().
struct ShiftRecord {
    qint64 rno = 0;
    QVariant opDate;
    QString shiftId, shiftName, userId, timeB, timeE, invNoB, invNoE;
    QStringList numbers;
    QString posId, remark, storeId;
};

/// The numeric columns of OSHIFT, in the order ADD_OSHIFT writes them.
const QStringList& shiftNumberColumns();

/// The shift record of the current row of `rs` (a "Select * from OSHIFT" result).
ShiftRecord shiftFromRow(const Recordset& rs);

/// Reads the shift (`opDate`, `shiftId`) from the POS connection `pos`; false when it has no row or the query
/// failed (reported silently).
bool fdOSHIFT_Get_OShift(Connection& pos, const QVariant& opDate, const QString& shiftId, ShiftRecord& out);

/// Inserts the shift into `c` (StoreID left empty, FileDate now) and reads its new RNo back into `r`. False, after
/// a silent report, when the insert failed.
bool ADD_OSHIFT(ShiftRecord& r, Connection& c);

/// The host backup run: copies the billed open checks changed since the last check time, and (POS parameter
/// CustApp "SVCSE") the shifts of the window, into the upload data file (ctx.upload). All of it is one
/// transaction of the file.
ExportResult SendDataByKORA(const RunContext& ctx, std::optional<QDate> day = std::nullopt);

} // namespace orl
