#pragma once
// Work mode RUR: the head office's product files (U*.MDB in BackupDir) applied to the POS menu.
#include "core/Money.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace orl {

class Connection;
class Operator;

struct MenuTypeRecord {
    qint64 rno = 0;
    QString typeNo, typeName, price1Cap, price2Cap, price3Cap;
    Money discount;
    QString remark;
};

struct MenuItemRecord {
    qint64 rno = 0;
    QString typeNo;
    qint64 itemNo = 0;
    QString itemName, itemType;
    Money price1, price2, price3;
    QString kpType, openCode, itemCode, imgFile, remark, ctrlFlag, availTime;
};

/// Insert the row through `c` (FileDate now) and read the new RNo back into the record. False when the insert
/// failed: ADD_MENUTYPE alerts, ADD_MENUITEM reports silently.
bool ADD_MENUTYPE(MenuTypeRecord& r, Connection& c);
bool ADD_MENUITEM(MenuItemRecord& r, Connection& c);

/// Creates menu type `typeNo` ("9" + two characters of a class code) on `pos` when it is numeric and missing.
void CheckMenuType(Connection& pos, const QString& typeNo);

/// A product file waiting in BackupDir.
struct ProductFile {
    QString name;
    QDateTime modified;
};

/// The files named U*.MDB (letter case ignored) in `folder`, oldest first.
QList<ProductFile> productFiles(const QString& folder);

/// Applies the PRODUCT table of the open product file `file` to the POS menu on `pos`: items found by their link
/// key (class code "#" product code) get the product's name and price, the others are added; a name that another
/// item already uses is changed until it is free. False when the file's table cannot be read.
bool applyProductFile(Connection& file, Connection& pos);

/// Where the update reports what it does.
struct MenuUpdateReport {
    std::function<void(const QString&)> panel; ///< the status panel
    Operator* op = nullptr;
    QString fallbackDir; ///< keeps the handled files when their folder cannot be made
};

/// Applies every product file of `backupDir`, oldest first, and moves each one (applied or not readable) into
/// `handledDir` (or the report's fallback folder). The files are opened with ConnectMDB. Returns the number of
/// files that could not be opened.
int applyProductFiles(const QString& backupDir, const QString& handledDir, Connection& pos,
                      const MenuUpdateReport& report);

} // namespace orl
