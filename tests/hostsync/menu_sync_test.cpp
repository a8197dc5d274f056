// The menu synchronisation of mode POS: the transfer file written from the host and loaded into the POS.
#include "HostSyncTestSupport.h"

#include "core/Log.h"
#include "core/TextCodec.h"
#include "hostsync/MenuSync.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace orl;
using namespace orl::test;

namespace {

// Encodes the text with toBig5 and writes it over any existing file. It returns false if the file
// cannot be opened or the write reports an error. It feeds hand-made transfer files to LoadMenu.
bool writeBig5(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(toBig5(text)) >= 0;
}

// Turns each result row into its values joined by '|', with NULL shown as "<null>", so two
// databases can be compared as string lists. A failed query (null result set) gives an empty list.
QStringList rows(Connection& c, const QString& sql)
{
    QStringList out;
    auto rs = c.query(sql);
    while (rs && rs->next()) {
        QStringList values;
        for (int i = 0; i < rs->columnCount(); ++i)
            values << (rs->isNull(rs->columnName(i)) ? QStringLiteral("<null>") : rs->text(i));
        out << values.join(u'|');
    }
    return out;
}

// Each test writes or reads the transfer file at the same path inside the test's temporary folder.
class MenuSyncTest : public HostSyncTest {
protected:
    QString file() const { return tmp.filePath(QStringLiteral("DDMenu_SC.TXT")); }
};

TEST_F(MenuSyncTest, TheFileCarriesHostileTextBigFiveAndOtherNamesBackExactly)
{
    // Each name is stored as both ItemName and Remark, so every hostile text passes through two
    // columns of the file.
    const QStringList names = {
        QStringLiteral("O'Brien's; DROP TABLE MENUITEM; --"),
        QStringLiteral("牛肉麵, 大碗"),         // a comma inside a text
        QStringLiteral("𠀀麵 café"),            // characters Big5 cannot hold
        QStringLiteral("A&#66; two\r\nlines"), // the escape's own text and a line break
        QStringLiteral("TABLECSV_OCHECK"),     // text that looks like a section line
    };
    for (int i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(host.connection().executeBound(
            QStringLiteral("insert into MENUITEM (TypeNo, ItemNo, ItemName, ItemCode, Price1, Price2, Remark, CtrlFlag) "
                           "values (1, ?, ?, ?, ?, 0, ?, 'Y')"),
            {i + 1, names[i], QStringLiteral("C%1").arg(i), QStringLiteral("%1.50").arg(100 + i), names[i]}))
            << host.connection().lastError().toStdString();
    }
    ASSERT_TRUE(host.exec(QStringLiteral("insert into TBLAREA (AreaNo, AreaName, Remark) values (1, '大廳', NULL)")));
    ASSERT_TRUE(host.exec(QStringLiteral("insert into MENUTYPE (TypeNo, TypeName, Discount) values (1, '麵類', 0.9)")));
    ASSERT_TRUE(host.exec(QStringLiteral("insert into TBLINFO (AreaNo, TblNo, TblName, SeqCount) values (1, 2, 'A2', 7)")));
    // The POS's own rows: replaced where the host has a section, kept where it has none.
    ASSERT_TRUE(pos.exec(QStringLiteral("insert into MENUITEM (TypeNo, ItemNo, ItemName) values (9, 9, 'old')")));
    ASSERT_TRUE(pos.exec(QStringLiteral("insert into MENUNOTE (TypeNo, ListNo, ItemNote) values (1, 1, '少冰')")));

    ASSERT_TRUE(GenDDMenu(file(), host.connection()));
    const QByteArray bytes = readAll(file());
    EXPECT_TRUE(isValidBig5(bytes));
    // The layout other systems read: section line, column line, SQL-literal values, Big5, CR LF.
    EXPECT_TRUE(bytes.startsWith(toBig5(QStringLiteral("TABLECSV_TBLAREA\r\nAreaNo,AreaName,Remark\r\n1,'大廳',''\r\n"
                                                       "TABLECSV_TBLINFO\r\nAreaNo,TblNo,TblName,TblType,TblSeat,"
                                                       "SeqCount,DispRur,DispLeft,DispWidth,DispHeight,Remark\r\n"
                                                       "1,2,'A2','',0,0,0,0,0,0,''\r\nTABLECSV_MENUTYPE\r\n"))))
        << bytes.left(300).toStdString();
    // Quotes are doubled as in SQL literals: O'Brien's becomes 'O''Brien''s'. The empty ItemType
    // is written as ''.
    EXPECT_TRUE(bytes.contains(toBig5(QStringLiteral("1,1,'O''Brien''s; DROP TABLE MENUITEM; --','C0','',100.5,0,0,"))));
    EXPECT_TRUE(bytes.contains("&#131072;"));
    EXPECT_FALSE(bytes.contains("TABLECSV_MENUNOTE")); // no rows, no section
    // After GenDDMenu returns, no file with the .orlune-new suffix is left beside the output.
    EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".orlune-new")));

    QString why;
    // On failure, why receives the reason, which is printed with the assertion.
    ASSERT_TRUE(LoadMenu(file(), pos.connection(), &why)) << why.toStdString();
    const QString items = QStringLiteral(
        "select TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ImgFile, "
        "Remark, CtrlFlag, AvailTime from MENUITEM order by TypeNo, ItemNo");
    // Equal lists also show that the POS's own MENUITEM row (TypeNo 9, ItemNo 9) is gone, because
    // the host has a MENUITEM section.
    EXPECT_EQ(rows(pos.connection(), items), rows(host.connection(), items));
    // ItemNo 3 is names[2]: its escaped characters must be decoded back to the exact original
    // text.
    EXPECT_EQ(rows(pos.connection(), QStringLiteral("select ItemName from MENUITEM where ItemNo = 3")),
              QStringList{names[2]});
    EXPECT_EQ(rows(pos.connection(), QStringLiteral("select AreaNo, AreaName, Remark from TBLAREA")),
              QStringList{QStringLiteral("1|大廳|")});
    EXPECT_EQ(rows(pos.connection(), QStringLiteral("select SeqCount from TBLINFO")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(rows(pos.connection(), QStringLiteral("select Discount from MENUTYPE")), QStringList{QStringLiteral("0.9")});
    EXPECT_EQ(countRows(pos.connection(), QStringLiteral("MENUNOTE")), 1);

    // Loading twice gives the same rows, never doubles.
    ASSERT_TRUE(LoadMenu(file(), pos.connection(), &why)) << why.toStdString();
    EXPECT_EQ(countRows(pos.connection(), QStringLiteral("MENUITEM")), names.size());
}

TEST_F(MenuSyncTest, ABadLineLeavesItsSectionAndNamesTheLine)
{
    // This POS row must survive every failing load below. That proves the failing section's
    // changes, including any delete of old rows, are undone.
    ASSERT_TRUE(pos.exec(QStringLiteral("insert into MENUTYPE (TypeNo, TypeName) values (5, 'keep')")));
    const QString area = QStringLiteral("TABLECSV_TBLAREA\r\nAreaNo,AreaName,Remark\r\n3,'新區',''\r\n");
    const QString types = QStringLiteral("TABLECSV_MENUTYPE\r\nTypeNo,TypeName,Discount\r\n1,'a',0\r\n");
    const struct {
        const char* name;
        QString rest; // what follows the good TBLAREA section
        int line;     // the line the error names
    } cases[] = {
        {"too few values", types + QStringLiteral("2,'b'\r\n"), 7},
        {"unclosed text", types + QStringLiteral("2,'b,0\r\n"), 7},
        {"statement text", types + QStringLiteral("2,'b',0); delete from MENUTYPE; --\r\n"), 7},
        {"text in a number column", types + QStringLiteral("x,'b',0\r\n"), 7},
        {"value too long for the column", types + QStringLiteral("2,'") + QString(50, u'長') + QStringLiteral("',0\r\n"), 7},
        {"unknown table", QStringLiteral("TABLECSV_OCHECK\r\nCheckNo\r\n'1'\r\n"), 4},
        {"bad column name", QStringLiteral("TABLECSV_MENUTYPE\r\nTypeNo;drop\r\n'1'\r\n"), 5},
    };
    // TBLAREA is emptied before each run, so finding one row afterwards proves this run loaded the
    // good section.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pos.exec(QStringLiteral("delete from TBLAREA")));
        ASSERT_TRUE(writeBig5(file(), area + c.rest));
        QString why;
        EXPECT_FALSE(LoadMenu(file(), pos.connection(), &why));
        // The reason must contain "第 N 行" with N the line from the case table.
        EXPECT_NE(why.indexOf(QStringLiteral("第 %1 行").arg(c.line)), -1) << why.toStdString();
        EXPECT_EQ(rows(pos.connection(), QStringLiteral("select TypeNo, TypeName from MENUTYPE")),
                  QStringList{QStringLiteral("5|keep")});
        // The section before the bad line was loaded.
        EXPECT_EQ(countRows(pos.connection(), QStringLiteral("TBLAREA")), 1);
        // The load must not leave an open transaction on the POS connection after a failure.
        EXPECT_FALSE(pos.connection().inTransaction());
    }
    // An empty column line ends the file with success; the section's table is left as it was.
    ASSERT_TRUE(writeBig5(file(), QStringLiteral("TABLECSV_MENUTYPE\r\n\r\n1,'x',0\r\n")));
    QString why;
    EXPECT_TRUE(LoadMenu(file(), pos.connection(), &why)) << why.toStdString();
    EXPECT_EQ(countRows(pos.connection(), QStringLiteral("MENUTYPE")), 1);
}

TEST_F(MenuSyncTest, TheMenuCommandKeepsThePosDayAndStoreAndSavesTheRightsWithoutPasswords)
{
    // Both databases get the same three parameters with different values. After the command, the
    // POS keeps its own OPDATE and StoreID, while Other takes the host's value.
    for (PgTestDb* db : {&pos, &host}) {
        const bool isHost = db == &host;
        ASSERT_TRUE(db->exec(QStringLiteral("insert into xxPARAM (ParamID, ParamValue) values ('OPDATE', '%1'), "
                                            "('StoreID', '%2'), ('Other', '%3')")
                                 .arg(isHost ? QStringLiteral("1999/01/01") : QStringLiteral("2024/02/01"),
                                      isHost ? QStringLiteral("HOST") : QStringLiteral("S9"),
                                      isHost ? QStringLiteral("from host") : QStringLiteral("own"))));
    }
    // JX_USER exists only on the host. The other rights tables that the backup looks for are
    // absent.
    ASSERT_TRUE(host.exec(QStringLiteral("create table JX_USER (GrpID varchar(10), UserID varchar(10), "
                                         "UserName varchar(20), UserPwd varchar(20), LoginWS varchar(10), "
                                         "PwdUpdDate timestamp, FreezeDate timestamp, Remark varchar(20))")));
    ASSERT_TRUE(host.exec(QStringLiteral("insert into JX_USER values ('G1', 'U1', '店長', 'secret', '', NULL, NULL, '')")));

    RunContext ctx = context();
    ASSERT_EQ(cmdUpdatePOSmenu(ctx, std::nullopt), ExportResult::Delivered);
    EXPECT_EQ(ParamValue(pos.connection(), QStringLiteral("OPDATE")), QStringLiteral("2024/02/01"));
    EXPECT_EQ(ParamValue(pos.connection(), QStringLiteral("StoreID")), QStringLiteral("S9"));
    EXPECT_EQ(ParamValue(pos.connection(), QStringLiteral("Other")), QStringLiteral("from host"));
    EXPECT_EQ(logModel().row(0).message, QStringLiteral("無法連線SC主機權限資料庫:")); // no host server set
    EXPECT_EQ(logModel().row(0).type, QStringLiteral("更新Menu"));

    // The rights backup on a database that has only some of the tables: what exists is saved.
    const QString folder = tmp.filePath(QStringLiteral("JX_MENU"));
    // The backup reports false on a database with only some of its tables, yet writes a file for
    // each table it finds.
    EXPECT_FALSE(DailyJXMenuBackup(folder, host.connectionString()));
    const QByteArray users = readAll(QDir(folder).filePath(QStringLiteral("JX_USER.TXT")));
    // The rights file has a column line but no section line. UserPwd is written as '' instead of
    // 'secret', and NULL timestamps appear as a bare NULL.
    EXPECT_EQ(users, toBig5(QStringLiteral("GrpID,UserID,UserName,UserPwd,LoginWS,PwdUpdDate,FreezeDate,Remark\r\n"
                                           "'G1','U1','店長','','',NULL,NULL,''\r\n")));
    // The saved file may be read and written only by its owner.
    EXPECT_EQ(QFile::permissions(QDir(folder).filePath(QStringLiteral("JX_USER.TXT"))),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("xxPARAM.TXT"))));

    // Without a host connection nothing is loaded.
    ctx.upload = nullptr;
    EXPECT_EQ(cmdUpdatePOSmenu(ctx, std::nullopt), ExportResult::Failed);
    EXPECT_EQ(logModel().row(0).message, QStringLiteral("下載SC主機基本資料發生錯誤!!"));
}

} // namespace
