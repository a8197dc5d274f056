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

/// libcurl before 8.0 starts the data channel's TLS in active mode before the server accepted the connection,
/// which leaves an empty file on the server: TLS transfers go passive there.
bool activeTlsUnsupported(const FtpOptions& o)
{
    if (!o.tls || o.passive)
        return false;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->version_num < 0x080000;
}

void noteActiveTlsFallback(const FtpOptions& o)
{
    static std::once_flag once;
    if (activeTlsUnsupported(o))
        std::call_once(once, [] {
            WriteLog(QStringLiteral("FTP 加密連線無法使用主動模式(程式庫版本太舊),改用被動模式傳送"));
        });
}

/// Keeps the server's last refusal (4xx, 5xx) of the running request. Curl shows every answer line (raw
/// commands' included) only to its debug callback; after a failure its own QUIT answer would hide the refusal.
int keepLastAnswer(CURL*, curl_infotype type, char* data, size_t size, void* userp)
{
    if (type != CURLINFO_HEADER_IN)
        return 0;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size)).trimmed();
    if (line.size() >= 3 && (line.startsWith('4') || line.startsWith('5')))
        *static_cast<QByteArray*>(userp) = line.left(200);
    return 0;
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
        curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, keepLastAnswer);
        curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, &m_lastAnswer);
        curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 1L); // feeds the debug callback only, nothing is printed
        if (o.passive || activeTlsUnsupported(o)) {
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
            if (!o.caFile.isEmpty()) {
                m_caFile = QFile::encodeName(o.caFile);
                curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_caFile.constData());
            }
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

    /// The size the server reports for `name` in `dir`; -1 when it reports none.
    CURLcode remoteSize(const QString& dir, const QByteArray& name, curl_off_t& size)
    {
        size = -1;
        reset();
        curl_easy_setopt(m_curl, CURLOPT_URL, urlOf(dir, name).constData());
        curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
        const CURLcode rc = run("SIZE");
        if (rc == CURLE_OK)
            curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        return rc;
    }

    /// Sends raw commands in `dir` (after entering it), e.g. RNFR/RNTO or DELE. A command starting with "*" may
    /// fail without failing the rest.
    CURLcode commands(const QString& dir, const QList<QByteArray>& lines)
    {
        reset();
        curl_slist* list = nullptr;
        for (const QByteArray& line : lines)
            list = curl_slist_append(list, line.constData());
        curl_easy_setopt(m_curl, CURLOPT_URL, urlOf(dir, {}).constData());
        curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(m_curl, CURLOPT_POSTQUOTE, list);
        const CURLcode rc = run("quote");
        curl_easy_setopt(m_curl, CURLOPT_POSTQUOTE, nullptr);
        curl_slist_free_all(list);
        return rc;
    }

    /// Why the last step failed, in libcurl's words with the server's last answer code.
    QString reason(CURLcode rc) const
    {
        QString text = QString::fromUtf8(curl_easy_strerror(rc));
        if (m_error[0] != '\0')
            text += QStringLiteral(": ") + QString::fromUtf8(m_error).trimmed();
        if (!m_lastAnswer.isEmpty())
            text += QStringLiteral(" (") + remoteText(m_lastAnswer) + QStringLiteral(")");
        return text;
    }

    /// The code of the server's last refusal in the last request (0 when none came).
    long responseCode() const
    {
        bool ok = false;
        const long code = m_lastAnswer.left(3).toLong(&ok);
        return ok ? code : 0;
    }

private:
    void reset()
    {
        m_error[0] = '\0';
        m_lastAnswer.clear();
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
    QByteArray m_caFile;
    QByteArray m_lastAnswer; ///< the server's last refusal ("450 Try again later.")
};

void report(QString& message, const QString& text)
{
    WriteLog(text);
    message = text;
}

/// The message as above, and the library's reason (certificate, 530, 550 …) beside it in the error log, so a
/// certificate problem is not taken for a wrong password.
void reportWithReason(QString& message, const QString& text, const QString& label, const QString& reason)
{
    report(message, text);
    if (!reason.isEmpty())
        WriteErrLogSilent(label, text + QStringLiteral(" ") + reason);
}

/// Handle, login and remote folder, in that order, each with its own message on failure.
bool openAndEnter(Session& session, const QString& remoteDir, const QString& cdMessage, QString& message,
                  const QString& label)
{
    if (!session.isOpen()) {
        report(message, kMsgNoHandle);
        return false;
    }
    if (const CURLcode rc = session.login(); rc != CURLE_OK) {
        reportWithReason(message, kMsgLogin, label, session.reason(rc));
        return false;
    }
    if (!remoteDir.isEmpty()) {
        const CURLcode rc =
            hasControlChar(remoteBytes(remoteDir)) ? CURLE_URL_MALFORMAT : session.changeDir(remoteDir);
        if (rc != CURLE_OK) {
            reportWithReason(message, cdMessage + remoteDir, label, session.reason(rc));
            return false;
        }
    }
    return true;
}

/// The name a file travels under until the server holds all of it: hidden on most servers and matched by no
/// mall's pattern of waiting files.
QByteArray partName(const QByteArray& name)
{
    return "." + name + ".part";
}

/// Stores `source` under `name` and checks that the server holds all of it. A failed or short transfer
/// is removed again where the server still answers.
CURLcode storeChecked(Session& session, const QString& dir, const QByteArray& name, QFile& source, QString& why)
{
    source.seek(0);
    CURLcode rc = session.upload(dir, name, source);
    if (rc == CURLE_OK) {
        curl_off_t size = -1;
        rc = session.remoteSize(dir, name, size);
        // A server without SIZE leaves curl's own count of the bytes the server accepted.
        if (rc == CURLE_OK && size >= 0 && size != static_cast<curl_off_t>(source.size())) {
            why = QStringLiteral("size on the server ") + QString::number(size) + QStringLiteral(" of ") +
                  QString::number(source.size());
            (void)session.commands(dir, {"*DELE " + name});
            return CURLE_PARTIAL_FILE;
        }
        if (rc == CURLE_OK)
            return rc;
    }
    why = session.reason(rc);
    (void)session.commands(dir, {"*DELE " + name});
    return rc;
}

} // namespace

FtpOptions FtpOptions::fromStores()
{
    FtpOptions o;
    o.passive = GetSetting(appTavrine(), QStringLiteral("Orlune"), QStringLiteral("chkPassiveMode")) ==
                QStringLiteral("Y");
    o.tls = settings().ftpTls;
    o.caFile = settings().ftpCaFile;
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
        const QString label = QStringLiteral("FTP_put-") + remoteName;
        noteActiveTlsFallback(options);
        Session session(authority, user, password, options);
        if (!openAndEnter(session, remoteDir, kMsgCdUpload, message, label))
            return false;
        const QByteArray name = remoteBytes(remoteName);
        QFile source(localPath);
        if (name.isEmpty() || hasControlChar(name) || !source.open(QIODevice::ReadOnly)) {
            report(message, kMsgTransfer);
            return false;
        }
        // The file goes up under a temporary name and takes its own name only once the server holds all of it,
        // so the mall never finds half a file under the final name.
        const QByteArray part = partName(name);
        QString why;
        if (storeChecked(session, remoteDir, part, source, why) != CURLE_OK) {
            reportWithReason(message, kMsgTransfer, label, why);
            return false;
        }
        const QByteArray rnfr = "RNFR " + part;
        const QByteArray rnto = "RNTO " + name;
        CURLcode renamed = session.commands(remoteDir, {rnfr, rnto});
        if (renamed == CURLE_OK)
            return true;
        auto passingRefusal = [&] {
            if (session.responseCode() / 100 != 4)
                return false;
            // Busy, out of space for now …: this run fails and the next one tries again the usual way.
            reportWithReason(message, kMsgTransfer, label, session.reason(renamed));
            (void)session.commands(remoteDir, {"*DELE " + part});
            return true;
        };
        if (passingRefusal())
            return false;
        // Some servers do not rename onto an existing file: the old one goes first.
        curl_off_t oldSize = -1;
        if (session.remoteSize(remoteDir, name, oldSize) == CURLE_OK) {
            renamed = session.commands(remoteDir, {"DELE " + name, rnfr, rnto});
            if (renamed == CURLE_OK)
                return true;
            if (passingRefusal())
                return false;
        }
        const QString renameWhy = session.reason(renamed);
        (void)session.commands(remoteDir, {"*DELE " + part});
        WriteLog(QStringLiteral("FTP 伺服器不接受更名(") + renameWhy + QStringLiteral("),直接以正式檔名上傳:") +
                 remoteName);
        if (storeChecked(session, remoteDir, name, source, why) != CURLE_OK) {
            reportWithReason(message, kMsgTransfer, label, why);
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
        const QString label = QStringLiteral("FTP_GetDir-") + pattern;
        noteActiveTlsFallback(options);
        Session session(authority, user, password, options);
        if (!openAndEnter(session, remoteDir, kMsgCdDownload, message, label))
            return false;

        QByteArray listing;
        const CURLcode listed = session.listNames(remoteDir, listing);
        if (listed != CURLE_OK && listed != CURLE_REMOTE_FILE_NOT_FOUND && listed != CURLE_FTP_COULDNT_RETR_FILE &&
            listed != CURLE_REMOTE_ACCESS_DENIED) {
            reportWithReason(message, kMsgTransfer, label, session.reason(listed));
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
            QString why;
            if (ok) {
                const CURLcode rc = session.download(remoteDir, e.raw, target);
                if (rc != CURLE_OK)
                    why = session.reason(rc);
                ok = rc == CURLE_OK && target.commit();
            }
            if (!ok) {
                target.cancelWriting();
                reportWithReason(message, kMsgTransfer, label, why);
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
