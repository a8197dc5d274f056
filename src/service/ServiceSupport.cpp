#include "service/ServiceSupport.h"
#include "service/RunContextFactory.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/WorkModes.h"
#include "exporters/ExporterRegistry.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace orl {

QString normalizeDay(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    for (const char* fmt : {"yyyy/MM/dd", "yyyy/M/d", "yyyy-MM-dd", "yyyy-M-d"}) {
        const QDate d = QDate::fromString(t.left(10).trimmed(), QLatin1String(fmt));
        if (d.isValid())
            return d.toString(QStringLiteral("yyyy/MM/dd"));
    }
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    if (dt.isValid())
        return dt.date().toString(QStringLiteral("yyyy/MM/dd"));
    return {};
}

void reportMissingExporter(const QString& type, const QString& exporterName)
{
    const QString text = QStringLiteral("本版本尚未提供此工作模式的轉檔(") + exporterName + QStringLiteral(")");
    WriteFGLog(type, text);
    WriteLog(text);
}

ExportOutcome runExporter(const QString& name, std::optional<QDate> day, const QString& logType)
{
    ExportFn fn = findExporter(name);
    if (!fn) {
        reportMissingExporter(logType, name);
        return ExportOutcome::Missing;
    }
    switch (runExport(fn, day)) {
    case ExportResult::Delivered:
        return ExportOutcome::Delivered;
    case ExportResult::EmptyDay:
        return ExportOutcome::EmptyDay;
    case ExportResult::Failed:
        break;
    }
    return ExportOutcome::Failed;
}

bool checkModeSettings(const QString& mode, bool ask)
{
    const QString name = workMode(mode).settingsCheck;
    if (name.isEmpty())
        return true;
    SettingsCheckFn check = findSettingsCheck(name);
    return !check || check(ask);
}

bool connectPos(const QString& connectionString)
{
    if (!ConnectADO(connectionString, posConnectionSlot(), settings().sqlTimeout))
        return false;
    SetDBType(*posConnection());
    return true;
}

} // namespace orl
