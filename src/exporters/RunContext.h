#pragma once
#include "core/Settings.h"
#include "posdb/PosParams.h"

#include <QString>

#include <memory>

namespace orl {

class Clock;
class Connection;
class DeliveryLedger;
class Operator;

/// What one export run achieved. An empty day delivered nothing, yet the day close takes it as done: one closed
/// day without sales must not hold the business day back.
enum class [[nodiscard]] ExportResult { Delivered, EmptyDay, Failed };

/// Where a run's finished files go. Each implementation either delivers the whole file under its name or
/// reports why not; the local file is never touched.
class Uploader {
public:
    virtual ~Uploader() = default;
    /// Delivers `localPath` under `remoteName`. False, with `message` set, when it did not arrive.
    virtual bool put(const QString& localPath, const QString& remoteName, QString& message) = 0;
    /// Where files go, for the delivery ledger (never a password).
    virtual QString destination() const { return QString(); }
    /// True when a successful put has checked that the whole file arrived (its size at the destination).
    virtual bool confirmsSize() const { return false; }
};

/// FTP delivery into `sendDir` of `host` (which may carry ":port"); passive mode and TLS are read at every
/// transfer, so a changed check box counts at the next one.
class FtpUploader : public Uploader {
public:
    FtpUploader(QString host, QString user, QString password, QString sendDir);
    bool put(const QString& localPath, const QString& remoteName, QString& message) override;
    QString destination() const override;
    /// FTP_put checks the server's size of the file before it gives it its final name.
    bool confirmsSize() const override { return true; }

private:
    QString m_host;
    QString m_user;
    QString m_password;
    QString m_sendDir;
};

/// Delivery by copying into a local folder (temporary name, then renamed, so a reader never sees half a file).
class FolderUploader : public Uploader {
public:
    explicit FolderUploader(QString folder);
    bool put(const QString& localPath, const QString& remoteName, QString& message) override;
    QString destination() const override { return m_folder; }
    bool confirmsSize() const override { return true; }

protected:
    QString m_folder;
};

/// Delivery by copying onto a mall's network share, connected first with the share login when it cannot be
/// reached.
class ShareUploader : public FolderUploader {
public:
    ShareUploader(QString folder, QString user, QString password);
    bool put(const QString& localPath, const QString& remoteName, QString& message) override;

private:
    QString m_user;
    QString m_password;
};

/// Records every delivery attempt of `inner` in the run's ledger, then answers as `inner` did.
class LedgerUploader : public Uploader {
public:
    LedgerUploader(std::shared_ptr<Uploader> inner, DeliveryLedger* ledger, qint64 runId);
    bool put(const QString& localPath, const QString& remoteName, QString& message) override;
    QString destination() const override { return m_inner->destination(); }
    bool confirmsSize() const override { return m_inner->confirmsSize(); }

private:
    std::shared_ptr<Uploader> m_inner;
    DeliveryLedger* m_ledger;
    qint64 m_runId;
};

/// The folders a run writes into.
struct RunFolders {
    QString program; ///< program folder (its "LOG" holds the per-day logs)
    QString backup;  ///< BackupDir as set (empty when not set)
    QString second;  ///< SecondDir as set
};

/// Everything one export run may use, handed in by its caller: the settings and POS values as they stood when
/// the run began, the POS connection, the clock, the operator, the folders and the uploader. Exporters read no
/// process-wide state; tests build a context of their own.
///
/// The POS data comes through `pos`, an interface (ODBC, Access, a test double), and every read of a run goes
/// through its ExportRun base, so a run can later be handed the day's rows read at once instead.
struct RunContext {
    Settings settings;
    PosParams posParams;
    Connection* pos = nullptr;
    /// The second connection of the modes that deliver into a database: the mall host's copy of the POS database
    /// (mode POS) or the upload data file (modes KORA, RUR); nullptr when not open.
    Connection* upload = nullptr;
    Clock* clock = nullptr;
    Operator* op = nullptr;
    std::shared_ptr<Uploader> uploader;
    RunFolders folders;
    QString exeName = QStringLiteral("Orlune"); ///< program id of the xxAPLOG rows
    /// The delivery ledger and this run's id in it; none in tests that do not look at it.
    DeliveryLedger* ledger = nullptr;
    qint64 ledgerRun = 0;

    /// Ledger notes (nothing without a ledger): a complete file is in place (`delivered` when being there is
    /// the delivery), and a file moved after it was sent.
    void noteWritten(const QString& path, const QString& destination, bool delivered) const;
    void noteMoved(const QString& from, const QString& to) const;

    /// The program folder, the current folder when none was set.
    QString programDir() const;
};

} // namespace orl
