#pragma once
// Work mode RUR: every POS check converted into the head office's retail sales tables of the upload data file.
#include "core/Money.h"
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <optional>

namespace orl {

class Connection;

/// One sales master row (one per check).
struct SaleMasterRecord {
    QString storeNo, machNo;
    qint64 sn = 0;
    QString txType = QStringLiteral("1");
    QString dDate, dTime, classNo, cashierNo, salesNo;
    Money prodAmt, salesTolM, taxholdTolM, taxfreeTolM, tax, invTolM, overMoney;
    QString empNo, memberNo, uniteNo, validFlag, saleDate, oscillateNo, saleFlag;
};

/// One payment row of a check.
struct PayRecord {
    QString machNo;
    qint64 sn = 0, seqNo = 0;
    Money mediaMoney;
    QString mediaNo, cardNo, cardKind, memberId;
};

/// One invoice row of a check.
struct InvRecord {
    QString machNo;
    qint64 sn = 0, seqNo = 0;
    QString invRail, invId, voidFlag;
};

/// One sales detail row (an item group of a check).
struct SaleProdRecord {
    QString machNo;
    qint64 sn = 0, seqNo = 0;
    QString prodNo, prodBarcode, tax = QStringLiteral("1");
    Money salePrice, prodPrice, prodDiscM, qty;
    QString inwayNo, inwayPrice, classNo;
    Money orgPrice;
    QString weightCd;
    Money weight;
};

// Each writer inserts its row through `c`; false, after an alert under its own name, when the insert failed.
// `statement` receives the insert statement (for the caller's log).
bool ADD_SALE_MASTER(const SaleMasterRecord& r, Connection& c, QString* statement = nullptr);
bool ADD_PAY(const PayRecord& r, Connection& c, QString* statement = nullptr);
bool ADD_INV(const InvRecord& r, Connection& c, QString* statement = nullptr);
bool ADD_SALE_PROD(const SaleProdRecord& r, Connection& c, QString* statement = nullptr);

/// The store id the head office accepts: "" when it does, otherwise the message that says why not (more than five
/// characters; a character beyond "z").
QString storeIdProblem(const QString& storeId);

/// Converts the checks into the upload data file (ctx.upload): without a day those of the running day changed
/// since the last check time, with a day every check of that business day. A check's earlier rows are replaced;
/// the whole run is one transaction, so the file holds either all of it or what it held before.
ExportResult SendDataByCheck(const RunContext& ctx, std::optional<QDate> day = std::nullopt);

} // namespace orl
