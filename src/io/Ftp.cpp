#include "io/Ftp.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/UserStore.h"
#include "io/Files.h"
#include "core/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

namespace orl {

Q_LOGGING_CATEGORY(lcFtp, "orlune.ftp", QtWarningMsg)

namespace {

const QString kMsgNoHandle = QStringLiteral("無法開啟連線");
const QString kMsgLogin = QStringLiteral("無法登入FTP");
const QString kMsgCdUpload = QStringLiteral("無法CD到上傳目錄:");
const QString kMsgCdDownload = QStringLiteral("無法CD到下載目錄:");
const QString kMsgNoFiles = QStringLiteral("沒有下載檔案..");
const QString kMsgTransfer = QStringLiteral("無法存取檔案");

void ensureCurlGlobal()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

/// "host", "host:port", "[v6]" or "[v6]:port" → the URL authority; empty when the text is no host.
QByteArray authorityOf(const QString& rawHost)
{
    QString host = rawHost.trimmed();
    if (host.startsWith(QStringLiteral("ftp://"), Qt::CaseInsensitive))
        host = host.mid(6);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    int port = 21;
    QString name;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {};
        name = host.mid(1, close - 1);
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return {};
            bool ok = false;
            port = rest.mid(1).toInt(&ok);
            if (!ok)
                return {};
        }
    } else if (host.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        name = host.left(colon);
        bool ok = false;
        port = host.mid(colon + 1).trimmed().toInt(&ok);
        if (!ok)
            return {};
    } else {
        name = host; // a bare IPv6 address holds several colons
    }
    if (name.isEmpty() || port <= 0 || port > 65535)
        return {};
    for (const QChar c : name) {
        // Only what a host name or address can hold: nothing that would change the URL around it.
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_') ||
              c == QLatin1Char(':') || c == QLatin1Char('%')))
            return {};
    }
    const QByteArray out = name.contains(QLatin1Char(':')) ? QByteArray("[") + name.toLatin1() + "]"
                                                           : QUrl::toAce(name);
    if (out.isEmpty())
        return {};
    return out + ':' + QByteArray::number(port);
}

bool hasControlChar(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

/// Remote names go to the server as UTF-8.
QByteArray remoteBytes(const QString& text)
{
    return text.toUtf8();
}

QString remoteText(const QByteArray& bytes)
{
    return isValidUtf8(bytes) ? QString::fromUtf8(bytes) : fromBig5(bytes);
}

size_t discardBody(char*, size_t size, size_t n, void*)
{
    return size * n;
}

size_t appendToBuffer(char* data, size_t size, size_t n, void* userp)
{
    static_cast<QByteArray*>(userp)->append(data, static_cast<qsizetype>(size * n));
    return size * n;
}

size_t writeToFile(char* data, size_t size, size_t n, void* userp)
{
    auto* file = static_cast<QSaveFile*>(userp);
    const qint64 w = file->write(data, static_cast<qint64>(size * n));
    return w < 0 ? 0 : static_cast<size_t>(w);
}

size_t readFromFile(char* buffer, size_t size, size_t n, void* userp)
{
    auto* file = static_cast<QFile*>(userp);
    const qint64 r = file->read(buffer, static_cast<qint64>(size * n));
    return r < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(r);
}

/// One FTP connection for one operation: every step reuses it, the destructor closes it.
class Session {
public:
    Session(const QByteArray& authority, const QString& user, const QString& password, const FtpOptions& o)
        : m_base(QByteArray("ftp://") + authority + '/')
        , m_user(user.toUtf8())
        , m_password(password.toUtf8())
    {
        ensureCurlGlobal();
        m_curl = curl_easy_init();
        if (!m_curl)
            return;
        m_error[0] = '\0';
        curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_error);
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_PROXY, ""); // direct, as the malls' servers are reached
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "ftp");
#else
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_FTP));
#endif
        curl_easy_setopt(m_curl, CURLOPT_USERNAME, m_user.constData());
        curl_easy_setopt(m_curl, CURLOPT_PASSWORD, m_password.constData());
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(o.connectTimeoutSec));
        curl_easy_setopt(m_curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(o.responseTimeoutSec));
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, o.lowSpeedLimit);
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.lowSpeedTimeSec));
        curl_easy_setopt(m_curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        curl_easy_setopt(m_curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
        curl_easy_setopt(m_curl, CURLOPT_TRANSFERTEXT, 0L);
        if (o.passive) {
            curl_easy_setopt(m_curl, CURLOPT_FTPPORT, nullptr);
            curl_easy_setopt(m_curl, CURLOPT_FTP_USE_EPSV, 1L);
        } else {
            curl_easy_setopt(m_curl, CURLOPT_FTPPORT, "-"); // the address of the control connection
            curl_easy_setopt(m_curl, CURLOPT_FTP_USE_EPRT, 1L);
        }
        if (o.tls) {
            curl_easy_setopt(m_curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, o.tlsVerifyPeer ? 1L : 0L);
            curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, o.tlsVerifyPeer ? 2L : 0L);
        } else {
            curl_easy_setopt(m_curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
        }
    }
    ~Session()
    {
        if (m_curl)
            curl_easy_cleanup(m_curl);
        m_password.fill('\0');
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool isOpen() const { return m_curl != nullptr; }

    /// Connects and logs in without a transfer.
    CURLcode login() { return probe(m_base); }

    /// Enters `dir` (relative to the login directory, or absolute when it starts with "/").
    CURLcode changeDir(const QString& dir) { return probe(urlOf(dir, {})); }

    /// True when `dir` is empty (the login directory stays) or could be entered.
    bool enterDir(const QString& dir)
    {
        return dir.isEmpty() || (!hasControlChar(remoteBytes(dir)) && changeDir(dir) == CURLE_OK);
    }

    CURLcode listNames(const QString& dir, QByteArray& out)
    {
        reset();
        curl_easy_setopt(m_curl, CURLOPT_URL, urlOf(dir, {}).constData());
        curl_easy_setopt(m_curl, CURLOPT_DIRLISTONLY, 1L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, appendToBuffer);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &out);
        return run("NLST");
    }

    CURLcode upload(const QString& dir, const QByteArray& name, QFile& source)
    {
        reset();
        curl_easy_setopt(m_curl, CURLOPT_URL, urlOf(dir, name).constData());
        curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, readFromFile);
        curl_easy_setopt(m_curl, CURLOPT_READDATA, &source);
        curl_easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.size()));
        return run("STOR");
    }

    CURLcode download(const QString& dir, const QByteArray& name, QSaveFile& target)
    {
        reset();
        curl_easy_setopt(m_curl, CURLOPT_URL, urlOf(dir, name).constData());
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &target);
        return run("RETR");
    }

private:
    void reset()
    {
        m_error[0] = '\0';
        curl_easy_setopt(m_curl, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(m_curl, CURLOPT_DIRLISTONLY, 0L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, discardBody);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, nullptr);
    }

    CURLcode probe(const QByteArray& url)
    {
        reset();
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
        return run("connect");
    }

    CURLcode run(const char* what)
    {
        const CURLcode rc = curl_easy_perform(m_curl);
        if (rc != CURLE_OK)
            qCDebug(lcFtp) << what << "failed:" << curl_easy_strerror(rc) << m_error;
        return rc;
    }

    /// The URL of a directory (name empty, ends with "/") or of a file in it. Curl decodes the whole path before
    /// it splits directory and file, so every byte is escaped; a leading "/" keeps an absolute directory.
    QByteArray urlOf(const QString& dir, const QByteArray& name) const
    {
        QByteArray path = remoteBytes(dir);
        if (!path.isEmpty() && !path.endsWith('/'))
            path += '/';
        path += name;
        static const char* hex = "0123456789ABCDEF";
        QByteArray url = m_base;
        for (const char ch : path) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~') {
                url += ch;
            } else {
                url += '%';
                url += hex[c >> 4];
                url += hex[c & 0x0F];
            }
        }
        return url;
    }

    CURL* m_curl = nullptr;
    char m_error[CURL_ERROR_SIZE];
    QByteArray m_base;
    QByteArray m_user;
    QByteArray m_password;
};

void report(QString& message, const QString& text)
{
    WriteLog(text);
    message = text;
}

/// Handle, login and remote folder, in that order, each with its own message on failure.
bool openAndEnter(Session& session, const QString& remoteDir, const QString& cdMessage, QString& message)
{
    if (!session.isOpen()) {
        report(message, kMsgNoHandle);
        return false;
    }
    if (session.login() != CURLE_OK) {
        report(message, kMsgLogin);
        return false;
    }
    if (!session.enterDir(remoteDir)) {
        report(message, cdMessage + remoteDir);
        return false;
    }
    return true;
}

} // namespace

FtpOptions FtpOptions::fromStores()
{
    FtpOptions o;
    o.passive = GetSetting(appTavrine(), QStringLiteral("Orlune"), QStringLiteral("chkPassiveMode")) ==
                QStringLiteral("Y");
    o.tls = settings().ftpTls;
    return o;
}

bool wildcardMatch(const QString& pattern, const QString& name)
{
    // Iterative match with one back-track point for the last "*".
    qsizetype p = 0;
    qsizetype s = 0;
    qsizetype star = -1;
    qsizetype mark = 0;
    while (s < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == QLatin1Char('?') || pattern[p].toCaseFolded() == name[s].toCaseFolded())) {
            ++p;
            ++s;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            mark = s;
        } else if (star >= 0) {
            p = star + 1;
            s = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

bool FTP_put(const QString& localPath, const QString& remoteName, const QString& host, const QString& user,
             const QString& password, const QString& remoteDir, QString& message)
{
    return FTP_put(localPath, remoteName, host, user, password, remoteDir, message, FtpOptions::fromStores());
}

bool FTP_put(const QString& localPath, const QString& remoteName, const QString& host, const QString& user,
             const QString& password, const QString& remoteDir, QString& message, const FtpOptions& options)
{
    try {
        const QByteArray authority = authorityOf(host);
        if (authority.isEmpty()) {
            report(message, kMsgLogin);
            return false;
        }
        Session session(authority, user, password, options);
        if (!openAndEnter(session, remoteDir, kMsgCdUpload, message))
            return false;
        const QByteArray name = remoteBytes(remoteName);
        QFile source(localPath);
        if (name.isEmpty() || hasControlChar(name) || !source.open(QIODevice::ReadOnly) ||
            session.upload(remoteDir, name, source) != CURLE_OK) {
            report(message, kMsgTransfer);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        WriteErrLogSilent(QStringLiteral("FTP_put-") + remoteName, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteErrLogSilent(QStringLiteral("FTP_put-") + remoteName, QStringLiteral("unknown failure"));
    }
    return false;
}

bool FTP_GetDir(const QString& localDir, const QString& pattern, QString& list, const QString& host,
                const QString& user, const QString& password, const QString& remoteDir, QString& message)
{
    return FTP_GetDir(localDir, pattern, list, host, user, password, remoteDir, message, FtpOptions::fromStores());
}

bool FTP_GetDir(const QString& localDir, const QString& pattern, QString& list, const QString& host,
                const QString& user, const QString& password, const QString& remoteDir, QString& message,
                const FtpOptions& options)
{
    try {
        const QByteArray authority = authorityOf(host);
        if (authority.isEmpty()) {
            report(message, kMsgLogin);
            return false;
        }
        Session session(authority, user, password, options);
        if (!openAndEnter(session, remoteDir, kMsgCdDownload, message))
            return false;

        QByteArray listing;
        const CURLcode listed = session.listNames(remoteDir, listing);
        if (listed != CURLE_OK && listed != CURLE_REMOTE_FILE_NOT_FOUND && listed != CURLE_FTP_COULDNT_RETR_FILE &&
            listed != CURLE_REMOTE_ACCESS_DENIED) {
            report(message, kMsgTransfer);
            return false;
        }
        // Entries in the server's order; only the last path part counts, so a listed name never leads the
        // fetched file out of the local directory.
        struct Entry {
            QByteArray raw;
            QString name;
        };
        std::vector<Entry> matches;
        for (QByteArray line : listing.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype slash = std::max(line.lastIndexOf('/'), line.lastIndexOf('\\'));
            if (slash >= 0)
                line = line.mid(slash + 1);
            if (line.isEmpty() || line == "." || line == ".." || hasControlChar(line))
                continue;
            const QString name = remoteText(line);
            if (wildcardMatch(pattern, name))
                matches.push_back({line, name});
        }
        if (matches.empty()) {
            report(message, kMsgNoFiles);
            return false;
        }

        for (const Entry& e : matches) {
            // Written to a temporary file and renamed at the end, so a failed fetch keeps an older local copy.
            QSaveFile target(QDir(localDir).filePath(e.name));
            bool ok = !localDir.isEmpty() && target.open(QIODevice::WriteOnly);
            if (ok)
                ok = session.download(remoteDir, e.raw, target) == CURLE_OK && target.commit();
            if (!ok) {
                target.cancelWriting();
                report(message, kMsgTransfer);
                return false;
            }
            list += e.name + QLatin1Char(',');
        }
        return true;
    } catch (const std::exception& e) {
        WriteErrLogSilent(QStringLiteral("FTP_GetDir-") + pattern, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteErrLogSilent(QStringLiteral("FTP_GetDir-") + pattern, QStringLiteral("unknown failure"));
    }
    return false;
}

} // namespace orl
