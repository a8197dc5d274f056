/*
 * Shared CS exporter machinery. CsRun reads a day's invoices, item sums, vouchers, voids, cards,
 * pay types and event codes into memory, then turns each check and each void into M, D, P and E
 * records. These records are buffered in m_out and flushed into OutputFiles staged per path;
 * commitFile puts them in place and discardFiles drops them when a run stops. SaleTable holds one
 * entry per trimmed check number in a vector whose sealed prefix stays sorted: rows are appended,
 * seal() sorts and merges them, and lookups see only sealed entries. TerminalChecks walks one
 * check result sorted by terminal, handing out one terminal's rows per turn, while payments add to
 * totals per code, shift and user, from which closeOutFromTotals builds a terminal's close-out
 * lines.
 */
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

#include <algorithm>
#include <array>
#include <initializer_list>

namespace orl::cs {

namespace {

bool differs(Money a, Money b)
{
    return a != b;
}

/// Positions of a result's columns, found on its first row: every row of a result has them in the same place.
template <size_t N>
class Columns {
public:
    explicit Columns(const std::array<const char*, N>& names)
        : m_names(names)
    {
    }
    // The positions come from the first recordset passed in; later calls return them unchanged, so
    // one Columns serves one result only.
    const std::array<int, N>& of(const Recordset& rs)
    {
        if (!m_found) {
            for (size_t i = 0; i < N; ++i)
                m_at[i] = rs.columnIndex(QLatin1String(m_names[i]));
            m_found = true;
        }
        return m_at;
    }

private:
    std::array<const char*, N> m_names;
    std::array<int, N> m_at{};
    bool m_found = false;
};

/// An entry's text: its fields, each ended by a NUL, in one allocation.
QString entryText(std::initializer_list<QStringView> fields)
{
    // Example: the fields C1, I5, I5, an empty one and X need 3+3+3+1+2 = 12 characters, each
    // field followed by a NUL.
    qsizetype size = 0;
    for (const QStringView f : fields)
        size += f.size() + 1;
    QString text;
    text.reserve(size);
    for (const QStringView f : fields)
        text.append(f).append(QChar(0));
    return text;
}

} // namespace

// Strips trailing spaces only: "P1  " gives "P1", while leading blanks and other whitespace stay.
QString terminalKey(const QString& posId)
{
    qsizetype n = posId.size();
    while (n > 0 && posId.at(n - 1) == u' ')
        --n;
    return posId.left(n);
}

// Blank text, or text that parseDateValue rejects, gives an invalid QDateTime, which callers test
// with isValid.
QDateTime parseTime(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    bool ok = false;
    const QDateTime t = parseDateValue(text.trimmed(), &ok);
    return ok ? t : QDateTime();
}

// Keeps the longest leading number of the trimmed text: an optional sign, digits and at most one
// dot. So " -12.5kg" parses "-12.5" and "1.2.3" parses "1.2".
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

// The daily flag also decides, elsewhere in CsRun, whether failed SQL is logged apart or put into
// the error, whether item sums count groups and whether the day log is written.
CsRun::CsRun(const RunContext& ctx, bool daily)
    : ExportRun(ctx, daily ? QStringLiteral("SendDataByRiroDazovDaily") : QStringLiteral("SendDataByRiroDazov"),
                // The whole day is the operator's re-send: its failures are shown, not only recorded.
                daily ? FailureReport::Silent : FailureReport::Alert)
    , m_daily(daily)
{
}

// Returns null after the failure is reported, so a caller only has to stop.
std::unique_ptr<Recordset> CsRun::query(const QString& sql)
{
    auto rs = m_conn->query(sql);
    if (rs)
        return rs;
    queryFailed(sql, m_conn->lastError(), m_conn->lastErrorCode());
    return nullptr;
}

// A failed query drops every staged file through cleanUp; the result is false, so callers can
// return it directly.
bool CsRun::queryFailed(const QString& sql, const QString& error, int code)
{
    if (m_daily) {
        WriteLog(sql);
        reportFailure(m_label, m_report, error, code);
    } else {
        reportFailure(m_label, m_report, error + QStringLiteral(" SQL: ") + sql, code);
    }
    cleanUp();
    return false;
}

bool CsRun::readAll(const QString& sql, const std::function<void(const Recordset&)>& row)
{
    return readRows(m_conn->queryStreamed(sql), sql, row);
}

// A streamed result can fail after some rows: those rows have already been passed to row, and the
// error found after the loop still fails the read.
bool CsRun::readRows(std::unique_ptr<Recordset> rs, const QString& sql,
                     const std::function<void(const Recordset&)>& row)
{
    if (!rs)
        return queryFailed(sql, m_conn->lastError(), m_conn->lastErrorCode());
    while (rs->next())
        row(*rs);
    if (!rs->error().isEmpty())
        return queryFailed(sql, rs->error(), m_conn->lastErrorCode());
    return true;
}

bool CsRun::readSettings()
{
    if (!connected())
        return false;
    const Settings& s = settings();
    m_storeNo = s.storeNo;
    m_itemNo = s.itemNo;
    // An empty item number falls back to a fixed one.
    if (m_itemNo.isEmpty())
        m_itemNo = QStringLiteral("996968357");
    m_cashPayType = s.cashPayType.trimmed();
    if (!requireSettings({{m_ctx.folders.backup, QStringLiteral("資料備份目錄未設定(BackupDir)")}}))
        return false;
    // Forward slashes and a trailing slash, so file names can be appended to m_backupDir directly.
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
    // resize(0) empties the record buffer but keeps its room for this terminal.
    m_out.resize(0);
    m_terminalRecords = false;
    m_salesPath.clear();
    // All per-terminal state above is reset first; a machine code that cannot be used in a file
    // name is then logged and the terminal skipped.
    if (!isSafeFileNamePart(m_machine)) {
        const QString text = QStringLiteral("機號不能用於檔名,略過此機台:") + posId;
        WriteFGLog(QStringLiteral("參數設定"), text);
        WriteLog(text);
        return false;
    }
    return true;
}

void SaleTable::clear()
{
    m_entries.clear();
    m_sealed = 0;
    m_lastKey.clear();
    m_vouchers.clear();
}

// Skips n NUL ends to find the start of field n: in C1, I5, I7, B and an empty field joined by
// NULs, field 2 is I7. Entries hold five fields, so fields 0 to 4 are found.
QStringView SaleTable::field(const QString& text, int n)
{
    qsizetype from = 0;
    for (int i = 0; i < n; ++i)
        from = text.indexOf(QChar(0), from) + 1;
    return QStringView(text).sliced(from, text.indexOf(QChar(0), from) - from);
}

// Keeps a's key. The first invoice comes from a unless a has none, the last from b unless b has
// none, BNo and DelMark are the first non-empty ones, and the sums add. Example: a has invoices I1
// to I2 and b only items, so the result keeps I1 to I2.
SaleTable::Entry SaleTable::merged(const Entry& a, const Entry& b)
{
    // As if the rows of `b` had come after those of `a`.
    const auto pick = [](QStringView first, QStringView second) { return first.isEmpty() ? second : first; };
    Entry m;
    m.keyLength = a.keyLength;
    m.text = entryText({field(a.text, 0), a.anyInvoice ? field(a.text, 1) : field(b.text, 1),
                        b.anyInvoice ? field(b.text, 2) : field(a.text, 2), pick(field(a.text, 3), field(b.text, 3)),
                        pick(field(a.text, 4), field(b.text, 4))});
    m.total = a.total + b.total;
    m.gross = a.gross + b.gross;
    m.negative = a.negative + b.negative;
    m.voucherSum = a.voucherSum + b.voucherSum;
    m.groups = a.groups + b.groups;
    m.anyInvoice = a.anyInvoice || b.anyInvoice;
    return m;
}

void SaleTable::addInvoice(const QString& key, const QString& invNo, Money amount, const QString& bno,
                           const QString& delMark)
{
    // A new entry starts when the last entry is already sealed, since it lies in the sorted part,
    // or when the check changes. Rows of one check are merged here only when they come together;
    // those that do not are merged by seal.
    if (m_entries.size() == m_sealed || key != m_lastKey) {
        m_entries.push_back(
            Entry{entryText({key, invNo, invNo, bno, delMark}), key.size(), amount, {}, {}, {}, 0, true});
        m_lastKey = key;
        return;
    }
    // A further invoice of the same check: the last number moves on, the first BNo and DelMark stay.
    Entry& e = m_entries.back();
    // Example: rows C1/I1 worth 50 and C1/I2 worth 30 leave one entry with first I1, last I2 and
    // total 80.
    Entry next{entryText({key, invNo, invNo, bno, delMark}), key.size(), amount, {}, {}, {}, 0, true};
    e = merged(e, next);
}

void SaleTable::addItems(const QString& key, Money gross, Money negative, Money voucherSum, int groups)
{
    // Only sealed entries are found; item sums of a check not yet sealed go into a new item-only
    // entry with anyInvoice false, which seal merges with the check's other entries.
    if (Entry* e = sorted(key)) {
        e->gross += gross;
        e->negative += negative;
        e->voucherSum += voucherSum;
        e->groups += groups;
        return;
    }
    m_entries.push_back(
        Entry{entryText({key, {}, {}, {}, {}}), key.size(), {}, gross, negative, voucherSum, groups, false});
}

void SaleTable::addVoucher(const QString& key, const VoucherRow& row)
{
    // Vouchers live apart from the entries and need no sealing; find returns them for a check even
    // when it has no entry.
    m_vouchers[key].append(row);
}

void SaleTable::seal()
{
    // With nothing appended since the last seal, the table stays as it is.
    if (m_sealed == m_entries.size())
        return;
    // A stable sort keeps the entries of one check in the order their rows came, and they are merged so.
    const auto byKey = [](const Entry& a, const Entry& b) { return key(a) < key(b); };
    std::stable_sort(m_entries.begin() + static_cast<std::ptrdiff_t>(m_sealed), m_entries.end(), byKey);
    // inplace_merge is stable too, so for equal keys the sealed entry comes before the new ones
    // and is passed to merged as its first argument.
    std::inplace_merge(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(m_sealed),
                       m_entries.end(), byKey);
    std::vector<Entry> out;
    out.reserve(m_entries.size());
    // Neighbours with the same key collapse into one, which keeps one entry per key in the sealed
    // prefix.
    for (Entry& e : m_entries) {
        if (!out.empty() && key(out.back()) == key(e))
            out.back() = merged(out.back(), e);
        else
            out.push_back(std::move(e));
    }
    out.shrink_to_fit();
    m_entries = std::move(out);
    m_sealed = m_entries.size();
    // With m_lastKey cleared, the next addInvoice starts a new entry.
    m_lastKey.clear();
}

const SaleTable::Entry* SaleTable::sorted(const QString& key) const
{
    // A binary search over the sealed prefix only, which seal keeps sorted; unsealed entries are
    // not found until the next seal.
    const auto end = m_entries.begin() + static_cast<std::ptrdiff_t>(m_sealed);
    const auto before = [](const Entry& e, const QString& k) { return SaleTable::key(e) < QStringView(k); };
    const auto it = std::lower_bound(m_entries.begin(), end, key, before);
    return it != end && SaleTable::key(*it) == QStringView(key) ? &*it : nullptr;
}

SaleTable::Entry* SaleTable::sorted(const QString& key)
{
    // The non-const lookup reuses the const one; the entry it finds belongs to this non-const
    // table.
    return const_cast<Entry*>(std::as_const(*this).sorted(key));
}

SaleDetail SaleTable::find(const QString& key) const
{
    // An unknown check gives a default SaleDetail with empty invoice fields, plus any vouchers
    // stored for it.
    SaleDetail d;
    if (const Entry* e = sorted(key)) {
        d.firstInv = field(e->text, 1).toString();
        d.lastInv = field(e->text, 2).toString();
        d.bno = field(e->text, 3).toString();
        d.delMark = field(e->text, 4).toString();
        d.total = e->total;
        d.gross = e->gross;
        d.negative = e->negative;
        d.voucherSum = e->voucherSum;
        d.groups = e->groups;
        d.anyInvoice = e->anyInvoice;
    }
    d.vouchers = m_vouchers.value(key);
    return d;
}

CsRun::~CsRun()
{
    // Files are put in place only by commitFile: what is still staged here belongs to a run that stopped.
    discardFiles();
}

void CsRun::cleanUp()
{
    discardFiles();
}

void CsRun::setSalesFile(const QString& salesPath, OutputFile::Mode mode)
{
    // Only remembered: flushRecords opens the file with this mode the first time it has bytes for
    // the path.
    m_salesPath = salesPath;
    m_salesMode = mode;
}

void CsRun::flushRecords()
{
    if (m_out.isEmpty())
        return;
    // One staged file per path, opened on the first flush and reused by later flushes to the same
    // path.
    std::unique_ptr<OutputFile>& file = m_files[m_salesPath];
    if (!file) {
        // Big5 text with no line end added, so the record bytes are written as emitted.
        file = std::make_unique<OutputFile>(OutputFile::Encoding::Big5, OutputFile::LineEnd::None);
        file->open(m_salesPath, m_salesMode); // a failure shows when the file is put in place
    }
    file->writeBytes(m_out);
    m_out.resize(0); // the room stays for the next records
}

OutputFile* CsRun::openedFile(const QString& path)
{
    const auto it = m_files.find(path);
    // The pointer stays owned by m_files and is valid until the file is committed or discarded.
    return it == m_files.end() ? nullptr : it->second.get();
}

bool CsRun::commitFile(const QString& path, QString& error)
{
    const auto it = m_files.find(path);
    // A path that was never flushed has nothing staged and counts as placed.
    if (it == m_files.end())
        return true;
    OutputFile& file = *it->second;
    const bool placed = file.finish() && file.commit();
    if (!placed)
        error = QStringLiteral("無法寫入檔案: ") + path + QStringLiteral(" ") + file.errorString();
    // The entry is erased in both cases, so discardFiles no longer reaches this file.
    m_files.erase(it);
    return placed;
}

void CsRun::discardFiles()
{
    for (auto& [path, file] : m_files)
        file->discard();
    m_files.clear();
}

bool CsRun::loadCodes()
{
    m_eventCodes.clear();
    return readAll(QStringLiteral("Select Code , Dscp from xxCODE ") + QStringLiteral(" WHERE") +
                       codeTypeIs(*m_conn, QStringLiteral("EventCode")),
                   [this](const Recordset& rs) {
                       // The first row of a code counts, as the lookup of one code takes the first one.
                       const QString code = rs.text(QStringLiteral("Code"));
                       if (!m_eventCodes.contains(code))
                           m_eventCodes.insert(code, rs.text(QStringLiteral("Dscp")));
                   });
}

// Both started reads are kept until they are taken; the whole-day run calls this right after
// readSettings has checked the connection.
void CsRun::startAhead(const QString& checks, const QString& checksSql)
{
    // A whole day's longest read: the server sums the items while the run reads the rest. (More reads started so
    // measured no faster on two cores: the server's sessions then only take turns, and each costs its opening.)
    m_itemSums = m_conn->queryAhead(itemSumsQuery(checks));
    // The checks come sorted by terminal: the server sorts them meanwhile and waits with the first rows.
    m_checks = m_conn->queryAhead(checksSql, Connection::AheadRows::Streamed);
}

std::unique_ptr<Recordset> CsRun::rowsOf(std::unique_ptr<AheadQuery>& started, const QString& sql)
{
    // Without a started read, the query runs now, streamed.
    if (!started)
        return m_conn->queryStreamed(sql);
    // The started result is taken once and dropped, so a second call runs sql afresh. When a
    // started read exists, sql is ignored and must match the text it was started with.
    auto rs = started->take();
    started.reset();
    return rs;
}

bool CsRun::loadInvoices(const QString& checks)
{
    // Pay types load first; their failure reports the connection's last error.
    if (!m_payTypes.load(m_ctx))
        return fail(m_conn->lastError());
    m_sales.clear();
    Columns<5> columns({"checkno", "invno", "InvAmt", "bno", "delmark"});
    const bool invoicesRead = readAll(
        QStringLiteral("select checkno , invno , InvAmt , bno , delmark from invoice ") +
            QStringLiteral(" where checkno in ") + checks + QStringLiteral(" order by checkno , invno , RNo "),
        [&](const Recordset& rs) {
            const auto& c = columns.of(rs);
            m_sales.addInvoice(rs.text(c[0]).trimmed(), rs.text(c[1]), rs.money(c[2]), rs.text(c[3]),
                               rs.text(c[4]).trimmed());
        });
    // Sealed even after a failed read; the caller still gets the failure from the result.
    m_sales.seal();
    return invoicesRead;
}

QString CsRun::itemSumsQuery(const QString& checks) const
{
    // The tests of the items are the database's own, so that letter case and blanks compare as they always did.
    // The whole day also counts the distinct price type, name and price of the gross items: the sums are taken
    // over those groups first, so one pass over the items gives both.
    const QString gross = QStringLiteral("left(itemcode ,2 ) <> 'PT' and price > 0");
    const QString sums =
        QStringLiteral(" , sum(case when ") + gross + QStringLiteral(" then amt end) as grossAmt ") +
        QStringLiteral(" , sum(case when left(itemcode ,2 ) <> 'PT' and price < 0 then amt end) as negativeAmt ") +
        QStringLiteral(" , sum(case when left( itemcode ,2) = 'PT' and itemtype <> 'IA' then amt end) ") +
        QStringLiteral("   as voucherAmt ");
    // The daily query has no groupCount column; loadItemSums reads that column only in whole-day
    // runs.
    if (m_daily)
        return QStringLiteral("Select refcheckno ") + sums + QStringLiteral(" from orderi ") +
               QStringLiteral(" Where refcheckno in ") + checks + QStringLiteral(" group by refcheckno ");
    // PostgreSQL counts the groups within one grouping by check: the same sums and count (NULLs group together
    // either way) at half the server's work. SQL Server has no FILTER and keeps the two levels.
    if (m_conn->dialect().kind == QStringLiteral("PG_SQL"))
        return QStringLiteral("Select refcheckno ") + sums +
               QStringLiteral(" , count(distinct (pricetype , itemname , price)) filter (where ") + gross +
               QStringLiteral(" ) as groupCount from orderi ") + QStringLiteral(" Where refcheckno in ") + checks +
               QStringLiteral(" group by refcheckno ");
    // Dialects other than PG_SQL take this two-level query.
    return QStringLiteral("Select refcheckno , sum(grossAmt) as grossAmt , sum(negativeAmt) as negativeAmt ") +
           QStringLiteral(" , sum(voucherAmt) as voucherAmt , sum(isGroup) as groupCount from ( ") +
           QStringLiteral("Select refcheckno ") + sums + QStringLiteral(" , max(case when ") + gross +
           QStringLiteral(" then 1 else 0 end) as isGroup ") + QStringLiteral(" from orderi ") +
           QStringLiteral(" Where refcheckno in ") + checks +
           QStringLiteral(" group by refcheckno , pricetype , itemname , price ) itemGroups ") +
           QStringLiteral(" group by refcheckno ");
}

bool CsRun::loadItemSums(const QString& checks)
{
    const QString sql = itemSumsQuery(checks);
    Columns<5> columns({"refcheckno", "grossAmt", "negativeAmt", "voucherAmt", "groupCount"});
    // Takes the read started by startAhead when there is one, so the whole day gets its sums from
    // the query started first.
    const bool sumsRead = readRows(rowsOf(m_itemSums, sql), sql, [&](const Recordset& rs) {
        const auto& c = columns.of(rs);
        // Run after loadInvoices, addItems mostly updates sealed entries in place; checks with
        // items but no invoice become item-only entries when sealed below.
        m_sales.addItems(rs.text(c[0]).trimmed(), rs.money(c[1]), rs.money(c[2]), rs.money(c[3]),
                         m_daily ? 0 : rs.text(c[4]).toInt());
    });
    m_sales.seal();
    return sumsRead;
}

bool CsRun::loadVouchers(const QString& checks)
{
    return readAll(QStringLiteral("select refcheckno , itemtype , itemCode , sum(amt) as sumAmt from orderi") +
                       QStringLiteral(" Where refcheckno in ") + checks +
                       QStringLiteral("   and left(itemcode , 2) = 'PT' ") +
                       QStringLiteral("   group by refcheckno , itemtype , ItemCode ") +
                       QStringLiteral("   order by refcheckno , itemtype desc , itemcode"),
                   [this](const Recordset& rs) {
                       const Money amount = rs.money(QStringLiteral("sumAmt"));
                       if (amount == 0)
                           return; // writes no record
                       // Vouchers append in the order of the query, item type descending and then
                       // item code, which is the order writeSale emits their payments in.
                       m_sales.addVoucher(rs.text(QStringLiteral("refcheckno")).trimmed(),
                                          VoucherRow{rs.text(QStringLiteral("itemCode")), amount});
                   });
}

bool CsRun::loadVoids(const QString& voided, bool items)
{
    m_voidRows.clear();
    m_voidItems.clear();
    const bool rangesRead = readAll(
        QStringLiteral("select checkno , min(invno) as InvNoB , max(invno) as InvNoE , sum(invamt) as SumAmt ") +
            QStringLiteral(" from invoice ") + QStringLiteral(" where checkno in ") + voided +
            QStringLiteral("   and delmark = 'X' ") + QStringLiteral(" group by checkno "),
        [this](const Recordset& rs) {
            // Keys are trimmed, so checks whose numbers differ only in blanks are grouped apart by
            // the server but meet here: ranges widen and amounts add. Example: I3 to I4 worth 40
            // and I1 to I2 worth 60 give I1 to I4 worth 100.
            VoidRows& v = m_voidRows[rs.text(QStringLiteral("checkno")).trimmed()];
            const QString low = rs.text(QStringLiteral("InvNoB"));
            const QString high = rs.text(QStringLiteral("InvNoE"));
            if (v.firstInv.isEmpty() || (!low.isEmpty() && low < v.firstInv))
                v.firstInv = low;
            if (high > v.lastInv)
                v.lastInv = high;
            v.amount += rs.money(QStringLiteral("SumAmt"));
        });
    if (!rangesRead)
        return false;

    // A check's first invoice and its own row are the first ones in the order they were stored.
    const bool timesRead = readAll(QStringLiteral("select checkno , filedate from invoice ") +
                                       QStringLiteral(" where checkno in ") + voided +
                                       QStringLiteral(" order by checkno , RNo "),
                                   [this](const Recordset& rs) {
                                       VoidRows& v = m_voidRows[rs.text(QStringLiteral("checkno")).trimmed()];
                                       if (v.anyInvoice)
                                           return;
                                       v.anyInvoice = true;
                                       v.firstFileDate = rs.text(QStringLiteral("filedate"));
                                   });
    if (!timesRead)
        return false;

    const bool checksRead = readAll(
        QStringLiteral("select CheckNo , OPDate , DelMark , UserID , ShiftID , POSID , VIPNo , CustNO , Remark ") +
            QStringLiteral(" from ocheck ") + QStringLiteral(" where checkno in ") + voided +
            QStringLiteral(" order by checkno , RNo "),
        [this](const Recordset& rs) {
            // Only the first ocheck row of a check by RNo is kept.
            VoidRows& v = m_voidRows[rs.text(QStringLiteral("CheckNo")).trimmed()];
            if (v.checkFound)
                return;
            v.checkFound = true;
            v.opDate = rs.text(QStringLiteral("OPDate"));
            v.delMark = rs.text(QStringLiteral("DelMark"));
            v.userId = rs.text(QStringLiteral("UserID"));
            v.shift = rs.text(QStringLiteral("ShiftID"));
            v.posId = rs.text(QStringLiteral("POSID"));
            v.vipNo = rs.text(QStringLiteral("VIPNo"));
            v.custNo = rs.text(QStringLiteral("CustNO"));
            v.remark = rs.text(QStringLiteral("Remark"));
        });
    // The whole day passes items as false and stops after the checks.
    if (!checksRead || !items)
        return checksRead;

    return readAll(
        QStringLiteral("select refcheckno , itemtype , itemCode , price , remark ") +
            QStringLiteral(" , case when price > 0 then 1 else 0 end as isSold ") +
            QStringLiteral(" , case when price < 0 and left(itemCode, 2) <> 'PT' then 1 else 0 end as isDiscount ") +
            QStringLiteral(" , case when itemtype <> 'IA' and left( itemcode , 2) = 'PT' then 1 else 0 end ") +
            QStringLiteral("   as isVoucher ") +
            QStringLiteral(" , case when left(itemcode , 2) = 'PT' then 1 else 0 end as isGroup ") +
            QStringLiteral(" from orderi ") + QStringLiteral(" Where refcheckno in ") + voided +
            QStringLiteral("   order by refcheckno , itemtype desc , ItemCode , RNo "),
        [this](const Recordset& rs) {
            // Rows with no flag set are dropped; each flag tests its computed column for the text
            // "1".
            VoidItem item;
            const auto flag = [&rs](const char* column, VoidItem::Flag f) {
                return rs.text(QLatin1String(column)) == QStringLiteral("1") ? quint8(f) : quint8(0);
            };
            item.flags = flag("isSold", VoidItem::Sold) | flag("isDiscount", VoidItem::Discount) |
                         flag("isVoucher", VoidItem::Voucher) | flag("isGroup", VoidItem::VoucherGroup);
            if (item.flags == 0)
                return;
            item.itemCode = rs.text(QStringLiteral("itemCode"));
            item.remark = rs.text(QStringLiteral("remark"));
            item.price = rs.money(QStringLiteral("price"));
            m_voidItems[rs.text(QStringLiteral("refcheckno")).trimmed()].append(item);
        });
}

bool CsRun::loadCards(const QString& condition)
{
    if (!m_cards.load(m_ctx, condition))
        return fail(m_conn->lastError());
    return true;
}

bool CsRun::loadVoidLists(const QStringList& posIds, const QString& sql)
{
    m_voidLists.clear();
    // Every listed terminal gets an empty list first, so a terminal without voids still has one
    // and rows of unlisted terminals are dropped.
    for (const QString& posId : posIds)
        m_voidLists.insert(terminalKey(posId), {});
    QVector<VoidEntry>* list = nullptr;
    QHash<QString, int>* index = nullptr;
    QString listPos;
    QHash<QString, QHash<QString, int>> indexes;
    int fileDate = -2;
    return readAll(sql, [&](const Recordset& rs) {
        const QString posId = terminalKey(rs.text(QStringLiteral("POSID")));
        // Rows come ordered by POSID, so the list and index are looked up again only when the
        // terminal changes. indexes is kept per terminal across switches, so a check met again
        // after a switch is still found.
        if (!list || posId != listPos) {
            const auto it = m_voidLists.find(posId);
            list = it == m_voidLists.end() ? nullptr : &*it;
            index = &indexes[posId];
            listPos = posId;
        }
        if (!list)
            return; // a terminal the run does not write
        const QString no = rs.text(QStringLiteral("checkno"));
        // -2 marks the FileDate column as not yet looked up; a negative index afterwards is
        // treated as no column, leaving times invalid.
        if (fileDate == -2)
            fileDate = rs.columnIndex(QStringLiteral("FileDate"));
        const QDateTime t = fileDate < 0 ? QDateTime() : parseTime(rs.text(fileDate));
        const auto found = index->constFind(no);
        // The first row of a check adds it to the list in query order and records its place.
        if (found == index->constEnd()) {
            index->insert(no, list->size());
            list->append(VoidEntry{no, t});
            return;
        }
        // A check whose voided invoices were issued at different times is one void, not one per invoice time;
        // its earliest invoice decides whether its sale went out before.
        QDateTime& issued = (*list)[*found].issued;
        // Example: rows of one check issued at 10:05 and 09:40 leave 09:40; an invalid time never
        // replaces a valid one.
        if (t.isValid() && (!issued.isValid() || t < issued))
            issued = t;
    });
}

Media CsRun::payMedia(const QString& payType, const QString& checkNo)
{
    Media m;
    QString description;
    // Unknown pay types get the code X.
    if (!m_payTypes.lookup(payType, description, m.code))
        m.code = QStringLiteral("X");
    // Card data is looked up only for pay types whose description holds the fixed card marker; a
    // failed lookup leaves media and card number empty.
    if (description.contains(QStringLiteral("信用卡"))) {
        if (!m_cards.lookup(m_ctx, checkNo, description, m.media, m.cardNo)) {
            m.media.clear();
            m.cardNo.clear();
        }
    }
    return m;
}

bool CsRun::findEventCode(const QString& code, QString& dscp) const
{
    // The code is trimmed before the lookup, while loadCodes stores the keys as read.
    const auto it = m_eventCodes.constFind(code.trimmed());
    if (it == m_eventCodes.constEnd())
        return false;
    dscp = *it;
    return true;
}

QString CsRun::eventCode(const QString& payCode) const
{
    QString dscp;
    // An unknown code gives empty text, which closeOutFromTotals passes on as the line's code.
    if (!findEventCode(payCode, dscp))
        return {};
    return dscp;
}

void CsRun::apLog(const QString& action, const QString& message, const std::optional<QString>& remark)
{
    // Queued only; flushApLog writes the queue and clears it.
    m_apLog.append(ApLogEntry{action, message, remark});
}

void CsRun::flushApLog()
{
    // A few statements for the whole run, however many voided or unbalanced checks it met.
    WriteAPLogRows(*m_conn, QStringLiteral("Orlune"), m_apLog);
    m_apLog.clear();
}

void CsRun::accumulate(const QString& code, Money amount, const QString& shift, const QString& user)
{
    // Whether `key` is code + "_" + shift + "_" + user, without making that text for every payment.
    const auto isKey = [&](QStringView key) {
        // Example: code 01, shift 1 and user A7 match only a key of 2+1+2+2 = 7 characters reading
        // 01_1_A7.
        if (key.size() != code.size() + shift.size() + user.size() + 2)
            return false;
        qsizetype at = 0;
        for (const QStringView part : {QStringView(code), QStringView(shift), QStringView(user)}) {
            if (at > 0 && key.at(at++) != u'_')
                return false;
            if (key.sliced(at, part.size()) != part)
                return false;
            at += part.size();
        }
        return true;
    };
    // A linear search; rows keep the order in which their keys were first met, which is the order
    // of the close-out lines.
    for (PayRow& row : m_pay) {
        if (isKey(row.key)) {
            ++row.count;
            row.sum += amount;
            return;
        }
    }
    m_pay.append(PayRow{code, 1, amount, shift, user, code + QLatin1Char('_') + shift + QLatin1Char('_') + user});
}

void CsRun::dayLog(const QString& text) const
{
    // The file is named after the clock's current date, not the exported day, and sits in the LOG
    // folder of the program directory, which is created if missing.
    const QDir home(m_ctx.programDir());
    home.mkpath(QStringLiteral("LOG"));
    WriteLog(text, home.filePath(QStringLiteral("LOG/") + clock().now().toString(QStringLiteral("yyyyMMdd")) +
                                 QStringLiteral(".TXT")));
}

bool CsRun::writeSale(const Recordset& ck, const CheckColumns& col)
{
    const QString checkNo = ck.text(col.checkNo);
    const QString userId = ck.text(col.userId);
    QString shift = ck.text(col.shiftId);
    if (shift.isEmpty())
        shift = QStringLiteral("1");
    // Colons are removed, so 12:34 becomes 1234.
    const QString time = ck.text(col.billTime).remove(QLatin1Char(':'));
    const Money checkAmt = ck.money(col.checkAmt);
    Money tax = ck.money(col.tax);
    const Money cash = ck.money(col.cashAmt);
    Money payAmt[4];
    for (int i = 0; i < 4; ++i)
        payAmt[i] = ck.money(col.payAmt[i]);
    const QString key = checkNo.trimmed();
    m_lastUser = userId;
    m_lastShift = shift;

    const SaleDetail inv = m_sales.find(key);
    const Money invTotal = inv.total;
    const QString& firstInv = inv.firstInv;
    const QString& lastInv = inv.lastInv;
    const QString& bno = inv.bno;
    const bool anyInvoice = inv.anyInvoice;
    // A check of zero amount without an invoice writes nothing and is not counted.
    if (checkAmt == 0 && !anyInvoice)
        return true; // nothing sold, nothing to report
    if (m_daily) {
        if (!anyInvoice)
            dayLog(checkNo + QStringLiteral("帳單未開立發票"));
        if (isVoided(inv.delMark))
            dayLog(checkNo + QStringLiteral("帳單發票(") + firstInv + QLatin1Char('-') + lastInv +
                   QStringLiteral(")已作廢"));
    }
    ++m_exported;

    const SaleDetail& items = inv;
    Money gross = items.gross;
    const int groups = m_daily ? 1 : items.groups;
    const Money negative = items.negative;
    // The check's discount plus the negative items: Discount 20 and negativeAmt -5 give 25.
    const Money discount = ck.money(col.discount) - negative;
    const Money voucherSum = items.voucherSum;
    // Negative cash is change handed back: cash -30 gives change 30, which is added to the
    // terminal's total.
    const Money change = cash < 0 ? -cash : Money();
    m_changeTotal += change;
    ++m_checkCount;
    // A discount above the gross raises the gross to it, so the net is 0: gross 80 and discount
    // 100 give gross 100 and net 0. The tax is then cleared in the whole day, and in daily runs
    // only when it is positive.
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
    // The voucher tax repeats the tax only for checks with vouchers.
    m.voucherTax = voucherSum != 0 ? Z(tax, 7) : Z(0, 7);
    m.firstInv = firstInv;
    m.lastInv = lastInv;
    m.groups = R(groups, 3);
    m.vipNo = ck.text(col.vipNo);
    m.custNo = ck.text(col.custNo);
    emitRecord(mRecord(head, m));

    DBody d;
    d.storeNo = m_storeNo;
    d.gross38 = d.gross45 = d.gross57 = Z(gross, 7);
    // f64 holds the gross for a taxed check and the discount otherwise.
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
    // Each payment writes a P record and adds to the pay totals. The first P record carries the
    // tax, and the change goes on the first payment allowed to carry it, never on the cash one.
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

    // A cash record is written for positive cash, and also when the check has neither an invoice
    // total nor vouchers, so such a check still gets a payment, possibly of negative cash.
    if (cash > 0 || (invTotal == 0 && voucherSum == 0)) {
        payment(cashCode(QStringLiteral("10")), cash, Media{}, false, false);
        if (m_daily && cash < 0)
            WriteLog(checkNo);
    }
    for (int i = 0; i < 4; ++i) {
        if (payAmt[i] == 0)
            continue;
        // Pay amounts 1 to 4 take their media from pay types 1 to 4; negative amounts are written
        // too.
        const Media md = payMedia(QString::number(i + 1), checkNo);
        payment(md.code, payAmt[i], md, true, false);
    }
    // What the check amount leaves after cash and the four pay amounts goes under the check's own
    // pay type. 500 with cash 200 and a pay of 100 leaves 200, while 470 with cash -30 and a pay
    // of 500 leaves 0.
    const Money remainder = checkAmt - cash - payAmt[0] - payAmt[1] - payAmt[2] - payAmt[3];
    if (remainder > 0) {
        const Media md = payMedia(ck.text(col.payType), checkNo);
        payment(md.code, remainder, md, true, false);
    }
    // Vouchers pay with their item code after its first two characters, and with the negated
    // voucher sum.
    for (const VoucherRow& v : inv.vouchers)
        payment(v.itemCode.mid(2), neg(v.amount), Media{}, true, true);
    emitRecord(eRecord(head));

    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") + num(checkAmt));
    if (m_daily) {
        // Daily runs compare the net with what was paid, less the change when a payment carried
        // it, and log and queue an AP row when the two differ.
        const Money payment = changeCarried ? paid - change : paid;
        if (differs(net, payment)) {
            WriteLog(QStringLiteral("帳單不平") + QStringLiteral("\r\n") + QStringLiteral("帳單號 = ") + checkNo +
                     QStringLiteral("\r\n") + QStringLiteral("銷售金額 = ") + num(net) + QStringLiteral("\r\n") +
                     QStringLiteral("明細金額 = ") + num(net) + QStringLiteral("\r\n") + QStringLiteral("付款金額 = ") +
                     num(payment));
            apLog(QStringLiteral("帳單不平"), QStringLiteral("帳單號:") + checkNo,
                       QStringLiteral("銷售金額 = ") + num(net) + QStringLiteral(",") + QStringLiteral("明細金額 = ") +
                           num(net) + QStringLiteral(",") + QStringLiteral("付款金額 = ") + num(payment));
        }
    }
    clock().processEvents();
    return true;
}

bool CsRun::voidedRange(const QString& checkNo, QString& firstInv, QString& lastInv)
{
    // A check missing from m_voidRows gives empty numbers, which writeVoids skips; the result is
    // true in every case.
    const VoidRows v = m_voidRows.value(checkNo.trimmed());
    firstInv = v.firstInv;
    lastInv = v.lastInv;
    return true;
}

bool CsRun::readVoided(const QString& checkNo, VoidedCheck& v)
{
    const VoidRows rows = m_voidRows.value(checkNo.trimmed());
    v.time.clear();
    if (rows.anyInvoice) {
        const QDateTime t = parseTime(rows.firstFileDate);
        // The void's time is the HHmm of the check's first invoice file date, or empty when that
        // date does not parse.
        v.time = t.isValid() ? t.toString(QStringLiteral("HHmm")) : QString();
    }
    ++m_voided;

    v.amount = rows.amount;
    // The voided sum is made positive; the writers negate it where needed.
    if (v.amount < 0)
        v.amount = -v.amount;

    // Without its ocheck row, the check counts as sold on the exported day at the current
    // terminal, with an empty user and shift 1.
    v.checkDay = m_day;
    v.posId = m_posId;
    if (rows.checkFound) {
        const QDateTime d = parseTime(rows.opDate);
        if (d.isValid())
            v.checkDay = d.date();
        v.userId = rows.userId;
        v.shift = rows.shift;
        if (!rows.posId.isEmpty())
            v.posId = rows.posId;
        v.vipNo = rows.vipNo;
        v.custNo = rows.custNo;
        v.remark = rows.remark;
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
    // A void is written as one group.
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
    // The void is logged to the grid, to the AP queue under the day's text and to the log file
    // before the E record closes it.
    const QString text = QStringLiteral("轉出作廢發票: ") + v.firstInv + QStringLiteral(" 金額:") + num(v.amount);
    WriteFGLog(kConnect, text);
    apLog(dayText(), text);
    WriteLog(text);
    emitRecord(eRecord(head));
}

QByteArray CsRun::closeOutFromTotals()
{
    // The first line carries the last check's or void's user and shift, a fixed code and a zero
    // amount. It is written even for a terminal with no payments, so the result is never empty.
    QByteArray out = closeLine(m_lastUser, m_lastShift, QStringLiteral("061010"), Money(), Z(0, 9), m_day);
    for (const PayRow& row : m_pay)
        out += closeLine(row.user, row.shift, eventCode(row.code), Money::whole(row.count), Z(row.sum, 9), m_day);
    // Change given back adds a line with the terminal's check count and the negated change total,
    // under the last pay row's user and shift.
    if (m_changeTotal != 0) {
        const QString user = m_pay.isEmpty() ? m_lastUser : m_pay.last().user;
        const QString shift = m_pay.isEmpty() ? m_lastShift : m_pay.last().shift;
        out += closeLine(user, shift, QStringLiteral("30000"), Money::whole(m_checkCount), R(neg(m_changeTotal), 9), m_day);
    }
    return out;
}

// Positions are looked up once per result, and writeSale reads every row by index.
CheckColumns::CheckColumns(const Recordset& rs)
    : checkNo(rs.columnIndex(QStringLiteral("CheckNo")))
    , userId(rs.columnIndex(QStringLiteral("UserID")))
    , shiftId(rs.columnIndex(QStringLiteral("ShiftID")))
    , billTime(rs.columnIndex(QStringLiteral("BillTime")))
    , discount(rs.columnIndex(QStringLiteral("Discount")))
    , checkAmt(rs.columnIndex(QStringLiteral("CheckAmt")))
    , tax(rs.columnIndex(QStringLiteral("Tax")))
    , cashAmt(rs.columnIndex(QStringLiteral("CashAmt")))
    , payType(rs.columnIndex(QStringLiteral("PayType")))
    , vipNo(rs.columnIndex(QStringLiteral("VIPNo")))
    , custNo(rs.columnIndex(QStringLiteral("CustNO")))
    , payAmt{rs.columnIndex(QStringLiteral("PayAmt1")), rs.columnIndex(QStringLiteral("PayAmt2")),
             rs.columnIndex(QStringLiteral("PayAmt3")), rs.columnIndex(QStringLiteral("PayAmt4"))}
{
}

// m_columns is built from *m_rs, so m_rs must stay declared before m_columns for this
// initialisation order to hold.
TerminalChecks::TerminalChecks(std::unique_ptr<Recordset> rs, const QStringList& terminals)
    : m_rs(std::move(rs))
    , m_columns(*m_rs)
    , m_terminals(terminals.cbegin(), terminals.cend())
{
}

void TerminalChecks::advance()
{
    // A fetched row stays pending until a matching next() hands it out; at the end, the reader's
    // error is kept for error().
    m_pending = m_rs->next();
    if (!m_pending) {
        m_atEnd = true;
        m_error = m_rs->error();
    }
}

bool TerminalChecks::next(const QString& posId)
{
    // A row is fetched only when none is waiting and the end is not reached, so a row kept back
    // for another terminal is not lost.
    if (!m_pending && !m_atEnd)
        advance();
    while (m_pending) {
        if (m_posIdColumn < 0)
            m_posIdColumn = m_rs->columnIndex(QStringLiteral("posid"));
        const QString p = m_rs->text(m_posIdColumn);
        if (p == posId) {
            m_pending = false; // handed out
            return true;
        }
        // A row of a listed terminal not yet done is kept pending for that terminal's turn; rows
        // of unlisted or finished terminals are passed over. Example: rows P1, P1, P2 asked for P1
        // give two rows, then false with P2 waiting.
        if (m_terminals.contains(p) && !m_done.contains(p))
            return false; // the first check of a terminal still to come
        advance();
    }
    return false;
}

void TerminalChecks::done(const QString& posId)
{
    // Drains this terminal's remaining rows, then marks it done so any later rows of it are
    // skipped.
    while (next(posId)) {
    }
    m_done.insert(posId);
}

/// Replaces `path` with `bytes` (an empty array removes the file).
bool replaceFile(const QString& path, const QByteArray& bytes, QString& error)
{
    // The old file goes first, so a failed write leaves no old file at this path.
    if (QFile::exists(path) && !QFile::remove(path)) {
        error = QStringLiteral("無法刪除檔案: ") + path;
        return false;
    }
    if (bytes.isEmpty())
        return true;
    // Written in place with Truncate and closed here, not staged like the sales files.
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
        // Each arrived file is also recorded in the POS's AP log with its local path.
        WriteAPLog(*ctx.pos, ctx.exeName, QStringLiteral("傳送檔案"), text, local);
    });
}

} // namespace orl::cs
