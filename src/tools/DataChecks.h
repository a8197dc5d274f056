#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orl {

class Connection;
class Operator;

/// A menu item as the check grids show it; numbers in plain form.
struct MenuItemRow {
    QString rno;
    QString typeNo;
    QString itemName;
    QString price;
    QString remark; ///< the barcode (link key CLASS_NO#PROD_NO)
};

/// A pair of type and name sold in a range of business days that no menu item carries.
struct OrderGap {
    QString typeNo;
    QString itemName;
};

/// One row of the order fix: the old item of the order lines and the new one found by its barcode.
struct OrderFix {
    QString oldTypeNo;
    QString oldItemName;
    QString newCode;
    QString newTypeNo;
    QString newItemName;
};

/// The barcode and order checks of work mode RUR on the POS database: find menu items that share a barcode or
/// a type and name, delete chosen duplicates while moving their order lines to a survivor, list the items sold
/// that the menu no longer holds, and rewrite their order lines to another item.
/// Each operation reports its own failure with WriteErrLog under its label and returns its failure value.
/// Every repair asks the operator first and runs in one transaction: it changes everything or nothing.
class DataChecks {
public:
    enum class Outcome { Done, Cancelled, Failed };

    explicit DataChecks(Connection& connection);

    /// Menu items whose non-empty barcode is shared, grouped by barcode, each group by type and number.
    std::optional<QList<MenuItemRow>> checkBarcodes();
    /// Menu items whose type and name are shared (remark left empty).
    std::optional<QList<MenuItemRow>> checkItems();
    /// Type and name of the items sold from `first` to `last` (business days) that no menu item has.
    std::optional<QList<OrderGap>> checkOrders(const QDate& first, const QDate& last);

    struct Found {
        QString typeNo;
        QString itemName;
    };
    /// The first menu item whose barcode ends in "#" + `code` (trimmed; taken literally, wildcards included).
    /// nullopt when none has it; `failed` is set when the lookup itself failed.
    std::optional<Found> lookupBarcode(const QString& code, bool* failed = nullptr);

    /// Asks "你確定要從MENU中刪除所選擇的品項嗎?", then deletes the items `rows` marks (`marked`, same length), in
    /// order; each first moves the order lines of every day from its type and name to the first other item of
    /// its barcode, when that one has a type above 0 and a name. `deleted` receives the indexes of the deleted
    /// rows. Nothing is asked or changed when `rows` is empty (Done). `started` runs once the operator agreed.
    Outcome deleteItems(const QList<MenuItemRow>& rows, const QList<bool>& marked, QList<int>* deleted,
                        const std::function<void()>& started = {});

    /// Asks first, then rewrites the order lines of the days `first` to `last` of each row with a new code,
    /// type and name from the old type and name to the new ones. `changed` receives the order lines rewritten.
    Outcome fixOrders(const QDate& first, const QDate& last, const QList<OrderFix>& rows, qint64* changed = nullptr,
                      const std::function<void()>& started = {});

    /// A business day typed or picked in the date boxes ("YYYY/MM/DD", also with "-" or "."); nullopt when the
    /// text is no valid date.
    static std::optional<QDate> businessDay(const QString& text);

    /// Header of the grids, as shown in the window and printed by the command line.
    static QStringList barcodeHeader();
    static QStringList itemHeader();
    static QStringList orderHeader();

private:
    Connection& m_conn;
};

/// The POS connection the checks run on: the open one of the service, or one opened from the settings when
/// the service has not connected yet. nullptr (after an error-log record) when the database cannot be reached.
Connection* checksConnection();

} // namespace orl
