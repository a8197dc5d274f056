// Every exporter reads a day or a window with a fixed number of statements: a day with many more checks costs
// no more round trips than a small one.
#include "ExporterTestEnv.h"

#include "exporters/DaNing.h"
#include "exporters/Dfe.h"
#include "exporters/Eva.h"
#include "exporters/GoldSd.h"
#include "exporters/HuaShan.h"
#include "exporters/Huabo.h"
#include "exporters/Od.h"
#include "exporters/RiroDazov.h"
#include "exporters/Shhyi.h"
#include "exporters/Thy.h"
#include "exporters/Tmall.h"
#include "exporters/Unv.h"
#include "exporters/Wnpos.h"
#include "exporters/Yst.h"
#include "posdb/CountingConnection.h"

#include <functional>
#include <ostream>

namespace orl::test {
namespace {

const QDate kDay(2024, 1, 31);

/// `n` checks of 2024/01/31, closed or still open (no OPDate): items, mall vouchers on every 3rd, one invoice
/// each and a second one on every 5th, card payments on every 4th, every 7th voided.
QString generatedDay(int n, bool closed)
{
    const QString count = QString::number(n);
    const QString opDate = closed ? QStringLiteral("'2024-01-31'") : QStringLiteral("NULL");
    return QStringLiteral(
               "INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES ('CARDTYPE','VISA','VISA','0003'), ('PAYTYPE','1','信用卡','03'),"
               " ('PAYTYPE','2','禮券','11');"
               "INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, CheckAmt, Tax, CashAmt, PayType,"
               " PayAmt1, PayAmt2, VIPNo, ServID, POSID, UpdDate)"
               " SELECT ") + opDate + QStringLiteral(", '2024-01-31', '240131' || lpad(g::text, 4, '0'),"
               " '10:' || lpad((g % 60)::text, 2, '0'), CASE WHEN g % 7 = 0 THEN 'X' ELSE '' END,"
               " 300 + g, CASE WHEN g % 2 = 0 THEN 5 ELSE 0 END, CASE WHEN g % 4 = 0 THEN 0 ELSE 300 + g END,"
               " CASE WHEN g % 4 = 0 THEN '1' ELSE '2' END, CASE WHEN g % 4 = 0 THEN 300 + g ELSE 0 END,"
               " CASE WHEN g % 6 = 0 THEN 50 ELSE 0 END, 'VIP' || g, 'S' || g % 3, '0' || (1 + g % 2),"
               " timestamp '2024-01-31 10:00' + g * interval '1 second'"
               " FROM generate_series(1, ") + count + QStringLiteral(") g;"
               "INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType)"
               " SELECT '240131' || lpad(g::text, 4, '0'), 'I' || i, '品項' || i, 100 + i, 1, 100 + i, 'K'"
               " FROM generate_series(1, ") + count + QStringLiteral(") g, generate_series(1, 2) i;"
               "INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType)"
               " SELECT '240131' || lpad(g::text, 4, '0'), 'TM500', '禮券', -500, 1, -500, ''"
               " FROM generate_series(3, ") + count + QStringLiteral(", 3) g;"
               "INSERT INTO INVOICE (OPDate, CheckNo, InvNo, BNo, InvAmt, DelMark, Remark, UpdDate)"
               " SELECT ") + opDate + QStringLiteral(", '240131' || lpad(g::text, 4, '0'), 'AB' || lpad(g::text, 8, '0'),"
               " '', 300 + g, CASE WHEN g % 7 = 0 THEN 'X' ELSE '' END,"
               " CASE WHEN g % 4 = 0 THEN 'CARD4111111111111111' ELSE '' END,"
               " timestamp '2024-01-31 10:00' + g * interval '1 second'"
               " FROM generate_series(1, ") + count + QStringLiteral(") g;"
               "INSERT INTO INVOICE (OPDate, CheckNo, InvNo, BNo, InvAmt, DelMark, UpdDate)"
               " SELECT ") + opDate + QStringLiteral(", '240131' || lpad(g::text, 4, '0'), 'CD' || lpad(g::text, 8, '0'),"
               " '12345678', 0, '', timestamp '2024-01-31 10:00' + g * interval '1 second'"
               " FROM generate_series(5, ") + count + QStringLiteral(", 5) g;");
}

/// Order headers of every generated check, every 9th a cash in/out entry.
const char* const kOrders = "INSERT INTO ORDERH (OPDate, CheckNo, TblName)"
                            " SELECT OPDate, CheckNo, CASE WHEN RNo % 9 = 0 THEN '收支' ELSE 'A1' END FROM OCHECK";

/// Creation times for the windows read by FileDate, allowance items on every 4th check and a "B" group on every
/// 3rd.
const char* const kEvaItems =
    "UPDATE OCHECK SET FileDate = UpdDate;"
    "INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, ItemType, Price, Qty, Amt, RefKPType)"
    " SELECT CheckNo, 'IA01', '折讓', 'IA', -10, 1, -10, '' FROM OCHECK WHERE RNo % 4 = 0;"
    "INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, ItemType, Price, Qty, Amt, RefKPType)"
    " SELECT CheckNo, 'B1', '餐盒', '', 80, 2, 160, 'B' FROM OCHECK WHERE RNo % 3 = 0";

/// DFE writes per register: the day's invoices are first spread over up to ten registers, so that the bigger day
/// also has more registers, and given their time of the day.
ExportResult dfeOverRegisters(const RunContext& ctx, std::optional<QDate> day)
{
    if (!ctx.pos->execute(QStringLiteral("UPDATE INVOICE SET POSID = 'R' || (RNo % 10), FileDate = UpdDate")))
        return ExportResult::Failed;
    return SendDataByDFE(ctx, day);
}

/// Mode CS on top of the generated day: the checks' write times, an order per check (a terminal without orders
/// sends nothing), "PT" voucher items on every 3rd check, the void remarks of voided checks and event codes.
const char* const kCsDay =
    "UPDATE OCHECK SET FileDate = UpdDate, UserID = 'U' || POSID, ShiftID = '1';"
    "UPDATE OCHECK SET Remark = 'V:0|' || CheckAmt || '|0|5|0|0|' || CashAmt || '|' || PayAmt1 || '|' || PayAmt2"
    " WHERE DelMark = 'X';"
    "INSERT INTO ORDERH (OPDate, TblName, CheckNo, POSID) SELECT OPDate, 'A1', CheckNo, POSID FROM OCHECK;"
    "INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, ItemType, Price, Qty, Amt, Remark)"
    " SELECT RefCheckNo, 'PT12', '百元券', '', -50, 1, -50, 'DEL1|-50|' FROM ORDERI WHERE ItemCode = 'TM500';"
    "UPDATE ORDERI SET Remark = 'DEL1|' || Amt || '|' WHERE Remark = '';"
    "INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('EventCode', '01', '030000'), ('EventCode', '03', '030470'),"
    " ('EventCode', '11', '030011'), ('EventCode', '12', '030012');";

/// The generated checks' numbers and serials in a statement over `g`.
const QString kCheckOf = QStringLiteral("'240131' || lpad(g::text, 4, '0')");
const QString kSerialOf = QStringLiteral("substr(CheckNo, 7)::int");

/// YST's further rows: discount remarks (one coded, one without a code), members of every other check, "PT"
/// vouchers, punch cards of the day before and two report time slots.
QString ystRows(int n)
{
    const QString count = QString::number(n);
    return QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES ('Discount','D1','折扣A','D010'),"
                          " ('Discount','D2','折扣B','');"
                          "UPDATE OCHECK SET Discount = 10, Remark = CASE WHEN ") + kSerialOf +
           QStringLiteral(" % 3 = 1 THEN '折扣A' ELSE '折扣B' END WHERE ") + kSerialOf + QStringLiteral(" % 3 <> 0;"
                          "INSERT INTO CUST (CustNO, CustMark) SELECT 'VIP' || g, 'A' FROM generate_series(1, ") +
           count + QStringLiteral(", 2) g;"
                          "INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType) SELECT ") +
           kCheckOf + QStringLiteral(", 'PT88', '商品券', -100, 1, -100, '' FROM generate_series(2, ") + count +
           QStringLiteral(", 3) g;"
                          "INSERT INTO PUNCHCARD (OPDate, GrpID, UserID, UserName, CardTime1) VALUES"
                          " ('2024-01-30', 'G1', 'U1', '林小美', '08:00'), ('2024-01-30', 'G1', 'U2', '陳大文', '09:00');"
                          "INSERT INTO RPTTIMESET (ListNo, RptTimeName, TimeB, TimeE) VALUES"
                          " (1, '早', '06:00', '11:59'), (2, '晚', '22:00', '02:00');");
}

/// THY's further rows: one or two orders per check, kitchen codes, and dishes without a product number of
/// their own, on the menu or not.
QString thyRows(int n)
{
    const QString count = QString::number(n);
    return QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES ('KPTYPE','K','熱炒','101');"
                          "INSERT INTO MENUITEM (TypeNo, ItemName, ItemCode) VALUES (1, '湯', 'S01');"
                          "INSERT INTO ORDERH (CheckNo, TblName, CustTotal, UserID, FileDate) SELECT ") +
           kCheckOf + QStringLiteral(", 'T' || i, i, 'W' || i, timestamp '2024-01-31 09:00' + g * interval '1 minute'"
                                     " FROM generate_series(1, ") +
           count + QStringLiteral(") g, generate_series(1, 1 + g % 2) i;"
                                  "INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType)"
                                  " SELECT ") +
           kCheckOf + QStringLiteral(", '', CASE WHEN g % 5 = 0 THEN '未知' ELSE '湯' END, 50, 1, 50, 'B'"
                                     " FROM generate_series(2, ") +
           count + QStringLiteral(", 2) g;");
}

/// SHHYI's further rows: the invoices spread over up to nine registers and three payment kinds (one of them
/// the continuation page), and check discounts.
QString shhyiRows(int)
{
    return QStringLiteral("UPDATE INVOICE SET POSID = 'POS' || lpad((") + kSerialOf +
           QStringLiteral(" % 9 + 1)::text, 2, '0'), Remark = CASE ") + kSerialOf +
           QStringLiteral(" % 3 WHEN 0 THEN '現收' WHEN 1 THEN '信用卡' ELSE '過次頁' END;"
                          "UPDATE OCHECK SET Discount = 5 WHERE ") +
           kSerialOf + QStringLiteral(" % 2 = 0;");
}

struct Case {
    const char* name;
    const char* mode;
    bool closedDay; ///< whole-day run of a closed day, or a cycle over the open day
    std::function<ExportResult(const RunContext&)> run;
    const char* moreData = nullptr; ///< statements run after the generated day, for the rows only this mode reads
    QString (*moreRows)(int checks) = nullptr; ///< rows the mode reads beyond the generated day
};

const Case kCases[] = {
    {"TMALL day", "TMALL", true, [](const RunContext& ctx) { return SendDataByTMALL(ctx, kDay); }},
    {"TMALL cycle", "TMALL", false, [](const RunContext& ctx) { return SendDataByTMALL(ctx); }},
    {"HUASHAN day", "HUASHAN", true, [](const RunContext& ctx) { return SendDataByHuaShan(ctx, kDay); }},
    {"UNV day", "UNV", true, [](const RunContext& ctx) { return SendDataByUNV(ctx, kDay); }, kOrders},
    {"EVA day", "EVA", true, [](const RunContext& ctx) { return SendDataByEVA(ctx, kDay); }, kEvaItems},
    {"EVA cycle", "EVA", false, [](const RunContext& ctx) { return SendDataByEVA(ctx); }, kEvaItems},
    {"DANING day", "DANING", true, [](const RunContext& ctx) { return SendDataByDaNing(ctx, kDay); }},
    {"OD day", "OD", true, [](const RunContext& ctx) { return SendDataByOD(ctx, kDay); }},
    {"GOLD_SD day", "GOLD_SD", true, [](const RunContext& ctx) { return SendDataByGold_SD(ctx, kDay); }},
    {"DFE day", "DFE", true, [](const RunContext& ctx) { return dfeOverRegisters(ctx, kDay); }},
    {"DFE cycle", "DFE", false, [](const RunContext& ctx) { return dfeOverRegisters(ctx, std::nullopt); }},
    {"WNPOS day", "WNPOS", true, [](const RunContext& ctx) { return SendDataByMNPOS(ctx, kDay); }},
    {"HUABO day", "HUABO", true, [](const RunContext& ctx) { return SendDatabyHUABO(ctx, kDay); }},
    {"CS day", "CS", true, [](const RunContext& ctx) { return SendDataByRiroDazov(ctx, kDay); }, kCsDay},
    {"CS cycle", "CS", false, [](const RunContext& ctx) { return SendDataByRiroDazovDaily(ctx); }, kCsDay},
    {"CS day close", "CS", true, [](const RunContext& ctx) { return SendDataByRiroDazovDaily(ctx, kDay); }, kCsDay},
    {"YST day", "YST", true, [](const RunContext& ctx) { return SendDataByYST(ctx, kDay); }, nullptr, ystRows},
    {"THY day", "THY", true, [](const RunContext& ctx) { return SendDataByTHY(ctx, kDay); }, nullptr, thyRows},
    {"SHHYI day", "SHHYI", true, [](const RunContext& ctx) { return SendDataBySHHYI(ctx, kDay); }, nullptr, shhyiRows},
};

// Test listings name the case, not its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class StatementCountTest : public ExporterTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        setUpWorld(QString());
        if (IsSkipped() || HasFatalFailure())
            return;
        Settings& s = settings();
        s.workMode = QString::fromLatin1(GetParam().mode);
        s.opDate = QStringLiteral("2024/01/31");
        s.cashPayType = QStringLiteral("01");
        s.lastCheckTime = QStringLiteral("2024/01/31 09:00:00");
        s.checkTime = QStringLiteral("2024/01/31 23:00:00");
        s.storeNo = QStringLiteral("S01");
        s.itemNo = QStringLiteral("I01");
        s.posId = QStringLiteral("01");
        // Uploads go to a folder (see statementsFor); the FTP values only need to be there.
        s.ftpHost = QStringLiteral("127.0.0.1");
        s.ftpUser = QStringLiteral("user");
        s.ftpPwd = QStringLiteral("secret");
        posParams().opDate = QStringLiteral("2024/01/31");
        posParams().terminalId = QStringLiteral("WS01");
    }

    /// The queries one run needs on a day of `checks` checks (the tables emptied first). Log rows a run adds
    /// per voided invoice are writes and not counted.
    qint64 statementsFor(int checks)
    {
        for (const char* table :
             {"OCHECK", "ORDERI", "INVOICE", "xxCODE", "ORDERH", "CUST", "MENUITEM", "PUNCHCARD", "RPTTIMESET"})
            EXPECT_TRUE(db().exec(QStringLiteral("DELETE FROM ") + QLatin1String(table)));
        QString rows = generatedDay(checks, GetParam().closedDay);
        if (GetParam().moreRows)
            rows += GetParam().moreRows(checks);
        for (const QString& statement : rows.split(u';', Qt::SkipEmptyParts))
            EXPECT_TRUE(db().exec(statement)) << db().lastError().toStdString();
        if (GetParam().moreData) {
            for (const QString& statement : QString::fromUtf8(GetParam().moreData).split(u';', Qt::SkipEmptyParts))
                EXPECT_TRUE(db().exec(statement)) << db().lastError().toStdString();
        }
        RunContext ctx = context(std::make_shared<RecordingUploader>(programDir() + QStringLiteral("/sent")));
        CountingConnection counter(*ctx.pos);
        ctx.pos = &counter;
        EXPECT_EQ(GetParam().run(ctx), ExportResult::Delivered);
        return counter.reads();
    }
};

TEST_P(StatementCountTest, SameForFewAndManyChecks)
{
    const qint64 few = statementsFor(4);
    const qint64 many = statementsFor(60);
    EXPECT_GT(few, 0);
    EXPECT_EQ(few, many);
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, StatementCountTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(u' ', u'_');
                             return name.toStdString();
                         });

} // namespace
} // namespace orl::test
