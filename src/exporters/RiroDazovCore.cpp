#include "exporters/RiroDazovCore.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/UploadAndMove.h"
#include "io/OutputFile.h"
#include "io/Files.h"
#include "io/Text.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>

namespace orl::cs {

namespace {

bool differs(Money a, Money b)
{
    return a != b;
}

} // namespace

QDateTime parseTime(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    bool ok = false;
    const QDateTime t = parseDateValue(text.trimmed(), &ok);
    return ok ? t : QDateTime();
}

Money remarkNumber(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
        ++i;
    bool dot = false;
    while (i < t.size() && (t.at(i).isDigit() || (!dot && t.at(i) == QLatin1Char('.')))) {
        dot = dot || t.at(i) == QLatin1Char('.');
        ++i;
    }
    return Money::parse(t.left(i));
}

CsRun::CsRun(const RunContext& ctx, bool daily)
    : ExportRun(ctx, daily ? QStringLiteral("SendDataByRiroDazovDaily") : QStringLiteral("SendDataByRiroDazov"),
                // The whole day is the operator's re-send: its failures are shown, not only recorded.
                daily ? FailureReport::Silent : FailureReport::Alert)
    , m_daily(daily)
{
}

std::unique_ptr<Recordset> CsRun::query(const QString& sql)
{
    auto rs = m_conn->query(sql);
    if (rs)
        return rs;
    if (m_daily) {
        WriteLog(sql);
        reportFailure(m_label, m_report, m_conn->lastError(), m_conn->lastErrorCode());
    } else {
        reportFailure(m_label, m_report, m_conn->lastError() + QStringLiteral(" SQL: ") + sql, m_conn->lastErrorCode());
    }
    cleanUp();
    return nullptr;
}

bool CsRun::readSettings()
{
    if (!connected())
        return false;
    const Settings& s = settings();
    m_storeNo = s.storeNo;
    m_itemNo = s.itemNo;
    if (m_itemNo.isEmpty())
        m_itemNo = QStringLiteral("996968357");
    m_cashPayType = s.cashPayType.trimmed();
    if (!requireSettings({{m_ctx.folders.backup, QStringLiteral("資料備份目錄未設定(BackupDir)")}}))
        return false;
    m_backupDir = EnsureTrailing(QDir::fromNativeSeparators(m_ctx.folders.backup.trimmed()), QStringLiteral("/"));
    return true;
}

bool CsRun::startTerminal(const QString& posId)
{
    m_posId = posId;
    m_machine = machineCode(posId);
    m_pay.clear();
    m_changeTotal = Money();
    m_checkCount = 0;
    m_lastUser.clear();
    m_lastShift = QStringLiteral("1");
    m_out.clear();
    if (!isSafeFileNamePart(m_machine)) {
        const QString text = QStringLiteral("機號不能用於檔名,略過此機台:") + posId;
        WriteFGLog(QStringLiteral("參數設定"), text);
        WriteLog(text);
        return false;
    }
    return true;
}

Media CsRun::payMedia(const QString& payType, const QString& checkNo)
{
    Media m;
    QString description;
    if (!GetPayMedia(m_ctx, payType, description, m.code))
        m.code = QStringLiteral("X");
    if (description.contains(QStringLiteral("信用卡"))) {
        if (!GetPayMediaByCardType(m_ctx, checkNo, description, m.media, m.cardNo)) {
            m.media.clear();
            m.cardNo.clear();
        }
    }
    return m;
}

QString CsRun::eventCode(const QString& payCode)
{
    QString dscp;
    if (!getCodeDscp(*m_conn, QStringLiteral("EventCode"), payCode, dscp))
        return {};
    return dscp;
}

void CsRun::accumulate(const QString& code, Money amount, const QString& shift, const QString& user)
{
    const QString key = code + QLatin1Char('_') + shift + QLatin1Char('_') + user;
    for (PayRow& row : m_pay) {
        if (row.key == key) {
            ++row.count;
            row.sum += amount;
            return;
        }
    }
    m_pay.append(PayRow{code, 1, amount, shift, user, key});
}

void CsRun::dayLog(const QString& text) const
{
    const QDir home(m_ctx.programDir());
    home.mkpath(QStringLiteral("LOG"));
    WriteLog(text, home.filePath(QStringLiteral("LOG/") + clock().now().toString(QStringLiteral("yyyyMMdd")) +
                                 QStringLiteral(".TXT")));
}

bool CsRun::writeSale(const Recordset& ck)
{
    const QString checkNo = ck.text(QStringLiteral("CheckNo"));
    const QString userId = ck.text(QStringLiteral("UserID"));
    QString shift = ck.text(QStringLiteral("ShiftID"));
    if (shift.isEmpty())
        shift = QStringLiteral("1");
    const QString time = ck.text(QStringLiteral("BillTime")).remove(QLatin1Char(':'));
    const Money checkAmt = ck.money(QStringLiteral("CheckAmt"));
    Money tax = ck.money(QStringLiteral("Tax"));
    const Money cash = ck.money(QStringLiteral("CashAmt"));
    Money payAmt[4];
    for (int i = 0; i < 4; ++i)
        payAmt[i] = ck.money(QStringLiteral("PayAmt") + QString::number(i + 1));
    const QString quoted = SqlStr(checkNo);
    m_lastUser = userId;
    m_lastShift = shift;

    auto inv = query((m_daily ? QStringLiteral("select invno ,InvAmt , fileDate ,bno , delmark from invoice ")
                              : QStringLiteral("select invno ,InvAmt , fileDate ,bno from invoice ")) +
                     QStringLiteral(" where checkno = ") + quoted + QStringLiteral(" order by invno "));
    if (!inv)
        return false;
    Money invTotal;
    QString firstInv, lastInv, bno, delMark;
    bool anyInvoice = false;
    while (inv->next()) {
        const QString no = inv->text(QStringLiteral("invno"));
        if (!anyInvoice)
            firstInv = no;
        lastInv = no;
        anyInvoice = true;
        invTotal += inv->money(QStringLiteral("InvAmt"));
        if (bno.isEmpty())
            bno = inv->text(QStringLiteral("bno"));
        if (m_daily && delMark.isEmpty())
            delMark = inv->text(QStringLiteral("delmark")).trimmed();
    }
    if (checkAmt == 0 && !anyInvoice)
        return true; // nothing sold, nothing to report
    if (m_daily) {
        if (!anyInvoice)
            dayLog(checkNo + QStringLiteral("帳單未開立發票"));
        if (isVoided(delMark))
            dayLog(checkNo + QStringLiteral("帳單發票(") + firstInv + QLatin1Char('-') + lastInv +
                   QStringLiteral(")已作廢"));
    }
    ++m_exported;

    Money gross;
    int groups = 1;
    if (m_daily) {
        auto rs =
            query(QStringLiteral("Select sum(amt) as sumAmt from orderi ") + QStringLiteral(" Where refcheckno =  ") +
                  quoted + QStringLiteral("   and left(itemcode ,2 ) <> 'PT' ") + QStringLiteral("   and price > 0  "));
        if (!rs)
            return false;
        if (rs->next())
            gross = rs->money(QStringLiteral("sumAmt"));
    } else {
        auto rs = query(QStringLiteral("Select itemname , price , pricetype, sum(qty) as sumQty , sum(amt) as sumAmt "
                                       "from orderi ") +
                        QStringLiteral(" Where refcheckno =  ") + quoted +
                        QStringLiteral("   and left(itemcode ,2 ) <> 'PT' ") + QStringLiteral("   and price > 0  ") +
                        QStringLiteral(" group by  pricetype ,itemname , price "));
        if (!rs)
            return false;
        groups = 0;
        while (rs->next()) {
            gross += rs->money(QStringLiteral("sumAmt"));
            ++groups;
        }
    }
    Money negative;
    {
        auto rs =
            query(QStringLiteral("Select sum(amt) as sumAmt from orderi ") + QStringLiteral(" Where refcheckno =  ") +
                  quoted + QStringLiteral("   and left(itemcode ,2 ) <> 'PT' ") + QStringLiteral("   and price < 0  "));
        if (!rs)
            return false;
        if (rs->next())
            negative = rs->money(QStringLiteral("sumAmt"));
    }
    const Money discount = ck.money(QStringLiteral("Discount")) - negative;
    Money voucherSum;
    {
        auto rs =
            query(QStringLiteral("Select sum(amt) as sumAmt from orderi ") + QStringLiteral(" where refcheckno =  ") +
                  quoted + QStringLiteral("   and  left( itemcode ,2) = 'PT' and itemtype <> 'IA' "));
        if (!rs)
            return false;
        if (rs->next())
            voucherSum = rs->money(QStringLiteral("sumAmt"));
    }
    const Money change = cash < 0 ? -cash : Money();
    m_changeTotal += change;
    ++m_checkCount;
    if (gross < discount) {
        gross = discount;
        if (!m_daily || tax > 0)
            tax = Money();
    }
    const Money net = gross - discount;
    const qint64 rate = discountRateTenths(gross, discount);
    const Money untaxed = untaxedPart(invTotal);

    const Head head{m_machine, txn6(txnNumber(checkNo)), m_storeNo, m_day};
    MBody m;
    m.bno = bno;
    m.userId = userId;
    m.shift = shift;
    m.time = time;
    m.type = QStringLiteral("01");
    m.net = Z(net, 7);
    m.invTotal = Z(invTotal, 7);
    m.untaxed = Z(untaxed, 7);
    m.invTax = Z(invTotal - untaxed, 7);
    m.tax = Z(tax, 7);
    m.voucherTax = voucherSum != 0 ? Z(tax, 7) : Z(0, 7);
    m.firstInv = firstInv;
    m.lastInv = lastInv;
    m.groups = R(groups, 3);
    m.vipNo = ck.text(QStringLiteral("VIPNo"));
    m.custNo = ck.text(QStringLiteral("CustNO"));
    emitRecord(mRecord(head, m));

    DBody d;
    d.storeNo = m_storeNo;
    d.gross38 = d.gross45 = d.gross57 = Z(gross, 7);
    d.f64 = tax > 0 ? Z(gross, 7) : Z(discount, 7);
    d.rate = R(rate * 10, 5);
    d.net76 = Z(net < 0 ? Money() : net, 7);
    d.firstInv = firstInv;
    d.itemNo = m_itemNo;
    d.discounted = rate != 0;
    emitRecord(dRecord(head, d));

    // Payments: the check's tax rides on the first record, the change handed back on the first one after cash.
    bool taxTaken = false;
    Money changeLeft = change;
    bool changeCarried = false;
    Money paid;
    auto payment = [&](const QString& code, Money amount, const Media& card, bool mayCarryChange, bool voucher) {
        PBody p;
        p.payCode = code;
        p.amount = Z(amount, 8);
        p.media = card.media;
        p.cardNo = card.cardNo;
        p.userId = userId;
        p.tax = taxTaken ? Z(0, 8) : Z(tax, 8);
        taxTaken = true;
        if (mayCarryChange && changeLeft > 0) {
            p.change = Z(changeLeft, 8);
            p.carriesChange = true;
            p.voucherChange = voucher && isChangeVoucherCode(QString::fromLatin1(zeroPadBig5(code, 2)));
            changeLeft = Money();
            changeCarried = true;
        }
        emitRecord(pRecord(head, p));
        accumulate(code, amount, shift, userId);
        paid += amount;
    };

    if (cash > 0 || (invTotal == 0 && voucherSum == 0)) {
        payment(cashCode(QStringLiteral("10")), cash, Media{}, false, false);
        if (m_daily && cash < 0)
            WriteLog(checkNo);
    }
    for (int i = 0; i < 4; ++i) {
        if (payAmt[i] == 0)
            continue;
        const Media md = payMedia(QString::number(i + 1), checkNo);
        payment(md.code, payAmt[i], md, true, false);
    }
    const Money remainder = checkAmt - cash - payAmt[0] - payAmt[1] - payAmt[2] - payAmt[3];
    if (remainder > 0) {
        const Media md = payMedia(ck.text(QStringLiteral("PayType")), checkNo);
        payment(md.code, remainder, md, true, false);
    }
    auto vouchers = query(QStringLiteral("select itemtype , itemCode , sum(amt) as sumAmt from orderi") +
                          QStringLiteral(" Where refcheckno =  ") + quoted +
                          QStringLiteral("   and left(itemcode , 2) = 'PT' ") +
                          QStringLiteral("   group by itemtype , ItemCode ") +
                          QStringLiteral("   order by itemtype desc , itemcode"));
    if (!vouchers)
        return false;
    while (vouchers->next()) {
        const Money amount = vouchers->money(QStringLiteral("sumAmt"));
        if (amount == 0)
            continue;
        payment(vouchers->text(QStringLiteral("itemCode")).mid(2), neg(amount), Media{}, true, true);
    }
    emitRecord(eRecord(head));

    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") + num(checkAmt));
    if (m_daily) {
        const Money payment = changeCarried ? paid - change : paid;
        if (differs(net, payment)) {
            WriteLog(QStringLiteral("帳單不平") + QStringLiteral("\r\n") + QStringLiteral("帳單號 = ") + checkNo +
                     QStringLiteral("\r\n") + QStringLiteral("銷售金額 = ") + num(net) + QStringLiteral("\r\n") +
                     QStringLiteral("明細金額 = ") + num(net) + QStringLiteral("\r\n") + QStringLiteral("付款金額 = ") +
                     num(payment));
            WriteAPLog(*m_conn, QStringLiteral("Orlune"), QStringLiteral("帳單不平"), QStringLiteral("帳單號:") + checkNo,
                       QStringLiteral("銷售金額 = ") + num(net) + QStringLiteral(",") + QStringLiteral("明細金額 = ") +
                           num(net) + QStringLiteral(",") + QStringLiteral("付款金額 = ") + num(payment));
        }
    }
    clock().processEvents();
    return true;
}

bool CsRun::voidedRange(const QString& checkNo, QString& firstInv, QString& lastInv)
{
    const QString quoted = SqlStr(checkNo);
    auto low = query(QStringLiteral("select min(invno) as InvNoB from invoice ") + QStringLiteral(" where checkno = ") +
                     quoted + QStringLiteral("   and delmark = 'X' "));
    if (!low)
        return false;
    firstInv = low->next() ? low->text(QStringLiteral("InvNoB")) : QString();
    auto high = query(QStringLiteral("select max(invno) as InvNoE from invoice ") +
                      QStringLiteral(" where checkno = ") + quoted + QStringLiteral("   and delmark = 'X' "));
    if (!high)
        return false;
    lastInv = high->next() ? high->text(QStringLiteral("InvNoE")) : QString();
    return true;
}

bool CsRun::readVoided(const QString& checkNo, VoidedCheck& v)
{
    const QString quoted = SqlStr(checkNo);
    auto times = query(QStringLiteral("select filedate from invoice ") + QStringLiteral(" where checkno = ") + quoted +
                       QStringLiteral(" order by invno "));
    if (!times)
        return false;
    v.time.clear();
    if (times->next()) {
        const QDateTime t = parseTime(times->text(QStringLiteral("filedate")));
        v.time = t.isValid() ? t.toString(QStringLiteral("HHmm")) : QString();
    }
    ++m_voided;

    auto sum = query(QStringLiteral("select sum(invamt) as SumAmt from invoice ") +
                     QStringLiteral(" where checkno = ") + quoted + QStringLiteral("   and delmark = 'X' "));
    if (!sum)
        return false;
    v.amount = sum->next() ? sum->money(QStringLiteral("SumAmt")) : Money();
    if (v.amount < 0)
        v.amount = -v.amount;

    auto ck = query(QStringLiteral("select * from ocheck ") + QStringLiteral(" where checkno = ") + quoted);
    if (!ck)
        return false;
    v.checkDay = m_day;
    v.posId = m_posId;
    if (ck->next()) {
        const QDateTime d = parseTime(ck->text(QStringLiteral("OPDate")));
        if (d.isValid())
            v.checkDay = d.date();
        v.userId = ck->text(QStringLiteral("UserID"));
        v.shift = ck->text(QStringLiteral("ShiftID"));
        if (!ck->text(QStringLiteral("POSID")).isEmpty())
            v.posId = ck->text(QStringLiteral("POSID"));
        v.vipNo = ck->text(QStringLiteral("VIPNo"));
        v.custNo = ck->text(QStringLiteral("CustNO"));
        v.remark = ck->text(QStringLiteral("Remark"));
    }
    if (v.shift.isEmpty())
        v.shift = QStringLiteral("1");
    return true;
}

MBody CsRun::voidM(const VoidedCheck& v) const
{
    MBody m;
    m.userId = v.userId;
    m.shift = v.shift;
    m.time = v.time;
    m.firstInv = v.firstInv;
    m.lastInv = v.lastInv;
    m.groups = R(1, 3);
    m.vipNo = v.vipNo;
    m.custNo = v.custNo;
    return m;
}

DBody CsRun::voidD(const VoidedCheck& v) const
{
    DBody d;
    d.storeNo = m_storeNo;
    d.firstInv = v.firstInv;
    d.itemNo = m_itemNo;
    return d;
}

void CsRun::finishVoid(const Head& head, const VoidedCheck& v)
{
    const QString text = QStringLiteral("轉出作廢發票: ") + v.firstInv + QStringLiteral(" 金額:") + num(v.amount);
    WriteFGLog(kConnect, text);
    WriteAPLog(*m_conn, QStringLiteral("Orlune"), dayText(), text);
    WriteLog(text);
    emitRecord(eRecord(head));
}

QByteArray CsRun::closeOutFromTotals()
{
    QByteArray out = closeLine(m_lastUser, m_lastShift, QStringLiteral("061010"), Money(), Z(0, 9), m_day);
    for (const PayRow& row : m_pay)
        out += closeLine(row.user, row.shift, eventCode(row.code), Money::whole(row.count), Z(row.sum, 9), m_day);
    if (m_changeTotal != 0) {
        const QString user = m_pay.isEmpty() ? m_lastUser : m_pay.last().user;
        const QString shift = m_pay.isEmpty() ? m_lastShift : m_pay.last().shift;
        out += closeLine(user, shift, QStringLiteral("30000"), Money::whole(m_checkCount), R(neg(m_changeTotal), 9), m_day);
    }
    return out;
}

/// Replaces `path` with `bytes` (an empty array removes the file).
bool replaceFile(const QString& path, const QByteArray& bytes, QString& error)
{
    if (QFile::exists(path) && !QFile::remove(path)) {
        error = QStringLiteral("無法刪除檔案: ") + path;
        return false;
    }
    if (bytes.isEmpty())
        return true;
    OutputFile f(OutputFile::Encoding::Big5, OutputFile::LineEnd::None);
    if (!f.open(path, OutputFile::Mode::Truncate) || !f.writeBytes(bytes) || !f.close()) {
        error = QStringLiteral("無法寫入檔案: ") + path + QStringLiteral(" ") + f.errorString();
        return false;
    }
    return true;
}

/// Uploads `names` of `dir`; each file that arrived is reported to the log grid and the POS's log.
void uploadReporting(const RunContext& ctx, const QString& dir, const QStringList& names)
{
    uploadAndMove(ctx, dir, names, [&ctx](const QString& name, const QString& local) {
        const QString text = QStringLiteral("傳送檔案成功，檔名:") + name;
        WriteFGLog(QStringLiteral("資料傳送"), text);
        WriteAPLog(*ctx.pos, ctx.exeName, QStringLiteral("傳送檔案"), text, local);
    });
}

} // namespace orl::cs
