/*
 * Exports a business day's POS sales and voids as per-terminal sales files and, when a day is
 * passed, close-out files as well, then hands the waiting files to upload. DailyRun::run picks the
 * day and the time span, logs setup problems and lists the terminals with checks in the span. It
 * then reads the details those checks need, streams the checks terminal by terminal into staged
 * files with each terminal's voids after its sales, and appends the staged files before copying
 * them to the backup directory. The check filters, the void filter and the sale-copy test all read
 * the times run parses, so run must set them before any of them is called.
 */
#include "exporters/RiroDazov.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "io/Files.h"
#include "core/Settings.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/RiroDazovCore.h"
#include "exporters/UploadAndMove.h"
#include "io/Files.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QDir>
#include "io/FileSync.h"

#include <QFile>
#include <QMap>

namespace orl {
namespace cs {
namespace {

/// The amounts the POS kept in the remarks of a voided check.
struct VoidedValues {
    // Sum of the amounts of the void's items flagged Sold.
    Money gross;
    // The discount from the remark minus what discount items already took off (their price times
    // quantity).
    Money discount;
    // Set when any item of the void is flagged Voucher; the voucher tax fields then repeat the tax
    // instead of zero.
    bool voucher = false;
    Money tax;
    Money cash;
    Money pay1;
    Money pay2;
    // One voucher pay line of the void: the item code (still with its two-character prefix) and
    // the summed amount.
    struct Group {
        QString code;
        Money amount;
    };
    // In item order; adjacent items with the same code are merged, so codes A, A, B, A give three
    // groups: A (two items summed), B, A.
    QVector<Group> groups;
};

/// Element `i` (from 0) of a remark split at "|"; "" when missing.
QString element(const QStringList& fields, int i)
{
    return i < fields.size() ? fields.at(i) : QString();
}

/// An item's remark: from its fourth character, "quantity|amount|…".
Money itemAmount(const QString& remark)
{
    // The item's amount is the second "|" field after the first three characters: "abc2|150|x"
    // gives remarkNumber("150").
    return remarkNumber(element(remark.mid(3).split(QLatin1Char('|')), 1));
}
// Hands remarkNumber the whole text from the fourth character, quantity first, so "abc2|150|x"
// passes "2|150|x".
Money itemQuantity(const QString& remark)
{
    return remarkNumber(remark.mid(3));
}

// One export run: built per call, it holds the day argument, the parsed transfer times and a
// cached card description, while the day, connection, files and loaded details live in CsRun.
class DailyRun : public CsRun {
public:
    DailyRun(const RunContext& ctx, std::optional<QDate> day)
        : CsRun(ctx, true)
        , m_dayArg(day)
    {
    }

    // Returns false when the run failed; the failure is reported through fail or queryFailed of
    // the base class.
    bool run();

private:
    // Logs setup findings to the day log; returns false only when one of its queries fails.
    bool checkSetup();
    // Logs missingText when the code has no event code and emptyText when its description is
    // blank, each followed by the code.
    void eventCodeFindings(const QString& code, const QString& prefixMissing, const QString& prefixEmpty);
    // Copies into the day log the logged warnings of voided checks that fall within the run's
    // span.
    bool copyVoidWarnings();
    QString spanCondition(const QString& column) const;
    /// The condition after "… from OCheck" that selects the run's sold checks (any terminal).
    QString checkFilter(const QString& checkDate) const;
    /// The condition after "from invoice " that selects the run's voided invoices (any terminal).
    QString voidFilter() const;
    /// Reads what the run's checks and voids need, terminal lists included, before the checks are streamed.
    bool readDetails(const QStringList& posIds, const QString& checkDate);
    QString checksQuery(const QString& checkDate) const;
    /// Writes the records of every terminal into its staged sales file, the checks streamed.
    bool writeTerminals(const QStringList& posIds, const QString& checkDate);
    // Writes the current terminal's voided checks: a sale copy when the sale was not sent before,
    // then the void itself.
    bool writeVoids();
    /// Puts the staged sales files in place, all of them or (failing) none.
    bool appendSalesFiles(const QStringList& posIds, const QString& home);
    /// The void's values as the POS kept them; false when the run failed.
    bool rebuild(const QString& checkNo, const QString& remark, VoidedValues& v);
    // Writes one close-out file per terminal that had checks on the day and moves it into the
    // backup directory.
    bool writeCloseOut();

    // Empty in a cycle run, which covers the still-open day up to the check time; set in a day
    // run, which covers that closed day.
    std::optional<QDate> m_dayArg;
    // Upper end of the span, parsed from the settings; required only when no day was passed.
    QDateTime m_checkTime;
    // Lower end of the span; when invalid, spanCondition adds nothing and every matching row
    // counts as new.
    QDateTime m_lastCheckTime;
    // The trimmed setting texts are kept next to the parsed times because the application log
    // filter compares against the text.
    QString m_checkTimeText;
    QString m_lastCheckTimeText;
    // Read at most once per run from the pay types (code "1"), and only once some void had a
    // first-type payment.
    QString m_card1Description;
    bool m_card1Read = false;
};

void DailyRun::eventCodeFindings(const QString& code, const QString& missingText, const QString& emptyText)
{
    QString dscp;
    // The tail names the code, so every finding can be traced to its xxcode row.
    const QString tail = QStringLiteral(".codetype=EventCode ,Code=") + code;
    if (!findEventCode(code, dscp))
        dayLog(missingText + tail);
    else if (dscp.trimmed().isEmpty())
        dayLog(emptyText + tail);
}

bool DailyRun::checkSetup()
{
    // Each finding is only logged; a missing setting does not stop the run.
    if (m_cashPayType.isEmpty()) {
        dayLog(QStringLiteral("未設定現金付款別(在[其它]頁面設定)"));
    } else {
        eventCodeFindings(m_cashPayType, QStringLiteral("未設定現金付款別的事件代碼(xxcode.remark)"),
                          QStringLiteral("現金付款別的事件代碼是空的(xxcode.remark)"));
    }

    // Every PayType code with a non-empty code needs a program code, which in turn needs an event
    // code with a description.
    auto payTypes = query(QStringLiteral("select dscp ,progcode from xxcode ") +
                          QStringLiteral(" where") + codeTypeIs(*m_conn, QStringLiteral("PayType")) + QStringLiteral(" and code <> '' ") +
                          QStringLiteral(" order by code "));
    if (!payTypes)
        return false;
    while (payTypes->next()) {
        const QString dscp = payTypes->text(QStringLiteral("dscp"));
        const QString prog = payTypes->text(QStringLiteral("progcode"));
        // Without a program code there is nothing to look up, so the event code check is skipped
        // for that row.
        if (prog.isEmpty()) {
            dayLog(QStringLiteral("未設定") + dscp + QStringLiteral("付款別的付款代碼(xxcode.progcode)"));
            continue;
        }
        eventCodeFindings(prog, QStringLiteral("未設定") + dscp + QStringLiteral("付款別的事件代碼(xxcode.remark)"),
                          dscp + QStringLiteral("付款別的事件代碼是空的(xxcode.remark)"));
    }

    // Menu items with a negative price and an empty kptype act as pay types; their ItemCode must
    // be "PT" followed by the event code.
    auto items = query(QStringLiteral("select * from menuitem ") +
                       QStringLiteral(" where price1 < 0 and kptype  = '' ") + QStringLiteral(" order by itemcode "));
    if (!items)
        return false;
    while (items->next()) {
        const QString name = items->text(QStringLiteral("ItemName"));
        const QString code = items->text(QStringLiteral("ItemCode"));
        if (code.isEmpty())
            dayLog(QStringLiteral("未設定") + name + QStringLiteral("ItemCode"));
        else if (!code.startsWith(QStringLiteral("PT")))
            dayLog(name + QStringLiteral("付款別代碼前二碼要是[PT]"));
        else if (code.size() == 2)
            dayLog(name + QStringLiteral("付款別代碼是空值"));
        else
            eventCodeFindings(code.mid(2), QStringLiteral("未設定") + name + QStringLiteral("付款別的事件代碼(xxcode.remark)"),
                              name + QStringLiteral("付款別的事件代碼是空的(xxcode.remark)"));
    }
    return true;
}

bool DailyRun::copyVoidWarnings()
{
    // With neither end of the span known there is no span to select warnings for.
    if (!m_checkTime.isValid() && !m_lastCheckTime.isValid())
        return true;
    // Only messages of the void action whose text contains the marker are copied; the known ends
    // of the span bound filedate.
    QString sql = QStringLiteral(" select logmsg from xxaplog ") + QStringLiteral(" where ActionID = '帳單作廢' ") +
                  QStringLiteral("    and logmsg like '%過長%' ");
    // Each bound is added only when its time parsed, so one valid end alone still limits the
    // selection from one side.
    if (m_lastCheckTime.isValid())
        sql += QStringLiteral("    and filedate >= ") + SqlStr(m_lastCheckTimeText);
    if (m_checkTime.isValid())
        sql += QStringLiteral("    and filedate <= ") + SqlStr(m_checkTimeText);
    auto rs = query(sql);
    if (!rs)
        return false;
    while (rs->next())
        dayLog(rs->text(QStringLiteral("logmsg")));
    return true;
}

/// " And column >= last" when a last check time is known: without one, everything up to now is new.
QString DailyRun::spanCondition(const QString& column) const
{
    if (!m_lastCheckTime.isValid())
        return {};
    return QStringLiteral(" And  ") + column + QStringLiteral(" >= ") + QuotDate(m_lastCheckTime);
}

bool DailyRun::run()
{
    const Settings& s = settings();
    // A passed day wins; otherwise the POS's operating date is used, and a date that does not
    // parse leaves m_day invalid.
    if (m_dayArg) {
        m_day = *m_dayArg;
    } else {
        bool ok = false;
        m_day = parseDateValue(posParams().opDate, &ok).date();
        if (!ok)
            m_day = QDate();
    }
    if (!m_day.isValid())
        return fail(QStringLiteral("營業日不是日期: ") + (m_dayArg ? QString() : posParams().opDate));

    m_checkTimeText = s.checkTime.trimmed();
    m_lastCheckTimeText = s.lastCheckTime.trimmed();
    m_checkTime = parseTime(m_checkTimeText);
    m_lastCheckTime = parseTime(m_lastCheckTimeText);
    // A last time that is set but does not parse is logged and then treated as missing, so the
    // whole span up to the check time is exported again.
    if (!m_lastCheckTimeText.isEmpty() && !m_lastCheckTime.isValid())
        WriteLog(QStringLiteral("上次資料傳送時間錯誤, 重轉當日資料: ") + m_lastCheckTimeText);
    // A day run may go without a check time; a cycle run cannot bound its span without one.
    if (!m_dayArg && !m_checkTime.isValid())
        return fail(QStringLiteral("本次資料傳送時間不是時間: ") + m_checkTimeText);

    // The settings and codes must be loaded before checkSetup, which looks codes up.
    if (!readSettings() || !loadCodes() || !checkSetup())
        return false;

    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    WriteLog(QStringLiteral("開始轉檔案作業，交易日:") + dayText());
    if (!copyVoidWarnings())
        return false;

    const QString checkDate = SqlStr(dayText());
    QString where;
    // A cycle run selects rows of the still-open day (OPDate null) added or changed before the
    // check time and, when known, since the last one.
    if (!m_dayArg) {
        const QString ct = QuotDate(m_checkTime);
        where = QStringLiteral(" where OPDate is Null ") + QStringLiteral(" and (   (  fileDate < ") + ct +
                spanCondition(QStringLiteral("fileDate")) + QStringLiteral(")") + QStringLiteral(" or  (  updDate < ") +
                ct + spanCondition(QStringLiteral("updDate")) + QStringLiteral(") )");
    } else {
        where = QStringLiteral(" where  opdate = ") + QuotDate(m_day);
        if (m_lastCheckTime.isValid()) {
            const QString last = QuotDate(m_lastCheckTime);
            where += QStringLiteral(" And ( fileDate >= ") + last + QStringLiteral(" or  updDate >= ") + last +
                     QStringLiteral(" )");
        }
    }
    where += QStringLiteral(" And CheckDate = ") + checkDate + QStringLiteral(" And BillTime <> '' ");
    auto terminals =
        query(QStringLiteral("select distinct posid from ocheck ") + where + QStringLiteral(" order by posid "));
    if (!terminals)
        return false;
    QStringList posIds;
    while (terminals->next())
        posIds << terminals->text(QStringLiteral("posid"));

    // Records are staged for every terminal and appended only when the whole run got through, so a failed
    // run, whose span the next cycle covers again, leaves no records behind that would then be doubled.
    if (!posIds.isEmpty()) {
        // Skipped when no terminal had checks, but the files are still appended and uploaded
        // below.
        if (!readDetails(posIds, checkDate))
            return false;
        const bool written = writeTerminals(posIds, checkDate);
        // The application log is flushed whether or not writing succeeded, before the failure
        // returns.
        flushApLog();
        if (!written)
            return false;
    }

    // The staged sales files live in the program directory; a trailing "/" is ensured so names can
    // be appended.
    const QString home = EnsureTrailing(m_ctx.programDir(), QStringLiteral("/"));
    if (!appendSalesFiles(posIds, home))
        return false;
    // The copy in BackupDir always holds the whole day so far. The records are appended already, so a copy
    // that fails must not fail the run (its span would be appended twice): the next run copies the file again.
    for (const QString& posId : posIds) {
        const QString name = salesFileName(machineCode(posId), m_day);
        const QString local = home + name;
        // Terminals whose machine code is not usable in a file name, or whose file was never
        // written, are skipped.
        if (!isSafeFileNamePart(machineCode(posId)) || !QFile::exists(local))
            continue;
        const QString target = m_backupDir + name;
        if (!copyReplacing(local, target)) {
            const QString text = QStringLiteral("無法複製檔案: ") + local + QStringLiteral("->") + target;
            WriteLog(text);
            WriteErrLogSilent(QStringLiteral("SendDataByRiroDazovDaily"), text);
        }
    }

    // Close-out files are written only for a passed day, after the sales are in place.
    if (m_dayArg && !writeCloseOut())
        return false;

    WriteLog(QStringLiteral("轉檔作業完成"));
    // The LOG folder is created before the upload so it exists whatever waiting files are found.
    QDir(m_backupDir).mkpath(QStringLiteral("LOG"));
    // Both the files ending in L and those ending in E are gathered from BackupDir, including any
    // left from earlier runs.
    QStringList names = waitingFiles(m_backupDir, QStringLiteral("*.*L"));
    names += waitingFiles(m_backupDir, QStringLiteral("*.*E"));
    uploadReporting(m_ctx, m_backupDir, names);
    WriteLog(kDashes);
    return true;
}

QString DailyRun::checkFilter(const QString& checkDate) const
{
    QString sql;
    if (!m_dayArg) {
        // Sold checks are bounded by fileDate, their time of entry, unlike voids, which voidFilter
        // bounds by updDate.
        sql += QStringLiteral(" Where  fileDate < ") + QuotDate(m_checkTime) +
               spanCondition(QStringLiteral("fileDate")) + QStringLiteral(" And OPDate is Null ");
    } else {
        sql += QStringLiteral(" where  opdate = ") + QuotDate(m_day) + spanCondition(QStringLiteral("fileDate"));
    }
    // delmark 'X' marks a voided check; those are excluded here and selected by voidFilter
    // instead.
    return sql + QStringLiteral(" And CheckDate = ") + checkDate + QStringLiteral(" And BillTime <> '' ") +
           QStringLiteral("   and delmark <> 'X' ");
}

QString DailyRun::voidFilter() const
{
    QString sql;
    if (!m_dayArg) {
        // Voids are bounded by updDate, the time the check was changed, so a check sold in an
        // earlier span but voided in this one is picked up now.
        sql += QStringLiteral(" Where  updDate < ") + QuotDate(m_checkTime) + spanCondition(QStringLiteral("updDate")) +
               QStringLiteral(" And OPDate is Null ");
    } else {
        sql += QStringLiteral(" where  opdate = ") + QuotDate(m_day) + spanCondition(QStringLiteral("updDate"));
    }
    // Unlike checkFilter, there is no CheckDate or BillTime condition, so a void of a check from
    // another day is selected too.
    return sql + QStringLiteral("   and delmark = 'X' ");
}

bool DailyRun::readDetails(const QStringList& posIds, const QString& checkDate)
{
    // The check selection is kept as a subquery text so every load below filters with the same
    // condition.
    const QString checks =
        QStringLiteral(" ( Select CheckNo from OCheck") + checkFilter(checkDate) + QStringLiteral(" ) ");
    const QString voided = QStringLiteral(" ( select checkno from invoice ") + voidFilter() + QStringLiteral(" ) ");
    // Cards are read for sold and voided checks alike, because writeVoids looks up the first-type
    // card of a voided check.
    const QString cardCondition = QStringLiteral("checkno in ") + checks + QStringLiteral(" or checkno in ") + voided;
    // A whole day's long reads are worth sessions of their own; a cycle's few are not.
    if (m_dayArg)
        startAhead(checks, checksQuery(checkDate));
    // Loading stops at the first failure, and the remaining loads are not run.
    if (!loadInvoices(checks) || !loadVoids(voided, true))
        return false;
    // The voided checks of every terminal with one statement, listed per terminal.
    QStringList listed;
    // Terminals whose machine code cannot be used in a file name get no void list.
    for (const QString& posId : posIds) {
        if (isSafeFileNamePart(machineCode(posId)))
            listed << posId;
    }
    // Ordered by POSID and checkno so each terminal's voids are listed in check number order.
    return loadVoidLists(listed, QStringLiteral("select distinct POSID , checkno ,FileDate from invoice ") +
                                     voidFilter() + QStringLiteral(" order by POSID , checkno ")) &&
           loadCards(cardCondition) && loadVouchers(checks) && loadItemSums(checks);
}

QString DailyRun::checksQuery(const QString& checkDate) const
{
    // Ordered by posid and checkno: writeTerminals relies on the checks of each terminal coming
    // together in the order of posIds.
    return kCheckColumns + checkFilter(checkDate) + QStringLiteral(" order by posid , checkno ");
}

bool DailyRun::writeTerminals(const QStringList& posIds, const QString& checkDate)
{
    const QString home = EnsureTrailing(m_ctx.programDir(), QStringLiteral("/"));
    // A single statement streams the checks of every terminal; posIds and the stream are both
    // ordered by posid, so they advance together.
    const QString sql = checksQuery(checkDate);
    auto rs = checksOf(sql);
    if (!rs)
        return queryFailed(sql, m_conn->lastError(), m_conn->lastErrorCode());
    TerminalChecks checks(std::move(rs), posIds);
    for (const QString& posId : posIds) {
        // A terminal that startTerminal refuses is skipped, and done is still called for it before
        // moving to the next one.
        if (!startTerminal(posId)) {
            checks.done(posId);
            continue;
        }
        // Terminals that share a machine code share the day's file: the records follow one another.
        setSalesFile(home + salesFileName(m_machine, m_day), OutputFile::Mode::Append);
        // Pending events run before each terminal and after each check, so a long day run does not
        // block them.
        clock().processEvents();
        while (checks.next(posId)) {
            if (!writeSale(checks.row(), checks.columns()))
                return false;
            clock().processEvents();
        }
        checks.done(posId);
        // An error met while streaming shows up only after the terminal's rows are read, so it is
        // checked after done.
        if (!checks.error().isEmpty())
            return queryFailed(sql, checks.error(), m_conn->lastErrorCode());
        // Each terminal's voids follow its own sales in the same file, and the records are flushed
        // before the next terminal starts.
        if (!writeVoids())
            return false;
        flushRecords();
    }
    return true;
}

bool DailyRun::appendSalesFiles(const QStringList& posIds, const QString& home)
{
    QStringList paths;
    for (const QString& posId : posIds) {
        // Two terminals with one machine code yield one path; it is listed only once, and only
        // when a file for it was opened.
        const QString path = home + salesFileName(machineCode(posId), m_day);
        if (!paths.contains(path) && openedFile(path))
            paths << path;
    }
    for (const QString& path : paths) {
        OutputFile* file = openedFile(path);
        // Every file is finished before any is committed; one failure discards all staged files,
        // so no file gets a partial run.
        if (!file->finish()) {
            const QString error =
                QStringLiteral("無法寫入檔案: ") + path + QStringLiteral(" ") + file->errorString();
            discardFiles();
            return fail(error);
        }
    }
    for (const QString& path : paths) {
        QString error;
        // Committing starts only once every file has finished.
        if (!commitFile(path, error))
            return fail(error);
    }
    return true;
}

bool DailyRun::rebuild(const QString& checkNo, const QString& remark, VoidedValues& v)
{
    // The remark's fields start after its first two characters; with "ab1|2|30|5|x|x|100|0|0" the
    // discount field is 30, tax 5, cash 100, pay1 0 and pay2 0.
    const QStringList fields = remark.mid(2).split(QLatin1Char('|'));
    Money off;
    // Items are keyed by the trimmed check number, as the void rows are in writeVoids.
    for (const VoidItem& item : m_voidItems.value(checkNo.trimmed())) {
        if (item.flags & VoidItem::Sold)
            v.gross += itemAmount(item.remark);
        if (item.flags & VoidItem::Discount)
            off += item.price * itemQuantity(item.remark);
        if (item.flags & VoidItem::Voucher)
            v.voucher = true;
        if (item.flags & VoidItem::VoucherGroup) {
            const Money amount = itemAmount(item.remark);
            // A new group starts whenever the code differs from the previous group's, so only
            // adjacent items merge.
            if (v.groups.isEmpty() || v.groups.last().code != item.itemCode)
                v.groups.append(VoidedValues::Group{item.itemCode, amount});
            else
                v.groups.last().amount += amount;
        }
    }
    v.discount = remarkNumber(element(fields, 2)) - off;
    v.tax = remarkNumber(element(fields, 3));
    v.cash = remarkNumber(element(fields, 6));
    v.pay1 = remarkNumber(element(fields, 7));
    v.pay2 = remarkNumber(element(fields, 8));
    // Returns true in every case; the value comes from reading the remark and the void's items
    // only.
    return true;
}

bool DailyRun::writeVoids()
{
    QStringList checkNos;
    QMap<QString, QDateTime> issued;
    // The void list was loaded per terminal in readDetails; a terminal with an unusable machine
    // code has none and writes no voids.
    for (const VoidEntry& e : m_voidLists.value(terminalKey(m_posId))) {
        checkNos << e.checkNo;
        // The invoice issue time of each void decides below whether its sale copy is still needed.
        issued.insert(e.checkNo, e.issued);
    }

    for (const QString& checkNo : checkNos) {
        VoidedCheck voided;
        if (!voidedRange(checkNo, voided.firstInv, voided.lastInv))
            return false;
        const QString& lowest = voided.firstInv;
        const QString& highest = voided.lastInv;

        const QString delMark = m_voidRows.value(checkNo.trimmed()).delMark.trimmed();
        // A voided invoice range on a check that is not marked voided is only logged; the check is
        // still written when it has an invoice.
        if (!isVoided(delMark))
            dayLog(checkNo + QStringLiteral("帳單未作廢,但發票號") + lowest + QLatin1Char('-') + highest +
                   QStringLiteral("已作廢"));
        // A check with no voided invoice number has nothing to void and is skipped.
        if (lowest.isEmpty())
            continue;

        if (!readVoided(checkNo, voided))
            return false;
        const Money amount = voided.amount;
        const QDate checkDay = voided.checkDay;
        const QString& userId = voided.userId;
        const qint64 txn = txnNumber(checkNo);
        VoidedValues v;
        if (!rebuild(checkNo, voided.remark, v))
            return false;
        // untaxedPart splits the invoice amount; the invoice tax is the rest, amount minus
        // untaxed.
        const Money untaxed = untaxedPart(amount);
        // A negative cash field holds the change: cash -20 gives change 20, and then there is no
        // cash payment record unless the amount is zero.
        const Money change = v.cash < 0 ? -v.cash : Money();
        // A zero amount without vouchers still gets a cash record so the check has a payment.
        const bool cashRecord = v.cash > 0 || (amount == 0 && !v.voucher);
        Media card1;
        if (v.pay1 != 0) {
            // The card fields of the first pay type, as the sold check had them.
            if (!m_card1Read) {
                QString code;
                m_payTypes.lookup(QStringLiteral("1"), m_card1Description, code);
                m_card1Read = true;
            }
            // A check with no matching card keeps empty media and card number fields.
            if (!m_cards.lookup(m_ctx, checkNo, m_card1Description, card1.media, card1.cardNo)) {
                card1.media.clear();
                card1.cardNo.clear();
            }
        }

        const MBody m = voidM(voided);
        const DBody d = voidD(voided);

        // Sale copy: only when the sale itself never went out (its invoice is newer than the last run).
        const QDateTime issuedAt = issued.value(checkNo);
        // Without a last time or an issue time the sale copy is always written; with both, only
        // when the invoice is not older than the last run.
        if (!m_lastCheckTime.isValid() || !issuedAt.isValid() || m_lastCheckTime <= issuedAt) {
            Money gross = v.gross;
            Money tax = v.tax;
            // A discount above the gross raises the gross to it and drops the tax: gross 100 and
            // discount 120 give gross 120, net 0 and tax 0.
            if (gross < v.discount) {
                gross = v.discount;
                tax = Money();
            }
            const Money net = gross - v.discount;
            // The rate is kept in tenths and scaled by ten for the field; a nonzero rate marks the
            // record as discounted.
            const qint64 rate = discountRateTenths(gross, v.discount);
            const Head head{m_machine, txn6(txn), m_storeNo, m_day};
            MBody sm = m;
            sm.type = QStringLiteral("01");
            sm.net = Z(net, 7);
            sm.invTotal = Z(amount, 7);
            sm.untaxed = Z(untaxed, 7);
            sm.invTax = Z(amount - untaxed, 7);
            sm.tax = Z(tax, 7);
            sm.voucherTax = v.voucher ? Z(tax, 7) : Z(0, 7);
            emitRecord(mRecord(head, sm));
            DBody sd = d;
            sd.gross38 = sd.gross45 = sd.gross57 = Z(gross, 7);
            // With tax the fields carry the gross and a zero net; without it they carry the
            // discount and the net.
            sd.f64 = tax > 0 ? Z(gross, 7) : Z(v.discount, 7);
            sd.rate = R(rate * 10, 5);
            sd.net76 = tax > 0 ? Z(0, 7) : Z(net, 7);
            sd.discounted = rate != 0;
            emitRecord(dRecord(head, sd));

            // Only the first payment record carries the tax, whichever pay type comes first.
            bool taxTaken = false;
            Money changeLeft = change;
            auto payment = [&](const QString& code, Money value, const Media& card, bool mayCarryChange,
                               bool voucher) {
                PBody p;
                p.payCode = code;
                p.amount = Z(value, 8);
                p.media = card.media;
                p.cardNo = card.cardNo;
                p.userId = userId;
                p.tax = taxTaken ? Z(0, 8) : Z(tax, 8);
                taxTaken = true;
                // The change goes to the first payment allowed to carry it (the second pay type or
                // a voucher group) and is then used up.
                if (mayCarryChange && changeLeft > 0) {
                    p.change = Z(changeLeft, 8);
                    p.carriesChange = true;
                    // Only voucher groups can mark the change as voucher change, and only for
                    // codes isChangeVoucherCode accepts.
                    p.voucherChange = voucher && isChangeVoucherCode(QString::fromLatin1(zeroPadBig5(code, 2)));
                    changeLeft = Money();
                }
                emitRecord(pRecord(head, p));
            };
            // The order cash, first pay type, second pay type, vouchers decides which record takes
            // the tax and which the change.
            if (cashRecord)
                payment(cashCode(QStringLiteral("10")), v.cash, Media{}, false, false);
            if (v.pay1 != 0)
                payment(QStringLiteral("42"), v.pay1, card1, false, false);
            if (v.pay2 != 0)
                payment(QStringLiteral("11"), v.pay2, Media{}, true, false);
            for (const VoidedValues::Group& g : v.groups) {
                if (g.amount != 0)
                    payment(g.code.mid(2), neg(g.amount), Media{}, true, true);
            }
            // The end record closes the sale copy before the void's records start.
            emitRecord(eRecord(head));
        }

        // The void itself, from the values as the POS kept them (not adjusted). Its number always starts with
        // "9", whatever day the sale was: the running day's file already holds the sale under its own number.
        const bool sameDay = checkDay == m_day;
        const Head head{m_machine, voidTxn6(txn), m_storeNo, m_day};
        const bool over = v.gross < v.discount;
        const Money net = v.gross - v.discount;
        // A discount above the gross gives a fixed rate of 1000 tenths, with the discount field
        // set to the negated gross and a zero net field.
        const qint64 rate = over ? 1000 : discountRateTenths(v.gross, v.discount);
        MBody vm = m;
        vm.type = sameDay ? QStringLiteral("03") : QStringLiteral("02");
        // Every amount of the void is the negation of the sale's, so the gross 150 with discount
        // 30 gives net -120.
        vm.net = R(neg(net), 7);
        vm.invTotal = R(neg(amount), 7);
        vm.untaxed = R(neg(untaxed), 7);
        vm.invTax = R(neg(amount - untaxed), 7);
        vm.tax = R(neg(v.tax), 7);
        vm.voucherTax = v.voucher ? R(neg(v.tax), 7) : R(0, 7);
        // The void points back to the sale by its day, the sale's own terminal machine code and
        // the sale's transaction number.
        vm.voidDay = checkDay.toString(QStringLiteral("yyyyMMdd"));
        vm.voidMachine = machineCode(voided.posId);
        vm.voidTxn = txn6(txn);
        emitRecord(mRecord(head, vm));
        DBody vd = d;
        vd.gross38 = vd.gross45 = vd.gross57 = R(neg(v.gross), 7);
        vd.f64 = over ? R(neg(v.gross), 7) : R(neg(v.discount), 7);
        vd.rate = R(rate * 10, 5);
        vd.net76 = over ? R(0, 7) : R(neg(net), 7);
        vd.discounted = rate != 0;
        emitRecord(dRecord(head, vd));

        bool taxTaken = false;
        Money changeLeft = change;
        // Zeros and Right pick one of the two formats for the negated tax; RightUnlessZero sets
        // the tax field only when the tax is nonzero.
        enum class TaxForm { Zeros, Right, RightUnlessZero };
        auto payment = [&](const QString& code, const QByteArray& value, const Media& card, TaxForm form,
                           bool mayCarryChange, bool voucher) {
            PBody p;
            p.payCode = code;
            p.amount = value;
            p.media = card.media;
            p.cardNo = card.cardNo;
            p.userId = userId;
            // As in the sale copy, only the first payment written carries the tax.
            if (!taxTaken) {
                if (form == TaxForm::Zeros)
                    p.tax = Z(neg(v.tax), 8);
                else if (form == TaxForm::Right || v.tax != 0)
                    p.tax = R(neg(v.tax), 8);
            }
            taxTaken = true;
            if (mayCarryChange && changeLeft > 0) {
                // The change is negated too, so change 20 is written as -20 on the first payment
                // allowed to carry it.
                p.change = R(neg(changeLeft), 8);
                p.carriesChange = true;
                p.voucherChange = voucher && isChangeVoucherCode(QString::fromLatin1(zeroPadBig5(code, 2)));
                changeLeft = Money();
            }
            emitRecord(pRecord(head, p));
        };
        if (cashRecord)
            payment(cashCode(QStringLiteral("10")), R(neg(v.cash), 8), Media{}, TaxForm::Zeros, false, false);
        if (v.pay1 != 0)
            payment(QStringLiteral("42"), R(neg(v.pay1), 8), card1, TaxForm::Zeros, false, false);
        if (v.pay2 != 0)
            payment(QStringLiteral("11"), R(neg(v.pay2), 8), Media{}, TaxForm::Right, true, false);
        for (const VoidedValues::Group& g : v.groups) {
            if (g.amount != 0)
                payment(g.code.mid(2), R(g.amount, 8), Media{}, TaxForm::RightUnlessZero, true, true);
        }
        // finishVoid writes what closes the void after its payment records.
        finishVoid(head, voided);
    }
    return true;
}

bool DailyRun::writeCloseOut()
{
    WriteLog(QStringLiteral("開始轉出清機檔"));
    const QString d = QuotDate(m_day);
    // All terminals with checks on the day get a close-out file, whether or not the span had new
    // sales.
    auto terminals = query(QStringLiteral("select distinct posid from ocheck") + QStringLiteral(" where opdate = ") +
                           d + QStringLiteral(" order by posid "));
    if (!terminals)
        return false;
    QStringList posIds;
    while (terminals->next())
        posIds << terminals->text(QStringLiteral("posid"));

    // The day's pay sums and vouchers of every terminal come with two statements, listed per terminal.
    struct PayLine {
        QString user;
        Money count[3];
        Money sum[3];
    };
    struct VoucherLine {
        QString itemCode;
        Money qty;
        Money sum;
    };
    QHash<QString, QVector<PayLine>> payLines;
    QHash<QString, QVector<VoucherLine>> voucherLines;
    QString cashier;
    bool any = false;
    // The day's sums are read only when at least one terminal can get a file.
    for (const QString& posId : posIds)
        any = any || isSafeFileNamePart(machineCode(posId));
    if (any) {
        const bool paysRead = readAll(
            QStringLiteral("select POSID , UserID ") +
                QStringLiteral(" , sum(case when cashamt <> 0 then cashamt end) as CashSum ") +
                QStringLiteral(" , sum(case when cashamt <> 0 then 1 else 0 end) as CashRec ") +
                QStringLiteral(" , sum(case when payamt1 <> 0 then payamt1 end) as Pay1Sum ") +
                QStringLiteral(" , sum(case when payamt1 <> 0 then 1 else 0 end) as Pay1Rec ") +
                QStringLiteral(" , sum(case when payamt2 <> 0 then payamt2 end) as Pay2Sum ") +
                QStringLiteral(" , sum(case when payamt2 <> 0 then 1 else 0 end) as Pay2Rec ") +
                QStringLiteral(" from ocheck ") + QStringLiteral(" where opdate = ") + d +
                QStringLiteral(" group by POSID , userid ") + QStringLiteral(" order by POSID , userid "),
            [&payLines](const Recordset& rs) {
                PayLine line;
                line.user = rs.text(QStringLiteral("UserID"));
                const char* const columns[3][2] = {
                    {"CashRec", "CashSum"}, {"Pay1Rec", "Pay1Sum"}, {"Pay2Rec", "Pay2Sum"}};
                for (int i = 0; i < 3; ++i) {
                    line.count[i] = rs.money(QLatin1String(columns[i][0]));
                    line.sum[i] = rs.money(QLatin1String(columns[i][1]));
                }
                // Lines are grouped by terminal key, so a terminal's lines can be fetched in
                // cashier order below.
                payLines[terminalKey(rs.text(QStringLiteral("POSID")))].append(line);
            });
        if (!paysRead)
            return false;
        // The same for every terminal (the whole table's first cashier): read once.
        auto users = query(QStringLiteral("select distinct OrderUserID from orderi ") +
                           QStringLiteral(" order by OrderUserID "));
        if (!users)
            return false;
        // An empty table leaves the cashier empty for every voucher line.
        cashier = users->next() ? users->text(QStringLiteral("OrderUserID")) : QString();
        const bool vouchersRead = readAll(
            QStringLiteral("select POSID , itemcode,  sum(amt) as sumAmt , sum(qty) as TQty from orderi") +
                QStringLiteral(" where opdate = ") + d + QStringLiteral("   and left(itemcode ,2) = 'PT' ") +
                QStringLiteral(" group by POSID , itemcode") + QStringLiteral(" order by POSID , itemcode "),
            [&voucherLines](const Recordset& rs) {
                voucherLines[terminalKey(rs.text(QStringLiteral("POSID")))].append(
                    VoucherLine{rs.text(QStringLiteral("itemcode")), rs.money(QStringLiteral("TQty")),
                                rs.money(QStringLiteral("sumAmt"))});
            });
        if (!vouchersRead)
            return false;
    }

    const QString home = EnsureTrailing(m_ctx.programDir(), QStringLiteral("/"));
    for (const QString& posId : posIds) {
        const QString machine = machineCode(posId);
        // Such terminals get no close-out file.
        if (!isSafeFileNamePart(machine))
            continue; // reported when its sales were written
        const QString name = closeFileName(machine, m_day);
        const QString key = terminalKey(posId);

        // Each file starts with the same fixed first line, for an empty user and a zero amount.
        QByteArray out = closeLine(QString(), QStringLiteral("1"), QStringLiteral("061010"), Money(), Z(0, 9), m_day);
        const QVector<PayLine> pays = payLines.value(key);
        const char* const events[3] = {"30000", "30470", "30011"};
        // The pay type loop is the outer one, so all cash lines come first, then the first pay
        // type's, then the second's, each in cashier order.
        for (int i = 0; i < 3; ++i) {
            for (const PayLine& line : pays) {
                if (line.count[i] == 0)
                    continue; // no check of this cashier paid this way
                out += closeLine(line.user, QStringLiteral("1"), QLatin1String(events[i]), line.count[i],
                                 Z(line.sum[i], 9), m_day);
            }
        }
        for (const VoucherLine& v : voucherLines.value(key)) {
            // Vouchers with a zero sum are left out; the others are written negated under the
            // shared cashier, with the event code after "PT".
            if (v.sum == 0)
                continue;
            out += closeLine(cashier, QStringLiteral("1"), eventCode(v.itemCode.mid(2)), v.qty, Z(neg(v.sum), 9),
                             m_day);
        }

        QString error;
        const QString local = home + name;
        // The local file is replaced whole, so a file left from an earlier day run is overwritten,
        // not appended to.
        if (!replaceFile(local, out, error))
            return fail(error);
        // A close-out file still waiting from a failed upload is replaced by the new one.
        const QString target = m_backupDir + name;
        // Replaced in one step (or through a staged copy across file systems): never a half file in BackupDir.
        if (!orl::replaceFile(local, target)) {
            // When the move fails, a copy replaces the target and the local file is removed
            // afterwards, so only the target remains.
            if (!copyReplacing(local, target))
                return fail(QStringLiteral("無法搬移檔案: ") + local + QStringLiteral("->") + target);
            QFile::remove(local);
        }
    }
    // The count logged is the size of m_pay, not the number of lines written above.
    WriteLog(QStringLiteral("清機檔案轉出完成,總筆數:") + QString::number(m_pay.size()));
    return true;
}

} // namespace
} // namespace cs

ExportResult SendDataByRiroDazovDaily(const RunContext& ctx, std::optional<QDate> day)
{
    // guardRun reports a failure silently and turns the run's bool into the result through
    // deliveredIf.
    const ExportResult result = guardRun(QStringLiteral("SendDataByRiroDazovDaily"), FailureReport::Silent,
                                         [&] { return deliveredIf(cs::DailyRun(ctx, day).run()); });
    if (result == ExportResult::Failed)
        WriteLog(cs::kDashes); // closes the run's section as a finished run does
    return result;
}

} // namespace orl
