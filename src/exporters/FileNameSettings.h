#pragma once
#include <QString>

#include <initializer_list>
#include <utility>

namespace orl {

/// True when every (setting key, value) pair can become part of a file name without leaving its folder
/// (no path separator, no ".."). A refused value is reported to the log grid ("參數設定") and the program log
/// as "參數不能用於檔名(" + key + "):" + value, so the operator sees which setting to correct.
bool settingsFitFileName(std::initializer_list<std::pair<QString, QString>> keyValues);

} // namespace orl
