/*
 * Runs the status command without taking the single-instance lock: it checks the folder, loads the
 * settings, opens the delivery ledger next to the program and prints deliveryStatus's lines for
 * the chosen number of days. Exit 2 is for folder or settings errors, 1 for a ledger that will not
 * open or an undelivered day, and 0 otherwise.
 */
#include "cli/StatusCommand.h"

#include "core/DeliveryLedger.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "service/DeliveryStatus.h"
#include "service/ServiceSupport.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace orl::cli {

int runStatusCommand(const QString& home, int days)
{
    const QFileInfo fi(home);
    if (!fi.isDir()) {
        std::fprintf(stderr, "orlune: 程式目錄不存在: %s\n", QDir::toNativeSeparators(home).toLocal8Bit().constData());
        return 2;
    }
    // No single-instance lock: the status is read while the service runs.
    if (!InitGlobal(globals().exeName + QStringLiteral(".INI"), QDir::cleanPath(fi.absoluteFilePath())) ||
        !InitParam())
        return 2;
    const QString path = QDir(globals().programDir).filePath(globals().exeName + QStringLiteral(".ledger.sqlite"));
    // A missing ledger file means nothing was ever delivered, which counts as success.
    if (!QFileInfo::exists(path)) {
        std::puts("no deliveries on record");
        return 0;
    }
    // Ledger errors are printed on stderr through the callback; a ledger that does not open gives
    // exit 1.
    DeliveryLedger ledger(path, [](const QString& text) { std::fprintf(stderr, "orlune: %s\n", text.toLocal8Bit().constData()); });
    if (!ledger.isOpen())
        return 1;
    // The open business day from the settings, normalized to yyyy/MM/dd and then parsed; this and
    // today's date are passed to deliveryStatus.
    const QDate openDay = QDate::fromString(normalizeDay(settings().opDate), QStringLiteral("yyyy/MM/dd"));
    const StatusReport report = deliveryStatus(ledger, settings().workMode, days, QDate::currentDate(), openDay);
    for (const QString& line : report.lines)
        std::printf("%s\n", line.toLocal8Bit().constData());
    return report.allDelivered ? 0 : 1;
}

} // namespace orl::cli
