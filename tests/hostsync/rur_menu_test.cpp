// Work mode RUR: the head office's product files (U*.MDB) applied to the POS menu.
#include "UploadFileTestEnv.h"

#include "hostsync/RurMenu.h"
#include "jet/JetDatabase.h"
#include "service/Service.h"
#include "support/ScriptedOperator.h"

#include <QDateTime>

namespace orl::test {
namespace {

// One PRODUCT row. All values are text; the price is placed unquoted in the INSERT.
struct Product {
    const char* name;
    const char* classNo;
    const char* prodNo;
    const char* price;
};

class RurMenuTest : public UploadFileTest {
protected:
    void SetUp() override
    {
        // Seeds the POS menu from rur/menu.sql before the mode is switched to RUR.
        setUpWorld(QStringLiteral("rur/menu.sql"));
        if (HasFatalFailure() || IsSkipped())
            return;
        settings().workMode = QStringLiteral("RUR");
    }

    /// A product file made with the Access engine, modified at `modified`.
    void productFile(const QString& name, std::initializer_list<Product> rows, const QDateTime& modified)
    {
        // Product files are made in the backup folder, where applyProductFiles looks for them.
        const QString path = QDir(backupDir()).filePath(name);
        std::string err;
        using jet::ColType;
        // Creates an Access file with a PRODUCT table of three text columns and a Money price. err
        // receives the reason on failure.
        ASSERT_TRUE(jet::Database::create(path.toStdString(),
                                          {{"PRODUCT",
                                            {{"PROD_CNAME", ColType::Text, 60, false, 0},
                                             {"CLASS_NO", ColType::Text, 10, false, 0},
                                             {"PROD_NO", ColType::Text, 20, false, 0},
                                             {"Price", ColType::Money, 0, false, 0}}}},
                                          &err))
            << err;
        QString error;
        auto c = openMdb(path, &error);
        ASSERT_TRUE(c) << error.toStdString();
        for (const Product& p : rows) {
            // Values are pasted inside quotes, so the test data must contain no single quote.
            ASSERT_TRUE(c->execute(QStringLiteral("INSERT INTO PRODUCT ( PROD_CNAME, CLASS_NO, PROD_NO, Price ) "
                                                  "VALUES ( '%1', '%2', '%3', %4 )")
                                       .arg(QString::fromUtf8(p.name), QString::fromUtf8(p.classNo),
                                            QString::fromUtf8(p.prodNo), QString::fromUtf8(p.price))))
                << c->lastError().toStdString();
        }
        // The connection is released before the file time is set; the modification time decides
        // the processing order.
        c.reset();
        setModified(path, modified);
    }
    static void setModified(const QString& path, const QDateTime& t)
    {
        QFile f(path);
        // setFileTime needs an open file, so the file is opened for writing without changing its
        // bytes.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
    }
    /// The menu as "Remark|TypeNo|ItemNo|ItemName|ItemType|Price1|KPtype|OpenCode|ItemCode", by link key.
    QStringList menu()
    {
        QStringList out;
        auto rs = db().connection().query(QStringLiteral(
            "select remark, typeno, itemno, itemname, itemtype, price1, kptype, opencode, itemcode from menuitem "
            "order by remark"));
        while (rs && rs->next()) {
            QStringList r;
            for (int i = 0; i < rs->columnCount(); ++i)
                r << rs->text(i);
            out << r.join(QLatin1Char('|'));
        }
        return out;
    }
    QStringList menuTypes()
    {
        QStringList out;
        auto rs = db().connection().query(QStringLiteral("select typeno, typename from menutype order by typeno"));
        while (rs && rs->next())
            out << rs->text(0) + QLatin1Char('|') + rs->text(1);
        return out;
    }
    static QStringList files(const QString& dir)
    {
        // Both spellings of the extension are matched. The damaged test file is lower case.
        return QDir(dir).entryList({QStringLiteral("*.MDB"), QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
    }
};

TEST_F(RurMenuTest, ProductFilesOldestFirstNewAndChangedItemsClashingNamesDamagedFile)
{
    // U2 is newer than U1, so its price of 拿鐵 wins; U0 is no Access file at all.
    productFile(QStringLiteral("U2.MDB"), {{"拿鐵", "01", "A001", "70"}}, QDateTime({2024, 1, 2}, {10, 0}));
    productFile(QStringLiteral("U1.MDB"),
                {{"拿鐵", "01", "A001", "65"}, {" 紅茶 ", "02", "B002", "40"}, {"綠茶", "AB", "C003", "35.5"}},
                QDateTime({2024, 1, 1}, {10, 0}));
    const QString damaged = QDir(backupDir()).filePath(QStringLiteral("u0.mdb"));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an access file");
    }
    setModified(damaged, QDateTime({2023, 12, 31}, {10, 0}));

    ScriptedOperator op;
    QStringList panel;
    // The callback collects each status line shown during the update; log files go to the LOG
    // folder under the program folder.
    MenuUpdateReport report{[&](const QString& t) { panel << t; }, &op, programDir() + QStringLiteral("/LOG")};
    const QString handled = programDir() + QStringLiteral("/handled");
    // Here the call returns 1.
    EXPECT_EQ(applyProductFiles(backupDir(), handled, db().connection(), report), 1);

    // The trimmed 紅茶 already exists as X#9, and the new item gets the name 紅茶40B002. A001's row
    // shows A, K and Y where the newly added rows show -, B and N.
    EXPECT_EQ(menu(), (QStringList{
                          QStringLiteral("01#A001|901|1|拿鐵|A|70|K|Y|A001"),
                          QStringLiteral("02#B002|902|1|紅茶40B002|-|40|B|N|B002"),
                          QStringLiteral("AB#C003|9|2|綠茶|-|35.5|B|N|C003"),
                          QStringLiteral("X#8|1|6|紅茶40|A|40|K|Y|8"),
                          QStringLiteral("X#9|1|5|紅茶|A|30|K|Y|9"),
                      }));
    // "9AB" is no number: no menu type for it.
    EXPECT_EQ(menuTypes(), (QStringList{QStringLiteral("901|901類"), QStringLiteral("902|902類")}));

    EXPECT_TRUE(op.texts().contains(QStringLiteral("無法連線基本資料檔"))) << op.texts().join(u',').toStdString();
    const QString u1 = QDir(backupDir()).filePath(QStringLiteral("U1.MDB"));
    const QString u2 = QDir(backupDir()).filePath(QStringLiteral("U2.MDB"));
    // The damaged u0 is older still, but it never reaches the panel: only files that open are
    // reported, U1 before U2.
    EXPECT_EQ(panel, (QStringList{QStringLiteral("處理檔案:") + u1, QStringLiteral("U1更新完成!!"),
                                  QStringLiteral("處理檔案:") + u2, QStringLiteral("U2更新完成!!")}));
    EXPECT_TRUE(programLog().contains(QStringLiteral("無法連線基本資料檔:\r\n") + damaged));
    // Each file leaves BackupDir once handled, the damaged one too; all are kept.
    EXPECT_TRUE(files(backupDir()).isEmpty()) << files(backupDir()).join(u',').toStdString();
    // All three files end up in the handled folder, named as they were.
    EXPECT_EQ(files(handled), (QStringList{QStringLiteral("U1.MDB"), QStringLiteral("U2.MDB"), QStringLiteral("u0.mdb")}));
}

TEST_F(RurMenuTest, CommandReportsNoFileAndKeepsFilesWhereTheFolderCannotBeMade)
{
    ScriptedOperator op(ScriptedOperator::WhenEmpty::Default);
    // With no product file in the backup folder, the command returns 0 and only tells the operator
    // there is none.
    EXPECT_EQ(service().cmdUpdateRURMenu(false), 0);
    EXPECT_EQ(op.texts(), QStringList{QStringLiteral("找不到可更新檔案")});

    // The POS database of the settings; "C:\VI35\LOG" cannot be made here, so the program folder's LOG keeps it.
    settings().dataSource = QStringLiteral("127.0.0.1");
    settings().dbName = db().name();
    productFile(QStringLiteral("U9.MDB"), {{"摩卡", "03", "M001", "80"}}, QDateTime({2024, 1, 1}, {9, 0}));
    // The file is applied to the POS database named in the settings and then moved to the program
    // folder's LOG.
    EXPECT_EQ(service().cmdUpdateRURMenu(false), 0);
    // The new item's class 03 gives type 903 and item number 1.
    EXPECT_TRUE(menu().contains(QStringLiteral("03#M001|903|1|摩卡|-|80|B|N|M001"))) << menu().join(u'\n').toStdString();
    EXPECT_TRUE(files(backupDir()).isEmpty());
    EXPECT_EQ(files(programDir() + QStringLiteral("/LOG")), QStringList{QStringLiteral("U9.MDB")});
}

} // namespace
} // namespace orl::test
