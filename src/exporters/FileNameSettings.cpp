/*
 * Checks every (setting key, value) pair with isSafeFileNamePart and reports each refused value to
 * both logs instead of stopping at the first, so false means at least one pair failed.
 */
#include "exporters/FileNameSettings.h"

#include "core/Log.h"
#include "io/Text.h"

namespace orl {

bool settingsFitFileName(std::initializer_list<std::pair<QString, QString>> keyValues)
{
    bool ok = true;
    for (const auto& [key, value] : keyValues) {
        if (isSafeFileNamePart(value))
            continue;
        const QString text = QStringLiteral("參數不能用於檔名(") + key + QStringLiteral("):") + value;
        WriteFGLog(QStringLiteral("參數設定"), text);
        WriteLog(text);
        ok = false;
    }
    return ok;
}

} // namespace orl
