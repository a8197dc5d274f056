/*
 * Implements the targets a run can hand its files to: FTP, a local folder and a network share. It
 * also implements a wrapper that logs each attempt to the delivery ledger, plus RunContext helpers
 * that write ledger notes only when a ledger is present. ShareUploader reuses FolderUploader's
 * copy once the share is reachable, and LedgerUploader forwards every call to the uploader it
 * wraps.
 */
#include "exporters/RunContext.h"

#include "core/DeliveryLedger.h"
#include "exporters/NetShare.h"
#include "io/Files.h"
#include "io/Ftp.h"

#include <QDir>
#include <QFileInfo>

namespace orl {

FtpUploader::FtpUploader(QString host, QString user, QString password, QString sendDir)
    : m_host(std::move(host)), m_user(std::move(user)), m_password(std::move(password)), m_sendDir(std::move(sendDir))
{
}

bool FtpUploader::put(const QString& localPath, const QString& remoteName, QString& message)
{
    return FTP_put(localPath, remoteName, m_host, m_user, m_password, m_sendDir, message);
}

QString FtpUploader::destination() const
{
    // The destination is built from host and folder only, so the ledger never receives the login.
    return QStringLiteral("ftp://") + m_host + QLatin1Char('/') + m_sendDir;
}

FolderUploader::FolderUploader(QString folder) : m_folder(std::move(folder)) {}

bool FolderUploader::put(const QString& localPath, const QString& remoteName, QString& message)
{
    // The folder is checked first, so a missing folder is reported by its name rather than as a
    // failed copy.
    if (!QFileInfo(m_folder).isDir()) {
        message = QStringLiteral("無法CD到上傳目錄:") + m_folder;
        return false;
    }
    if (!copyReplacing(localPath, QDir(m_folder).filePath(remoteName))) {
        message = QStringLiteral("無法存取檔案");
        return false;
    }
    return true;
}

ShareUploader::ShareUploader(QString folder, QString user, QString password)
    : FolderUploader(std::move(folder)), m_user(std::move(user)), m_password(std::move(password))
{
}

bool ShareUploader::put(const QString& localPath, const QString& remoteName, QString& message)
{
    // This connects only when the folder cannot already be reached; a reachable folder is used as
    // it is.
    if (!DirExists(m_folder) && !connectNetShare(m_folder, m_user, m_password)) {
        message = QStringLiteral("無法連線:") + m_folder;
        return false;
    }
    return FolderUploader::put(localPath, remoteName, message);
}

LedgerUploader::LedgerUploader(std::shared_ptr<Uploader> inner, DeliveryLedger* ledger, qint64 runId)
    : m_inner(std::move(inner)), m_ledger(ledger), m_runId(runId)
{
}

bool LedgerUploader::put(const QString& localPath, const QString& remoteName, QString& message)
{
    // The inner put runs first, and its result and message decide both the ledger entry and the
    // answer.
    const bool ok = m_inner->put(localPath, remoteName, message);
    // Size counts as confirmed only for a successful put by an uploader that confirms sizes. The
    // message is recorded only for failures.
    if (m_ledger)
        m_ledger->deliveryAttempt(m_runId, localPath, m_inner->destination(), ok, ok && m_inner->confirmsSize(),
                                  ok ? QString() : message);
    return ok;
}

void RunContext::noteWritten(const QString& path, const QString& destination, bool delivered) const
{
    if (ledger)
        ledger->fileWritten(ledgerRun, path, destination, delivered);
}

void RunContext::noteMoved(const QString& from, const QString& to) const
{
    if (ledger)
        ledger->fileMoved(from, to);
}

QString RunContext::programDir() const
{
    return folders.program.isEmpty() ? QDir::currentPath() : folders.program;
}

} // namespace orl
