#pragma once
// What the two exporters of mode CS share: the reading of a sold check into its M, D, P and E records, the pay
// totals per terminal, the close-out lines built from them, and the error path of a run.
#include "core/Log.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/RiroDazovRecords.h"
#include "io/OutputFile.h"
#include "posdb/PosDb.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orl {

class Connection;
class Recordset;

namespace cs {

/// Source of the log-grid rows of a run.
inline const QString kConnect = QStringLiteral("連線");
/// Closes a run's section in the program log.
inline const QString kDashes = QStringLiteral("--------------------");

/// One row of the per-terminal pay totals (the close-out file of the whole-day export is built from them).
struct PayRow {
    QString code; ///< pay code before zero-filling
    int count = 0;
    Money sum;
    QString shift;
    QString user;
    QString key; ///< code + "_" + shift + "_" + user
};

/// A pay code and the card fields of one payment.
struct Media {
    QString code;
    QString media;
    QString cardNo;
};

/// What the invoices and the check of a voided check say about it.
struct VoidedCheck {
    QString firstInv;  ///< lowest voided invoice number
    QString lastInv;   ///< highest voided invoice number
    QString time;      ///< HHmm of its first invoice
    Money amount; ///< total of its voided invoices, positive
    QDate checkDay;    ///< business day of the check (the run's day when the check does not say)
    QString userId;
    QString shift; ///< "1" when the check has none
    QString posId; ///< the terminal being written when the check has none
    QString vipNo;
    QString custNo;
    QString remark;
};

/// The columns of a check its records take (and its terminal): the checks are read with these alone.
inline const QString kCheckColumns = QStringLiteral(
    "Select CheckNo , POSID , UserID , ShiftID , BillTime , Discount , CheckAmt , Tax , CashAmt , PayType , "
    "PayAmt1 , PayAmt2 , PayAmt3 , PayAmt4 , VIPNo , CustNO from OCheck");

/// Where the columns of kCheckColumns stand in a result, found once for all its rows (-1: missing).
struct CheckColumns {
    explicit CheckColumns(const Recordset& rs);
    int checkNo, userId, shiftId, billTime, discount, checkAmt, tax, cashAmt, payType, vipNo, custNo;
    int payAmt[4];
};

/// One voucher payment of a sold check (its "PT" items of one type and code).
struct VoucherRow {
    QString itemCode;
    Money amount;
};

/// What the invoices and items of a sold check say: the invoices from their rows in invoice-number order, the
/// item sums from the database's own tests.
struct SaleDetail {
    QString firstInv;
    QString lastInv;
    QString bno;     ///< the first one that is not empty
    QString delMark; ///< the first one that is not blank
    Money total;
    Money gross;      ///< items not "PT" with a positive price
    Money negative;   ///< items not "PT" with a negative price
    Money voucherSum; ///< "PT" items not of type "IA"
    int groups = 0;   ///< distinct price type, name and price among the gross items
    bool anyInvoice = false;
    QVector<VoucherRow> vouchers; ///< in item type (descending) and code order
};

/// The sale details of a run's checks, kept compact (a busy day has tens of thousands of checks): one entry a
/// check, its texts in one string, sorted by the trimmed check number.
class SaleTable {
public:
    void clear();
    /// An invoice row of `key` (a trimmed check number); the rows come in the order they count in, those of a
    /// check one after another.
    void addInvoice(const QString& key, const QString& invNo, Money amount, const QString& bno,
                    const QString& delMark);
    /// The item sums of `key`.
    void addItems(const QString& key, Money gross, Money negative, Money voucherSum, int groups);
    void addVoucher(const QString& key, const VoucherRow& row);
    /// Sorts what was added since the last call in with the rest; call before find().
    void seal();
    /// The details of `key`; an empty one when the run read none.
    SaleDetail find(const QString& key) const;

private:
    struct Entry {
        QString text; ///< key, first and last invoice number, BNo and DelMark, each ended by a NUL
        qsizetype keyLength = 0;
        Money total;
        Money gross;
        Money negative;
        Money voucherSum;
        int groups = 0;
        bool anyInvoice = false;
    };
    static QStringView field(const QString& text, int n);
    static QStringView key(const Entry& e) { return QStringView(e.text).first(e.keyLength); }
    static Entry merged(const Entry& a, const Entry& b);
    /// The sorted entry of `key`; nullptr when there is none.
    Entry* sorted(const QString& key);
    const Entry* sorted(const QString& key) const;

    std::vector<Entry> m_entries; ///< sorted up to m_sealed, then in the order added
    size_t m_sealed = 0;
    QString m_lastKey; ///< the check the last invoice row was of
    QHash<QString, QVector<VoucherRow>> m_vouchers; ///< few checks have vouchers
};

/// The rows of a voided check: its voided invoices, its first invoice and its own row.
struct VoidRows {
    QString firstInv; ///< lowest voided invoice number
    QString lastInv;  ///< highest voided invoice number
    Money amount;     ///< sum of its voided invoices, as stored
    bool anyInvoice = false;
    QString firstFileDate; ///< `FileDate` of its first invoice row
    bool checkFound = false;
    QString opDate;
    QString delMark;
    QString userId;
    QString shift;
    QString posId;
    QString vipNo;
    QString custNo;
    QString remark;
};

/// An item of a voided check as the rebuild of its values takes it; the flags are the database's own tests.
struct VoidItem {
    enum Flag : quint8 { Sold = 1, Discount = 2, Voucher = 4, VoucherGroup = 8 };
    QString itemCode;
    QString remark;
    Money price;
    quint8 flags = 0;
};

/// A voided check of a terminal as its voided invoices list it: number and the time of its earliest one.
struct VoidEntry {
    QString checkNo;
    QDateTime issued;
};

class CsRun : public ExportRun {
public:
    ~CsRun() override;

protected:
    CsRun(const RunContext& ctx, bool daily);
    /// A run that failed leaves every sales file as it was.
    void cleanUp() override;

    /// Runs a query; nullptr, after the refusal was reported with its statement, when the database refused it.
    std::unique_ptr<Recordset> query(const QString& sql);
    /// Streams every row of `sql` through `row`; false, after the refusal was reported as query() does, when the
    /// statement or one of its rows failed.
    bool readAll(const QString& sql, const std::function<void(const Recordset&)>& row);
    /// The rows of `rs`, a result of `sql` (nullptr: it failed).
    bool readRows(std::unique_ptr<Recordset> rs, const QString& sql,
                  const std::function<void(const Recordset&)>& row);
    QString itemSumsQuery(const QString& checks) const;
    /// The rows of `started` when startAhead() started it, else of `sql` run now.
    std::unique_ptr<Recordset> rowsOf(std::unique_ptr<AheadQuery>& started, const QString& sql);
    /// Reports a refused statement as query() does.
    bool queryFailed(const QString& sql, const QString& error, int code);
    /// Reads the settings the records need and checks the POS connection.
    bool readSettings();

    // A run reads every detail of its checks with a few statements before the checks themselves are streamed,
    // so that its round trips do not grow with the number of checks (and no statement runs while the checks'
    // result is open, which SQL Server connections do not allow).

    /// Event codes.
    bool loadCodes();
    /// Starts the item sums of loadItemSums() (`checks` as there) and the checks' stream `checksSql` (taken with
    /// checksOf()) so that the server works on them while the run reads the rest (Connection::queryAhead).
    void startAhead(const QString& checks, const QString& checksSql);
    /// The checks' stream of `sql`, started by startAhead() or run now.
    std::unique_ptr<Recordset> checksOf(const QString& sql) { return rowsOf(m_checks, sql); }
    /// Pay types and the invoices of the checks `checks` selects (a sub-query giving check numbers). First of the
    /// sale details: it starts them afresh.
    bool loadInvoices(const QString& checks);
    /// The voucher lines of those checks, summed per item.
    bool loadVouchers(const QString& checks);
    /// Their item sums (and on the whole day their counts of item groups).
    bool loadItemSums(const QString& checks);
    /// The rows of the voided checks `voided` selects (a sub-query giving check numbers); with `items`, also
    /// their items for the rebuild of their values.
    bool loadVoids(const QString& voided, bool items);
    /// Card types and numbers of the invoices of the checks `condition` selects (a condition on the invoice table).
    bool loadCards(const QString& condition);
    /// The voided checks of each of `posIds` listed by `sql` (rows of "POSID" and "checkno", in terminal and
    /// check-number order), each once, with the earliest of its invoice times when the rows carry "FileDate".
    bool loadVoidLists(const QStringList& posIds, const QString& sql);

    /// Starts a terminal: its machine code, empty pay totals, change total and check count; its records go to
    /// `salesPath` (opened with `mode` when the first ones come). False (with a log-grid row) when its machine
    /// code cannot be part of a file name.
    bool startTerminal(const QString& posId);
    void setSalesFile(const QString& salesPath, OutputFile::Mode mode);
    /// Passes the records kept so far to the terminal's sales file.
    void flushRecords();
    /// The staged sales file at `path`, when the run opened it.
    OutputFile* openedFile(const QString& path);
    /// Puts the staged file of `path` in place; false with the reason in `error`.
    bool commitFile(const QString& path, QString& error);
    /// Throws every staged sales file away.
    void discardFiles();
    /// Writes one sold check (M, D, P, E) into the terminal's records; a check without amount and invoice is
    /// skipped. False when the run failed.
    bool writeSale(const Recordset& check, const CheckColumns& columns);
    /// The close-out lines of the terminal from its pay totals (whole-day export).
    QByteArray closeOutFromTotals();

    /// The lowest and highest voided invoice numbers of `checkNo` (empty when it has none).
    bool voidedRange(const QString& checkNo, QString& firstInv, QString& lastInv);
    /// The rest of `v` for `checkNo`: its first invoice time, voided amount and the check's fields. Counts the void.
    bool readVoided(const QString& checkNo, VoidedCheck& v);
    /// The M and D record bodies the records of a void start from.
    MBody voidM(const VoidedCheck& v) const;
    DBody voidD(const VoidedCheck& v) const;
    /// Reports an exported void (log grid, POS log, program log) and ends its records with the E record.
    void finishVoid(const Head& head, const VoidedCheck& v);

    /// The pay code and card fields of a POS pay type ("X" when the pay type is not defined).
    Media payMedia(const QString& payType, const QString& checkNo);
    /// The event code of a pay code ("" when it has none).
    QString eventCode(const QString& payCode) const;
    /// The event code (`Dscp` of code type "EventCode") of `code`; false when the code is not defined.
    bool findEventCode(const QString& code, QString& dscp) const;
    /// An xxAPLOG row of this program, written by flushApLog(): rows are kept while the checks are streamed.
    void apLog(const QString& action, const QString& message,
               const std::optional<QString>& remark = std::nullopt);
    void flushApLog();
    void accumulate(const QString& code, Money amount, const QString& shift, const QString& user);
    void emitRecord(const QByteArray& record)
    {
        m_out += record;
        ++m_lines;
        m_terminalRecords = true;
        // Records go to the file while the checks stream: memory does not grow with the day.
        if (m_out.size() >= kFlushBytes)
            flushRecords();
    }
    /// A line of the per-day log (program folder\LOG\today.TXT).
    void dayLog(const QString& text) const;
    QString cashCode(const QString& fallback) const { return m_cashPayType.isEmpty() ? fallback : m_cashPayType; }
    QString dayText() const { return m_day.toString(QStringLiteral("yyyy/MM/dd")); }

    bool m_daily;
    QDate m_day;
    QString m_storeNo;
    QString m_itemNo;
    QString m_cashPayType;
    QString m_backupDir; ///< with a trailing separator

    // The terminal being written.
    QString m_posId;
    QString m_machine;
    QVector<PayRow> m_pay;
    Money m_changeTotal;
    int m_checkCount = 0;
    QString m_lastUser;
    QString m_lastShift = QStringLiteral("1");
    static constexpr qsizetype kFlushBytes = 64 * 1024;
    QByteArray m_out;              ///< records not yet in the sales file
    bool m_terminalRecords = false; ///< the terminal wrote a record
    QString m_salesPath;
    OutputFile::Mode m_salesMode = OutputFile::Mode::Truncate;
    std::map<QString, std::unique_ptr<OutputFile>> m_files; ///< staged sales files, by path

    // What the run read before streaming its checks, by trimmed check number (terminal for the void lists).
    PayMediaTable m_payTypes;
    CardMediaTable m_cards;
    QHash<QString, QString> m_eventCodes;
    SaleTable m_sales;
    /// The reads of startAhead() until taken (a failed run leaves them, which stops them).
    std::unique_ptr<AheadQuery> m_itemSums;
    std::unique_ptr<AheadQuery> m_checks;
    QHash<QString, VoidRows> m_voidRows;
    QHash<QString, QVector<VoidItem>> m_voidItems; ///< in item type (descending) and code order
    QHash<QString, QVector<VoidEntry>> m_voidLists; ///< by terminalKey, in check-number order

    QList<ApLogEntry> m_apLog;

    // Run counters.
    int m_exported = 0;
    int m_voided = 0;
    int m_lines = 0;
};

/// The checks of a run, streamed in terminal and check-number order, handed out terminal by terminal in the order
/// of the run's terminal list (the same order the database gives both).
class TerminalChecks {
public:
    /// `rs` holds the checks ordered by "posid" and then "checkno"; `terminals` is the run's terminal list.
    TerminalChecks(std::unique_ptr<Recordset> rs, const QStringList& terminals);
    /// Moves to the next check of terminal `posId`, passing over checks of terminals the run does not take; false
    /// at the end of its checks.
    bool next(const QString& posId);
    /// The check next() moved to.
    const Recordset& row() const { return *m_rs; }
    const CheckColumns& columns() const { return m_columns; }
    /// Passes over the rest of the checks of `posId`: the run is done with that terminal.
    void done(const QString& posId);
    /// Why the rows ended early; empty when they did not.
    QString error() const { return m_error; }

private:
    void advance();

    std::unique_ptr<Recordset> m_rs;
    CheckColumns m_columns;
    QSet<QString> m_terminals;
    QSet<QString> m_done;
    bool m_pending = false; ///< m_rs stands on a row not handed out yet
    bool m_atEnd = false;
    int m_posIdColumn = -1;
    QString m_error;
};

/// Replaces `path` with `bytes`; an empty array only removes the file. False with the reason in `error`.
bool replaceFile(const QString& path, const QByteArray& bytes, QString& error);
/// Uploads `names` of `dir` and moves them into its "LOG"; each file that arrived is reported to the log grid
/// and the POS's log, each that did not stays for the next run.
void uploadReporting(const RunContext& ctx, const QString& dir, const QStringList& names);

/// A terminal's POSID as rows of any table name it: without trailing blanks, which the databases' own comparison
/// passes over (a fixed-width column pads them).
QString terminalKey(const QString& posId);

/// "YYYY/MM/DD HH:mm:SS" (or any form the POS programs read); an invalid value when the text is none.
QDateTime parseTime(const QString& text);
/// The number at the start of a remark field, as the POS writes amounts there ("-12.5", "3").
Money remarkNumber(const QString& text);

} // namespace cs
} // namespace orl
