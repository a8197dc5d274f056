// Mode ZEZ: the five Big5 day files, delivery by FTP with the move to LOG, the customer import at service start,
// and the day close, the re-send and the current-day stop through the service.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "core/TextCodec.h"
#include "exporters/Zez.h"
#include "exporters/ZezCust.h"
#include "posdb/PosDb.h"
#include "support/FtpServer.h"

#include <QFileInfo>

namespace orl::test {
namespace {

// The business day that most tests export; the reference files under data/zez carry this date in
// their names, through zezName.
const QDate kDay(2024, 3, 5);

// Builds a day-file name as prefix, date as yyyyMMdd and ".txt". For example, "PAY" with
// 2024-03-05 gives "PAY20240305.txt". The same name is looked up in the backup folder, in its LOG
// subfolder and on the FTP root.
QString zezName(const QString& prefix, const QDate& day = kDay)
{
    return prefix + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // An ASSERT here only leaves this helper, so a failed open records a fatal failure while the
    // calling test runs on with the file unwritten.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Fixture for the day export and customer import. It loads zez.sql, starts a local FTP server and
// points the ZEZ settings at it, so every upload lands in ftp.root().
class ZezTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("zez/zez.sql"));
        // setUpWorld reports a skip or failure through gtest rather than by returning, so this
        // check keeps a skipped or broken world from starting the FTP server and touching
        // settings.
        if (IsSkipped() || HasFatalFailure())
            return;
        driver = std::make_unique<ServiceDriver>(programDir());
        // The server must be running before its host, user and password are copied into the
        // settings below.
        ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
        Settings& s = settings();
        s.workMode = QStringLiteral("ZEZ");
        s.storeNo.clear();
        s.cashPayType = QStringLiteral("0001");
        // The business day in the slash form; it matches kDay, and the day-close test expects it
        // to move on to the next day.
        s.opDate = QStringLiteral("2024/03/05");
        s.ftpHost = ftp.host();
        s.ftpUser = ftp.user();
        s.ftpPwd = ftp.password();
        // With no send folder, uploads go to the server root, which is where sentFiles and
        // expectDelivered look.
        s.ftpSendDir.clear();
        posParams().storeId = QStringLiteral("ZEZ店01");
    }

    static QByteArray expected(const QString& prefix)
    {
        return readFile(testRoot() + QStringLiteral("/data/zez/") + zezName(prefix));
    }
    QString backup(const QString& name) const { return backupDir() + u'/' + name; }
    // Only plain files in the server root, sorted by name, so set-aside copies or partial uploads
    // would show up here.
    QStringList sentFiles() const { return QDir(ftp.root()).entryList(QDir::Files, QDir::Name); }
    // A delivery means three things for each of the five prefixes: the uploaded copy equals the
    // reference bytes, the LOG copy equals them too, and no working copy is left in the backup
    // folder.
    void expectDelivered(const QString& context)
    {
        for (const QString& prefix : zezFilePrefixes()) {
            SCOPED_TRACE((context + u' ' + prefix).toStdString());
            const QByteArray want = expected(prefix);
            // An empty reference would let an empty upload compare equal, so the check stops here
            // instead.
            ASSERT_FALSE(want.isEmpty());
            EXPECT_EQ(readFile(ftp.root() + u'/' + zezName(prefix)), want);
            EXPECT_EQ(readFile(backup(QStringLiteral("LOG/") + zezName(prefix))), want);
            EXPECT_FALSE(QFileInfo::exists(backup(zezName(prefix))));
        }
    }
    /// Cust's rows as "CustNO|CustMark", by number.
    QStringList customers()
    {
        QStringList out;
        auto rs = posConnection()->query(QStringLiteral("select CustNO, CustMark from Cust order by CustNO"));
        // A null recordset from a failed query yields an empty list, which then fails any
        // comparison against expected rows.
        while (rs && rs->next())
            out << rs->text(QStringLiteral("CustNO")) + u'|' + rs->text(QStringLiteral("CustMark"));
        return out;
    }

    std::unique_ptr<ServiceDriver> driver;
    FtpServer ftp;
};

// ---- The day files -------------------------------------------------------------------------------------------

TEST_F(ZezTest, FiveDayFilesToTheByteSentAndMovedToLog)
{
    // The error log is printed only when the result is not Delivered, to show why the run stopped.
    ASSERT_EQ(SendDataByZEZ(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    expectDelivered(QStringLiteral("whole day"));

    // The grid opens with the transaction check message and ends with the completion message; the
    // lines in between come in the order the run wrote them.
    const QStringList grid = gridMessages();
    EXPECT_EQ(grid.first(), QStringLiteral("檢查交易資料.."));
    // An open check shows its amount with the PT items (700 − 160).
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 202403050012 金額:540")));
    // A dashed check number is reported in the same form, here with amount 150.
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 240305-0007 金額:150")));
    EXPECT_TRUE(grid.contains(QStringLiteral("開始傳送檔案...")));
    EXPECT_TRUE(grid.contains(QStringLiteral("傳送檔案，檔名:") + zezName(QStringLiteral("POS"))));
    EXPECT_EQ(grid.last(), QStringLiteral("轉檔作業完成"));
    // The CHK upload is checked in the program log, which receives the same send lines as the
    // grid.
    EXPECT_TRUE(programLog().contains(QStringLiteral("傳送檔案，檔名:") + zezName(QStringLiteral("CHK"))));
    // Check 202403050014 gets a note in the program log, yet the run still counts as Delivered and
    // writes nothing to the error log.
    EXPECT_TRUE(programLog().contains(QStringLiteral("未取得卡別:202403050014")));
    EXPECT_TRUE(errorLog().isEmpty());
    // No working file is left behind.
    EXPECT_TRUE(QDir(backupDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(ZezTest, RecordsCutAtBig5CharacterBoundaries)
{
    // The asserts below read the reference files. The first test proves the upload equals them
    // byte for byte, so these checks describe the delivered format.
    ASSERT_EQ(SendDataByZEZ(context(), kDay), ExportResult::Delivered);
    // Fields count Big5 bytes: "A" + 14 of the name's 16 characters fill 29 of 30 bytes, a blank the last.
    const QByteArray ord = expected(QStringLiteral("ORD"));
    EXPECT_TRUE(ord.contains(toBig5(QStringLiteral("A特製紅燒牛肉麵加大碗加蛋加麵 0000320"))));
    const QByteArray chk = expected(QStringLiteral("CHK"));
    // The CHK record ends in a single blank before CRLF, which pads the field to its byte width.
    EXPECT_TRUE(chk.contains(toBig5(QStringLiteral("A本店招待貴賓今日消費全額折抵一次使用完 \r\n"))));
    // Every line of a file has the length of its kind (check numbers of 10 characters or more).
    for (const QString& prefix : zezFilePrefixes()) {
        // Each file ends with "\r\n", so splitting on '\n' leaves one empty last piece, which
        // removeLast drops before the lines are checked.
        QList<QByteArray> lines = expected(prefix).split('\n');
        lines.removeLast();
        for (const QByteArray& l : lines) {
            EXPECT_TRUE(l.endsWith('\r')) << prefix.toStdString();
            EXPECT_TRUE(isValidBig5(l)) << prefix.toStdString();
        }
    }
}

// Plain test without the fixture: it checks the pure rule functions with no database or FTP
// server.
TEST(ZezRulesTest, SerialRateAndDeliveredNames)
{
    // Each check number is paired with the serial expected from it, the digits after its date
    // part. For example, "202403050012" gives 12 after "20240305", "2403050012" gives 12 after
    // "240305", and "2403", no longer than a date, gives 0.
    const struct {
        const char* checkNo;
        qint64 serial;
    } serials[] = {{"202403050012", 12}, {"240305-0007", 7}, {"2024030512345", 12345}, {"2403050012", 12},
                   {"2403", 0}};
    for (const auto& c : serials)
        EXPECT_EQ(zezSerial(QLatin1String(c.checkNo)), c.serial) << c.checkNo;

    // The rate is amount over list price as a percentage with two decimals, and the whole part is
    // padded to three digits. For example, 600/640 = 93.75 gives "093.75" and 2/3 gives "066.67"
    // after rounding. A zero list price gives "000.00", 1500/100 widens to "1500.00", and the sign
    // goes before the padding in "-010.00".
    const struct {
        int amount;
        int list;
        const char* rate;
    } rates[] = {{600, 640, "093.75"}, {100, 100, "100.00"}, {0, 0, "000.00"}, {-50, -50, "100.00"},
                 {2, 3, "066.67"}, {1, 3, "033.33"}, {1500, 100, "1500.00"}, {-10, 100, "-010.00"}};
    for (const auto& c : rates)
        EXPECT_EQ(zezRate(Money::whole(c.amount), Money::whole(c.list)), QLatin1String(c.rate))
            << c.amount << "/" << c.list;

    // Accepted names are a known prefix, eight date digits and ".txt", and case does not matter in
    // either the prefix or the extension.
    for (const char* name : {"POS20240305.txt", "pay20240305.TXT", "CHK20231231.txt"})
        EXPECT_TRUE(isZezDayFile(QLatin1String(name))) << name;
    // Rejected names: set-aside copies with "-n", the customer file, an unknown prefix, a ".part"
    // suffix and a seven-digit date.
    for (const char* name : {"PAY20240305-1.txt", "ORD20240305-2.txt", "Cust.txt", "TAX20240305.txt",
                             "PAY20240305.txt.part", "PAY2024030.txt"})
        EXPECT_FALSE(isZezDayFile(QLatin1String(name))) << name;
}

TEST_F(ZezTest, DayWithoutChecksLeavesFourEmptyFilesAndSendsNothing)
{
    // 2024-03-06 has no checks in zez.sql, and the run still reports Delivered.
    ASSERT_EQ(SendDataByZEZ(context(), QDate(2024, 3, 6)), ExportResult::Delivered);
    for (const char* prefix : {"PAY", "ORD", "INV", "CHK"}) {
        const QString file = backup(zezName(QLatin1String(prefix), QDate(2024, 3, 6)));
        EXPECT_TRUE(QFileInfo(file).isFile()) << prefix;
        EXPECT_EQ(readFile(file), QByteArray()) << prefix;
    }
    // No POS summary is written for a day without checks, so only four files exist.
    EXPECT_FALSE(QFileInfo::exists(backup(zezName(QStringLiteral("POS"), QDate(2024, 3, 6)))));
    // The four empty files are not uploaded.
    EXPECT_TRUE(sentFiles().isEmpty());
}

TEST_F(ZezTest, FailedUploadStaysAndGoesWithTheNextRunSetAsideCopiesNeverGo)
{
    // Kept copies of earlier runs and the customer file are not deliveries.
    writeBytes(backup(QStringLiteral("PAY20240305-1.txt")), "kept 1");
    writeBytes(backup(QStringLiteral("CHK20240304-2.txt")), "kept 2");
    // A wrong password makes every upload fail. The run still returns Delivered and keeps all five
    // files in the backup folder for the next run.
    settings().ftpPwd = QStringLiteral("wrong");
    ASSERT_EQ(SendDataByZEZ(context(), kDay), ExportResult::Delivered);
    for (const QString& prefix : zezFilePrefixes())
        EXPECT_EQ(readFile(backup(zezName(prefix))), expected(prefix)) << prefix.toStdString();
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("傳送檔案失敗，檔名:") + zezName(QStringLiteral("INV"))));
    // The action log has one send row for each of the five attempted files, failed or not.
    auto ap = posConnection()->query(QStringLiteral("select count(*) as n from xxAPLOG where ActionID = '傳送檔案'"));
    ASSERT_TRUE(ap && ap->next());
    EXPECT_EQ(ap->text(QStringLiteral("n")), QStringLiteral("5"));
    EXPECT_TRUE(sentFiles().isEmpty());

    // The next run, of another day, sends what waited as well; the kept copies stay.
    settings().ftpPwd = ftp.password();
    // A run for another day uploads every day file waiting in the backup folder. expectDelivered
    // therefore checks the 0305 names, and the 0304 POS file goes too.
    ASSERT_EQ(SendDataByZEZ(context(), QDate(2024, 3, 4)), ExportResult::Delivered);
    expectDelivered(QStringLiteral("next run"));
    EXPECT_TRUE(sentFiles().contains(zezName(QStringLiteral("POS"), QDate(2024, 3, 4))));
    EXPECT_EQ(readFile(backup(QStringLiteral("PAY20240305-1.txt"))), QByteArray("kept 1"));
    EXPECT_EQ(readFile(backup(QStringLiteral("CHK20240304-2.txt"))), QByteArray("kept 2"));
    // Only names accepted by isZezDayFile reach the server, so the kept "-1" and "-2" copies stay
    // behind.
    for (const QString& name : sentFiles())
        EXPECT_TRUE(isZezDayFile(name)) << name.toStdString();
}

TEST_F(ZezTest, AppendsToTheDayFilesAndRecreatesTheSummary)
{
    // Existing day files in the backup folder are the starting state for the run below.
    writeBytes(backup(zezName(QStringLiteral("PAY"))), "earlier\r\n");
    writeBytes(backup(zezName(QStringLiteral("POS"))), "old summary\r\n");
    settings().ftpPwd = QStringLiteral("wrong"); // keep the files here to look at them
    ASSERT_EQ(SendDataByZEZ(context(), kDay), ExportResult::Delivered);
    // Day files are appended to: the earlier line stays first and the new records follow it.
    EXPECT_EQ(readFile(backup(zezName(QStringLiteral("PAY")))), "earlier\r\n" + expected(QStringLiteral("PAY")));
    // The POS summary is written afresh, so the old line is gone.
    EXPECT_EQ(readFile(backup(zezName(QStringLiteral("POS")))), expected(QStringLiteral("POS")));
}

TEST_F(ZezTest, FailingStatementKeepsTheFilesAsTheyWereAndSendsNothing)
{
    writeBytes(backup(zezName(QStringLiteral("PAY"))), "earlier\r\n");
    // Dropping MENUITEM makes one of the export statements fail partway through the run.
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE MENUITEM")));
    EXPECT_EQ(SendDataByZEZ(context(), kDay), ExportResult::Failed);
    // The error log entry names the function that failed.
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByZEZ)"))) << errorLog().toStdString();
    // The PAY file keeps only its earlier line, so no records from the failed run were appended.
    EXPECT_EQ(readFile(backup(zezName(QStringLiteral("PAY")))), QByteArray("earlier\r\n"));
    // The earlier PAY file is the only file in the backup folder: the failed run left no other day
    // file.
    EXPECT_EQ(QDir(backupDir()).entryList(QDir::Files), QStringList{zezName(QStringLiteral("PAY"))});
    EXPECT_TRUE(sentFiles().isEmpty());
}

// ---- Customer import -----------------------------------------------------------------------------------------

/// One line of "Cust.txt": fields at their character positions.
QString custLine(const QString& mark, const QString& no, const QString& name, const QString& id,
                 const QString& birth, const QString& status, const QString& bonus)
{
    // Pads or cuts each value to n QString characters, not Big5 bytes. The widths add up to the
    // column layout of one customer line.
    auto f = [](const QString& v, int n) { return v.leftJustified(n, u' ', true); };
    return f(mark, 2) + f(no, 20) + f(QStringLiteral("FC01"), 8) + f(name, 20) + f(QStringLiteral("M"), 1) +
           f(id, 20) + f(birth, 10) + f(QStringLiteral("02"), 5) + f(QStringLiteral("2345678"), 15) +
           f(QStringLiteral(""), 5) + f(QStringLiteral("87654321"), 15) + f(QStringLiteral("0912345678"), 15) +
           f(QStringLiteral("100"), 5) + f(QStringLiteral("台北市中正區忠孝東路一段一號十樓之一二三四五六七八九十甲乙丙丁"), 60) +
           f(QStringLiteral("12345678"), 10) + f(QStringLiteral("a@b.tw"), 30) + f(QStringLiteral("備註二"), 20) +
           f(QStringLiteral("Y"), 1) + f(status, 2) + f(QStringLiteral("2025/12/31"), 10) + f(bonus, 6);
}

QByteArray custFile(const QStringList& lines)
{
    // Lines are joined with CRLF and one more CRLF closes the last line. A trailing empty QString
    // in the list therefore adds an empty line at the end of the file.
    return toBig5(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// Adds the Cust.txt helpers; the import downloads the file from the FTP root into the backup
// folder.
class ZezCustTest : public ZezTest {
protected:
    void putOnServer(const QByteArray& content) { writeBytes(ftp.root() + QStringLiteral("/Cust.txt"), content); }
    // The Cust rows seeded by zez.sql, in customers() form. Every test that expects no change
    // compares against this list.
    const QStringList before{QStringLiteral("M001|A "), QStringLiteral("M002|B")};
    // Two customers and an empty last line. C100 has a full-width ID, a real leap day and bonus
    // 150.5. C200 has a blank mark, a 29 February in a non-leap year, status 9 and an empty bonus.
    QByteArray good = custFile({custLine(QStringLiteral("V"), QStringLiteral("C100"), QStringLiteral("陳大文"),
                                         QStringLiteral("A123456789XYZ0123456"), QStringLiteral("1980/02/29"),
                                         QStringLiteral("1"), QStringLiteral("150.5")),
                                custLine(QStringLiteral("  "), QStringLiteral("C200"), QStringLiteral("林小美"),
                                         QStringLiteral("B2"), QStringLiteral("1981/02/29"), QStringLiteral("9"),
                                         QStringLiteral("")),
                                QString()});
};

TEST_F(ZezCustTest, GoodFileReplacesTheCustomersAndGoesToLog)
{
    putOnServer(good);
    // The import returns true only when the file loads; the error log is printed otherwise.
    ASSERT_TRUE(GetDataByZEZ(context())) << errorLog().toStdString();
    // The seeded M001 and M002 are gone, so the file replaces the table. The mark keeps its
    // two-character width: "V" becomes "V ".
    EXPECT_EQ(customers(), (QStringList{QStringLiteral("C100|V "), QStringLiteral("C200|  ")}));

    auto rs = posConnection()->query(QStringLiteral(
        "select * from Cust where CustNO = 'C100'"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->text(QStringLiteral("CustName")), QStringLiteral("陳大文"));
    EXPECT_EQ(rs->text(QStringLiteral("FmComID")), QStringLiteral("FC01"));
    // Only the first 10 of the 20 ID characters are stored.
    EXPECT_EQ(rs->text(QStringLiteral("IDNo")), QStringLiteral("A123456789"));
    EXPECT_EQ(rs->text(QStringLiteral("BirthDate")), QStringLiteral("1980/02/29"));
    // The two-character area field "02" and the number "2345678" are joined into one phone number.
    EXPECT_EQ(rs->text(QStringLiteral("Tel1")), QStringLiteral("022345678"));
    EXPECT_EQ(rs->text(QStringLiteral("Fax")), QStringLiteral("87654321"));
    EXPECT_EQ(rs->text(QStringLiteral("BillAddr1")),
              QStringLiteral("台北市中正區忠孝東路一段一號十樓之一二三四五六七八九十甲乙丙丁").left(40));
    // Status "1" is stored as a word in Remark, while the unmatched status 9 of C200 is stored as
    // it stands.
    EXPECT_EQ(rs->text(QStringLiteral("Remark")), QStringLiteral("離職"));
    EXPECT_EQ(rs->text(QStringLiteral("Remark1")), QStringLiteral("Y"));
    EXPECT_EQ(rs->text(QStringLiteral("Remark2")), QStringLiteral("備註二"));
    EXPECT_EQ(rs->text(QStringLiteral("GoodThru")), QStringLiteral("2025/12/31"));
    EXPECT_EQ(rs->money(QStringLiteral("TBonusAmt")), Money::parse(u"150.5"));
    // The import stamps each row with a file date.
    EXPECT_FALSE(rs->isNull(QStringLiteral("FileDate")));

    rs = posConnection()->query(QStringLiteral("select * from Cust where CustNO = 'C200'"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_TRUE(rs->isNull(QStringLiteral("BirthDate"))); // no such day
    EXPECT_EQ(rs->text(QStringLiteral("Remark")), QStringLiteral("9"));
    // An empty bonus field is stored as zero.
    EXPECT_EQ(rs->money(QStringLiteral("TBonusAmt")), 0);

    EXPECT_FALSE(QFileInfo::exists(backup(QStringLiteral("Cust.txt"))));
    // The downloaded file moves to LOG byte for byte and leaves no copy in the backup folder.
    EXPECT_EQ(readFile(backup(QStringLiteral("LOG/Cust.txt"))), good);
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("檔案接收作業完成")));
    // The program log gets a separator line of 12 dashes.
    EXPECT_TRUE(programLog().contains(QString(12, u'-')));
}

TEST_F(ZezCustTest, UnreadableFileLeavesTheCustomersAndStillGoesToLog)
{
    QByteArray notBig5 = good;
    // Inserts two bytes six bytes after the start of "C200", inside that padded number field, so
    // the second line no longer decodes as Big5 while the first stays intact.
    notBig5.insert(notBig5.indexOf("C200") + 6, QByteArray("\xFF\xFE"));
    // Same bytes as the good file; the refusal comes from the CHECK constraint added below for
    // this case only.
    QByteArray dbRefuses = good; // the database refuses the second customer
    const struct {
        const char* name;
        QByteArray content;
        const char* message;
    } cases[] = {
        {"line without customer number", custFile({custLine(QStringLiteral("V"), QStringLiteral("C100"),
                                                            QStringLiteral("甲"), QString(), QString(),
                                                            QStringLiteral("0"), QString()),
                                                   QStringLiteral("VV")}),
         "(第2行)"},
        {"bytes that are not Big5", notBig5, "(第2行)"},
        {"database refuses a row", dbRefuses, "C200 (第2行)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log model leaves only this case's messages in gridMessages().
        logModel().clear();
        putOnServer(c.content);
        // The cases run in order and only the last one adds the constraint. IF EXISTS lets the
        // earlier drops succeed when there is nothing to drop.
        if (std::string(c.name) != "database refuses a row")
            ASSERT_TRUE(db().exec(QStringLiteral("ALTER TABLE CUST DROP CONSTRAINT IF EXISTS no_c200")));
        else
            ASSERT_TRUE(db().exec(QStringLiteral("ALTER TABLE CUST ADD CONSTRAINT no_c200 CHECK (CustNO <> 'C200')")));
        EXPECT_FALSE(GetDataByZEZ(context()));
        // The first line of each file is valid, yet the table keeps its seeded rows, so a bad line
        // stops the whole import.
        EXPECT_EQ(customers(), before);
        const QStringList grid = gridMessages();
        // The failure message must carry this case's location text, the line number and, for the
        // database case, the customer number.
        EXPECT_TRUE(std::any_of(grid.begin(), grid.end(), [&](const QString& m) {
            return m.startsWith(QStringLiteral("無法寫入客戶資料:")) && m.contains(QString::fromUtf8(c.message));
        })) << grid.join(u'\n').toStdString();
        EXPECT_TRUE(grid.contains(QStringLiteral("客戶資料未更新")));
        EXPECT_FALSE(grid.contains(QStringLiteral("檔案接收作業完成")));
        EXPECT_FALSE(QFileInfo::exists(backup(QStringLiteral("Cust.txt"))));
        // An unloaded file is still moved to LOG.
        EXPECT_EQ(readFile(backup(QStringLiteral("LOG/Cust.txt"))), c.content);
    }
}

TEST_F(ZezCustTest, FtpDownLeavesTheCustomers)
{
    // Stopping the server makes the download fail.
    ftp.stop();
    EXPECT_FALSE(GetDataByZEZ(context()));
    EXPECT_EQ(customers(), before);
    const QStringList grid = gridMessages();
    EXPECT_TRUE(grid.contains(QStringLiteral("開始接收檔案...")));
    EXPECT_TRUE(std::any_of(grid.begin(), grid.end(), [](const QString& m) {
        return m.startsWith(QStringLiteral("接收客戶資料檔案失敗，檔名:Cust.txt,"));
    })) << grid.join(u'\n').toStdString();
    auto ap = posConnection()->query(QStringLiteral("select count(*) as n from xxAPLOG where ActionID = '接收檔案'"));
    ASSERT_TRUE(ap && ap->next());
    // One receive row is logged for the failed download.
    EXPECT_EQ(ap->text(QStringLiteral("n")), QStringLiteral("1"));
    EXPECT_FALSE(QFileInfo::exists(backup(QStringLiteral("LOG/Cust.txt"))));

    // A file of an earlier start that was left behind is loaded all the same.
    writeBytes(backup(QStringLiteral("Cust.txt")), good);
    // The download still fails, but the Cust.txt already in the backup folder is loaded and moved
    // to LOG, though the call returns false.
    EXPECT_FALSE(GetDataByZEZ(context()));
    EXPECT_EQ(customers(), (QStringList{QStringLiteral("C100|V "), QStringLiteral("C200|  ")}));
    EXPECT_EQ(readFile(backup(QStringLiteral("LOG/Cust.txt"))), good);
}

TEST_F(ZezCustTest, MissingSettingsStopBeforeTheDownload)
{
    const struct {
        const char* name;
        // Captureless lambdas convert to this function pointer, and each one changes a single
        // setting.
        void (*change)(Settings&);
        const char* message;
    } cases[] = {
        {"host", [](Settings& s) { s.ftpHost.clear(); }, "未設定FTP主機IP"},
        {"user", [](Settings& s) { s.ftpUser = QStringLiteral("  "); }, "未設定FTP主機登入帳號"},
        {"folder", [](Settings& s) { s.backupDir = QStringLiteral("/nonexistent/zez"); }, "資料檔存放目錄不正確"},
    };
    // The file is on the server, so any download attempt would succeed and show up as a RETR
    // command.
    putOnServer(good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Saving and restoring the settings keeps each case to exactly one missing setting.
        const Settings saved = settings();
        c.change(settings());
        logModel().clear();
        EXPECT_FALSE(GetDataByZEZ(context()));
        settings() = saved;
        EXPECT_TRUE(gridMessages().contains(QString::fromUtf8(c.message)));
        EXPECT_EQ(customers(), before);
    }
    // None of the cases issued a download command.
    EXPECT_TRUE(ftp.commands().filter(QStringLiteral("RETR")).isEmpty());
}

// ---- Through the service -------------------------------------------------------------------------------------

TEST_F(ZezTest, StartImportsTheCustomersAndGoesOnWhateverTheResult)
{
    // These settings point the service's own connection at the test database before it starts.
    settings().dataSource = QStringLiteral("127.0.0.1");
    settings().dbName = db().name();
    // One line with mark "Z" and number C900.
    writeBytes(ftp.root() + QStringLiteral("/Cust.txt"), custFile({QStringLiteral("Z C900")}));
    ASSERT_TRUE(service().cmdStart());
    // Starting the service imports the customers.
    EXPECT_EQ(customers(), QStringList{QStringLiteral("C900|Z ")});
    service().cmdStop();

    ftp.stop();
    // A second start with the FTP server down still succeeds. The service is online and keeps the
    // customers from the first import.
    ASSERT_TRUE(service().cmdStart());
    EXPECT_TRUE(service().isOnline());
    EXPECT_EQ(customers(), QStringList{QStringLiteral("C900|Z ")});
    service().cmdStop();
}

TEST_F(ZezTest, DayCloseRotatesAndResendSetsAsideThroughTheService)
{
    // A PAY file written during the day, before the close.
    writeBytes(backup(zezName(QStringLiteral("PAY"))), "during the day\r\n");
    // Records the day close from 2024/03/05 to 2024/03/06 in the POS database, which BillClose
    // then picks up.
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/03/05"), QStringLiteral("2024/03/06")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString();
    expectDelivered(QStringLiteral("day close"));
    // The day close sets the earlier PAY file aside as "-1" before writing the fresh export, and
    // the aside copy is not uploaded.
    EXPECT_EQ(readFile(backup(QStringLiteral("PAY20240305-1.txt"))), QByteArray("during the day\r\n"));
    EXPECT_FALSE(sentFiles().contains(QStringLiteral("PAY20240305-1.txt")));
    // After the close, the business day in the settings moves on to the next day.
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/03/06"));

    // Clearing the server means the next expectDelivered sees only what the re-send uploads.
    for (const QString& name : sentFiles())
        QFile::remove(ftp.root() + u'/' + name);
    writeBytes(backup(zezName(QStringLiteral("CHK"))), "left over\r\n");
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    expectDelivered(QStringLiteral("re-send"));
    // The re-send sets the leftover CHK file aside under "-2" and then delivers a fresh export.
    EXPECT_EQ(readFile(backup(QStringLiteral("CHK20240305-2.txt"))), QByteArray("left over\r\n"));
    // The operator gets a confirmation that names the re-sent day.
    EXPECT_TRUE(driver->op.texts().contains(QStringLiteral("資料重轉OK,營業日:2024/03/05")));

    // The current business day is only set aside.
    for (const QString& name : sentFiles())
        QFile::remove(ftp.root() + u'/' + name);
    writeBytes(backup(QStringLiteral("POS20240306.txt")), "today\r\n");
    // A re-send of the current business day uploads nothing. It only renames the waiting POS file
    // to its "-2" copy.
    ASSERT_TRUE(service().cmdSendAgain(QDate(2024, 3, 6)));
    EXPECT_TRUE(sentFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(backup(QStringLiteral("POS20240306.txt"))));
    EXPECT_EQ(readFile(backup(QStringLiteral("POS20240306-2.txt"))), QByteArray("today\r\n"));

    // "當日資料重轉" leaves this mode's files alone; the last check time is cleared.
    settings().lastCheckTime = QStringLiteral("2024/03/06 10:00:00");
    writeBytes(backup(QStringLiteral("PAY20240306.txt")), "today\r\n");
    // Runs the current-day re-send, which clears lastCheckTime and leaves the PAY file for today
    // in place.
    ASSERT_TRUE(service().cmdSendAgainToday());
    EXPECT_EQ(readFile(backup(QStringLiteral("PAY20240306.txt"))), QByteArray("today\r\n"));
    EXPECT_TRUE(settings().lastCheckTime.isEmpty());
    EXPECT_TRUE(sentFiles().isEmpty());
}

} // namespace
} // namespace orl::test
