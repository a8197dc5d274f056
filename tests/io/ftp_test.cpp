/*
 * Tests FTP_put, FTP_GetDir, wildcardMatch and FtpOptions::fromStores against one FtpServer shared
 * by the suite. SetUpTestSuite starts the server once, and if that fails every test fails in SetUp
 * with the saved error. Each test sends the program and error logs into its own temporary folder.
 * SetUp also records how many commands the server has seen, so newCommands and sawCommand look
 * only at this test's traffic. Remote files are prepared and checked by reading and writing the
 * server's root folder directly.
 */
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/UserStore.h"
#include "io/Ftp.h"
#include "core/TextCodec.h"
#include "support/TestSupport.h"
#include "support/FtpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace orl;
using orl::test::readAll;
using orl::test::writeAll;
using orl::test::quickFtpOptions;
using orl::test::FtpServer;

namespace {

/// One server for the suite; every test works in its own folders and its own program log.
class FtpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Started once for the whole suite. A start failure is kept in s_error rather than failing
        // here, so each test can report it.
        s_server = std::make_unique<FtpServer>();
        if (!s_server->start())
            s_error = s_server->error();
    }
    // The server is destroyed after the last test of the suite.
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        // GTEST_FAIL ends SetUp here, so the log redirection below does not happen when the server
        // is down.
        if (!s_error.isEmpty())
            GTEST_FAIL() << s_error.toStdString();
        m_saved = globals();
        globals().logPath = m_local.filePath(QStringLiteral("test.LOG"));
        globals().errPath = m_local.filePath(QStringLiteral("test.ERR"));
        // A snapshot of the server's command count. Tests that loop take it again for each pass.
        m_commandsBefore = static_cast<int>(srv().commands().size());
    }
    void TearDown() override { globals() = m_saved; }

    FtpServer& srv() { return *s_server; }
    QString local(const QString& name) const { return m_local.filePath(name); }
    QString remote(const QString& name) const { return QDir(s_server->root()).filePath(name); }
    QString programLog() const { return fromBig5(readAll(m_local.filePath(QStringLiteral("test.LOG")))); }
    /// Commands the server received during this test.
    QStringList newCommands() const { return s_server->commands().mid(m_commandsBefore); }
    // Matches a verb on its own or followed by a space, so CWD matches "CWD dl" but not a longer
    // verb that starts with CWD.
    bool sawCommand(const QString& verb) const
    {
        for (const QString& c : newCommands()) {
            if (c == verb || c.startsWith(verb + QLatin1Char(' ')))
                return true;
        }
        return false;
    }

    // put and get call the real functions with the shared server's host and credentials and
    // quickFtpOptions by default.
    bool put(const QString& localPath, const QString& name, const QString& dir, QString& msg,
             const FtpOptions& o = quickFtpOptions())
    {
        return FTP_put(localPath, name, srv().host(), srv().user(), srv().password(), dir, msg, o);
    }
    bool get(const QString& localDir, const QString& pattern, QString& list, const QString& dir, QString& msg,
             const FtpOptions& o = quickFtpOptions())
    {
        return FTP_GetDir(localDir, pattern, list, srv().host(), srv().user(), srv().password(), dir, msg, o);
    }

    // Declared inline so these statics need no separate definitions.
    static inline std::unique_ptr<FtpServer> s_server;
    static inline QString s_error;
    QTemporaryDir m_local;
    Globals m_saved;
    int m_commandsBefore = 0;
};

} // namespace

TEST_F(FtpTest, UploadInPassiveAndActiveMode)
{
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        // Taken again on each pass, so the passive check never sees the other pass's commands.
        m_commandsBefore = static_cast<int>(srv().commands().size());
        const QString dir = passive ? QStringLiteral("up-pasv") : QStringLiteral("up-port");
        srv().makeDir(dir);
        // NUL, CRLF, a lone LF and 0xA5 make any line-end or text conversion visible in the byte
        // comparison.
        const QByteArray content = QByteArray("\x00\x01\r\n\xA5\x78\n", 7) + QByteArray(100000, 'z');
        ASSERT_TRUE(writeAll(local(QStringLiteral("PAY.txt")), content));
        // msg starts as untouched, and a successful put has to leave it as it is.
        QString msg = QStringLiteral("untouched");
        EXPECT_TRUE(put(local(QStringLiteral("PAY.txt")), QStringLiteral("PAY20240131.txt"), dir, msg, quickFtpOptions(passive)));
        EXPECT_EQ(msg, QStringLiteral("untouched"));
        EXPECT_EQ(readAll(remote(dir + QStringLiteral("/PAY20240131.txt"))), content); // binary, byte for byte
        const bool sawPassive = sawCommand(QStringLiteral("PASV")) || sawCommand(QStringLiteral("EPSV"));
        const bool sawActive = sawCommand(QStringLiteral("PORT")) || sawCommand(QStringLiteral("EPRT"));
        // Exactly one data-channel style per pass: PASV or EPSV when passive, PORT or EPRT when
        // active.
        EXPECT_EQ(sawPassive, passive) << newCommands().join(u'|').toStdString();
        EXPECT_EQ(sawActive, !passive) << newCommands().join(u'|').toStdString();
    }
}

TEST_F(FtpTest, UploadReplacesAnExistingRemoteFile)
{
    srv().makeDir(QStringLiteral("repl"));
    ASSERT_TRUE(writeAll(remote(QStringLiteral("repl/A.txt")), QByteArray(5000, 'o')));
    ASSERT_TRUE(writeAll(local(QStringLiteral("A.txt")), "new"));
    QString msg;
    EXPECT_TRUE(put(local(QStringLiteral("A.txt")), QStringLiteral("A.txt"), QStringLiteral("repl"), msg));
    EXPECT_EQ(readAll(remote(QStringLiteral("repl/A.txt"))), QByteArray("new"));
}

TEST_F(FtpTest, EmptyRemoteDirectoryMeansTheLoginDirectory)
{
    ASSERT_TRUE(writeAll(local(QStringLiteral("root.txt")), "r"));
    QString msg;
    EXPECT_TRUE(put(local(QStringLiteral("root.txt")), QStringLiteral("root.txt"), QString(), msg));
    EXPECT_EQ(readAll(remote(QStringLiteral("root.txt"))), QByteArray("r"));
    // An empty directory argument sends no CWD at all, so the file lands where the login puts the
    // client.
    EXPECT_FALSE(sawCommand(QStringLiteral("CWD"))) << newCommands().join(u'|').toStdString();
}

TEST_F(FtpTest, RemoteNamesAndNestedOrAbsoluteDirectories)
{
    srv().makeDir(QStringLiteral("a b/c"));
    srv().makeDir(QStringLiteral("abs"));
    ASSERT_TRUE(writeAll(local(QStringLiteral("x.txt")), "x"));
    QString msg;
    // The remote name has spaces, non-ASCII text, # and % and goes into a nested folder with a
    // space. Next, a leading / makes the folder absolute from the server root.
    EXPECT_TRUE(put(local(QStringLiteral("x.txt")), QStringLiteral("台北 #1%.txt"), QStringLiteral("a b/c"), msg));
    EXPECT_EQ(readAll(remote(QStringLiteral("a b/c/台北 #1%.txt"))), QByteArray("x"));
    EXPECT_TRUE(put(local(QStringLiteral("x.txt")), QStringLiteral("y.txt"), QStringLiteral("/abs"), msg));
    EXPECT_EQ(readAll(remote(QStringLiteral("abs/y.txt"))), QByteArray("x"));
}

TEST_F(FtpTest, WrongPasswordCannotLogIn)
{
    ASSERT_TRUE(writeAll(local(QStringLiteral("A.txt")), "a"));
    const QString wrong = QStringLiteral("wrong-pw-123");
    QString msg;
    EXPECT_FALSE(FTP_put(local(QStringLiteral("A.txt")), QStringLiteral("A.txt"), srv().host(), srv().user(), wrong,
                         QString(), msg, quickFtpOptions()));
    EXPECT_EQ(msg, QStringLiteral("無法登入FTP"));
    // list starts as keep, and a failed login must not change it.
    QString list = QStringLiteral("keep,");
    msg.clear();
    EXPECT_FALSE(FTP_GetDir(local(QString()), QStringLiteral("*"), list, srv().host(), srv().user(), wrong, QString(),
                            msg, quickFtpOptions()));
    EXPECT_EQ(msg, QStringLiteral("無法登入FTP"));
    EXPECT_EQ(list, QStringLiteral("keep,"));
    const QString log = programLog();
    // Each failed call logs one line ending in " => " plus the message, which gives 2 lines. The
    // password never appears in the log.
    EXPECT_EQ(log.count(QStringLiteral(" => 無法登入FTP\r\n")), 2) << log.toStdString();
    EXPECT_FALSE(log.contains(wrong));
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("A.txt"))));
}

TEST_F(FtpTest, MissingRemoteDirectoryIsNotALoginFailure)
{
    ASSERT_TRUE(writeAll(local(QStringLiteral("A.txt")), "a"));
    QString msg;
    EXPECT_FALSE(put(local(QStringLiteral("A.txt")), QStringLiteral("A.txt"), QStringLiteral("nope"), msg));
    // A CWD failure has its own message with the folder name, one for upload and another for
    // download, and neither is the login message.
    EXPECT_EQ(msg, QStringLiteral("無法CD到上傳目錄:nope"));
    EXPECT_FALSE(QDir(remote(QStringLiteral("nope"))).exists()); // never created on the way
    QString list;
    EXPECT_FALSE(get(m_local.path(), QStringLiteral("*"), list, QStringLiteral("nope"), msg));
    EXPECT_EQ(msg, QStringLiteral("無法CD到下載目錄:nope"));
    // A download that fails at CWD adds nothing to list.
    EXPECT_TRUE(list.isEmpty());
    const QString log = programLog();
    EXPECT_TRUE(log.contains(QStringLiteral(" => 無法CD到上傳目錄:nope\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" => 無法CD到下載目錄:nope\r\n")));
}

TEST_F(FtpTest, MissingLocalFileIsATransferFailure)
{
    QString msg;
    // The local file is missing. The result is the file-access message, not a login failure, and
    // nothing is created remotely.
    EXPECT_FALSE(put(local(QStringLiteral("none.txt")), QStringLiteral("none.txt"), QString(), msg));
    EXPECT_EQ(msg, QStringLiteral("無法存取檔案"));
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("none.txt"))));
}

TEST_F(FtpTest, DownloadMatchingFilesInListingOrder)
{
    srv().makeDir(QStringLiteral("dl"));
    // A folder named a9.txt.d sits in the listing but does not match a?.txt, and it is not
    // downloaded.
    srv().makeDir(QStringLiteral("dl/a9.txt.d")); // a folder whose name does not match
    ASSERT_TRUE(writeAll(remote(QStringLiteral("dl/a1.txt")), QByteArray("one\r\n\x00", 6)));
    ASSERT_TRUE(writeAll(remote(QStringLiteral("dl/A2.TXT")), "two"));
    ASSERT_TRUE(writeAll(remote(QStringLiteral("dl/b.dat")), "b"));
    // The stale local a1.txt is longer than the download, so it must be replaced whole and not
    // overwritten in place.
    ASSERT_TRUE(writeAll(local(QStringLiteral("a1.txt")), "stale local copy, longer than the new one"));
    QString list = QStringLiteral("prev,");
    QString msg = QStringLiteral("untouched");
    EXPECT_TRUE(get(m_local.path(), QStringLiteral("a?.txt"), list, QStringLiteral("dl"), msg));
    EXPECT_EQ(msg, QStringLiteral("untouched"));
    // Matching ignores case. Names are appended to the existing list, each followed by a comma, in
    // the server's listing order: A2.TXT comes before a1.txt.
    EXPECT_EQ(list, QStringLiteral("prev,A2.TXT,a1.txt,"));
    EXPECT_EQ(readAll(local(QStringLiteral("a1.txt"))), QByteArray("one\r\n\x00", 6));
    EXPECT_EQ(readAll(local(QStringLiteral("A2.TXT"))), QByteArray("two"));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("b.dat"))));
}

TEST_F(FtpTest, DownloadWithoutMatchLeavesTheListAlone)
{
    srv().makeDir(QStringLiteral("nomatch"));
    srv().makeDir(QStringLiteral("emptydir"));
    ASSERT_TRUE(writeAll(remote(QStringLiteral("nomatch/Other.txt")), "o"));
    for (const QString& dir : {QStringLiteral("nomatch"), QStringLiteral("emptydir")}) {
        SCOPED_TRACE(dir.toStdString());
        QString list = QStringLiteral("x,");
        QString msg;
        EXPECT_FALSE(get(m_local.path(), QStringLiteral("Cust.txt"), list, dir, msg));
        // No match in a folder with files, and none in an empty folder. Both give the no-download
        // message, keep list and log one line each.
        EXPECT_EQ(msg, QStringLiteral("沒有下載檔案.."));
        EXPECT_EQ(list, QStringLiteral("x,"));
    }
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("Other.txt"))));
    EXPECT_EQ(programLog().count(QStringLiteral(" => 沒有下載檔案..\r\n")), 2);
}

TEST_F(FtpTest, SecondDownloadFailingKeepsTheFirst)
{
    srv().makeDir(QStringLiteral("half"));
    ASSERT_TRUE(writeAll(remote(QStringLiteral("half/a.txt")), "first"));
    // Listed by the server but unreadable: a link to nothing.
    ASSERT_TRUE(QFile::link(remote(QStringLiteral("half/gone")), remote(QStringLiteral("half/b.txt"))));
    ASSERT_TRUE(writeAll(local(QStringLiteral("b.txt")), "older local b"));
    QString list;
    QString msg;
    EXPECT_FALSE(get(m_local.path(), QStringLiteral("*.txt"), list, QStringLiteral("half"), msg));
    EXPECT_EQ(msg, QStringLiteral("無法存取檔案"));
    // Only the name fetched before the failure is in list. The failed b.txt leaves the older local
    // copy intact.
    EXPECT_EQ(list, QStringLiteral("a.txt,"));
    EXPECT_EQ(readAll(local(QStringLiteral("a.txt"))), QByteArray("first"));
    EXPECT_EQ(readAll(local(QStringLiteral("b.txt"))), QByteArray("older local b")); // not truncated by the failure
}

TEST_F(FtpTest, DownloadIntoAMissingLocalFolderFails)
{
    srv().makeDir(QStringLiteral("one"));
    ASSERT_TRUE(writeAll(remote(QStringLiteral("one/c.txt")), "c"));
    QString list;
    QString msg;
    EXPECT_FALSE(
        get(local(QStringLiteral("no-such-folder")), QStringLiteral("c.txt"), list, QStringLiteral("one"), msg));
    // The local folder is missing, so the download fails with the file-access message and list
    // stays empty.
    EXPECT_EQ(msg, QStringLiteral("無法存取檔案"));
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(FtpTest, UnreachableOrSilentServersGiveUpWithALoginFailure)
{
    orl::test::MuteServer mute;
    ASSERT_TRUE(mute.start());
    const int closed = orl::test::closedPort();
    ASSERT_GT(closed, 0);
    FtpOptions o = quickFtpOptions();
    o.connectTimeoutSec = 2;
    o.responseTimeoutSec = 2;
    // A closed port, a server that accepts but never answers, an invalid host name, an
    // out-of-range port and an empty host. Each one ends as a login failure within the 2-second
    // timeouts.
    const QString hosts[] = {QStringLiteral("127.0.0.1:") + QString::number(closed), mute.host(),
                             QStringLiteral("bad host/name"), QStringLiteral("127.0.0.1:99999"), QString()};
    ASSERT_TRUE(writeAll(local(QStringLiteral("A.txt")), "a"));
    for (const QString& host : hosts) {
        SCOPED_TRACE(host.toStdString());
        QString msg;
        EXPECT_FALSE(FTP_put(local(QStringLiteral("A.txt")), QStringLiteral("A.txt"), host, QStringLiteral("u"),
                             QStringLiteral("p"), QString(), msg, o));
        EXPECT_EQ(msg, QStringLiteral("無法登入FTP"));
        QString list;
        msg.clear();
        EXPECT_FALSE(FTP_GetDir(m_local.path(), QStringLiteral("*"), list, host, QStringLiteral("u"),
                                QStringLiteral("p"), QString(), msg, o));
        EXPECT_EQ(msg, QStringLiteral("無法登入FTP"));
    }
}

TEST_F(FtpTest, RequiredTlsAgainstAPlainServerFailsCleanly)
{
    ASSERT_TRUE(writeAll(local(QStringLiteral("tls.txt")), "secret data"));
    FtpOptions o = quickFtpOptions();
    o.tls = true;
    QString msg;
    // This server offers no TLS. With tls required, the client must stop before sending PASS and
    // before any upload.
    EXPECT_FALSE(put(local(QStringLiteral("tls.txt")), QStringLiteral("tls.txt"), QString(), msg, o));
    EXPECT_EQ(msg, QStringLiteral("無法登入FTP"));
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("tls.txt"))));
    EXPECT_FALSE(sawCommand(QStringLiteral("PASS"))) << "the password went out in clear";
}

TEST(Wildcard, StarAndQuestionMark)
{
    // Matching ignores case and must cover the whole name. * matches any run of characters,
    // including an empty one or a doubled star. ? matches exactly one character. Brackets are
    // literal characters, not a set.
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything.txt", true},
        {"*", "", true},
        {"Cust.txt", "CUST.TXT", true},
        {"Cust.txt", "Cust.txt.bak", false},
        {"a?.txt", "a1.txt", true},
        {"a?.txt", "a.txt", false},
        {"a?.txt", "a12.txt", false},
        {"*.txt", "x.txt", true},
        {"*.txt", "x.txt.gz", false},
        {"P*2024*.TXT", "PAY20240131.txt", true},
        {"[ab].txt", "a.txt", false},
        {"[ab].txt", "[ab].txt", true},
        {"**a", "bba", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.match)
            << c.pattern << " ~ " << c.name;
}

TEST_F(FtpTest, PassiveFlagIsReadFromThePerUserStoreAtEveryCall)
{
    // XDG_CONFIG_HOME points into the test folder, so SaveSetting writes a throwaway per-user
    // store. The old value is restored at the end, or unset if there was none.
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const bool savedTls = settings().ftpTls;
    qputenv("XDG_CONFIG_HOME", m_local.filePath(QStringLiteral("config")).toLocal8Bit());
    ASSERT_TRUE(writeAll(local(QStringLiteral("S.txt")), "s"));

    for (const char* value : {"Y", "N", ""}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(SaveSetting(appTavrine(), QStringLiteral("Orlune"), QStringLiteral("chkPassiveMode"),
                                QString::fromUtf8(value)));
        // Only Y means passive, while N and an empty value both mean active.
        const bool passive = QByteArray(value) == "Y";
        EXPECT_EQ(FtpOptions::fromStores().passive, passive);
        m_commandsBefore = static_cast<int>(srv().commands().size());
        QString msg;
        // No options argument, so FTP_put builds its options from the stores on this call. The
        // recorded commands show which mode it picked.
        EXPECT_TRUE(FTP_put(local(QStringLiteral("S.txt")), QStringLiteral("S.txt"), srv().host(), srv().user(),
                            srv().password(), QString(), msg));
        EXPECT_EQ(sawCommand(QStringLiteral("PASV")) || sawCommand(QStringLiteral("EPSV")), passive);
        EXPECT_EQ(sawCommand(QStringLiteral("PORT")) || sawCommand(QStringLiteral("EPRT")), !passive);
    }
    // tls follows settings().ftpTls at each call to fromStores. ftpTls is put back to its saved
    // value below.
    settings().ftpTls = true;
    EXPECT_TRUE(FtpOptions::fromStores().tls);
    settings().ftpTls = false;
    EXPECT_FALSE(FtpOptions::fromStores().tls);

    settings().ftpTls = savedTls;
    if (savedXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedXdg);
}

TEST_F(FtpTest, ExplicitTlsLogsInAndChecksTheCertificate)
{
    // The login and the certificate check; transfers over TLS are in ftp_delivery_test.
    FtpServer tlsServer;
    ASSERT_TRUE(tlsServer.start(true)) << tlsServer.error().toStdString();
    ASSERT_TRUE(writeAll(local(QStringLiteral("T.txt")), "over tls"));
    FtpOptions o = quickFtpOptions();
    o.tls = true;
    o.tlsVerifyPeer = false; // the test server's certificate is self-signed
    QString msg;
    QString list;
    // Logged in over TLS: the failure is the missing folder, not the login.
    EXPECT_FALSE(FTP_GetDir(m_local.path(), QStringLiteral("*"), list, tlsServer.host(), tlsServer.user(),
                            tlsServer.password(), QStringLiteral("nope"), msg, o));
    EXPECT_EQ(msg, QStringLiteral("無法CD到下載目錄:nope"));
    // AUTH and PASS both reached the server, so the login ran over TLS before the CWD to nope
    // failed.
    EXPECT_TRUE(tlsServer.received(QStringLiteral("AUTH")));
    EXPECT_TRUE(tlsServer.received(QStringLiteral("PASS")));

    // A certificate nobody vouches for is refused by default, and so is a plain login where TLS is required.
    FtpOptions verifying = quickFtpOptions();
    verifying.tls = true;
    FtpOptions plain = quickFtpOptions();
    // Default verifying TLS rejects the self-signed certificate, and plain options against this
    // TLS server are refused as well. Both give the login message, and no U.txt is written.
    for (const FtpOptions& refused : {verifying, plain}) {
        msg.clear();
        EXPECT_FALSE(FTP_put(local(QStringLiteral("T.txt")), QStringLiteral("U.txt"), tlsServer.host(),
                             tlsServer.user(), tlsServer.password(), QString(), msg, refused));
        EXPECT_EQ(msg, QStringLiteral("無法登入FTP"));
    }
    EXPECT_FALSE(QFile::exists(QDir(tlsServer.root()).filePath(QStringLiteral("U.txt"))));
}
