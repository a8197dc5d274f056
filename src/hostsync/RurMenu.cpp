/*
 * Applies product files, the "U*.MDB" files of a folder, to the POS menu. applyProductFiles lists
 * them oldest first and opens each as a connection. applyProductFile then updates or inserts
 * MenuItem rows keyed by "class#product" in Remark, after which the file is copied to a handled
 * folder and removed. MenuNames keeps the menu's names and keys in memory for one file, so
 * freeName can settle name clashes without queries; it is loaded before the rows are read and
 * updated after each successful write. CheckMenuType makes sure a MENUTYPE row exists for each
 * item's type number.
 */
#include "hostsync/RurMenu.h"

#include "core/Log.h"
#include "core/Operator.h"
#include "exporters/ExporterHelpers.h"
#include "hostsync/UploadSql.h"
#include "io/Files.h"
#include "posdb/Connection.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <memory>

namespace orl {

namespace {

// Leaves `rno` unchanged when the query fails or returns no row; a non-numeric value becomes 0.
void readNewRowNo(Connection& c, qint64& rno)
{
    auto id = c.query(c.dialect().newRowNoQuery);
    if (id && id->next())
        rno = id->text(0).toLongLong();
}

// True when the trimmed text is non-empty and Money::parse accepts it; CheckMenuType relies on
// this because the type number goes into its SQL unquoted.
bool isWholeNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    Money::parse(t, &ok);
    return ok;
}

/// The POS menu's names and link keys, kept up to date while a product file is applied, so a name clash is
/// looked up in memory instead of by one query per attempt.
class MenuNames {
public:
    // Appends to what is already held, so each instance is loaded once; a failed query is logged
    // and makes the caller give up on the file.
    bool load(Connection& pos)
    {
        auto rs = pos.query(QStringLiteral("Select ItemName , Remark From MenuItem "));
        if (!rs) {
            WriteErrLogSilent(QStringLiteral("cmdUpdateRURMenu"), pos.lastError());
            return false;
        }
        while (rs->next())
            add(rs->text(QStringLiteral("ItemName")), rs->text(QStringLiteral("Remark")));
        return true;
    }
    // The same name can carry several keys, and the same key can appear twice under one name.
    void add(const QString& name, const QString& key) { m_keys[name.trimmed()].append(key.trimmed()); }
    // Removes every occurrence of the key under every name, leaving empty lists behind; taken
    // treats an empty list as a free name.
    void rename(const QString& key, const QString& name)
    {
        for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
            it->removeAll(key);
        add(name, key);
    }
    // A linear scan over all names, since keys are not indexed.
    bool hasKey(const QString& key) const
    {
        for (const QStringList& keys : m_keys)
            if (keys.contains(key))
                return true;
        return false;
    }
    /// True when an item other than the one with `exceptKey` (none: any item) carries `name`.
    bool taken(const QString& name, const QString* exceptKey) const
    {
        // With keys ["1#A"] under "Tea" and exceptKey "1#A", the name is not taken: the item may
        // keep its own name.
        const QStringList keys = m_keys.value(name.trimmed());
        if (!exceptKey)
            return !keys.isEmpty();
        return std::any_of(keys.begin(), keys.end(), [&](const QString& k) { return k != *exceptKey; });
    }

private:
    QHash<QString, QStringList> m_keys; // trimmed item name -> link keys of the items that carry it
};

/// The first name from `name` on that no other item carries: a clash adds the price, every further one the product
/// code (a running number when the product has no code, so the search always ends).
QString freeName(const MenuNames& names, QString name, const QString& productName, const QString& productNo,
                 Money price, const QString* exceptKey)
{
    // With name "Tea", product name "tea", price text "30" and code "P1": "Tea" clashes and
    // matches the product name, giving "Tea30"; a further clash gives "Tea30P1". With no code, a
    // number counting up from 2 is appended instead.
    int extra = 1;
    while (names.taken(name, exceptKey)) {
        if (name.trimmed().toUpper() == productName.trimmed().toUpper())
            name = name.trimmed() + price.plain();
        else if (!productNo.trimmed().isEmpty())
            name += productNo.trimmed();
        else
            name += QString::number(++extra);
    }
    return name;
}

/// Where the handled product files are kept: the given folder, created when missing; when it cannot be (a drive
/// this system lacks), `fallback`.
QString handledFolder(const QString& wanted, const QString& fallback)
{
    // An existing folder is used as is; a missing relative path is not created, so the fallback is
    // used.
    if (!wanted.isEmpty() && QDir(wanted).exists())
        return wanted;
    if (!wanted.isEmpty() && QDir::isAbsolutePath(wanted) && QDir().mkpath(wanted))
        return wanted;
    // The fallback is returned even when mkpath fails.
    QDir().mkpath(fallback);
    return fallback;
}

} // namespace

// Inserts one MENUTYPE row stamped with the dialect's current time; on success `r.rno` receives
// the new row number, and on failure the error and the SQL are logged.
bool ADD_MENUTYPE(MenuTypeRecord& r, Connection& c)
{
    UploadInsert ins(QStringLiteral("MENUTYPE"));
    ins.numberText("TypeNo", r.typeNo).text("TypeName", r.typeName).text("Price1Cap", r.price1Cap);
    ins.text("Price2Cap", r.price2Cap).text("Price3Cap", r.price3Cap).number("Discount", r.discount);
    ins.text("Remark", r.remark).now("FileDate", c.dialect());
    if (!c.execute(ins.sql())) {
        WriteErrLog(QStringLiteral("ADD_MENUTYPE"), c.lastError() + QStringLiteral("\r\n") + ins.sql());
        return false;
    }
    readNewRowNo(c, r.rno);
    return true;
}

bool ADD_MENUITEM(MenuItemRecord& r, Connection& c)
{
    UploadInsert ins(QStringLiteral("MENUITEM"));
    ins.number("TypeNo", leadingNumber(r.typeNo)).number("ItemNo", r.itemNo).text("ItemName", r.itemName);
    ins.text("ItemType", r.itemType).number("Price1", r.price1).number("Price2", r.price2);
    ins.number("Price3", r.price3).text("KPtype", r.kpType).text("OpenCode", r.openCode);
    ins.text("ItemCode", r.itemCode).text("ImgFile", r.imgFile).text("Remark", r.remark);
    ins.text("CtrlFlag", r.ctrlFlag).text("AvailTime", r.availTime).now("FileDate", c.dialect());
    if (!c.execute(ins.sql())) {
        WriteErrLogSilent(QStringLiteral("ADD_MENUITEM"), c.lastError() + QStringLiteral("\r\n") + ins.sql());
        return false;
    }
    readNewRowNo(c, r.rno);
    return true;
}

// Does nothing when the number is not accepted, when the lookup fails (logged), or when the type
// exists; otherwise it inserts a type named after its number.
void CheckMenuType(Connection& pos, const QString& typeNo)
{
    if (!isWholeNumber(typeNo))
        return;
    const QString sql = QStringLiteral("Select * from Menutype Where Typeno = ") + typeNo.trimmed();
    auto rs = pos.query(sql);
    if (!rs) {
        WriteErrLogSilent(QStringLiteral("CheckMenuType"), pos.lastError() + QStringLiteral("\r\n") + sql);
        return;
    }
    if (rs->next())
        return;
    MenuTypeRecord t;
    t.typeNo = typeNo.trimmed();
    t.typeName = t.typeNo + QStringLiteral("類");
    (void)ADD_MENUTYPE(t, pos);
}

// Only plain files are listed; names starting with U and ending in .MDB match in any letter case.
QList<ProductFile> productFiles(const QString& folder)
{
    QList<ProductFile> out;
    // Letter case ignored, as on the system the files come from.
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files)) {
        const QString n = fi.fileName();
        if (n.startsWith(QLatin1Char('U'), Qt::CaseInsensitive) &&
            n.endsWith(QStringLiteral(".MDB"), Qt::CaseInsensitive))
            out.append({n, fi.lastModified()});
    }
    // Oldest first (to the second, as the modification time is listed); the name decides between equal times.
    std::sort(out.begin(), out.end(), [](const ProductFile& a, const ProductFile& b) {
        // The yyyy/MM/dd HH:mm:ss text sorts like the time itself, so two files changed within the
        // same second tie: "U1.MDB" then comes before "U2.MDB".
        const QString ta = a.modified.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        const QString tb = b.modified.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        return ta != tb ? ta < tb : a.name < b.name;
    });
    return out;
}

bool applyProductFile(Connection& file, Connection& pos)
{
    // A failed query returns false; the caller then skips its done message but still moves the
    // file.
    auto rs = file.query(QStringLiteral("Select PROD_CNAME , CLASS_NO , PROD_NO,Price From PRODUCT "));
    if (!rs) {
        WriteErrLog(QStringLiteral("cmdUpdateRURMenu"), file.lastError());
        return false;
    }
    MenuNames names;
    if (!names.load(pos))
        return false;
    // Restarts at 0 for each file and counts only inserted items, so ItemNo begins at 1 in every
    // file.
    qint64 itemCounter = 0;
    while (rs->next()) {
        const QString productName = rs->text(QStringLiteral("PROD_CNAME"));
        const QString classNo = rs->text(QStringLiteral("CLASS_NO"));
        const QString productNo = rs->text(QStringLiteral("PROD_NO"));
        const Money price = Money::fromVariant(rs->value(QStringLiteral("Price")));

        // Class "01" and product "A5" give the key "01#A5" and the type number "901".
        const QString key = classNo.trimmed() + QLatin1Char('#') + productNo.trimmed();
        const QString typeNo = QStringLiteral("9") + classNo.left(2);
        // One MENUTYPE lookup per row, even for rows with the same class.
        CheckMenuType(pos, typeNo);
        const QString candidate = productName.trimmed();

        // A known key updates the name and Price1 of every MenuItem whose Remark is that key; the
        // clash check excludes the key itself.
        if (names.hasKey(key)) {
            const QString name = freeName(names, candidate, productName, productNo, price, &key);
            const QString sql = QStringLiteral("Update MenuItem set ItemName = ") + SqlStr(name) +
                                QStringLiteral(" , Price1 = ") + price.plain() + QStringLiteral(" Where remark = ") +
                                SqlStr(key);
            // The in-memory names change only on success; a failed update is logged, and the item
            // keeps its old name.
            if (pos.execute(sql))
                names.rename(key, name);
            else
                WriteLog(sql);
        } else {
            MenuItemRecord item;
            item.typeNo = typeNo;
            item.itemNo = ++itemCounter;
            item.itemName = freeName(names, candidate, productName, productNo, price, nullptr);
            item.itemType = QStringLiteral("-");
            item.price1 = price;
            item.kpType = QStringLiteral("B");
            item.openCode = QStringLiteral("N");
            item.itemCode = productNo;
            item.remark = key;
            // A failed insert is logged by ADD_MENUITEM and the next row goes on; the file still
            // counts as applied.
            if (ADD_MENUITEM(item, pos))
                names.add(item.itemName, key);
        }
    }
    return true;
}

int applyProductFiles(const QString& backupDir, const QString& handledDir, Connection& pos,
                      const MenuUpdateReport& report)
{
    // Counts only the files that could not be opened; rows that failed inside an opened file are
    // not counted.
    int unreadable = 0;
    const QString keep = handledFolder(handledDir, report.fallbackDir);
    for (const ProductFile& f : productFiles(backupDir)) {
        const QString path = EnsureTrailing(backupDir, QStringLiteral("/")) + f.name;
        std::unique_ptr<Connection> file;
        if (!ConnectMDB(path, file)) {
            const QString text = QStringLiteral("無法連線基本資料檔");
            WriteLog(text + QStringLiteral(":\r\n") + path);
            if (report.op)
                report.op->message(text, 10);
            ++unreadable;
        } else {
            if (report.panel)
                report.panel(QStringLiteral("處理檔案:") + path);
            if (applyProductFile(*file, pos)) {
                const QString done = QFileInfo(f.name).completeBaseName() + QStringLiteral("更新完成!!");
                WriteLog(done);
                if (report.panel)
                    report.panel(done);
            }
        }
        // Closes the file's connection before it is copied and removed.
        file.reset();
        // Each file is applied once: it leaves BackupDir, kept in the handled-files folder.
        if (!keep.isEmpty() && !copyReplacing(path, QDir(keep).filePath(f.name)))
            WriteLog(QStringLiteral("無法搬移檔案:") + path);
        QFile::remove(path);
    }
    return unreadable;
}

} // namespace orl
