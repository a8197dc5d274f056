/*
 * Tests the settings layer against real files in a temporary program folder: reading and writing
 * the settings file, InitParam's defaults and normalisation, the per-user store, the password
 * store, start-up and the single-instance lock. The SettingsTest fixture points XDG_CONFIG_HOME at
 * a config subfolder of the temporary folder and resets the process-wide globals() and settings()
 * before each test. Each test therefore starts from empty state, and per-user files land inside
 * the temporary folder. TearDown releases the start-up lock and restores the working folder and
 * the environment variable, so tests that call startup() or InitGlobal() leave nothing behind.
 */
#include "core/Globals.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "core/SettingsEditor.h"
#include "core/WorkModes.h"
#include "core/SingleInstance.h"
#include "core/Startup.h"
#include "core/UserStore.h"
#include "core/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orl;

namespace {

/// A program folder and a per-user config folder of its own; globals point into the program folder.
class SettingsTest : public ::testing::Test {
protected:
    // Order matters: XDG_CONFIG_HOME is set before anything resolves per-user paths, and globals()
    // is reset before its paths are filled so no field from an earlier test survives.
    void SetUp() override
    {
        // Without a temporary folder nothing below can work, so the test stops before any global
        // points at an invalid path.
        ASSERT_TRUE(dir.isValid());
        // Whether the variable was set is kept apart from its value, because TearDown must tell an
        // unset variable from an empty one.
        m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        m_oldXdg = qgetenv("XDG_CONFIG_HOME");
        // SetUp does not create this folder; the editor and store-failure tests rely on it not
        // existing yet.
        qputenv("XDG_CONFIG_HOME", config().toLocal8Bit());
        // InitGlobal and startup change the working folder, so the old one is saved for TearDown.
        m_oldCwd = QDir::currentPath();
        globals() = Globals{};
        globals().programDir = dir.path();
        // ReadIni, WriteIni and the logs use these paths, so tests can call them without running
        // InitGlobal first.
        globals().iniPath = path(QStringLiteral("Orlune.INI"));
        globals().logPath = path(QStringLiteral("Orlune.LOG"));
        globals().errPath = path(QStringLiteral("Orlune.ERR"));
        settings() = Settings{};
        // The log grid is shared process state; gridRows counts only this test's rows because it
        // is emptied here.
        logModel().clear();
    }
    void TearDown() override
    {
        // Releases a lock startup() may have taken, before the temporary folder holding it is
        // removed.
        releaseStartupLock();
        // Restored before the temporary folder goes away, as InitGlobal or startup may have moved
        // into it.
        QDir::setCurrent(m_oldCwd);
        if (m_hadXdg)
            qputenv("XDG_CONFIG_HOME", m_oldXdg);
        else
            qunsetenv("XDG_CONFIG_HOME");
        globals() = Globals{};
        settings() = Settings{};
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString config() const { return dir.filePath(QStringLiteral("config")); }
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        // A failed open records a fatal failure and returns from this helper only; the calling
        // test keeps running.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void writeIni(const QByteArray& bytes) { writeFile(QStringLiteral("Orlune.INI"), bytes); }
    QByteArray readFile(const QString& file) const
    {
        QFile f(file);
        // A missing or unreadable file gives an empty array, so a byte comparison simply fails.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Raw bytes, so comparisons also check the \r\n line endings and the order of keys.
    QByteArray ini() const { return readFile(globals().iniPath); }
    // Counts grid rows whose type equals the given text: two rows of type A and one of type B give
    // 1 for B.
    int gridRows(const QString& type) const
    {
        int n = 0;
        for (int i = 0; i < logModel().rowCount(); ++i)
            n += logModel().row(i).type == type ? 1 : 0;
        return n;
    }

    // Removed with its contents when the fixture object is destroyed, which happens after
    // TearDown.
    QTemporaryDir dir;

private:
    bool m_hadXdg = false;
    QByteArray m_oldXdg;
    QString m_oldCwd;
};

// The mode table: one row per code of the pick list, and the fields each kind relies on are filled in.
TEST(WorkModeTable, RowsAreConsistent)
{
    QStringList codes;
    // Each row is checked on its own; SCOPED_TRACE tags any failure with that row's code.
    for (const WorkMode& m : workModes()) {
        SCOPED_TRACE(m.code.toStdString());
        // Codes are stored upper-case; the lookup of "tmall" below still finds the TMALL row.
        EXPECT_EQ(m.code, m.code.toUpper());
        // codes holds every code seen so far, so a repeated code fails here.
        EXPECT_FALSE(codes.contains(m.code));
        codes << m.code;
        EXPECT_FALSE(m.description.isEmpty());
        // Comparing two booleans makes the rule two-sided: an Export kind needs an exporter name,
        // and any other kind must have none.
        EXPECT_EQ(m.cycle == CycleKind::Export, !m.cycleExporter.isEmpty());
        EXPECT_EQ(m.start == StartKind::Export, !m.startExporter.isEmpty());
        // These three day-close kinds produce no export; every other kind needs a day-close
        // exporter name.
        const bool dayCloseExports = m.dayClose != DayCloseKind::None && m.dayClose != DayCloseKind::CompleteOnly &&
                                     m.dayClose != DayCloseKind::EmptyDataFile;
        EXPECT_EQ(dayCloseExports, !m.dayCloseExporter.isEmpty());
        EXPECT_EQ(m.resend != ResendKind::None, !m.resendExporter.isEmpty());
        // Kinds that rotate, move or set aside day files need the list of those files.
        if (m.dayClose == DayCloseKind::RotateFiles || m.dayClose == DayCloseKind::ProgramFolder ||
            m.today == TodayKind::SetAside) {
            EXPECT_FALSE(m.dayFiles.isEmpty());
        }
        // Any mode that creates or empties a data file needs the file name, its template and a
        // backup folder.
        const bool usesDataFile = m.dayClose == DayCloseKind::DatedDataFile ||
                                  m.dayClose == DayCloseKind::EmptyDataFile || m.today == TodayKind::FreshDataFile ||
                                  m.today == TodayKind::EmptyDataFile;
        if (usesDataFile) {
            EXPECT_FALSE(m.dataFile.isEmpty());
            EXPECT_FALSE(m.dataFileTemplate.isEmpty());
            EXPECT_TRUE(m.needsBackupDir);
        }
        if (m.dayClose == DayCloseKind::EmptyDataFile || m.today == TodayKind::EmptyDataFile) {
            EXPECT_FALSE(m.dataFileTables.isEmpty());
        }
        // A mode whose backup setting names the host must not also require a backup folder.
        if (m.backupDirIsHost) {
            EXPECT_FALSE(m.needsBackupDir);
        }
    }
    // Pins the number of modes, so adding or removing one means updating this count.
    EXPECT_EQ(codes.size(), 18);
    EXPECT_TRUE(codes.contains(defaultWorkModeCode()));
    EXPECT_EQ(workMode(QStringLiteral("tmall")).code, QStringLiteral("TMALL"));
    // An unknown code yields a row with an empty code instead of failing.
    EXPECT_TRUE(workMode(QStringLiteral("NOSUCH")).code.isEmpty());
}

TEST_F(SettingsTest, MissingWorkModeAndBackupDirGetTheDefaultModesValues)
{
    writeIni("[Param]\r\n");
    ASSERT_TRUE(InitParam());
    EXPECT_EQ(settings().workMode, QStringLiteral("KORA"));
    EXPECT_EQ(settings().backupDir, QStringLiteral("D:\\VI35_SD"));
    // The defaulted mode is written back to the file, not only into settings().
    EXPECT_EQ(ReadIni(QStringLiteral("WorkMode")), QStringLiteral("KORA"));
    // The captions follow settings().workMode at the moment they are called, not the mode
    // InitParam read.
    settings().workMode = QStringLiteral("DANING");
    EXPECT_EQ(settings().storeNoCaption(), QStringLiteral("收銀店鋪號"));
    settings().workMode = QStringLiteral("EVA");
    EXPECT_EQ(settings().itemNoCaption(), QStringLiteral("單品編號"));
}

// The settings editor stores one setting per call; an empty value never clears a stored one.
TEST_F(SettingsTest, EditorStoresOneSettingAtATime)
{
    writeIni("[Param]\r\nWorkMode=TMALL\r\n");
    ASSERT_TRUE(InitParam());
    namespace ed = settingsEditor;

    // The file keeps the value as typed while the in-memory value is upper-cased: ab1 in the file,
    // AB1 in settings().
    EXPECT_TRUE(ed::setText(ed::Text::CompNo, QStringLiteral("ab1")));
    EXPECT_EQ(ReadIni(QStringLiteral("CompNo")), QStringLiteral("ab1"));
    EXPECT_EQ(settings().compNo, QStringLiteral("AB1"));
    // An empty value is refused and the stored ab1 stays.
    EXPECT_FALSE(ed::setText(ed::Text::CompNo, QString()));
    EXPECT_EQ(ReadIni(QStringLiteral("CompNo")), QStringLiteral("ab1"));
    EXPECT_TRUE(ed::setText(ed::Text::StoreNo, QStringLiteral("s01")));
    // Unlike CompNo, StoreNo keeps its case in memory.
    EXPECT_EQ(settings().storeNo, QStringLiteral("s01"));

    // Leading digits are taken and the rest ignored: "0090x" gives 90, stored as "90" without the
    // zeros.
    EXPECT_EQ(ed::setCheckInterval(QStringLiteral("0090x")), 90);
    EXPECT_EQ(ReadIni(QStringLiteral("MinCheckTime")), QStringLiteral("90"));
    // Empty input yields no number at all rather than 0.
    EXPECT_EQ(ed::setCheckInterval(QString()), std::nullopt);

    // Only an existing folder is accepted.
    EXPECT_EQ(ed::setBackupDir(path(QStringLiteral("nowhere"))), ed::DirResult::Missing);
    EXPECT_EQ(ed::setBackupDir(config()), ed::DirResult::Missing); // not made yet
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("backup"))));
    EXPECT_EQ(ed::setBackupDir(path(QStringLiteral("backup"))), ed::DirResult::Stored);
    EXPECT_EQ(settings().backupDir, path(QStringLiteral("backup")));

    // The run keeps its mode; a mode whose BackupDir names the mall host also takes the host and the local POS.
    EXPECT_TRUE(ed::setWorkMode(QStringLiteral("EVA")));
    EXPECT_EQ(ReadIni(QStringLiteral("WorkMode")), QStringLiteral("EVA"));
    // Only the file changes; the running mode read by InitParam stays TMALL.
    EXPECT_EQ(settings().workMode, QStringLiteral("TMALL"));
    // The second argument is stored as BackupDir, and DataSource is switched to the local server
    // with it.
    EXPECT_TRUE(ed::setWorkMode(QStringLiteral("POS"), QStringLiteral("MALLHOST")));
    EXPECT_EQ(ReadIni(QStringLiteral("BackupDir")), QStringLiteral("MALLHOST"));
    EXPECT_EQ(ReadIni(QStringLiteral("DataSource")), QStringLiteral("(LOCAL)"));
    // A blank code counts as no code and is refused.
    EXPECT_FALSE(ed::setWorkMode(QStringLiteral(" ")));

    // Dates are stored as year/month/day with slashes and zero-padded fields.
    EXPECT_TRUE(ed::setOpDate(QDate(2024, 2, 1)));
    EXPECT_EQ(ReadIni(QStringLiteral("OPDate")), QStringLiteral("2024/02/01"));
    // An invalid date is refused.
    EXPECT_FALSE(ed::setOpDate(QDate()));

    // Unlike the mode, an option is applied in memory at once, as well as written as Y.
    ed::setOption(ed::Option::HideForm, true);
    EXPECT_EQ(ReadIni(QStringLiteral("HideForm")), QStringLiteral("Y"));
    EXPECT_TRUE(settings().hideForm);
}

} // namespace

// ---- settings file ----

TEST_F(SettingsTest, ReadIniCutsAt255CharactersAndIgnoresCase)
{
    // 250 ASCII characters plus 7 Chinese make 257 characters; cutting at 255 keeps 5 of the
    // Chinese ones, so the cut counts characters, not Big5 bytes.
    const QString longValue = QString(250, u'a') + QStringLiteral("店代號專櫃編號");
    // The section is written as PARAM and the value encoded in Big5, as the settings file stores
    // it.
    writeIni("[PARAM]\r\nCustName=" + toBig5(longValue) + "\r\n");
    // The key is matched regardless of case.
    EXPECT_EQ(ReadIni(QStringLiteral("custname")), longValue.left(255));
    EXPECT_EQ(ReadIni(QStringLiteral("Missing")), QString());

    // "param" matches the existing PARAM section, so the key is appended there rather than in a
    // new section, with \r\n endings kept.
    EXPECT_TRUE(WriteIni(QStringLiteral("OPDate"), QStringLiteral("2024/01/31"), QStringLiteral("param")));
    EXPECT_EQ(ini(), "[PARAM]\r\nCustName=" + toBig5(longValue) + "\r\nOPDate=2024/01/31\r\n");
}

TEST_F(SettingsTest, BrokenSettingsFileIsReportedOnceAndNeverOverwritten)
{
    // One value holds bytes the reader rejects; the checks below show the whole file is then
    // treated as broken, WorkMode included.
    const QByteArray broken("[Param]\r\nWorkMode=TMALL\r\nCustName=\xFF\xFE\xFF\r\n");
    writeIni(broken);

    EXPECT_EQ(ReadIni(QStringLiteral("WorkMode")), QString());
    EXPECT_EQ(ReadIni(QStringLiteral("CustName")), QString());
    // Writes are refused too, which is what keeps the broken file byte for byte as it was.
    EXPECT_FALSE(WriteIni(QStringLiteral("OPDate"), QStringLiteral("2024/01/31")));
    EXPECT_FALSE(InitParam());
    EXPECT_FALSE(settingsFileError().isEmpty());

    EXPECT_EQ(ini(), broken);
    // Several failed reads and writes still add a single grid row.
    EXPECT_EQ(gridRows(QStringLiteral("參數設定")), 1);
    EXPECT_TRUE(fromBig5(readFile(globals().logPath)).contains(globals().iniPath));
    EXPECT_TRUE(fromBig5(readFile(globals().errPath)).contains(QStringLiteral("(InitParam)")));
    // InitParam stops before the password store is touched, so no credentials file appears.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("config/Orlune/credentials.ini"))));
}

TEST_F(SettingsTest, UnreadableSettingsFileIsReported)
{
    // A folder with the settings file's name exists but cannot be opened as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Orlune.INI")));
    EXPECT_EQ(ReadIni(QStringLiteral("WorkMode")), QString());
    EXPECT_FALSE(WriteIni(QStringLiteral("WorkMode"), QStringLiteral("KORA")));
    // Both the failed read and the failed write are covered by one grid row.
    EXPECT_EQ(gridRows(QStringLiteral("參數設定")), 1);
    EXPECT_TRUE(QFileInfo(globals().iniPath).isDir());
}

// ---- InitParam ----

TEST_F(SettingsTest, EmptyFileStartsInKoraAndWritesBothDefaultsBack)
{
    // No settings file at all, yet InitParam succeeds.
    ASSERT_TRUE(InitParam());
    const Settings& s = settings();
    EXPECT_EQ(s.workMode, QStringLiteral("KORA"));
    EXPECT_EQ(s.backupDir, QStringLiteral("D:\\VI35_SD"));
    EXPECT_EQ(s.minCheckTime, 300);
    EXPECT_EQ(s.dataSource, QStringLiteral("Server"));
    EXPECT_EQ(ini(), QByteArray("[Param]\r\nWorkMode=KORA\r\nBackupDir=D:\\VI35_SD\r\n")); // "Server" not written
    // InitParam also sets the log grid's row limit.
    EXPECT_EQ(logModel().limit(), 1000);
    // The old built-in logins are the defaults.
    EXPECT_EQ(s.posUser, QStringLiteral("JXSA"));
    EXPECT_EQ(s.posPassword, QStringLiteral("7305"));
    EXPECT_EQ(s.shareUser, QStringLiteral("update"));
    EXPECT_FALSE(s.ftpTls);
}

TEST_F(SettingsTest, InitParamDefaultsAndNormalisation)
{
    struct Case {
        QByteArray lines;
        QString workMode;
        QString backupDir;
        int minCheckTime;
    };
    // MinCheckTime keeps a positive leading number, else 300: "abc", "0" and "-5" give 300 while
    // "45abc" gives 45. BackupDir is left empty for TMALL and gets its default only for KORA.
    const Case cases[] = {
        {"WorkMode=tmall\r\nMinCheckTime=abc\r\n", QStringLiteral("TMALL"), QString(), 300},
        {"WorkMode=TMALL\r\nMinCheckTime=0\r\n", QStringLiteral("TMALL"), QString(), 300},
        {"WorkMode=TMALL\r\nMinCheckTime=45\r\n", QStringLiteral("TMALL"), QString(), 45},
        {"WorkMode=TMALL\r\nMinCheckTime=45abc\r\n", QStringLiteral("TMALL"), QString(), 45},
        {"WorkMode=TMALL\r\nMinCheckTime=-5\r\n", QStringLiteral("TMALL"), QString(), 300},
        {"WorkMode=kora\r\nBackupDir=E:\\DATA\r\n", QStringLiteral("KORA"), QStringLiteral("E:\\DATA"), 300},
        {"WorkMode=\r\nBackupDir=\r\n", QStringLiteral("KORA"), QStringLiteral("D:\\VI35_SD"), 300},
    };
    for (const Case& c : cases) {
        // The file is replaced for each case while settings() is not reset, so each case also
        // shows that InitParam overwrites the previous case's values.
        writeIni("[Param]\r\n" + c.lines);
        ASSERT_TRUE(InitParam());
        // The streamed file text names the failing case in the message.
        EXPECT_EQ(settings().workMode, c.workMode) << c.lines.constData();
        EXPECT_EQ(settings().backupDir, c.backupDir) << c.lines.constData();
        EXPECT_EQ(settings().minCheckTime, c.minCheckTime) << c.lines.constData();
        // Only mode KORA writes a backup directory back.
        EXPECT_EQ(ReadIni(QStringLiteral("BackupDir")), c.backupDir) << c.lines.constData();
    }

    // Lower-case section, lower-case values, quoted and padded values: shows which keys are
    // upper-cased, trimmed or kept as written.
    writeIni("[PARAM]\r\n"
             "WorkMode=daning\r\nDataSource=pos-srv\r\nCompNo=ab1\r\nFloorID=b2\r\nCashPayType=ca\r\n"
             "ItemNo=\"  A12 \"\r\nStoreNo=S01\r\nPOSID=p3\r\nOPDate=2024/01/31\r\n"
             "chkAddPOSID_TMALL=\" y \"\r\nHideForm=y\r\nFTPTLS=y\r\nMdbDriver=odbc\r\n"
             "SecondDir=\\\\thy\\in\r\nDBName=rq3\r\nFTPHost=ftp.mall:2121\r\nFTPUser=u1\r\nFTPSendDir=/in\r\n"
             "POSUser=pos2\r\nPOSPwd=pw2\r\nHostDBMS= postgresql \r\n");
    ASSERT_TRUE(InitParam());
    const Settings& s = settings();
    EXPECT_EQ(s.workMode, QStringLiteral("DANING"));
    // Blanks trimmed and upper-cased.
    EXPECT_EQ(s.hostDbms, QStringLiteral("POSTGRESQL"));
    EXPECT_EQ(s.hostDbName, QStringLiteral("RQSQL")); // the host catalogue when not set
    EXPECT_EQ(s.dataSource, QStringLiteral("POS-SRV"));
    EXPECT_EQ(s.compNo, QStringLiteral("AB1"));
    EXPECT_EQ(s.floorId, QStringLiteral("B2"));
    EXPECT_EQ(s.cashPayType, QStringLiteral("CA"));
    EXPECT_EQ(s.cashPayTypeStored, QStringLiteral("ca")); // mode WNPOS writes it as the file holds it
    // Quotes and surrounding blanks are removed.
    EXPECT_EQ(s.itemNo, QStringLiteral("A12"));
    EXPECT_EQ(s.storeNo, QStringLiteral("S01"));
    // POSID keeps its case.
    EXPECT_EQ(s.posId, QStringLiteral("p3"));
    EXPECT_EQ(s.opDate, QStringLiteral("2024/01/31"));
    // A quoted, padded y still counts as yes.
    EXPECT_TRUE(s.addPosIdTmall);
    EXPECT_TRUE(s.hideForm);
    EXPECT_TRUE(s.ftpTls);
    EXPECT_EQ(s.mdbDriver, QStringLiteral("ODBC"));
    // Paths, names and FTP values are kept exactly as written.
    EXPECT_EQ(s.secondDir, QStringLiteral("\\\\thy\\in"));
    EXPECT_EQ(s.dbName, QStringLiteral("rq3"));
    EXPECT_EQ(s.ftpHost, QStringLiteral("ftp.mall:2121"));
    EXPECT_EQ(s.ftpUser, QStringLiteral("u1"));
    EXPECT_EQ(s.ftpSendDir, QStringLiteral("/in"));
    EXPECT_EQ(s.posUser, QStringLiteral("pos2"));
    EXPECT_EQ(s.posPassword, QStringLiteral("pw2"));
    // HostUser is absent from the file, so its default applies.
    EXPECT_EQ(s.hostUser, QStringLiteral("jxsa"));
    // DANING gets no default backup folder, as only KORA does.
    EXPECT_EQ(s.backupDir, QString());
    EXPECT_EQ(s.storeNoCaption(), QStringLiteral("收銀店鋪號"));
    EXPECT_EQ(s.itemNoCaption(), QStringLiteral("銷售貨號"));

    // A fresh Settings with only the mode set shows the captions depend on the mode alone.
    Settings other;
    other.workMode = QStringLiteral("TMALL");
    EXPECT_EQ(other.storeNoCaption(), QStringLiteral("店代號 / 專櫃編號"));
    EXPECT_EQ(other.itemNoCaption(), QStringLiteral("單品編號"));
}

TEST_F(SettingsTest, PerUserValuesComeFromTheTavrineStore)
{
    writeIni("[Param]\r\nWorkMode=TMALL\r\n");
    const QString app = QStringLiteral("TAVRINE");
    const QString section = QStringLiteral("Orlune");
    ASSERT_TRUE(SaveSetting(app, section, QStringLiteral("chkPassiveMode"), QStringLiteral("Y")));
    // App and section names match regardless of case, and y counts as Y.
    ASSERT_TRUE(SaveSetting(app.toLower(), section.toUpper(), QStringLiteral("chkUseStoreVIP"), QStringLiteral("y")));
    ASSERT_TRUE(SaveSetting(app, section, QStringLiteral("chkNotSendFile"), QStringLiteral("N")));
    ASSERT_TRUE(InitParam());
    EXPECT_TRUE(settings().passiveMode);
    EXPECT_TRUE(settings().useStoreVip);
    // N reads as false.
    EXPECT_FALSE(settings().notSendFile);
    // A key never saved reads as false.
    EXPECT_FALSE(settings().posMenuSync);
    EXPECT_EQ(settings().lastCheckTime, QString());

    // Both values go to the per-user store; resetting settings() below forces InitParam to read
    // them back from there.
    saveLastCheckTime(QStringLiteral("2024/01/31 13:05:07"));
    saveOpDate(QStringLiteral("2024/02/01"));
    settings() = Settings{};
    ASSERT_TRUE(InitParam());
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/01/31 13:05:07"));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_EQ(ReadIni(QStringLiteral("LastCheckTime")), QString()); // per-user store, not the settings file
}

// ---- per-user store ----

TEST_F(SettingsTest, UserStoreRoundTripsIntoAppNamedFile)
{
    // Values with blanks, quotes, Chinese text and an empty value must all come back unchanged.
    const QString app = appTavrine();
    const struct {
        const char* key;
        QString value;
    } values[] = {
        {"LastCheckTime", QStringLiteral("2024/01/31 13:05:07")},
        {"Blanks", QStringLiteral("  two  ")},
        {"Quoted", QStringLiteral("\"q\"")},
        {"Chinese", QStringLiteral("台茂店")},
        {"Empty", QString()},
    };
    for (const auto& v : values)
        ASSERT_TRUE(SaveSetting(app, QStringLiteral("Orlune"), QString::fromLatin1(v.key), v.value));
    for (const auto& v : values) {
        // App, section and key are spelled in a different case from the save and still match.
        EXPECT_EQ(GetSetting(QStringLiteral("Tavrine"), QStringLiteral("orlune"), QString::fromLatin1(v.key).toLower(),
                             QStringLiteral("def")),
                  v.value)
            << v.key;
    }
    EXPECT_EQ(GetSetting(app, QStringLiteral("Orlune"), QStringLiteral("Missing"), QStringLiteral("def")),
              QStringLiteral("def"));
    // Each app has its own file, so the same section and key are not found under another app.
    EXPECT_EQ(GetSetting(appRq3(), QStringLiteral("Orlune"), QStringLiteral("LastCheckTime")), QString());

    ASSERT_TRUE(SaveSetting(appRq3(), QStringLiteral("SYS"), QStringLiteral("POSID"), QStringLiteral("01")));
    // Each app gets an upper-case file name in the config folder.
    EXPECT_TRUE(QFile::exists(config() + QStringLiteral("/TAVRINE.ini")));
    EXPECT_TRUE(QFile::exists(config() + QStringLiteral("/RQ3.ini")));
    EXPECT_EQ(GetSetting(QStringLiteral("rq3"), QStringLiteral("sys"), QStringLiteral("posid")), QStringLiteral("01"));
}

// ---- secrets ----

TEST_F(SettingsTest, ClearFtpPasswordMovesToOwnerOnlyStore)
{
    writeIni("[Param]\r\nWorkMode=OD\r\nFTPHost=ftp.mall\r\nFTPPwd=s3cret\r\nFTPUser=u\r\n");
    ASSERT_TRUE(InitParam());
    EXPECT_EQ(settings().ftpPwd, QStringLiteral("s3cret"));
    // The password line is dropped and the other lines keep their order.
    EXPECT_EQ(ini(), QByteArray("[Param]\r\nWorkMode=OD\r\nFTPHost=ftp.mall\r\nFTPUser=u\r\n"));

    const QString store = secretStorePath();
    EXPECT_EQ(store, config() + QStringLiteral("/Orlune/credentials.ini"));
    // The mask keeps owner, group and other bits, so the check also proves group and others get no
    // access at all.
    EXPECT_EQ(QFile::permissions(store) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile::permissions(QFileInfo(store).absolutePath()) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The next start reads it from the store; exporters reading the key get it too.
    settings() = Settings{};
    ASSERT_TRUE(InitParam());
    EXPECT_EQ(settings().ftpPwd, QStringLiteral("s3cret"));
    // ReadIni answers the password from the store although the file no longer holds it, and the
    // section matches in any case.
    EXPECT_EQ(ReadIni(QStringLiteral("FTPPwd"), QStringLiteral("PARAM")), QStringLiteral("s3cret"));
}

// Every password an installer left in the file moves to the store at the first start, not only FTPPwd.
TEST_F(SettingsTest, EveryClearPasswordMovesToTheStore)
{
    const struct {
        const char* key;
        // A pointer to member lets one loop check each password field.
        QString Settings::*field;
    } cases[] = {
        {"FTPPwd", &Settings::ftpPwd},     {"POSPwd", &Settings::posPassword}, {"HostPwd", &Settings::hostPassword},
        {"SAPwd", &Settings::saPassword},  {"SharePwd", &Settings::sharePassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        // The semicolon and blank show the value is stored verbatim.
        writeIni(QByteArray("[Param]\r\nWorkMode=OD\r\n") + c.key + "=p;w 1\r\n");
        settings() = Settings{};
        ASSERT_TRUE(InitParam());
        EXPECT_EQ(settings().*c.field, QStringLiteral("p;w 1"));
        // The file shrinks back to the lines without the password.
        EXPECT_EQ(ini(), QByteArray("[Param]\r\nWorkMode=OD\r\n"));
        EXPECT_EQ(loadSecret(key), QStringLiteral("p;w 1"));
        settings() = Settings{};
        // The second InitParam finds the password only in the store.
        ASSERT_TRUE(InitParam());
        EXPECT_EQ(settings().*c.field, QStringLiteral("p;w 1"));
    }
}

TEST_F(SettingsTest, ClearFtpPasswordStaysWhenTheStoreCannotBeWritten)
{
    // A plain file named config blocks creating the store folder, so the password must stay in the
    // file and the failure is logged.
    writeFile(QStringLiteral("config"), "not a folder"); // the config folder cannot be created
    writeIni("[Param]\r\nWorkMode=OD\r\nFTPPwd=s3cret\r\n");
    ASSERT_TRUE(InitParam());
    EXPECT_EQ(settings().ftpPwd, QStringLiteral("s3cret"));
    EXPECT_EQ(ini(), QByteArray("[Param]\r\nWorkMode=OD\r\nFTPPwd=s3cret\r\n"));
    EXPECT_TRUE(fromBig5(readFile(globals().errPath)).contains(QStringLiteral("(InitParam)")));
}

TEST_F(SettingsTest, FtpSettingsAreTrimmedAndThePasswordNeverReachesTheFile)
{
    writeIni("[Param]\r\nWorkMode=OD\r\n");
    // Every value is trimmed; the password goes only to the store and settings().
    ASSERT_TRUE(saveFtpSettings(QStringLiteral(" ftp.mall "), QStringLiteral(" user "), QStringLiteral(" pw "),
                                QStringLiteral(" /up ")));
    EXPECT_EQ(ini(), QByteArray("[Param]\r\nWorkMode=OD\r\nFTPHost=ftp.mall\r\nFTPUser=user\r\nFTPSendDir=/up\r\n"));
    EXPECT_EQ(settings().ftpPwd, QStringLiteral("pw"));
    EXPECT_EQ(loadSecret(QStringLiteral("FTPPwd")), QStringLiteral("pw"));

    // A password written like any other key still goes to the store.
    ASSERT_TRUE(WriteIni(QStringLiteral("ftppwd"), QStringLiteral("pw2")));
    // The key is matched regardless of case, and the value reaches the store, never the file.
    EXPECT_FALSE(ini().contains("pw2"));
    EXPECT_EQ(ReadIni(QStringLiteral("FTPPwd")), QStringLiteral("pw2"));
}

TEST_F(SettingsTest, SecretsBelongToOneProgramFolder)
{
    // Blanks, =, ; and quotes round-trip unchanged.
    ASSERT_TRUE(saveSecret(QStringLiteral("FTPPwd"), QStringLiteral(" a=b;\"c\" ")));
    EXPECT_EQ(loadSecret(QStringLiteral("FTPPwd")), QStringLiteral(" a=b;\"c\" "));
    EXPECT_TRUE(hasSecret(QStringLiteral("FTPPwd")));

    const QString secondFolder = path(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(secondFolder));
    // The store belongs to the program folder, so changing programDir switches stores.
    globals().programDir = secondFolder;
    EXPECT_FALSE(hasSecret(QStringLiteral("FTPPwd")));
    EXPECT_EQ(loadSecret(QStringLiteral("FTPPwd")), QString());
    // Saving in the second folder leaves the first folder's value intact, as checked below.
    ASSERT_TRUE(saveSecret(QStringLiteral("FTPPwd"), QStringLiteral("other")));

    globals().programDir = dir.path();
    EXPECT_EQ(loadSecret(QStringLiteral("FTPPwd")), QStringLiteral(" a=b;\"c\" "));
}

TEST_F(SettingsTest, LoginPasswordsSetByCommandLiveInTheStore)
{
    writeIni("[Param]\r\nWorkMode=POS\r\nHostPwd=installer\r\n");
    ASSERT_TRUE(InitParam());
    EXPECT_EQ(settings().hostPassword, QStringLiteral("installer")); // installers may write it in the file
    EXPECT_EQ(ini(), QByteArray("[Param]\r\nWorkMode=POS\r\n"));  // ... and it moves to the store

    // The user name goes to the file and the password to the store.
    ASSERT_TRUE(saveLogin(Login::Host, QStringLiteral("host2"), QStringLiteral("secret2")));
    EXPECT_EQ(ini(), QByteArray("[Param]\r\nWorkMode=POS\r\nHostUser=host2\r\n"));
    settings() = Settings{};
    ASSERT_TRUE(InitParam());
    EXPECT_EQ(settings().hostUser, QStringLiteral("host2"));
    EXPECT_EQ(settings().hostPassword, QStringLiteral("secret2"));
    EXPECT_EQ(settings().saPassword, QString()); // default of the SA login: no password
}

// ---- start-up ----

TEST_F(SettingsTest, InitGlobalReadsKeysAppliesDefaultsAndTrimsLogs)
{
    writeIni("[PARAM]\r\nCustName=" + toBig5(QStringLiteral("大寧店")) +
             "\r\nCorpName=Corp\r\nPrintCheckLogo=logo.bmp\r\n");
    // The log gets 1024001 bytes and the error file 1024000; the log is cut to at most half of
    // kLogFileLimit while the error file keeps every byte.
    QByteArray longLog;
    while (longLog.size() < 1024001)
        longLog += "2024-01-31 13:05:07 => line\r\n";
    longLog.truncate(1024001);
    writeFile(QStringLiteral("Orlune.LOG"), longLog);
    writeFile(QStringLiteral("Orlune.ERR"), QByteArray(1024000, 'x'));
    ASSERT_TRUE(InitGlobal(QStringLiteral("Orlune.INI"), dir.path()));

    const Globals& g = globals();
    // Stored as a cleaned path of the given folder.
    EXPECT_EQ(g.programDir, QDir::cleanPath(dir.path()));
    EXPECT_EQ(g.iniPath, dir.path() + QStringLiteral("/Orlune.INI"));
    EXPECT_EQ(g.logPath, dir.path() + QStringLiteral("/Orlune.LOG"));
    EXPECT_EQ(g.errPath, dir.path() + QStringLiteral("/Orlune.ERR"));
    // Compared canonically because the temporary path may pass through symlinks.
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).canonicalPath());
    // Above the limit only the newest part stays; at the limit the file is left alone.
    EXPECT_LE(QFileInfo(g.logPath).size(), kLogFileLimit / 2);
    EXPECT_GT(QFileInfo(g.logPath).size(), 0);
    EXPECT_EQ(QFileInfo(g.errPath).size(), 1024000);
    EXPECT_EQ(g.custName, QStringLiteral("大寧店"));
    EXPECT_EQ(g.corpName, QStringLiteral("Corp"));
    // Calendar, separator and amount format fall back to defaults when their keys are absent.
    EXPECT_EQ(g.calendar, QStringLiteral("YYYY/MM/DD"));
    EXPECT_EQ(g.dateSep, QStringLiteral("/"));
    EXPECT_EQ(g.amtFmt, QStringLiteral("#,##0"));
    // The logo name is resolved against the DAT folder beside the program folder.
    EXPECT_EQ(g.printCheckLogo, dir.path() + QStringLiteral("/../DAT/logo.bmp"));
    // Without DefUserID the login name is used, cut to 20 characters.
    EXPECT_EQ(g.userId, loginUserName().left(20));
    EXPECT_EQ(g.workstation, computerName());

    writeIni("[Param]\r\nDefUserID=OPERATOR\r\nCalendar=ROC\r\nDateSep=-\r\nAmtFmt=0.00\r\n");
    ASSERT_TRUE(InitGlobal(QStringLiteral("Orlune.INI"), dir.path()));
    EXPECT_EQ(globals().userId, QStringLiteral("OPERATOR"));
    EXPECT_EQ(globals().calendar, QStringLiteral("ROC"));
    EXPECT_EQ(globals().dateSep, QStringLiteral("-"));
    EXPECT_EQ(globals().amtFmt, QStringLiteral("0.00"));
    // Keys missing from the new file clear the old values, so InitGlobal does not keep earlier
    // ones.
    EXPECT_EQ(globals().printCheckLogo, QString());
    EXPECT_EQ(globals().custName, QString());
}

TEST_F(SettingsTest, InitGlobalWithoutFolderUsesDatAndLogBesideIt)
{
    const QString program = path(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QDir::setCurrent(program));
    // With no arguments the working folder is the program folder: bin's parent gets
    // DAT/JXPARAM.INI and LOG.
    InitGlobal();
    EXPECT_EQ(globals().iniPath, dir.path() + QStringLiteral("/DAT/JXPARAM.INI"));
    EXPECT_EQ(globals().logPath, dir.path() + QStringLiteral("/LOG/Orlune.LOG"));
    EXPECT_EQ(globals().errPath, dir.path() + QStringLiteral("/LOG/Orlune.ERR"));
}

TEST_F(SettingsTest, OneCopyPerProgramFolder)
{
    SingleInstance first(dir.path());
    // Two lock objects on one folder behave like two copies of the program.
    SingleInstance second(dir.path());
    ASSERT_EQ(first.tryLock(), SingleInstance::Result::Locked);
    EXPECT_EQ(second.tryLock(), SingleInstance::Result::AlreadyRunning);
    first.unlock();
    // Unlocking frees the folder for another copy.
    EXPECT_EQ(second.tryLock(), SingleInstance::Result::Locked);

    // A lock file without an owner in it (a crash while it was written) does not block the next start.
    second.unlock();
    // An empty lock file left on disk with nobody holding the lock.
    writeFile(QStringLiteral("Orlune.lck"), "");
    EXPECT_EQ(first.tryLock(), SingleInstance::Result::Locked);
    EXPECT_EQ(second.tryLock(), SingleInstance::Result::AlreadyRunning);

    // A folder that does not exist gives Error, not Locked or AlreadyRunning.
    SingleInstance missing(path(QStringLiteral("no/such/folder")));
    EXPECT_EQ(missing.tryLock(), SingleInstance::Result::Error);
}

TEST_F(SettingsTest, StartupPreparesTheFolderAndRefusesASecondCopy)
{
    // A missing folder fails with exit code 2 and a message naming the folder.
    const StartupResult none = startup(path(QStringLiteral("missing")));
    EXPECT_EQ(none.status, StartupResult::Status::NoFolder);
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.message.contains(QStringLiteral("missing")));

    writeIni("[Param]\r\nCustName=Shop\r\n");
    const StartupResult first = startup(dir.path());
    ASSERT_TRUE(first.ok()) << first.message.toStdString();
    // A successful start creates the LOG folder, moves into the program folder and reads the
    // settings file.
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("LOG"))).isDir());
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(globals().iniPath, dir.path() + QStringLiteral("/Orlune.INI"));
    EXPECT_EQ(globals().custName, QStringLiteral("Shop"));

    // The first start still holds the lock; a second copy ends with exit code 0.
    const StartupResult second = startup(dir.path());
    EXPECT_EQ(second.status, StartupResult::Status::AlreadyRunning);
    EXPECT_EQ(second.exitCode, 0);

    // Once released, the same folder starts again.
    releaseStartupLock();
    EXPECT_TRUE(startup(dir.path()).ok());
}
