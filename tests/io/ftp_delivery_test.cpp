// Delivery over FTP against servers that misbehave the way real ones do: killed mid-upload, renames refused,
// passing 4xx answers, TLS with a mall's own CA, an untrusted or misnamed certificate.
#include "core/Globals.h"
#include "core/TextCodec.h"
#include "io/Ftp.h"
#include "support/TestSupport.h"
#include "support/FtpServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orl;
using orl::test::readAll;
using orl::test::writeAll;
using orl::test::quickFtpOptions;
using orl::test::FtpServer;

namespace {

/// Every entry of a server folder, hidden ones included (a left-over temporary file is one).
QStringList entries(const QString& dir)
{
    // Hidden and System are included so that a dot-prefixed leftover such as .S.txt.part is
    // listed. Name ordering makes exact list comparisons stable.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

/// A throwaway CA and a server certificate it signed for `host` (DNS or IP), made with the openssl tool.
struct TestPki {
    // Every generated file lives here. openssl runs with this as its working folder, so all names
    // passed to it are relative.
    QTemporaryDir dir;
    // Set by run to the failing command line and its stderr, for the ASSERT messages.
    QString error;

    QString caFile() const { return dir.filePath(QStringLiteral("ca.pem")); }
    QString serverPem(const QString& name) const { return dir.filePath(name + QStringLiteral(".pem")); }

    bool run(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral("openssl"), args);
        // A command that does not start within 10 s, does not finish within 60 s, or exits
        // non-zero counts as a failure.
        if (!p.waitForStarted(10000) || !p.waitForFinished(60000) || p.exitCode() != 0) {
            error = QStringLiteral("openssl ") + args.join(u' ') + QStringLiteral(": ") +
                    QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        return true;
    }

    bool makeCa()
    {
        // A self-signed CA with an RSA 2048 key, no passphrase, valid for two days, written as
        // ca.key and ca.pem.
        return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=Orlune Test Mall CA"), QStringLiteral("-keyout"),
                    QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem")});
    }

    /// Key and certificate (subjectAltName `san`, e.g. "IP:127.0.0.1") in one PEM file named `name`.pem.
    bool makeServer(const QString& name, const QString& san)
    {
        // The .ext file holds the subjectAltName line, so x509 -extfile puts the SAN into the
        // signed certificate.
        if (!writeAll(dir.filePath(name + QStringLiteral(".ext")), "subjectAltName=" + san.toLatin1() + "\n"))
            return false;
        // First a key and a signing request are made, then the CA signs the request.
        // -CAcreateserial lets the signing run without an existing serial file.
        if (!run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                  QStringLiteral("-subj"), QStringLiteral("/CN=") + name, QStringLiteral("-keyout"),
                  name + QStringLiteral(".key"), QStringLiteral("-out"), name + QStringLiteral(".csr")}) ||
            !run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
                  QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                  QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                  QStringLiteral("-extfile"), name + QStringLiteral(".ext"), QStringLiteral("-out"),
                  name + QStringLiteral(".crt")}))
            return false;
        // The key and then the certificate are joined into name.pem, the single file handed to the
        // server with --cert.
        return writeAll(serverPem(name),
                        readAll(dir.filePath(name + QStringLiteral(".key"))) +
                            readAll(dir.filePath(name + QStringLiteral(".crt"))));
    }
};

// Each test gets its own temporary folder for local files and for the program and error logs.
// SetUp saves globals and TearDown restores them.
class FtpDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = globals();
        globals().logPath = m_local.filePath(QStringLiteral("test.LOG"));
        globals().errPath = m_local.filePath(QStringLiteral("test.ERR"));
    }
    void TearDown() override { globals() = m_saved; }

    QString local(const QString& name) const { return m_local.filePath(name); }
    QString programLog() const { return fromBig5(readAll(local(QStringLiteral("test.LOG")))); }
    QString errorLog() const { return fromBig5(readAll(local(QStringLiteral("test.ERR")))); }

    // Sends local(name) under the same remote name into the login folder (an empty dir), with
    // quickFtpOptions unless other options are given.
    bool put(FtpServer& srv, const QString& name, QString& msg, const FtpOptions& o = quickFtpOptions())
    {
        return FTP_put(local(name), name, srv.host(), srv.user(), srv.password(), QString(), msg, o);
    }

    QTemporaryDir m_local;
    Globals m_saved;
};

} // namespace

TEST_F(FtpDeliveryTest, UploadTravelsUnderATemporaryNameAndIsRenamed)
{
    FtpServer srv;
    ASSERT_TRUE(srv.start()) << srv.error().toStdString();
    // A shorter file already on the server has to end up replaced whole.
    ASSERT_TRUE(writeAll(srv.root() + QStringLiteral("/S.txt"), QByteArray(7000, 'o'))); // replaced in one step
    const QByteArray content(150000, 'n');
    ASSERT_TRUE(writeAll(local(QStringLiteral("S.txt")), content));
    QString msg;
    ASSERT_TRUE(put(srv, QStringLiteral("S.txt"), msg)) << msg.toStdString();
    EXPECT_EQ(readAll(srv.root() + QStringLiteral("/S.txt")), content);
    EXPECT_EQ(entries(srv.root()), QStringList{QStringLiteral("S.txt")});
    // The data goes to .S.txt.part, its size is checked, and then it is renamed onto S.txt. No
    // STOR ever targets the final name.
    EXPECT_TRUE(srv.received(QStringLiteral("STOR .S.txt.part")));
    EXPECT_TRUE(srv.received(QStringLiteral("SIZE .S.txt.part")));
    EXPECT_TRUE(srv.received(QStringLiteral("RNTO S.txt")));
    EXPECT_FALSE(srv.received(QStringLiteral("STOR S.txt")));
}

TEST_F(FtpDeliveryTest, ServersThatRefuseRenames)
{
    // Each case gives a server fault flag, whether R.txt already exists, whether delivery
    // succeeds, and whether the fallback direct upload is logged.
    struct Case {
        const char* fault;
        bool targetExists;
        bool delivered;
        bool directUpload; ///< sent under the final name, said in the log
    };
    const Case cases[] = {
        {"--no-rename-over", true, true, false}, // old target deleted first, then renamed
        {"--no-rename-over", false, true, false},
        {"--no-rename", true, true, true},
        {"--busy-rename", true, false, false}, // a passing 450: this run fails, the next one tries again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.targetExists ? " target exists" : ""));
        // The error log is cleared so the 450 check sees only this case. The program log is kept
        // and counted as a delta instead.
        QFile::remove(local(QStringLiteral("test.ERR")));
        const QString direct = QStringLiteral("直接以正式檔名上傳:R.txt");
        const qsizetype directBefore = programLog().count(direct);
        FtpServer srv;
        // A new server for each case, started with the fault flag as its one extra argument.
        ASSERT_TRUE(srv.start(false, {QString::fromLatin1(c.fault)})) << srv.error().toStdString();
        const QString target = srv.root() + QStringLiteral("/R.txt");
        if (c.targetExists) {
            ASSERT_TRUE(writeAll(target, "old"));
        }
        ASSERT_TRUE(writeAll(local(QStringLiteral("R.txt")), QByteArray(30000, 'r')));
        QString msg;
        EXPECT_EQ(put(srv, QStringLiteral("R.txt"), msg), c.delivered) << msg.toStdString();
        EXPECT_EQ(readAll(target), c.delivered ? QByteArray(30000, 'r') : QByteArray("old"));
        // The folder holds R.txt whenever it existed before or was delivered, and nothing else. In
        // the --busy-rename case the old target stays and the .part file is gone.
        const QStringList expected = c.targetExists || c.delivered ? QStringList{QStringLiteral("R.txt")}
                                                                   : QStringList{};
        EXPECT_EQ(entries(srv.root()), expected) << "no temporary file stays behind";
        // The direct-upload line is added exactly once, and only for --no-rename.
        EXPECT_EQ(programLog().count(direct) - directBefore, c.directUpload ? 1 : 0);
        if (!c.delivered) {
            // A failed delivery reports the file-access message, and the 450 reply code reaches
            // the error log.
            EXPECT_EQ(msg, QStringLiteral("無法存取檔案"));
            EXPECT_TRUE(errorLog().contains(QStringLiteral("450"))) << errorLog().toStdString();
        }
    }
}

TEST_F(FtpDeliveryTest, ServerKilledMidUploadLeavesNoFileUnderTheFinalName)
{
    FtpServer srv;
    // The server stops after 65536 bytes of the 400000-byte upload.
    ASSERT_TRUE(srv.start(false, {QStringLiteral("--die-after"), QStringLiteral("65536")}))
        << srv.error().toStdString();
    const QByteArray content(400000, 'k');
    ASSERT_TRUE(writeAll(local(QStringLiteral("K.txt")), content));
    QString msg;
    EXPECT_FALSE(put(srv, QStringLiteral("K.txt"), msg));
    EXPECT_EQ(msg, QStringLiteral("無法存取檔案"));
    // After the cut, nothing exists under the final name.
    EXPECT_FALSE(QFile::exists(srv.root() + QStringLiteral("/K.txt")));

    // The next run, against the server started again, delivers the whole file.
    ASSERT_TRUE(srv.start()) << srv.error().toStdString();
    msg.clear();
    EXPECT_TRUE(put(srv, QStringLiteral("K.txt"), msg)) << msg.toStdString();
    EXPECT_EQ(readAll(srv.root() + QStringLiteral("/K.txt")), content);
    EXPECT_EQ(entries(srv.root()), QStringList{QStringLiteral("K.txt")});
}

TEST_F(FtpDeliveryTest, FailureReasonReachesTheErrorLog)
{
    FtpServer srv;
    ASSERT_TRUE(srv.start()) << srv.error().toStdString();
    ASSERT_TRUE(writeAll(local(QStringLiteral("P.txt")), "p"));
    QString msg;
    // The wrong password yields the login-failure message. The error log names the operation and
    // file as FTP_put-P.txt and holds the 530 reply, but never the password.
    EXPECT_FALSE(FTP_put(local(QStringLiteral("P.txt")), QStringLiteral("P.txt"), srv.host(), srv.user(),
                         QStringLiteral("wrong"), QString(), msg, quickFtpOptions()));
    EXPECT_EQ(msg, QStringLiteral("無法登入FTP"));
    const QString err = errorLog();
    EXPECT_TRUE(err.contains(QStringLiteral("FTP_put-P.txt"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("530"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("wrong")));
}

TEST_F(FtpDeliveryTest, TlsDataChannelWithTheMallsOwnCa)
{
    TestPki pki;
    ASSERT_TRUE(pki.makeCa()) << pki.error.toStdString();
    ASSERT_TRUE(pki.makeServer(QStringLiteral("good"), QStringLiteral("IP:127.0.0.1"))) << pki.error.toStdString();
    FtpServer srv;
    ASSERT_TRUE(srv.start(true, {QStringLiteral("--cert"), pki.serverPem(QStringLiteral("good"))}))
        << srv.error().toStdString();

    // The content starts with NUL, 0xA5 and CRLF, so any text-mode or string-based transfer would
    // change the bytes.
    const QByteArray content = QByteArray("\x00\xA5\r\n", 4) + QByteArray(120000, 't');
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        const QString name = passive ? QStringLiteral("P1.txt") : QStringLiteral("A1.txt");
        ASSERT_TRUE(writeAll(local(name), content));
        FtpOptions o = quickFtpOptions(passive);
        o.tls = true;
        // The only trust anchor given to the client is the test CA file.
        o.caFile = pki.caFile();
        QString msg;
        ASSERT_TRUE(put(srv, name, msg, o)) << msg.toStdString() << errorLog().toStdString();
        EXPECT_EQ(readAll(srv.root() + QLatin1Char('/') + name), content);

        // Listing and download over the same TLS data channel.
        QTemporaryDir into;
        QString list;
        // FTP_GetDir with the file's own name as the pattern: list receives the name plus a comma,
        // and the file lands in into.
        ASSERT_TRUE(FTP_GetDir(into.path(), name, list, srv.host(), srv.user(), srv.password(), QString(), msg, o))
            << msg.toStdString() << errorLog().toStdString();
        EXPECT_EQ(list, name + QLatin1Char(','));
        EXPECT_EQ(readAll(into.filePath(name)), content);
    }
    // Active TLS went passive, said once.
    EXPECT_EQ(programLog().count(QStringLiteral("改用被動模式")), 1) << programLog().toStdString();
    EXPECT_FALSE(srv.received(QStringLiteral("PORT")) || srv.received(QStringLiteral("EPRT")));
}

TEST_F(FtpDeliveryTest, UntrustedOrMisnamedCertificateIsNamedInTheErrorLog)
{
    TestPki pki;
    ASSERT_TRUE(pki.makeCa()) << pki.error.toStdString();
    ASSERT_TRUE(pki.makeServer(QStringLiteral("other"), QStringLiteral("DNS:ftp.example.invalid")))
        << pki.error.toStdString();
    FtpServer srv;
    ASSERT_TRUE(srv.start(true, {QStringLiteral("--cert"), pki.serverPem(QStringLiteral("other"))}))
        << srv.error().toStdString();
    ASSERT_TRUE(writeAll(local(QStringLiteral("U.txt")), "u"));

    struct Case {
        const char* what;
        bool withCa;
        const char* reason;
    };
    // Without caFile, the system store does not know the test CA, so the error mentions
    // certificate. With caFile, the chain is trusted but the host name does not match.
    for (const Case& c : {Case{"system store", false, "certificate"}, Case{"own CA", true, "host name"}}) {
        SCOPED_TRACE(c.what);
        QFile::remove(local(QStringLiteral("test.ERR")));
        FtpOptions o = quickFtpOptions();
        o.tls = true;
        if (c.withCa)
            o.caFile = pki.caFile();
        QString msg;
        EXPECT_FALSE(put(srv, QStringLiteral("U.txt"), msg, o));
        EXPECT_EQ(msg, QStringLiteral("無法登入FTP"));
        EXPECT_TRUE(errorLog().contains(QString::fromLatin1(c.reason), Qt::CaseInsensitive))
            << errorLog().toStdString();
    }
    // No PASS across both cases: the certificate is refused before the credentials are sent.
    EXPECT_FALSE(srv.received(QStringLiteral("PASS"))) << "no password to a server nobody vouches for";
    EXPECT_TRUE(entries(srv.root()).isEmpty());
}
