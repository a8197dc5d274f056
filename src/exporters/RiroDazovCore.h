#pragma once
// What the two exporters of mode CS share: the reading of a sold check into its M, D, P and E records, the pay
// totals per terminal, the close-out lines built from them, and the error path of a run.
#include "core/Log.h"
#include "exporters/ExportRun.h"
#include "exporters/RiroDazovRecords.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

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

class CsRun : public ExportRun {
protected:
    CsRun(const RunContext& ctx, bool daily);

    /// Runs a query; nullptr, after the refusal was reported with its statement, when the database refused it.
    std::unique_ptr<Recordset> query(const QString& sql);
    /// Reads the settings the records need and checks the POS connection.
    bool readSettings();

    /// Starts a terminal: its machine code, empty pay totals, change total and check count. False (with a
    /// log-grid row) when its machine code cannot be part of a file name.
    bool startTerminal(const QString& posId);
    /// Writes one sold check (M, D, P, E) into the terminal's records; a check without amount and invoice is
    /// skipped. False when the run failed.
    bool writeSale(const Recordset& check);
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
    QString eventCode(const QString& payCode);
    void accumulate(const QString& code, Money amount, const QString& shift, const QString& user);
    void emitRecord(const QByteArray& record)
    {
        m_out += record;
        ++m_lines;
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
    QByteArray m_out;

    // Run counters.
    int m_exported = 0;
    int m_voided = 0;
    int m_lines = 0;
};

/// Replaces `path` with `bytes`; an empty array only removes the file. False with the reason in `error`.
bool replaceFile(const QString& path, const QByteArray& bytes, QString& error);
/// Uploads `names` of `dir` and moves them into its "LOG"; each file that arrived is reported to the log grid
/// and the POS's log, each that did not stays for the next run.
void uploadReporting(const RunContext& ctx, const QString& dir, const QStringList& names);

/// "YYYY/MM/DD HH:mm:SS" (or any form the POS programs read); an invalid value when the text is none.
QDateTime parseTime(const QString& text);
/// The number at the start of a remark field, as the POS writes amounts there ("-12.5", "3").
Money remarkNumber(const QString& text);

} // namespace cs
} // namespace orl
