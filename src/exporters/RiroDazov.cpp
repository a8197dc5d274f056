/*
 * Sends one business day again, terminal by terminal. WholeDayRun reads the settings, starts the
 * item sums and the sorted checks on the server, lists the day's terminals and loads the day's
 * invoices, voids, orders, cards, vouchers and item sums into the CsRun tables. It then streams
 * the checks once, writing each terminal's sales records, its voided checks and its close-out file
 * into the backup folder. Queued AP log rows are written after the terminals, and the files of the
 * day's month and day in the backup folder are uploaded. SendDataByRiroDazov runs it under
 * guardRun and turns its result into an ExportResult.
 */
#include "exporters/RiroDazov.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "exporters/RiroDazovCore.h"
#include "exporters/UploadAndMove.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace orl {

namespace cs {

const QString kTransfer = QStringLiteral("資料傳送");

namespace {

// Runs CsRun with daily set to false: failures are shown as alerts, failed SQL goes into the
// reported error, and item sums carry group counts.
class WholeDayRun : public CsRun {
public:
    WholeDayRun(const RunContext& ctx, const QDate& day)
        : CsRun(ctx, false)
    {
        // m_day is not declared here but inherited, so it is set in the body rather than in the
        // initializer list.
        m_day = day;
    }

    bool run();

private:
    /// Reads what the day's checks and voids need, terminal lists included, before the checks are streamed.
    bool readDetails(const QStringList& posIds);
    // The same text goes to startAhead in run and again to writeTerminals; its order by posid and
    // checkno lets TerminalChecks hand out each terminal's checks together.
    QString checksQuery() const;
    /// A sub-query giving the numbers of the day's sold checks.
    QString soldChecks() const;
    bool writeTerminals(const QStringList& posIds);
    bool writeTerminal(const QString& posId, TerminalChecks& checks);
    bool writeVoids();

    QSet<QString> m_ordered; ///< terminals (trimmed) with real orders on the day
};

bool WholeDayRun::run()
{
    if (!m_day.isValid())
        return fail(QStringLiteral("營業日不是日期"));
    if (!readSettings())
        return false;
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    WriteLog(QStringLiteral("開始轉檔案作業，交易日:") + dayText());

    // The longest reads first: the server works on them from here on.
    startAhead(soldChecks(), checksQuery());
    // There is no delmark test here, so a terminal whose checks of the day are all voided is still
    // listed and its voids are written.
    auto terminals = query(QStringLiteral("select distinct posid from ocheck ") + QStringLiteral(" where  opdate = ") +
                           QuotDate(m_day) + QStringLiteral(" order by posid "));
    if (!terminals)
        return false;
    QStringList posIds;
    while (terminals->next())
        posIds << terminals->text(QStringLiteral("posid"));
    // A day with no checks at all ends the run as a success, before anything is written or
    // uploaded.
    if (posIds.isEmpty()) {
        WriteFGLog(kTransfer, QStringLiteral("指定日期無交易資料"));
        WriteLog(QStringLiteral("指定日期無交易資料"));
        WriteLog(kDashes);
        return true;
    }

    if (!readDetails(posIds))
        return false;
    const bool written = writeTerminals(posIds);
    // Runs before the result is tested, so AP log rows queued by terminals that finished still
    // reach the database when a later terminal fails.
    flushApLog();
    if (!written)
        return false;

    WriteLog(QStringLiteral("轉出帳單筆數:") + QString::number(m_exported));
    WriteLog(QStringLiteral("轉出作廢帳單筆數:") + QString::number(m_voided));
    WriteLog(QStringLiteral("轉出檔案行數:") + QString::number(m_lines));
    clock().processEvents();
    WriteLog(QStringLiteral("轉檔作業完成"));

    QDir(m_backupDir).mkpath(QStringLiteral("LOG"));
    // The zero-padded month and day joined by a dot, with wildcards around it, so files of the
    // same month and day of any year match.
    const QString pattern = QStringLiteral("*") + m_day.toString(QStringLiteral("MM.dd")) + QStringLiteral("*");
    uploadReporting(m_ctx, m_backupDir, waitingFiles(m_backupDir, pattern));
    WriteLog(kDashes);
    return true;
}

bool WholeDayRun::readDetails(const QStringList& posIds)
{
    const QString day = QuotDate(m_day);
    const QString checks = soldChecks();
    // Invoices voided on the day, whatever day their check was sold; cards are read for these
    // checks as well as for the sold ones.
    const QString voided = QStringLiteral(" ( select checkno from invoice ") + QStringLiteral(" where upddate >= ") +
                           day + QStringLiteral("   and upddate < ") + QuotDate(m_day.addDays(1)) +
                           QStringLiteral("   and delmark = 'X' ") + QStringLiteral(" ) ");
    const QString cardCondition = QStringLiteral("checkno in ") + checks + QStringLiteral(" or checkno in ") + voided;
    if (!loadCodes() || !loadInvoices(checks) || !loadVoids(voided, false))
        return false;

    // Income and expense entries are no sales: a terminal without real orders sends nothing.
    m_ordered.clear();
    const bool ordersRead = readAll(QStringLiteral("Select distinct posid from orderh ") +
                                        QStringLiteral(" where  opdate = ") + day +
                                        QStringLiteral("   and left(TblName,2) <> '收支' "),
                                    [this](const Recordset& rs) {
                                        m_ordered.insert(rs.text(QStringLiteral("posid")).trimmed());
                                    });
    if (!ordersRead)
        return false;

    // The voided checks of every terminal with one statement, listed per terminal.
    QStringList listed;
    // Only terminals whose machine code can be part of a file name get a void list, as
    // startTerminal skips the others.
    for (const QString& posId : posIds) {
        if (isSafeFileNamePart(machineCode(posId)))
            listed << posId;
    }
    if (!loadVoidLists(listed, QStringLiteral("select distinct POSID , checkno from invoice ") +
                                   QStringLiteral(" where upddate >= ") + day + QStringLiteral("   and upddate < ") +
                                   QuotDate(m_day.addDays(1)) + QStringLiteral("   and delmark = 'X' ") +
                                   QStringLiteral(" order by POSID , checkno ")))
        return false;
    // The item sums last: the server has been summing them meanwhile.
    return loadCards(cardCondition) && loadVouchers(checks) && loadItemSums(checks);
}

QString WholeDayRun::soldChecks() const
{
    return QStringLiteral(" ( Select CheckNo from OCheck") + QStringLiteral(" where  opdate = ") + QuotDate(m_day) +
           QStringLiteral("   and delmark <> 'X' ") + QStringLiteral(" ) ");
}

QString WholeDayRun::checksQuery() const
{
    return kCheckColumns + QStringLiteral(" where  opdate = ") + QuotDate(m_day) +
           QStringLiteral("   and delmark <> 'X' ") + QStringLiteral(" order by posid , checkno ");
}

// Reads the sorted checks once for all terminals: TerminalChecks hands out each terminal's rows in
// posIds order, and done() passes over whatever writeTerminal left unread, such as the rows of a
// skipped terminal or of one without orders.
bool WholeDayRun::writeTerminals(const QStringList& posIds)
{
    const QString sql = checksQuery();
    auto rs = checksOf(sql);
    if (!rs)
        return queryFailed(sql, m_conn->lastError(), m_conn->lastErrorCode());
    TerminalChecks checks(std::move(rs), posIds);
    for (const QString& posId : posIds) {
        if (!writeTerminal(posId, checks))
            return false;
        checks.done(posId);
    }
    if (!checks.error().isEmpty())
        return fail(checks.error());
    return true;
}

bool WholeDayRun::writeTerminal(const QString& posId, TerminalChecks& checks)
{
    // Returning true lets the next terminals go on after one whose machine code cannot be used in
    // a file name.
    if (!startTerminal(posId))
        return true; // skipped, reported
    const QString salesPath = m_backupDir + salesFileName(m_machine, m_day);
    // The path and mode are only recorded here; the file is created at the first flush, truncating
    // what was there before.
    setSalesFile(salesPath, OutputFile::Mode::Truncate);
    clock().processEvents();
    bool any = false;
    while (checks.next(posId)) {
        if (!any) {
            // Tested at the first check only: a terminal with checks but no real orders writes no
            // records, no voids and no close-out file, and its files from before stay as they
            // were. A terminal with no checks skips this test and still writes its voids.
            if (!m_ordered.contains(posId.trimmed()))
                return true;
            any = true;
        }
        if (!writeSale(checks.row(), checks.columns()))
            return false;
    }
    if (!checks.error().isEmpty())
        return fail(checks.error());

    if (!writeVoids())
        return false;

    QString error;
    flushRecords();
    // Without records for this terminal, any sales file of the day from before is removed rather
    // than committed.
    if (!m_terminalRecords) {
        // A terminal with nothing to send leaves no sales file of the day behind.
        if (QFile::exists(salesPath) && !QFile::remove(salesPath))
            return fail(QStringLiteral("無法刪除檔案: ") + salesPath);
    } else if (!commitFile(salesPath, error)) {
        return fail(error);
    }

    const QString closePath = m_backupDir + closeFileName(m_machine, m_day);
    if (QFile::exists(closePath) && !QFile::remove(closePath))
        return fail(QStringLiteral("無法刪除檔案: ") + closePath);
    clock().processEvents();
    WriteLog(QStringLiteral("開始轉出清機檔"));
    // closeOutFromTotals returns at least its opening line, so a close-out file is written for
    // every terminal that gets this far.
    if (!replaceFile(closePath, closeOutFromTotals(), error))
        return fail(error);
    WriteLog(QStringLiteral("清機檔案轉出完成,總筆數:") + QString::number(m_pay.size()));
    return true;
}

bool WholeDayRun::writeVoids()
{
    QStringList checkNos;
    // Lists are keyed by the terminal id without trailing blanks, the same way loadVoidLists
    // stored them.
    for (const VoidEntry& e : m_voidLists.value(terminalKey(m_posId)))
        checkNos << e.checkNo;

    for (const QString& checkNo : checkNos) {
        VoidedCheck v;
        if (!voidedRange(checkNo, v.firstInv, v.lastInv))
            return false;
        // A check with no voided invoice range in m_voidRows writes nothing and is not counted.
        if (v.firstInv.isEmpty())
            continue;
        if (!readVoided(checkNo, v))
            return false;
        const Money amount = v.amount;
        const QDate checkDay = v.checkDay;
        // The void's user and shift become the last ones, which head the close-out file.
        m_lastUser = v.userId;
        m_lastShift = v.shift;
        const qint64 txn = txnNumber(checkNo);
        const Money untaxed = untaxedPart(amount);
        const QString cashCodeText = cashCode(QStringLiteral("01"));

        const MBody m = voidM(v);
        const DBody d = voidD(v);
        PBody p;
        p.payCode = cashCodeText;
        p.userId = v.userId;

        // The checks query leaves voided checks out, so a check sold and voided on this day is
        // first written as a sale of type 01 and then reversed as type 03 under voidTxn6. A check
        // of an earlier day only gets a type 02 reversal under its own transaction number.
        const bool sameDay = checkDay == m_day;
        if (sameDay) {
            const Head head{m_machine, txn6(txn), m_storeNo, m_day};
            MBody sm = m;
            sm.type = QStringLiteral("01");
            sm.net = sm.invTotal = Z(amount, 7);
            sm.f79 = R(0, 7);
            sm.untaxed = Z(untaxed, 7);
            sm.invTax = Z(amount - untaxed, 7);
            sm.tax = sm.voucherTax = sm.f114 = R(0, 7);
            emitRecord(mRecord(head, sm));
            DBody sd = d;
            sd.gross38 = sd.gross45 = sd.gross57 = sd.net76 = Z(amount, 7);
            sd.f64 = R(0, 7);
            sd.rate = R(0, 5);
            emitRecord(dRecord(head, sd));
            PBody sp = p;
            sp.amount = Z(amount, 8);
            emitRecord(pRecord(head, sp));
            emitRecord(eRecord(head));
        } else {
            ++m_exported; // a sale of an earlier day counts as exported here
        }

        const Head head{m_machine, sameDay ? voidTxn6(txn) : txn6(txn), m_storeNo, m_day};
        MBody vm = m;
        vm.type = sameDay ? QStringLiteral("03") : QStringLiteral("02");
        vm.net = vm.invTotal = R(neg(amount), 7);
        vm.untaxed = R(neg(untaxed), 7);
        vm.invTax = R(neg(amount - untaxed), 7);
        vm.tax = vm.voucherTax = Z(0, 7);
        vm.voidDay = checkDay.toString(QStringLiteral("yyyyMMdd"));
        // The terminal that sold the check, which may differ from the one being written.
        vm.voidMachine = machineCode(v.posId);
        vm.voidTxn = txn6(txn);
        emitRecord(mRecord(head, vm));
        DBody vd = d;
        vd.gross38 = vd.gross45 = vd.gross57 = vd.net76 = R(neg(amount), 7);
        vd.f64 = R(0, 7);
        vd.rate = R(0, 5);
        emitRecord(dRecord(head, vd));
        PBody vp = p;
        vp.amount = R(neg(amount), 8);
        emitRecord(pRecord(head, vp));
        finishVoid(head, v);
    }
    return true;
}

} // namespace
} // namespace cs

ExportResult SendDataByRiroDazov(const RunContext& ctx, const QDate& day)
{
    // The failure of a whole-day run is reported as an alert, the same choice CsRun's constructor
    // makes for it.
    const ExportResult result = guardRun(QStringLiteral("SendDataByRiroDazov"), FailureReport::Alert,
                                         [&] { return deliveredIf(cs::WholeDayRun(ctx, day).run()); });
    if (result == ExportResult::Failed)
        WriteLog(cs::kDashes); // closes the run's section as a finished run does
    return result;
}

} // namespace orl
