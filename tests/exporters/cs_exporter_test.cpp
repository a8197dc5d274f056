// Mode CS: the whole-day exporter (re-send), the daily exporter (service cycle and day close), their records,
// close-out files, per-day log findings and FTP delivery.
#include "ExporterTestEnv.h"

#include "core/Clock.h"
#include "core/Operator.h"
#include "service/Service.h"
#include "exporters/ExporterRegistry.h"
#include "exporters/RiroDazov.h"
#include "exporters/FileLayoutCheck.h"
#include "exporters/RiroDazovCore.h"
#include "exporters/RiroDazovRecords.h"
#include "core/TextCodec.h"
#include "posdb/CountingConnection.h"
#include "posdb/PosDb.h"
#include "support/FtpServer.h"
#include "support/TestDoubles.h"

#include <QDirIterator>
#include <QFileInfo>

namespace orl::test {
namespace {

using namespace orl::money_literals;

const QDate kDay(2024, 1, 31);

/// Notes every statement sent while a streamed result is still open: SQL Server connections refuse them.
class OneResultConnection : public CountingConnection {
public:
    using CountingConnection::CountingConnection;

    std::unique_ptr<Recordset> query(const QString& sql) override
    {
        note(sql);
        return CountingConnection::query(sql);
    }
    bool execute(const QString& sql, qint64* affected = nullptr) override
    {
        note(sql);
        return CountingConnection::execute(sql, affected);
    }
    std::unique_ptr<Recordset> queryBound(const QString& sql, const SqlParams& params) override
    {
        note(sql);
        return CountingConnection::queryBound(sql, params);
    }
    bool executeBound(const QString& sql, const SqlParams& params, qint64* affected = nullptr) override
    {
        note(sql);
        return CountingConnection::executeBound(sql, params, affected);
    }
    std::unique_ptr<Recordset> queryStreamed(const QString& sql) override
    {
        note(sql);
        auto inner = CountingConnection::queryStreamed(sql);
        if (!inner)
            return nullptr;
        m_open = true;
        return std::make_unique<Result>(std::move(inner), m_open);
    }

    QStringList whileOpen; ///< statements sent while a streamed result was open

private:
    /// A streamed result that counts as open until its rows ended or it is gone.
    class Result : public Recordset {
    public:
        Result(std::unique_ptr<Recordset> inner, bool& open)
            : m_inner(std::move(inner))
            , m_open(open)
        {
        }
        ~Result() override { m_open = false; }
        bool next() override
        {
            const bool more = m_inner->next();
            if (!more)
                m_open = false;
            return more;
        }
        int columnCount() const override { return m_inner->columnCount(); }
        QString columnName(int i) const override { return m_inner->columnName(i); }
        ColumnKind columnKind(int i) const override { return m_inner->columnKind(i); }
        QVariant value(int i) const override { return m_inner->value(i); }
        QString error() const override { return m_inner->error(); }

    private:
        std::unique_ptr<Recordset> m_inner;
        bool& m_open;
    };

    void note(const QString& sql)
    {
        if (m_open)
            whileOpen << sql;
    }

    bool m_open = false;
};

// ---- Record layouts (no database) ---------------------------------------------------------------------------

TEST(CsRecordsTest, NumbersAndNames)
{
    struct TxnCase {
        const char* checkNo;
        qint64 number;
    };
    const TxnCase txns[] = {
        {"120428-351", 351},     {"2401310007", 7},   {"240131A012", 12},  {"240131P0A0123", 123},
        {"240131P0120", 120},    {"12345", 0},        {"240131-A-9", 0},   {"2401311234567", 1234567},
    };
    for (const TxnCase& c : txns)
        EXPECT_EQ(cs::txnNumber(QString::fromUtf8(c.checkNo)), c.number) << c.checkNo;

    EXPECT_EQ(cs::txn6(351), QStringLiteral("000351"));
    EXPECT_EQ(cs::txn6(1234567), QStringLiteral("234567")); // keeps the record's width
    EXPECT_EQ(cs::voidTxn6(351), QStringLiteral("900351"));
    EXPECT_EQ(cs::voidTxn6(123456), QStringLiteral("923456"));
    EXPECT_EQ(cs::machineCode(QStringLiteral("POS001")), QStringLiteral("000051"));
    EXPECT_EQ(cs::salesFileName(QStringLiteral("000051"), QDate(2012, 12, 31)), QStringLiteral("00005112.31L"));
    EXPECT_EQ(cs::closeFileName(QStringLiteral("000051"), QDate(2012, 12, 31)), QStringLiteral("00005112.31E"));

    EXPECT_EQ(cs::Z(-120, 7), QByteArray("000-120"));
    EXPECT_EQ(cs::R(-120, 7), QByteArray("   -120"));
    EXPECT_EQ(cs::Z("12.5"_money, 7), QByteArray("00012.5"));
    EXPECT_EQ(cs::R(cs::neg(Money()), 3), QByteArray("  0"));
    EXPECT_EQ(cs::untaxedPart("105"_money), 100);
    EXPECT_EQ(cs::untaxedPart("500"_money), 476);
    EXPECT_EQ(cs::untaxedPart("1"_money), 0);
    EXPECT_EQ(cs::untaxedPart("-1"_money), -1);
    EXPECT_EQ(cs::untaxedPart("10.5"_money), 10);
    EXPECT_EQ(cs::discountRateTenths(Money::whole(500), Money::whole(50)), 100);
    EXPECT_EQ(cs::discountRateTenths(Money::whole(300), Money::whole(10)), 33); // 3.3 %, written 330
    EXPECT_EQ(cs::discountRateTenths(Money::whole(0), Money::whole(10)), 0);
    EXPECT_EQ(cs::discountRateTenths(Money::whole(150), Money::whole(150)), 1000);
}

TEST(CsRecordsTest, EveryRecordHasItsWidthWhateverItHolds)
{
    const cs::Head head{QStringLiteral("000051"), QStringLiteral("000001"), QStringLiteral("台北店"), kDay};
    cs::MBody m;
    m.userId = QStringLiteral("A店長王小明");
    m.vipNo = QStringLiteral("會員甲乙丙丁戊己庚辛壬癸");
    m.net = m.invTotal = m.untaxed = m.invTax = m.tax = m.voucherTax = cs::R(-1234567, 7);
    m.groups = cs::R(1, 3);
    m.firstInv = QStringLiteral("AB00000001");
    cs::DBody d;
    d.gross38 = d.gross45 = d.gross57 = d.f64 = d.net76 = cs::Z(1, 7);
    d.rate = cs::R(0, 5);
    d.itemNo = QStringLiteral("4711000123456");
    cs::PBody p;
    p.payCode = QStringLiteral("X");
    p.amount = cs::Z(5, 8);
    p.userId = QStringLiteral("王");
    for (const QByteArray& r : {cs::mRecord(head, m), cs::dRecord(head, d), cs::pRecord(head, p), cs::eRecord(head)}) {
        ASSERT_EQ(r.size(), 230);
        EXPECT_TRUE(r.endsWith("*\r\n"));
        EXPECT_EQ(r.left(30), toBig5(QStringLiteral("10  ")) + r.mid(4, 1) + "000051000001" +
                                  toBig5(QStringLiteral("台北 ")) + "20240131");
    }
    // A Chinese text cut inside a character leaves a blank in place of the half.
    EXPECT_EQ(cs::mRecord(head, m).mid(38, 8), toBig5(QStringLiteral("A店長王 ")));
    EXPECT_EQ(cs::pRecord(head, p).mid(30, 2), QByteArray("0X"));

    const QByteArray line = cs::closeLine(QStringLiteral("A店長王小明"), QStringLiteral("1"), QStringLiteral("30000"),
                                          Money::whole(2), cs::R(-20, 9), QDate(2012, 12, 31));
    EXPECT_EQ(line, toBig5(QStringLiteral("A店長王 1030000         2       -202012123*\r\n")));
    EXPECT_EQ(line.size(), 45);
}

// A run keeps its checks' invoices and item sums in a compact table: what it gives for a check must be what the
// rows said in the order they came, also when rows of one check do not come together (a database that compares
// check numbers without their trailing blanks) or a check has items but no invoice.
TEST(CsSaleTableTest, RowsOfACheckCountInTheOrderTheyCame)
{
    cs::SaleTable t;
    t.addInvoice(QStringLiteral("B"), QStringLiteral("CD01"), Money::whole(7), QStringLiteral("B2"), QString());
    t.addInvoice(QStringLiteral("A"), QStringLiteral("AB01"), Money::whole(10), QString(), QString());
    t.addInvoice(QStringLiteral("A"), QStringLiteral("AB02"), Money::whole(5), QStringLiteral("B1"),
                 QStringLiteral("X"));
    t.addInvoice(QStringLiteral("Z"), QStringLiteral("EF01"), Money::whole(1), QString(), QString());
    t.addInvoice(QStringLiteral("A"), QStringLiteral("AB00"), Money::whole(1), QStringLiteral("B3"),
                 QStringLiteral("Y"));
    t.seal();
    t.addItems(QStringLiteral("B"), Money::whole(100), Money::whole(-5), Money(), 2);
    t.addItems(QStringLiteral("C"), Money::whole(50), Money(), Money::whole(10), 1);
    t.addItems(QStringLiteral("C"), Money::whole(1), Money(), Money(), 1);
    t.seal();
    t.addVoucher(QStringLiteral("C"), cs::VoucherRow{QStringLiteral("PT12"), Money::whole(-50)});

    struct Case {
        const char* key;
        const char* firstInv;
        const char* lastInv;
        const char* bno;
        const char* delMark;
        int total;
        int gross;
        int negative;
        int voucherSum;
        int groups;
        bool anyInvoice;
        int vouchers;
    };
    const Case cases[] = {
        {"A", "AB01", "AB00", "B1", "X", 16, 0, 0, 0, 0, true, 0},
        {"B", "CD01", "CD01", "B2", "", 7, 100, -5, 0, 2, true, 0},
        {"C", "", "", "", "", 0, 51, 0, 10, 2, false, 1},
        {"Z", "EF01", "EF01", "", "", 1, 0, 0, 0, 0, true, 0},
        {"D", "", "", "", "", 0, 0, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const cs::SaleDetail d = t.find(QString::fromLatin1(c.key));
        EXPECT_EQ(d.firstInv, QString::fromLatin1(c.firstInv));
        EXPECT_EQ(d.lastInv, QString::fromLatin1(c.lastInv));
        EXPECT_EQ(d.bno, QString::fromLatin1(c.bno));
        EXPECT_EQ(d.delMark, QString::fromLatin1(c.delMark));
        EXPECT_EQ(d.total, Money::whole(c.total));
        EXPECT_EQ(d.gross, Money::whole(c.gross));
        EXPECT_EQ(d.negative, Money::whole(c.negative));
        EXPECT_EQ(d.voucherSum, Money::whole(c.voucherSum));
        EXPECT_EQ(d.groups, c.groups);
        EXPECT_EQ(d.anyInvoice, c.anyInvoice);
        EXPECT_EQ(d.vouchers.size(), c.vouchers);
    }
}

// ---- Exports against the POS database -----------------------------------------------------------------------

class CsTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("cs/cs.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        qputenv("XDG_CONFIG_HOME", QDir(programDir()).filePath(QStringLiteral(".config")).toLocal8Bit());
        globals().iniPath = QDir(programDir()).filePath(QStringLiteral("Orlune.INI"));
        writeIni(QStringLiteral("4711000123456"));
        QDir(programDir()).mkpath(QStringLiteral("LOG"));
        Settings& s = settings();
        s.workMode = QStringLiteral("CS");
        s.opDate = QStringLiteral("2024/01/31");
        s.storeNo = QStringLiteral("台北店");
        s.cashPayType = QStringLiteral(" 10 ");
        s.lastCheckTime.clear();
        s.checkTime.clear();
        // No FTP server unless a test starts one: every upload fails and the files stay to be compared.
        s.ftpHost = QStringLiteral("127.0.0.1:") + QString::number(closedPort());
        s.ftpUser = QStringLiteral("orlune");
        s.ftpPwd = QStringLiteral("pw");
        s.ftpSendDir.clear();
        posParams().opDate = QStringLiteral("2024/01/31");
        m_clock.current = QDateTime(kDay, QTime(16, 30, 0));
        setClock(&m_clock);
        setOperator(&m_operator);
        registerAllExporters();
    }

    void TearDown() override
    {
        setClock(nullptr);
        setOperator(nullptr);
        ExporterTest::TearDown();
    }

    /// ItemNo in the settings file and in the loaded settings.
    void writeIni(const QString& itemNo)
    {
        QFile f(globals().iniPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[Param]\r\nItemNo=") + itemNo.toLatin1() + "\r\n");
        settings().itemNo = itemNo;
    }

    /// The POS's day close: every billed check of the day, its orders, items and invoices get the business day.
    void closeDay()
    {
        ASSERT_TRUE(db().exec(QStringLiteral(
            "UPDATE OCHECK SET OPDate = '2024-01-31' WHERE OPDate IS NULL AND BillTime <> ''")));
        for (const char* table : {"ORDERH", "ORDERI", "INVOICE"})
            ASSERT_TRUE(db().exec(QStringLiteral("UPDATE %1 SET OPDate = '2024-01-31' WHERE OPDate IS NULL")
                                      .arg(QLatin1String(table))));
    }

    /// Compares `folder`/`name` with the expected file; on a difference the actual bytes are kept beside the
    /// build for inspection.
    void expectFile(const QString& folder, const QString& name, const QString& expectedSet)
    {
        const QString expectedPath = testRoot() + QStringLiteral("/data/cs/") + expectedSet + u'/' + name;
        const QByteArray actual = readFile(folder + u'/' + name);
        const QByteArray expected = readFile(expectedPath);
        if (actual != expected) {
            const QString keep = binDir() + QStringLiteral("/cs-actual/") + expectedSet;
            QDir().mkpath(keep);
            QFile f(keep + u'/' + name);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(actual);
        }
        EXPECT_FALSE(expected.isEmpty()) << expectedPath.toStdString();
        EXPECT_EQ(actual, expected) << expectedSet.toStdString() << "/" << name.toStdString();
    }

    /// The names of the plain files of `folder`, sorted.
    static QStringList files(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    QString dayLogText() const
    {
        return fromBig5(readFile(QDir(programDir()).filePath(QStringLiteral("LOG/20240131.TXT"))));
    }

    /// xxAPLOG rows written by this program: "ActionID|LogMsg|Remark".
    QStringList apLog()
    {
        QStringList out;
        auto rs = db().connection().query(QStringLiteral(
            "select ActionID, LogMsg, Remark from xxAPLOG where ProgID in ('Orlune') order by RNo"));
        while (rs && rs->next())
            out << rs->text(QStringLiteral("ActionID")) + u'|' + rs->text(QStringLiteral("LogMsg")) + u'|' +
                       rs->text(QStringLiteral("Remark"));
        return out;
    }

    /// True when an xxAPLOG row of this program starts with `head` and ends with `tail` (its remark, a path).
    bool hasApLog(const QString& head, const QString& tail)
    {
        for (const QString& row : apLog()) {
            if (row.startsWith(head) && row.endsWith(tail))
                return true;
        }
        return false;
    }

    /// The records of a sales file, "*" CR LF removed.
    static QList<QByteArray> records(const QByteArray& file)
    {
        QList<QByteArray> out;
        for (qsizetype i = 0; i + 230 <= file.size(); i += 230)
            out << file.mid(i, 227);
        return out;
    }

    FakeClock m_clock;
    ScriptedOperator m_operator{ScriptedOperator::WhenEmpty::Default};
};

TEST_F(CsTest, WholeDayWritesSalesAndCloseOutFilesPerTerminal)
{
    closeDay();
    ASSERT_EQ(SendDataByRiroDazov(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();

    // Terminal 04 has only income and expense orders: no files. Uploads failed, so every file waits.
    EXPECT_EQ(files(backupDir()), (QStringList{QStringLiteral("00005101.31E"), QStringLiteral("00005101.31L"),
                                               QStringLiteral("00005201.31E"), QStringLiteral("00005201.31L"),
                                               QStringLiteral("00005301.31E"), QStringLiteral("00005301.31L")}));
    for (const QString& name : files(backupDir()))
        expectFile(backupDir(), name, QStringLiteral("day"));

    const QString log = programLog();
    EXPECT_TRUE(log.contains(QStringLiteral("開始轉檔案作業，交易日:2024/01/31")));
    EXPECT_TRUE(log.contains(QStringLiteral("轉出帳單筆數:13")));     // 12 sales and the void of 2024/01/30
    EXPECT_TRUE(log.contains(QStringLiteral("轉出作廢帳單筆數:5")));
    EXPECT_TRUE(log.contains(QStringLiteral("轉出檔案行數:")));
    EXPECT_TRUE(log.contains(QStringLiteral("清機檔案轉出完成,總筆數:7")));
    EXPECT_TRUE(log.contains(QStringLiteral("清機檔案轉出完成,總筆數:2")));
    EXPECT_TRUE(log.contains(QStringLiteral("清機檔案轉出完成,總筆數:0")));
    EXPECT_TRUE(log.contains(QStringLiteral("轉檔作業完成")));
    EXPECT_TRUE(log.contains(QStringLiteral("轉出作廢發票: AB00000008 金額:450")));
    EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("--------------------")));

    const QStringList grid = gridMessages();
    EXPECT_EQ(grid.first(), QStringLiteral("檢查交易資料.."));
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 240131P0A0123 金額:-50")));
    EXPECT_FALSE(grid.contains(QStringLiteral("轉出帳單號: 2401310005 金額:0"))); // nothing to send
    EXPECT_FALSE(grid.contains(QStringLiteral("轉出帳單號: 2401310041 金額:50")));
    EXPECT_TRUE(grid.contains(QStringLiteral("傳送檔案失敗，檔名:00005101.31L")));
    EXPECT_TRUE(apLog().contains(QStringLiteral("2024/01/31|轉出作廢發票: AB00000020 金額:90|")));
    // Only the FTP failure's reason, beside its message; nothing else went wrong.
    EXPECT_TRUE(errorLog().isEmpty() || errorLog().contains(QStringLiteral("FTP_put-"))) << errorLog().toStdString();
}

TEST_F(CsTest, WholeDayRecordFieldsThatMatter)
{
    closeDay();
    ASSERT_EQ(SendDataByRiroDazov(context(), kDay), ExportResult::Delivered);
    const QList<QByteArray> t1 = records(readFile(backupDir() + QStringLiteral("/00005101.31L")));
    const QList<QByteArray> t2 = records(readFile(backupDir() + QStringLiteral("/00005201.31L")));
    ASSERT_FALSE(t1.isEmpty());
    ASSERT_FALSE(t2.isEmpty());

    auto find = [](const QList<QByteArray>& recs, char type, const QByteArray& txn, int nth = 0) -> QByteArray {
        for (const QByteArray& r : recs) {
            if (r.at(4) == type && r.mid(11, 6) == txn && nth-- == 0)
                return r;
        }
        return {};
    };
    // Card media codes by brand: VISA, Master, AE, JCB, UnionPay; no known brand gives "1". Masked numbers.
    EXPECT_EQ(find(t1, 'P', "000002").mid(30, 27), QByteArray("4200000120V4111********1111"));
    const char* letters[] = {"M", "A", "J", "N", "1"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(find(t2, 'P', "00002" + QByteArray::number(i + 1)).mid(40, 1), QByteArray(letters[i])) << i;
    EXPECT_EQ(find(t2, 'P', "000022").mid(41, 16), QByteArray("3714*******8431 "));

    // Change handed back rides on the card payment, with the check's tax.
    const QByteArray card = find(t1, 'P', "000002");
    EXPECT_EQ(card.mid(65, 18), QByteArray("00000005") + "00000020" + "YN");
    // A voucher of code 12 that carries the change is marked at position 83.
    EXPECT_EQ(find(t1, 'P', "000123").mid(30, 2), QByteArray("12"));
    EXPECT_EQ(find(t1, 'P', "000123").mid(73, 10), QByteArray("00000050YY"));
    // Two payments: only the first carries the tax.
    EXPECT_EQ(find(t1, 'P', "000003", 0).mid(65, 8), QByteArray("00000005"));
    EXPECT_EQ(find(t1, 'P', "000003", 1).mid(65, 8), QByteArray("00000000"));
    // Discount rate 10 % of the gross 500, net 450.
    EXPECT_EQ(find(t1, 'D', "000003").mid(70, 12), QByteArray(" 1000") + "0000450");
    // No invoice: a cash record of 0 and the undefined pay type as "0X".
    EXPECT_EQ(find(t1, 'P', "000006", 0).mid(30, 10), QByteArray("1000000000"));
    EXPECT_EQ(find(t1, 'P', "000006", 1).mid(30, 10), QByteArray("0X00000060"));
    // Same-day void: the sale copy, then the void numbered 9xxxxx of type 03 with negative amounts.
    const QByteArray sale = find(t1, 'M', "000007");
    const QByteArray voided = find(t1, 'M', "900007");
    EXPECT_EQ(sale.mid(55, 2), QByteArray("01"));
    EXPECT_EQ(voided.mid(55, 16), QByteArray("03") + "   -300" + "   -300");
    EXPECT_EQ(voided.mid(173, 20), QByteArray("20240131") + "000051" + "000007");
    // Sold the day before: only the void, type 02, with the sale's day, machine and number.
    EXPECT_TRUE(find(t2, 'M', "000020", 1).isEmpty());
    EXPECT_EQ(find(t2, 'M', "000020").mid(55, 2), QByteArray("02"));
    EXPECT_EQ(find(t2, 'M', "000020").mid(173, 20), QByteArray("20240130") + "000052" + "000020");
    // ItemNo from the settings file: 13 and 9 bytes.
    EXPECT_EQ(find(t1, 'D', "000001").mid(97, 32), QByteArray("4711000123456") + "00000_0   " + "471100012");
}

TEST_F(CsTest, GroupsOfACheckCountItsDistinctGrossItems)
{
    closeDay();
    // Check 000003 sells 牛排 at 250 (price type B) and a discount line. Added: the same item again, a price
    // written with more decimals, a name with a trailing blank, items without price type or name (twice each),
    // a free item, and mall vouchers alone and beside a gross item.
    ASSERT_TRUE(db().exec(QStringLiteral(
        "INSERT INTO ORDERI (OPDate, RefCheckNo, ItemCode, ItemName, ItemType, PriceType, Price, Qty, Amt, POSID) "
        "VALUES ('2024-01-31', '2401310003', 'S01', '牛排', '', 'B', 250, 1, 250, '01'), "
        "('2024-01-31', '2401310003', 'S01', '牛排', '', 'B', 250.00, 1, 250, '01'), "
        "('2024-01-31', '2401310003', 'S01', '牛排 ', '', 'B', 250, 1, 250, '01'), "
        "('2024-01-31', '2401310003', 'S02', '湯', '', NULL, 80, 1, 80, '01'), "
        "('2024-01-31', '2401310003', 'S02', '湯', '', NULL, 80, 1, 80, '01'), "
        "('2024-01-31', '2401310003', 'S03', NULL, '', NULL, 70, 1, 70, '01'), "
        "('2024-01-31', '2401310003', 'S03', NULL, '', NULL, 70, 1, 70, '01'), "
        "('2024-01-31', '2401310003', 'S04', '茶', '', 'B', 0, 1, 0, '01'), "
        "('2024-01-31', '2401310003', 'PT01', '禮券', 'IB', 'B', 100, 1, 100, '01'), "
        "('2024-01-31', '2401310003', 'PT01', '牛排', 'IB', 'B', 250, 1, 250, '01')")));
    ASSERT_EQ(SendDataByRiroDazov(context(), kDay), ExportResult::Delivered);
    QByteArray master;
    for (const QByteArray& r : records(readFile(backupDir() + QStringLiteral("/00005101.31L")))) {
        if (r.at(4) == 'M' && r.mid(11, 6) == "000003")
            master = r;
    }
    ASSERT_FALSE(master.isEmpty());
    // 牛排 250 B; 牛排 with the blank; 湯 without price type; the item without name or price type.
    EXPECT_EQ(master.mid(138, 3), QByteArray("  4"));
}

TEST_F(CsTest, WholeDaySkipsATerminalWithoutOrdersAndWritesTheNextOnesAsBefore)
{
    closeDay();
    // Terminal 01 (checks, voids) comes first and now has no real order: its checks are passed over.
    ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM ORDERH WHERE POSID = '01'")));
    ASSERT_EQ(SendDataByRiroDazov(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    EXPECT_EQ(files(backupDir()), (QStringList{QStringLiteral("00005201.31E"), QStringLiteral("00005201.31L"),
                                               QStringLiteral("00005301.31E"), QStringLiteral("00005301.31L")}));
    for (const QString& name : files(backupDir()))
        expectFile(backupDir(), name, QStringLiteral("day"));
    EXPECT_FALSE(gridMessages().contains(QStringLiteral("轉出帳單號: 2401310001 金額:500")));
    EXPECT_FALSE(apLog().contains(QStringLiteral("2024/01/31|轉出作廢發票: AB00000008 金額:450|")));
    EXPECT_TRUE(apLog().contains(QStringLiteral("2024/01/31|轉出作廢發票: AB00000020 金額:90|")));
}

// Voids and unbalanced checks are logged into xxAPLOG, and codes looked up, while the checks are read: none of
// that may reach the database while their result is open.
TEST_F(CsTest, NoStatementRunsWhileTheChecksAreRead)
{
    struct Run {
        const char* what;
        bool closeDayFirst;
        std::function<ExportResult(const RunContext&)> run;
    };
    const Run runs[] = {
        {"cycle", false, [](const RunContext& ctx) { return SendDataByRiroDazovDaily(ctx); }},
        {"whole day", true, [](const RunContext& ctx) { return SendDataByRiroDazov(ctx, kDay); }},
        {"day close", true, [](const RunContext& ctx) { return SendDataByRiroDazovDaily(ctx, kDay); }},
    };
    settings().lastCheckTime = QStringLiteral("2024/01/31 09:00:00");
    settings().checkTime = QStringLiteral("2024/01/31 23:00:00");
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        if (r.closeDayFirst)
            closeDay();
        RunContext ctx = context();
        OneResultConnection conn(*ctx.pos);
        ctx.pos = &conn;
        const qsizetype before = apLog().size();
        ASSERT_EQ(r.run(ctx), ExportResult::Delivered) << errorLog().toStdString();
        EXPECT_GT(apLog().size(), before); // voids were reported
        EXPECT_TRUE(conn.whileOpen.isEmpty()) << conn.whileOpen.join(u'\n').toStdString();
    }
}

// The void lists and the day close's pay sums are read for all terminals at once: a shop with more terminals
// costs no more round trips.
TEST_F(CsTest, ReadsDoNotGrowWithTheTerminals)
{
    closeDay();
    const std::function<ExportResult(const RunContext&)> runs[] = {
        [](const RunContext& ctx) { return SendDataByRiroDazov(ctx, kDay); },
        [](const RunContext& ctx) { return SendDataByRiroDazovDaily(ctx, kDay); },
    };
    const auto readsOf = [this](const std::function<ExportResult(const RunContext&)>& run) {
        RunContext ctx = context();
        CountingConnection counter(*ctx.pos);
        ctx.pos = &counter;
        EXPECT_EQ(run(ctx), ExportResult::Delivered) << errorLog().toStdString();
        return counter.reads();
    };
    QList<qint64> fourTerminals;
    for (const auto& run : runs)
        fourTerminals << readsOf(run);
    for (const char* table : {"OCHECK", "ORDERH", "ORDERI", "INVOICE"})
        ASSERT_TRUE(db().exec(QStringLiteral("UPDATE %1 SET POSID = '01'").arg(QLatin1String(table))));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(readsOf(runs[i]), fourTerminals.at(i)) << (i == 0 ? "whole day" : "day close");
}

TEST_F(CsTest, WholeDayWithoutItemNoUsesTheDefault)
{
    closeDay();
    writeIni(QString());
    ASSERT_EQ(SendDataByRiroDazov(context(), kDay), ExportResult::Delivered);
    const QByteArray file = readFile(backupDir() + QStringLiteral("/00005101.31L"));
    EXPECT_TRUE(file.contains(QByteArray("996968357    00000_0   996968357")));
}

TEST_F(CsTest, DayWithoutChecksWritesAndSendsNothing)
{
    FtpServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    settings().ftpHost = server.host();
    settings().ftpUser = server.user();
    settings().ftpPwd = server.password();
    const QString waiting = backupDir() + QStringLiteral("/00005102.05L");
    QFile f(waiting);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    EXPECT_EQ(SendDataByRiroDazov(context(), QDate(2024, 2, 5)), ExportResult::Delivered);
    EXPECT_TRUE(programLog().contains(QStringLiteral("指定日期無交易資料")));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("指定日期無交易資料")));
    EXPECT_TRUE(QFileInfo::exists(waiting));
    EXPECT_FALSE(server.received(QStringLiteral("STOR")));
}

TEST_F(CsTest, UploadFailureLeavesFilesForTheNextRun)
{
    closeDay();
    FtpServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    settings().ftpHost = server.host();
    settings().ftpUser = server.user();
    settings().ftpPwd = QStringLiteral("wrong");
    settings().ftpSendDir = QStringLiteral("in");
    server.makeDir(QStringLiteral("in"));

    // a failed upload is no failure of the run
    ASSERT_EQ(SendDataByRiroDazov(context(), kDay), ExportResult::Delivered);
    EXPECT_EQ(files(backupDir()).size(), 6);
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("傳送檔案失敗，檔名:00005201.31E")));
    EXPECT_TRUE(programLog().contains(QStringLiteral("無法登入FTP")));
    EXPECT_TRUE(hasApLog(QStringLiteral("傳送檔案|傳送檔案失敗，檔名:00005101.31L|"), QStringLiteral("/00005101.31L")));

    // A file of the same month and day left from an earlier failure goes with the next run.
    QFile old(backupDir() + QStringLiteral("/00005901.31L"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(readFile(testRoot() + QStringLiteral("/data/cs/day/00005301.31L"))); // passes the layout check
    old.close();
    settings().ftpPwd = server.password();
    logModel().clear();
    ASSERT_EQ(SendDataByRiroDazov(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(files(backupDir()).isEmpty());
    const QStringList sent = files(backupDir() + QStringLiteral("/LOG"));
    EXPECT_EQ(sent.size(), 7);
    EXPECT_EQ(files(server.root() + QStringLiteral("/in")), sent);
    EXPECT_EQ(readFile(server.root() + QStringLiteral("/in/00005101.31L")),
              readFile(testRoot() + QStringLiteral("/data/cs/day/00005101.31L")));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("傳送檔案成功，檔名:00005301.31E")));
    EXPECT_TRUE(hasApLog(QStringLiteral("傳送檔案|傳送檔案成功，檔名:00005901.31L|"), QStringLiteral("/00005901.31L")));
}

TEST_F(CsTest, ResendThroughTheService)
{
    closeDay();
    // No FTP server here: the day's files are written whole and wait for the next upload, and the re-send says so
    // rather than reporting them as sent.
    EXPECT_FALSE(service().cmdSendAgain(kDay));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("檔案上傳失敗，下次自動重送")));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳失敗, 營業日:2024/01/31")));
    expectFile(backupDir(), QStringLiteral("00005101.31L"), QStringLiteral("day"));
    expectFile(backupDir(), QStringLiteral("00005201.31E"), QStringLiteral("day"));
}

TEST_F(CsTest, FailingStatementEndsTheWholeDayRun)
{
    closeDay();
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE ORDERI")));
    EXPECT_NE(SendDataByRiroDazov(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByRiroDazov)")));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("orderi"), Qt::CaseInsensitive));
    EXPECT_FALSE(m_operator.texts().isEmpty()); // the operator sees it: the re-send is his command
    EXPECT_TRUE(programLog().trimmed().endsWith(QStringLiteral("--------------------")));
}

// The item sums are read on a session of their own while the other reads run: their failure still ends the run
// (the groups' columns are read by the item sums alone).
TEST_F(CsTest, FailingItemSumsEndTheWholeDayRun)
{
    closeDay();
    ASSERT_TRUE(db().exec(QStringLiteral("ALTER TABLE ORDERI DROP COLUMN PRICETYPE")));
    EXPECT_NE(SendDataByRiroDazov(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByRiroDazov)")));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("pricetype"), Qt::CaseInsensitive)) << errorLog().toStdString();
    EXPECT_TRUE(files(backupDir()).filter(QStringLiteral("01.31")).isEmpty())
        << files(backupDir()).join(u' ').toStdString();
}

// ---- Daily exporter ------------------------------------------------------------------------------------------

TEST_F(CsTest, CyclesAppendTheirSpansAndTheDayCloseAddsTheRest)
{
    saveLastCheckTime(QString());
    // First cycle of the day: no last check time yet, so everything before its check time is new.
    // No FTP server here: the spans are written and their window moves on, but the cycle is not reported as done.
    m_clock.current = QDateTime(kDay, QTime(12, 0, 0));
    service().ServiceWorking();
    EXPECT_FALSE(service().lastJobOk());
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("檔案上傳失敗，下次自動重送")));
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/01/31 12:00:00"));
    m_clock.current = QDateTime(kDay, QTime(15, 0, 0));
    service().ServiceWorking();
    EXPECT_FALSE(service().lastJobOk());
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/01/31 15:00:00"));

    const QStringList names = {QStringLiteral("00005101.31L"), QStringLiteral("00005201.31L"),
                               QStringLiteral("00005301.31L"), QStringLiteral("00005401.31L")};
    for (const QString& name : names) {
        expectFile(programDir(), name, QStringLiteral("cycles"));
        expectFile(backupDir(), name, QStringLiteral("cycles"));
    }
    EXPECT_EQ(files(backupDir()), names);

    QString dayLog = dayLogText();
    EXPECT_TRUE(dayLog.contains(QStringLiteral("2401310006帳單未開立發票")));
    EXPECT_TRUE(dayLog.contains(QStringLiteral("2401310011帳單發票(AB00000011-AB00000011)已作廢")));
    EXPECT_TRUE(dayLog.contains(QStringLiteral("2401310011帳單未作廢,但發票號AB00000011-AB00000011已作廢")));
    EXPECT_TRUE(dayLog.contains(QStringLiteral("2401310007作廢時間過長")));
    EXPECT_TRUE(dayLog.contains(QStringLiteral("2401300020作廢時間過長")));
    EXPECT_FALSE(programLog().contains(QStringLiteral("帳單不平")));

    // The POS closes the day; the next cycle finds it and the day close sends what is left.
    closeDay();
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE xxPARAM SET ParamValue = '2024/02/01' WHERE ParamID = 'OPDATE'")));
    ASSERT_TRUE(db().exec(QStringLiteral(
        "INSERT INTO xxAPLOG (ProgID, ActionID, LogMsg, FileDate) VALUES "
        "('RQ0209', '日結作業開始', '2024/01/31日結作業', '2024-01-31 23:00:00'), "
        "('RQ0209', '日結作業完成', '營業日:2024/01/31', '2024-01-31 23:01:00')")));
    m_clock.current = QDateTime(kDay, QTime(23, 5, 0));
    // Still no server: the day closes with its files whole in BackupDir, waiting for the next upload, and the
    // window tells that they were not sent.
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString();
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_FALSE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("檔案上傳失敗，下次自動重送")));

    const QStringList closed = {QStringLiteral("00005101.31E"), QStringLiteral("00005101.31L"),
                                QStringLiteral("00005201.31E"), QStringLiteral("00005201.31L"),
                                QStringLiteral("00005301.31E"), QStringLiteral("00005301.31L"),
                                QStringLiteral("00005401.31E"), QStringLiteral("00005401.31L")};
    EXPECT_EQ(files(backupDir()), closed);
    for (const QString& name : closed)
        expectFile(backupDir(), name, QStringLiteral("close"));
    EXPECT_FALSE(QFileInfo::exists(programDir() + QStringLiteral("/00005101.31E"))); // moved

    const QString log = programLog();
    EXPECT_TRUE(log.contains(QStringLiteral("帳單不平\r\n帳單號 = 2401310009\r\n銷售金額 = 500\r\n明細金額 = 500\r\n"
                                            "付款金額 = 300")));
    EXPECT_TRUE(apLog().contains(QStringLiteral("帳單不平|帳單號:2401310009|銷售金額 = 500,明細金額 = 500,付款金額 = 300")));
    EXPECT_TRUE(log.contains(QStringLiteral("開始轉出清機檔")));
    // Every check that balances stays out of that message.
    EXPECT_EQ(log.count(QStringLiteral("帳單不平")), 1);
}

TEST_F(CsTest, SetupFindingsGoToTheDayLog)
{
    struct Case {
        const char* what;
        QString cashPayType;
        QString finding;
    };
    const Case cases[] = {
        {"no cash pay type", QString(), QStringLiteral("未設定現金付款別(在[其它]頁面設定)")},
        {"cash pay type without event code", QStringLiteral("55"),
         QStringLiteral("未設定現金付款別的事件代碼(xxcode.remark).codetype=EventCode ,Code=55")},
        {"cash pay type with an empty event code", QStringLiteral("88"),
         QStringLiteral("現金付款別的事件代碼是空的(xxcode.remark).codetype=EventCode ,Code=88")},
    };
    const QStringList always = {
        QStringLiteral("未設定悠遊卡付款別的付款代碼(xxcode.progcode)"),
        QStringLiteral("未設定支票付款別的事件代碼(xxcode.remark).codetype=EventCode ,Code=77"),
        QStringLiteral("儲值卡付款別的事件代碼是空的(xxcode.remark).codetype=EventCode ,Code=88"),
        QStringLiteral("未設定折價券ItemCode"),
        QStringLiteral("禮物卡付款別代碼前二碼要是[PT]"),
        QStringLiteral("禮券付款別代碼是空值"),
        QStringLiteral("未設定商品券付款別的事件代碼(xxcode.remark).codetype=EventCode ,Code=99"),
    };
    const QString dayLogPath = QDir(programDir()).filePath(QStringLiteral("LOG/20240131.TXT"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dayLogPath);
        settings().cashPayType = c.cashPayType;
        settings().checkTime = QStringLiteral("2024/01/31 09:05:00");
        settings().lastCheckTime = QStringLiteral("2024/01/31 09:00:00");
        ASSERT_EQ(SendDataByRiroDazovDaily(context()), ExportResult::Delivered) << errorLog().toStdString();
        const QString log = dayLogText();
        EXPECT_TRUE(log.contains(c.finding));
        for (const QString& line : always)
            EXPECT_TRUE(log.contains(line)) << line.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("百元券"))); // PT12 has its event code
        EXPECT_FALSE(log.contains(QStringLiteral("送廚")));   // kitchen items are no vouchers
        EXPECT_FALSE(log.contains(QStringLiteral("信用卡")));
    }
}

// The POS stores code types in any letter case: pay types kept as "PAYTYPE" are checked like the others.
TEST_F(CsTest, SetupFindingsIgnoreTheLetterCaseOfCodeTypes)
{
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE XXCODE SET CodeType = 'PAYTYPE' WHERE CodeType = 'PayType' "
                                         "AND Code IN ('5', '6')")));
    settings().cashPayType = QStringLiteral("55");
    settings().checkTime = QStringLiteral("2024/01/31 09:05:00");
    settings().lastCheckTime = QStringLiteral("2024/01/31 09:00:00");
    ASSERT_EQ(SendDataByRiroDazovDaily(context(), std::nullopt), ExportResult::Delivered) << errorLog().toStdString();
    const QString log = dayLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("未設定悠遊卡付款別的付款代碼(xxcode.progcode)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("未設定支票付款別的事件代碼(xxcode.remark).codetype=EventCode ,Code=77")));
    EXPECT_TRUE(log.contains(QStringLiteral("儲值卡付款別的事件代碼是空的(xxcode.remark).codetype=EventCode ,Code=88")));
}

TEST_F(CsTest, QuietCycleSelectsNothingButStillUploadsWaitingFiles)
{
    FtpServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    settings().ftpHost = server.host();
    settings().ftpUser = server.user();
    settings().ftpPwd = server.password();
    // Waiting files of an earlier day that pass the layout check before upload.
    for (const char* name : {"00005112.30L", "00005112.30E", "notes.txt"}) {
        QFile f(backupDir() + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString suffix = QString::fromLatin1(name).right(1);
        if (suffix == QStringLiteral("L") || suffix == QStringLiteral("E"))
            f.write(readFile(testRoot() + QStringLiteral("/data/cs/day/00005301.31") + suffix));
        else
            f.write(name);
    }
    settings().lastCheckTime = QStringLiteral("2024/01/31 20:00:00");
    settings().checkTime = QStringLiteral("2024/01/31 20:05:00");
    ASSERT_EQ(SendDataByRiroDazovDaily(context()), ExportResult::Delivered) << errorLog().toStdString();

    EXPECT_EQ(files(programDir()).filter(QStringLiteral(".31L")), QStringList());
    EXPECT_EQ(files(backupDir()), QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(files(server.root()), (QStringList{QStringLiteral("00005112.30E"), QStringLiteral("00005112.30L")}));
    // Sales files go first, then the close-out files.
    const QStringList stored = server.commands().filter(QStringLiteral("STOR"));
    // Each travels under a temporary name until the server holds all of it.
    EXPECT_EQ(stored,
              (QStringList{QStringLiteral("STOR .00005112.30L.part"), QStringLiteral("STOR .00005112.30E.part")}));
}

TEST_F(CsTest, FailedCycleAppendsNothingAndKeepsItsSpan)
{
    saveLastCheckTime(QString());
    // Only the void lists read the invoices' terminal: the run fails while it reads what its checks need.
    ASSERT_TRUE(db().exec(QStringLiteral("ALTER TABLE INVOICE RENAME COLUMN POSID TO TermID")));
    m_clock.current = QDateTime(kDay, QTime(12, 0, 0));
    service().ServiceWorking();
    EXPECT_FALSE(service().lastJobOk());
    EXPECT_EQ(settings().lastCheckTime, QString());
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByRiroDazovDaily)")));
    EXPECT_TRUE(programLog().contains(QStringLiteral("select distinct POSID , checkno ,FileDate from invoice ")));
    EXPECT_TRUE(files(programDir()).filter(QStringLiteral(".31L")).isEmpty());
    EXPECT_TRUE(m_operator.texts().isEmpty()); // the service runs unattended

    // Repaired, the next cycle covers the same span once.
    ASSERT_TRUE(db().exec(QStringLiteral("ALTER TABLE INVOICE RENAME COLUMN TermID TO POSID")));
    service().ServiceWorking();
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/01/31 12:00:00")) << errorLog().toStdString();
    const QByteArray t1 = readFile(programDir() + QStringLiteral("/00005101.31L"));
    EXPECT_EQ(t1.count("10  M000051000001"), 1);
}

// The records of a cycle are staged for every file and appended only together: a file that cannot be written
// leaves the others as they were too, and the repaired cycle appends its span once.
TEST_F(CsTest, FileThatCannotBeWrittenAppendsNothingOfTheCycle)
{
    saveLastCheckTime(QString());
    // Terminal 02's file cannot be staged; terminal 01's, before it, can.
    const QString blocked = programDir() + QStringLiteral("/~00005201.31L.orltmp");
    ASSERT_TRUE(QDir().mkpath(blocked));
    m_clock.current = QDateTime(kDay, QTime(12, 0, 0));
    service().ServiceWorking();
    EXPECT_FALSE(service().lastJobOk());
    EXPECT_EQ(settings().lastCheckTime, QString());
    EXPECT_TRUE(errorLog().contains(QStringLiteral("00005201.31L"))) << errorLog().toStdString();
    EXPECT_TRUE(files(programDir()).filter(QStringLiteral(".31L")).isEmpty());
    EXPECT_TRUE(files(backupDir()).isEmpty());

    ASSERT_TRUE(QDir(blocked).removeRecursively());
    service().ServiceWorking();
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/01/31 12:00:00")) << errorLog().toStdString();
    m_clock.current = QDateTime(kDay, QTime(15, 0, 0));
    service().ServiceWorking();
    for (const QString& name : files(backupDir()))
        expectFile(programDir(), name, QStringLiteral("cycles"));
    EXPECT_EQ(files(backupDir()).size(), 4);
}

// A busy terminal's records go to its file in parts while its checks are read: every check is there once, in
// order, whole, and nothing stays behind under the staging name.
TEST_F(CsTest, TerminalLargerThanTheRecordBufferIsWrittenWhole)
{
    const int extra = 400; // about 370 KB of records
    closeDay();
    ASSERT_TRUE(db().exec(QStringLiteral(
        "INSERT INTO OCHECK (OPDate, CheckDate, ShiftID, CheckNo, BillTime, Discount, Tax, CheckAmt, CashAmt, "
        "PayType, PayAmt1, PayAmt2, PayAmt3, PayAmt4, CustNO, VIPNo, UserID, POSID, DelMark, Remark, FileDate, "
        "UpdDate) SELECT '2024-01-31', '2024-01-31', '1', '2401319' || lpad(g::text, 3, '0'), '20:00', 0, 0, 100, "
        "100, '', 0, 0, 0, 0, '', '', 'U1', '01', '', '', '2024-01-31 20:00:00', '2024-01-31 20:00:00' "
        "FROM generate_series(1, %1) g").arg(extra)));
    ASSERT_TRUE(db().exec(QStringLiteral(
        "INSERT INTO INVOICE (OPDate, CheckNo, InvNo, BNo, InvAmt, DelMark, POSID, CardType, Remark, FileDate, "
        "UpdDate) SELECT '2024-01-31', '2401319' || lpad(g::text, 3, '0'), 'XY9' || lpad(g::text, 7, '0'), '', "
        "100, '', '01', '', '', '2024-01-31 20:00:00', '2024-01-31 20:00:00' FROM generate_series(1, %1) g")
                              .arg(extra)));

    struct Run {
        const char* what;
        std::function<ExportResult(const RunContext&)> run;
        QString folder; ///< where the sales file is written
    };
    const Run runs[] = {
        {"whole day", [](const RunContext& ctx) { return SendDataByRiroDazov(ctx, kDay); }, backupDir()},
        {"day close", [](const RunContext& ctx) { return SendDataByRiroDazovDaily(ctx, kDay); }, programDir()},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(r.run(context()), ExportResult::Delivered) << errorLog().toStdString();
        const QString path = backupDir() + QStringLiteral("/00005101.31L");
        const QByteArray file = readFile(path);
        EXPECT_EQ(file.size() % 230, 0);
        EXPECT_EQ(checkFileLayout(QStringLiteral("CS"), path), std::nullopt);
        // The added checks' records: M, D, P, E each, numbered 9001 on.
        QByteArray kinds;
        QList<QByteArray> numbers;
        for (const QByteArray& rec : records(file)) {
            if (rec.mid(11, 3) == "009") {
                kinds += rec.at(4);
                if (rec.at(4) == 'M')
                    numbers << rec.mid(11, 6);
            }
        }
        EXPECT_EQ(kinds, QByteArray("MDPE").repeated(extra));
        ASSERT_EQ(numbers.size(), extra);
        for (int i = 0; i < extra; ++i)
            EXPECT_EQ(numbers.at(i), QStringLiteral("%1").arg(9001 + i, 6, 10, QLatin1Char('0')).toLatin1());
        for (const QString& folder : {backupDir(), programDir()})
            EXPECT_TRUE(files(folder).filter(QStringLiteral(".orltmp")).isEmpty()) << folder.toStdString();
        for (const QString& name : files(backupDir()))
            QFile::remove(backupDir() + u'/' + name);
    }
}

TEST_F(CsTest, NegativeCashWithoutInvoiceIsWrittenAndNamed)
{
    // Cash handed back on a check without invoice or voucher: the cash record keeps the minus after its zeros.
    ASSERT_TRUE(db().exec(QStringLiteral(
        "INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, CheckAmt, CashAmt, UserID, POSID, FileDate, "
        "UpdDate) VALUES (NULL, '2024-01-31', '2401310050', '09:40', -10, -10, 'U50', '05', "
        "'2024-01-31 09:40:00', '2024-01-31 09:40:00')")));
    settings().lastCheckTime = QStringLiteral("2024/01/31 09:35:00");
    settings().checkTime = QStringLiteral("2024/01/31 09:45:00");
    ASSERT_EQ(SendDataByRiroDazovDaily(context()), ExportResult::Delivered) << errorLog().toStdString();
    const QList<QByteArray> recs = records(readFile(backupDir() + QStringLiteral("/00005501.31L")));
    ASSERT_EQ(recs.size(), 4);
    EXPECT_EQ(recs[2].mid(30, 10), QByteArray("1000000-10"));
    EXPECT_EQ(recs[2].mid(73, 10), QByteArray("00000000NN"));
    const QString log = programLog();
    EXPECT_TRUE(log.contains(QStringLiteral(" => 2401310050\r\n"))); // the check alone
    EXPECT_TRUE(log.contains(QStringLiteral("付款金額 = -10")));
    EXPECT_TRUE(dayLogText().contains(QStringLiteral("2401310050帳單未開立發票")));
}

TEST_F(CsTest, DayCloseWithoutLastCheckTimeSendsTheWholeDay)
{
    closeDay();
    settings().lastCheckTime.clear();
    ASSERT_EQ(SendDataByRiroDazovDaily(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QList<QByteArray> recs = records(readFile(backupDir() + QStringLiteral("/00005101.31L")));
    QList<QByteArray> heads;
    for (const QByteArray& r : recs) {
        if (r.at(4) == 'M')
            heads << r.mid(11, 6) + r.mid(55, 2);
    }
    // Every sale of the day, then each void after its sale copy (no earlier run sent those sales).
    EXPECT_EQ(heads, (QList<QByteArray>{"00000101", "00000201", "00000301", "00000601", "00000901", "00012301",
                                        "00000701", "90000703", "00000801", "90000803"}));
    EXPECT_TRUE(QFileInfo::exists(backupDir() + QStringLiteral("/00005101.31E")));
}

TEST_F(CsTest, BlockedCopyIntoBackupDirIsCaughtUpByTheNextRun)
{
    // Something in BackupDir stands where the copy of the sales file goes.
    ASSERT_TRUE(QDir(backupDir()).mkdir(QStringLiteral("00005401.31L")));
    settings().checkTime = QStringLiteral("2024/01/31 09:30:00");
    // the records are appended: the span must move on
    EXPECT_EQ(SendDataByRiroDazovDaily(context()), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("無法複製檔案")));
    const QByteArray written = readFile(programDir() + QStringLiteral("/00005401.31L"));
    EXPECT_EQ(written.size(), 4 * 230);

    // The terminal's next sale copies the whole file again.
    ASSERT_TRUE(QDir(backupDir()).rmdir(QStringLiteral("00005401.31L")));
    ASSERT_TRUE(db().exec(QStringLiteral(
        "INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, CheckAmt, CashAmt, UserID, POSID, FileDate, "
        "UpdDate) VALUES (NULL, '2024-01-31', '2401310042', '09:32', 30, 30, 'U41', '04', "
        "'2024-01-31 09:32:00', '2024-01-31 09:32:00')")));
    settings().lastCheckTime = QStringLiteral("2024/01/31 09:30:00");
    settings().checkTime = QStringLiteral("2024/01/31 09:35:00");
    EXPECT_EQ(SendDataByRiroDazovDaily(context()), ExportResult::Delivered);
    const QByteArray both = readFile(programDir() + QStringLiteral("/00005401.31L"));
    EXPECT_EQ(both.size(), 8 * 230);
    EXPECT_TRUE(both.startsWith(written));
    EXPECT_EQ(readFile(backupDir() + QStringLiteral("/00005401.31L")), both);
}

TEST_F(CsTest, TerminalWhoseCodeWouldLeaveTheFolderIsRefused)
{
    ASSERT_TRUE(db().exec(QStringLiteral(
        "INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, CheckAmt, CashAmt, POSID, FileDate, UpdDate) "
        "VALUES (NULL, '2024-01-31', '2401310099', '09:20', 10, 10, 'A/', '2024-01-31 09:20:00', "
        "'2024-01-31 09:20:00')")));
    settings().checkTime = QStringLiteral("2024/01/31 09:30:00");
    ASSERT_EQ(SendDataByRiroDazovDaily(context()), ExportResult::Delivered) << errorLog().toStdString();
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("機號不能用於檔名,略過此機台:A/")));
    EXPECT_FALSE(QFileInfo::exists(programDir() + QStringLiteral("/00005")));
    EXPECT_FALSE(QFileInfo::exists(backupDir() + QStringLiteral("/00005")));
    EXPECT_TRUE(QFileInfo::exists(backupDir() + QStringLiteral("/00005401.31L"))); // the other terminals go on
}

} // namespace
} // namespace orl::test
