#pragma once
#include <QString>

namespace orl {

/// How the FTP operations connect. fromStores() gives what the program uses; tests set the fields themselves.
struct FtpOptions {
    bool passive = false;        ///< passive data connections (PASV/EPSV); otherwise active (PORT/EPRT)
    bool tls = false;            ///< explicit TLS (AUTH TLS) required for control and data; fails when refused
    bool tlsVerifyPeer = true;   ///< check the server certificate when `tls` is set
    QString caFile;              ///< CA bundle the server certificate must chain to; empty: the system's store
    int connectTimeoutSec = 15;  ///< connect, greeting and login
    int responseTimeoutSec = 60; ///< a server that stops answering a command
    int lowSpeedTimeSec = 60;    ///< a transfer slower than lowSpeedLimit bytes/s for this long is given up
    long lowSpeedLimit = 1;

    /// chkPassiveMode = "Y" in the per-user store (section "Orlune"), FTPTLS and FTPCAFile from the loaded settings,
    /// read at every call so a changed check box counts at the next transfer.
    static FtpOptions fromStores();
};

/// Stores the local file under `remoteName` (binary; an existing remote file is replaced) in `remoteDir`
/// (empty: the login directory). `host` may carry ":port" (default 21). The file travels under a temporary
/// name and is renamed once the server reports its full size; where the server refuses renames it is sent
/// under its own name and its size checked (logged). On failure returns false and sets `message` to one of
/// "無法開啟連線", "無法登入FTP", "無法CD到上傳目錄:" + dir, "無法存取檔案", each also written to the program
/// log, with the library's reason beside it in the error log; `message` is left alone on success.
/// Active mode with TLS goes passive where the FTP library cannot do it (logged once).
bool FTP_put(const QString& localPath, const QString& remoteName, const QString& host, const QString& user,
             const QString& password, const QString& remoteDir, QString& message);
bool FTP_put(const QString& localPath, const QString& remoteName, const QString& host, const QString& user,
             const QString& password, const QString& remoteDir, QString& message, const FtpOptions& options);

/// Fetches every file of `remoteDir` whose name matches `pattern` (* and ?, not case-sensitive) into `localDir`
/// (binary, replacing local files), in the server's listing order; each fetched name and "," is appended to
/// `list`. True when every match was fetched. Messages as FTP_put, with "無法CD到下載目錄:" + dir and
/// "沒有下載檔案.." (nothing matched; `list` unchanged). A failed fetch stops at once; files fetched before stay.
bool FTP_GetDir(const QString& localDir, const QString& pattern, QString& list, const QString& host,
                const QString& user, const QString& password, const QString& remoteDir, QString& message);
bool FTP_GetDir(const QString& localDir, const QString& pattern, QString& list, const QString& host,
                const QString& user, const QString& password, const QString& remoteDir, QString& message,
                const FtpOptions& options);

/// File-name wildcard match: "*" any run of characters, "?" one character; not case-sensitive.
bool wildcardMatch(const QString& pattern, const QString& name);

} // namespace orl
