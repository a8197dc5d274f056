/*
 * Runs the command-line data checks: parseCheckArgs turns the words after "check" into CheckArgs,
 * and runCheckCommand runs the matching DataChecks query over checksConnection() and prints a
 * header line and one tab-separated line per row on stdout. Failures are reported on stderr with
 * exit status 1.
 */
#include "cli/CheckCommand.h"

#include "tools/DataChecks.h"

#include <cstdio>

namespace orl::cli {

namespace {

/// One line of tab-separated cells; a tab or line break inside a cell would split it, so it becomes a blank.
void printRow(const QStringList& cells)
{
    QStringList clean;
    clean.reserve(cells.size());
    // Taken by value so the characters can be replaced without touching the caller's list.
    for (QString c : cells) {
        for (QChar& ch : c) {
            if (ch == u'\t' || ch == u'\r' || ch == u'\n')
                ch = u' ';
        }
        clean.append(c);
    }
    // Encoded in the local 8-bit encoding and written as raw bytes; the newline ends each row.
    const QByteArray line = (clean.join(u'\t') + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
}

} // namespace

std::optional<CheckArgs> parseCheckArgs(const QStringList& words)
{
    CheckArgs a;
    // value(0) gives an empty string when there are no words, which ends up at the usage message
    // below.
    a.what = words.value(0);
    if ((a.what == QLatin1String("barcodes") || a.what == QLatin1String("items")) && words.size() == 1)
        return a;
    if (a.what == QLatin1String("orders") && words.size() == 3) {
        a.first = QDate::fromString(words.at(1), QStringLiteral("yyyy/MM/dd"));
        a.last = QDate::fromString(words.at(2), QStringLiteral("yyyy/MM/dd"));
        // Checks both days in order and reports the first one that is not valid; the format has to
        // match exactly, so 2024/1/5 is rejected.
        for (int i : {1, 2}) {
            if (!(i == 1 ? a.first : a.last).isValid()) {
                std::fprintf(stderr, "orlune: not a day (YYYY/MM/DD): %s\n", words.at(i).toLocal8Bit().constData());
                return std::nullopt;
            }
        }
        return a;
    }
    std::fputs("orlune: check needs barcodes, items, or orders YYYY/MM/DD YYYY/MM/DD\n", stderr);
    return std::nullopt;
}

int runCheckCommand(const CheckArgs& args)
{
    Connection* conn = checksConnection();
    if (!conn) {
        std::fputs("orlune: cannot connect to the POS database (the error log Orlune.ERR says why)\n", stderr);
        return 1;
    }
    DataChecks checks(*conn);
    if (args.what == QLatin1String("orders")) {
        const auto gaps = checks.checkOrders(args.first, args.last);
        if (!gaps) {
            std::fputs("orlune: the check failed (the error log Orlune.ERR says why)\n", stderr);
            return 1;
        }
        // The new-item columns are typed in the window; here only the items sold without a menu item.
        printRow(DataChecks::orderHeader().mid(0, 2));
        for (const OrderGap& g : *gaps)
            printRow({g.typeNo, g.itemName});
        std::fflush(stdout);
        return 0;
    }
    // Any other value of what reaching here means items, since parseCheckArgs admits only the
    // three words.
    const bool barcodes = args.what == QLatin1String("barcodes");
    const auto rows = barcodes ? checks.checkBarcodes() : checks.checkItems();
    if (!rows) {
        std::fputs("orlune: the check failed (the error log Orlune.ERR says why)\n", stderr);
        return 1;
    }
    // The window's delete mark has no meaning here.
    printRow(barcodes ? DataChecks::barcodeHeader().mid(1) : DataChecks::itemHeader());
    for (const MenuItemRow& r : *rows) {
        QStringList cells = {r.rno, r.typeNo, r.itemName, r.price};
        if (barcodes)
            cells.append(r.remark);
        printRow(cells);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace orl::cli
