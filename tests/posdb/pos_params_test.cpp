/*
 * Drives the POS parameter loader fdRQ3_InitRQ3 against a PostgreSQL copy of the sample POS
 * database. It checks what the loader leaves in the global posParams(), in the POS tables, in the
 * settings store, in the Big5 program and error logs and in the operator's dialogs. The fixture
 * installs a clock fixed at 2024/03/15 09:30 and an operator that records every question, so reset
 * dates and messages compare as plain text. Each database test builds its own PgTestDb and begins
 * with ORL_REQUIRE_PG(db). The port helpers portCheck, portDevice and resetComPort are checked on
 * their own, using a COM port whose device cannot be opened on this machine.
 */
#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Operator.h"
#include "core/UserStore.h"
#include "core/TextCodec.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"
#include "support/PgTestDb.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>


using namespace orl;

namespace {

class FixedClock : public Clock {
public:
    // The instant is fixed, so every reset of a bad business day must read 2024/03/15, as the
    // expected alert texts do.
    QDateTime now() const override { return QDateTime(QDate(2024, 3, 15), QTime(9, 30)); }
};

/// Records every question; answers with the first button.
class RecordingOperator : public HeadlessOperator {
public:
    struct Question {
        QString text;
        QString title;
        QStringList buttons;
    };
    QList<Question> confirms;
    QStringList alerts;
    // Keeps the text, title and button list of each question and returns index 0, the first
    // button, so any confirmation the loader raises is answered at once.
    int confirm(const QString& text, const QString& title, const QStringList& buttons) override
    {
        confirms.append({text, title, buttons});
        return 0;
    }
    // Only the text is kept and the title is dropped, so alert checks compare message bodies only.
    void alert(const QString&, const QString& text) override { alerts.append(text); }
};

class PosParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The previous XDG_CONFIG_HOME is saved so TearDown can put it back; pointing it into the
        // temporary folder gives each test a fresh per-user configuration base.
        m_oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        // Log and error files live in the temporary folder, so readLog sees only what this test
        // wrote.
        globals().logPath = dir.filePath(QStringLiteral("Orlune.LOG"));
        globals().errPath = dir.filePath(QStringLiteral("Orlune.ERR"));
        // custName is the store id fallback that DefaultsForStoreAndTerminal expects when StoreID
        // is missing.
        globals().custName = QStringLiteral("客戶名稱");
        setClock(&clock);
        setOperator(&who);
        // posParams() is global, so it is reset here; otherwise a value loaded by an earlier test
        // could satisfy an expectation.
        posParams() = PosParams();
    }
    void TearDown() override
    {
        // Clock and operator pointers are cleared before the fixture members they point to are
        // destroyed.
        setOperator(nullptr);
        setClock(nullptr);
        qputenv("XDG_CONFIG_HOME", m_oldXdg);
    }
    QString readLog(const QString& path)
    {
        QFile f(path);
        // Contents are decoded from Big5. A missing or unreadable file reads as an empty string,
        // so errLog() == QString() holds both when nothing was logged and when the file was never
        // created.
        return f.open(QIODevice::ReadOnly) ? fromBig5(f.readAll()) : QString();
    }
    QString programLog() { return readLog(globals().logPath); }
    QString errLog() { return readLog(globals().errPath); }
    QString single(Connection& c, const QString& sql)
    {
        auto rs = c.query(sql);
        return rs && rs->next() ? rs->text(0) : QStringLiteral("<none>");
    }

    QTemporaryDir dir;
    FixedClock clock;
    RecordingOperator who;
    QByteArray m_oldXdg;
};

/// A COM port whose device is missing here.
QString missingComPort()
{
    // Tries COM9 up to COM399 and returns the first name whose device cannot be opened; COM9 maps
    // to /dev/ttyS8 by the rule checked in PortCheck. If every device opens, COM999 is returned
    // without a check.
    for (int n = 9; n < 400; ++n) {
        const QString port = QStringLiteral("COM%1").arg(n);
        if (!canOpenPort(portDevice(port)))
            return port;
    }
    return QStringLiteral("COM999");
}

} // namespace

TEST_F(PosParamsTest, LoadsTheValuesOfAWellKeptPos)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    // The value is stored in lower case; the expectation on custApp below shows that the loader
    // upper-cases it.
    ASSERT_TRUE(db.exec(QStringLiteral("update xxPARAM set ParamValue = 'svcse' where ParamID = 'CustApp'")));
    // POSID comes from the settings store, not from xxPARAM.
    ASSERT_TRUE(SaveSetting(appRq3(), QStringLiteral("SYS"), QStringLiteral("POSID"), QStringLiteral("POS02")));

    fdRQ3_InitRQ3(db.connection());
    // 2024/02/01 and A01 are the sample database's OPDATE and StoreID.
    EXPECT_EQ(posParams().opDate, QStringLiteral("2024/02/01"));
    EXPECT_EQ(posParams().storeId, QStringLiteral("A01"));
    EXPECT_EQ(posParams().terminalId, QStringLiteral("POS02"));
    EXPECT_EQ(posParams().custApp, QStringLiteral("SVCSE"));
    EXPECT_TRUE(who.alerts.isEmpty());
    EXPECT_TRUE(who.confirms.isEmpty()); // 悠遊卡 is pay type 3 in the sample
    EXPECT_EQ(errLog(), QString());
}

TEST_F(PosParamsTest, BusinessDayMissingOrInvalidBecomesToday)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    Connection& c = db.connection();
    const struct {
        const char* setup;
        bool warned;
    } cases[] = {
        {"delete from xxPARAM where ParamID = 'OPDATE'", true},
        {"update xxPARAM set ParamValue = '2024/02/30' where ParamID = 'OPDATE'", true},
        {"update xxPARAM set ParamValue = '' where ParamID = 'OPDATE'", true},
        {"update xxPARAM set ParamValue = '2024/1/5' where ParamID = 'OPDATE'", false},
    };
    // The cases share one database and run in order. The first deletes the OPDATE row and the
    // reset writes it back, so the later updates find a row to change.
    for (const auto& k : cases) {
        who.alerts.clear();
        ASSERT_TRUE(db.exec(QString::fromLatin1(k.setup)));
        fdRQ3_InitRQ3(c);
        if (k.warned) {
            // Each rejected value (a missing row, a day that February lacks, an empty string) is
            // replaced by the clock's date.
            EXPECT_EQ(posParams().opDate, QStringLiteral("2024/03/15")) << k.setup;
            ASSERT_EQ(who.alerts.size(), 1) << k.setup;
            EXPECT_EQ(who.alerts.first(), QStringLiteral("營業日期設定錯誤\r\n重設為: 2024/03/15"));
            EXPECT_EQ(single(c, QStringLiteral("select ParamValue from xxPARAM where ParamID = 'OPDATE'")),
                      QStringLiteral("2024/03/15"));
            // Counting case-insensitively proves the write-back left exactly one row and no second
            // row under another spelling of the id.
            EXPECT_EQ(single(c, QStringLiteral("select count(*) from xxPARAM where upper(ParamID) = 'OPDATE'")),
                      QStringLiteral("1"));
            // The next start finds the corrected day and stays quiet.
            fdRQ3_InitRQ3(c);
            EXPECT_EQ(who.alerts.size(), 1) << k.setup;
        } else {
            // A short form with a one-digit month and day is accepted and padded to yyyy/MM/dd.
            EXPECT_EQ(posParams().opDate, QStringLiteral("2024/01/05"));
            EXPECT_TRUE(who.alerts.isEmpty());
        }
    }
}

TEST_F(PosParamsTest, DefaultsForStoreAndTerminal)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    // Removing StoreID and CustApp and blanking POSID forces every default at once.
    ASSERT_TRUE(db.exec(QStringLiteral("delete from xxPARAM where ParamID in ('StoreID', 'CustApp')")));
    ASSERT_TRUE(SaveSetting(appRq3(), QStringLiteral("SYS"), QStringLiteral("POSID"), QString()));
    fdRQ3_InitRQ3(db.connection());
    // StoreID falls back to the customer name set in SetUp, and a missing CustApp stays empty.
    EXPECT_EQ(posParams().storeId, QStringLiteral("客戶名稱"));
    EXPECT_EQ(posParams().custApp, QString());
    EXPECT_EQ(posParams().terminalId, QStringLiteral("WS01"));
    // Stored for the POS programs too.
    EXPECT_EQ(GetSetting(appRq3(), QStringLiteral("SYS"), QStringLiteral("POSID")), QStringLiteral("WS01"));
}

TEST_F(PosParamsTest, CustomerDisplayPort)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    const QString missing = missingComPort();
    // Per row: a COM port that cannot be opened keeps its type and port but writes one log line;
    // blanks around the port are trimmed; type SCREEN replaces the port with SCREEN and writes no
    // line; an empty type clears the port; an empty port clears the type; USB1 passes without a
    // log line.
    const struct {
        QString type;
        QString port;
        QString expectType;
        QString expectPort;
        bool logged;
    } cases[] = {
        {QStringLiteral("LED8N"), missing, QStringLiteral("LED8N"), missing, true},
        {QStringLiteral("VFD"), QStringLiteral(" ") + missing + QStringLiteral(" "), QStringLiteral("VFD"), missing, true},
        {QStringLiteral("SCREEN"), missing, QStringLiteral("SCREEN"), QStringLiteral("SCREEN"), false},
        {QString(), missing, QString(), QString(), false},
        {QStringLiteral("LED8N"), QString(), QString(), QString(), false},
        {QStringLiteral("VFD"), QStringLiteral("USB1"), QStringLiteral("VFD"), QStringLiteral("USB1"), false},
    };
    for (const auto& k : cases) {
        // The log is removed before each case, so the line count below covers this load only.
        QFile::remove(globals().logPath);
        ASSERT_TRUE(SaveSetting(appRq3(), QStringLiteral("CD"), QStringLiteral("CDtype"), k.type));
        ASSERT_TRUE(SaveSetting(appRq3(), QStringLiteral("CD"), QStringLiteral("CDport"), k.port));
        fdRQ3_InitRQ3(db.connection());
        EXPECT_EQ(posParams().cdType, k.expectType) << k.type.toStdString() << "/" << k.port.toStdString();
        EXPECT_EQ(posParams().cdPort, k.expectPort) << k.type.toStdString() << "/" << k.port.toStdString();
        const QString log = programLog();
        if (k.logged) {
            // Exactly one CRLF means exactly one log line for the port that cannot be opened.
            EXPECT_EQ(log.count(QStringLiteral("\r\n")), 1) << log.toStdString();
            EXPECT_TRUE(log.endsWith(QStringLiteral(" => CD連接埠:") + missing + QStringLiteral("無法開啟\r\n")))
                << log.toStdString();
        } else {
            EXPECT_EQ(log, QString()) << k.type.toStdString() << "/" << k.port.toStdString();
        }
    }
}

TEST(PortCheck, NamesAndDevices)
{
    // SCREEN and USB1 pass, while a missing COM device and COM0 fail.
    EXPECT_TRUE(portCheck(QStringLiteral("SCREEN")));
    EXPECT_TRUE(portCheck(QStringLiteral("USB1")));
    EXPECT_FALSE(portCheck(missingComPort()));
    EXPECT_FALSE(portCheck(QStringLiteral("COM0")));
    // COMn maps to /dev/ttyS(n-1), case-insensitively and with a trailing colon allowed, so com12:
    // gives /dev/ttyS11. LPT1 gives /dev/lp0, and a COM name without a number gives an empty
    // string.
    EXPECT_EQ(portDevice(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(portDevice(QStringLiteral("com12:")), QStringLiteral("/dev/ttyS11"));
    EXPECT_EQ(portDevice(QStringLiteral("LPT1")), QStringLiteral("/dev/lp0"));
    EXPECT_EQ(portDevice(QStringLiteral("COMX")), QString());
}

TEST_F(PosParamsTest, PortResetRefusesOtherPortsAndLogsAFailedCommand)
{
    // A port that is not COM is refused: the call returns false with one alert naming
    // ResetComPort.
    EXPECT_FALSE(resetComPort(QStringLiteral("LPT1")));
    ASSERT_EQ(who.alerts.size(), 1);
    EXPECT_EQ(who.alerts.first(), QStringLiteral("(ResetComPort)只能重設COM通訊埠"));
    // A port whose device is missing: the command fails, one log line.
    const QString port = missingComPort();
    // With the device missing, the reset returns false and appends a failure line with the port
    // name to the program log.
    EXPECT_FALSE(resetComPort(port, QStringLiteral("abc")));
    EXPECT_TRUE(programLog().endsWith(QStringLiteral("(ResetComPort)重設通訊埠失敗:") + port + QStringLiteral("\r\n")));
}

TEST_F(PosParamsTest, PayTypeAndCardChecksWarn)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    // Code 5 puts the EasyCard pay type outside 1 to 4, and the FLM value of UseNatecCard raises
    // the second warning.
    ASSERT_TRUE(db.exec(QStringLiteral("update xxCODE set Code = '5' where CodeType = 'PayType' and Dscp = '悠遊卡'")));
    ASSERT_TRUE(db.exec(QStringLiteral("insert into xxPARAM (ParamID, ParamValue) values ('UseNatecCard', 'FLM')")));
    for (int start = 1; start <= 2; ++start) {
        fdRQ3_InitRQ3(db.connection());
        ASSERT_EQ(who.confirms.size(), 2 * start); // at every start
        // Warnings accumulate in the recorder: 2 after the first start and 4 after the second.
        // Indices 2*start-2 and 2*start-1 pick this start's pair, with EasyCard first.
        const auto& easy = who.confirms.at(2 * start - 2);
        EXPECT_EQ(easy.text, QStringLiteral("悠遊卡付款別設定錯誤!\r\n需設為1/2/3/4(主要付款別)"));
        EXPECT_EQ(easy.title, QString());
        EXPECT_EQ(easy.buttons, QStringList{QStringLiteral("確定")});
        const auto& natec = who.confirms.at(2 * start - 1);
        EXPECT_EQ(natec.text, QStringLiteral("UseNatecCard參數已不再支援!"));
        EXPECT_EQ(natec.buttons, QStringList{QStringLiteral("確定")});
    }
    // Without an EasyCard pay type: nothing to say about it.
    ASSERT_TRUE(db.exec(QStringLiteral("delete from xxCODE where Dscp = '悠遊卡'")));
    // With the pay-type row gone and UseNatecCard set to XYZ, the loader raises neither warning.
    ASSERT_TRUE(db.exec(QStringLiteral("update xxPARAM set ParamValue = 'XYZ' where ParamID = 'UseNatecCard'")));
    who.confirms.clear();
    fdRQ3_InitRQ3(db.connection());
    EXPECT_TRUE(who.confirms.isEmpty());
}

TEST_F(PosParamsTest, SchemaStepWidensMatTypeAndStaysSilent)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    Connection& c = db.connection();
    const QString width = QStringLiteral("select character_maximum_length from information_schema.columns"
                                         " where table_name = 'matlist' and column_name = 'mattype'");
    // The sample schema starts with MATLIST.MatType at width 10. The loader widens it to 20, and a
    // second run leaves it at 20.
    EXPECT_EQ(single(c, width), QStringLiteral("10"));
    fdRQ3_InitRQ3(c);
    EXPECT_EQ(single(c, width), QStringLiteral("20"));
    fdRQ3_InitRQ3(c);
    EXPECT_EQ(single(c, width), QStringLiteral("20"));
    // Without the table the step fails, unreported.
    ASSERT_TRUE(db.exec(QStringLiteral("drop table MATLIST")));
    fdRQ3_InitRQ3(c);
    EXPECT_EQ(errLog(), QString());
    EXPECT_TRUE(who.alerts.isEmpty());
    // The valid sample day is untouched, so no reset was written.
    EXPECT_EQ(single(c, QStringLiteral("select ParamValue from xxPARAM where ParamID = 'OPDATE'")),
              QStringLiteral("2024/02/01"));
}

TEST_F(PosParamsTest, UnexpectedFailureEndsTheLoaderWithAnAlert)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    // Dropping xxCODE makes the pay-type lookup fail partway through loading.
    ASSERT_TRUE(db.exec(QStringLiteral("drop table xxCODE")));
    fdRQ3_InitRQ3(db.connection());
    EXPECT_EQ(posParams().opDate, QStringLiteral("2024/02/01")); // read before the failure
    // WS01 is the default terminal id, so the terminal step also ran before the failure.
    EXPECT_EQ(posParams().terminalId, QStringLiteral("WS01"));
    ASSERT_EQ(who.alerts.size(), 1);
    EXPECT_TRUE(who.alerts.first().contains(QStringLiteral("處理程序: (fdRQ3_InitRQ3)")));
    // PostgreSQL folds the unquoted table name to lower case, so the error text carries xxcode.
    EXPECT_TRUE(who.alerts.first().contains(QStringLiteral("xxcode"))) << who.alerts.first().toStdString();
    // It stopped there: the schema step did not run.
    EXPECT_EQ(single(db.connection(), QStringLiteral("select character_maximum_length from information_schema.columns"
                                                     " where table_name = 'matlist' and column_name = 'mattype'")),
              QStringLiteral("10"));
}

TEST_F(PosParamsTest, WithoutPosConnection)
{
    // With no POS connection set, the parameterless overload reports one alert naming the
    // procedure.
    setPosConnection(nullptr);
    fdRQ3_InitRQ3();
    ASSERT_EQ(who.alerts.size(), 1);
    EXPECT_TRUE(who.alerts.first().contains(QStringLiteral("(fdRQ3_InitRQ3)")));
}
