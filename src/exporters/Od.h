#pragma once
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>

namespace orl {

class Operator;

/// Mode OD: the day's sales file (one line per billed check) and payment file (one line per paid medium),
/// tab-separated Big5 lines ended by CR LF, in the program folder as StoreNo_R2_YYYYMMDD.txt and
/// StoreNo_R2_YYYYMMDD_FK.txt (R2: the last two characters of the POS's terminal id, "WS01" when unset).
/// Unless automatic upload is switched off (chkNotSendFile), both are then uploaded by FTP and moved into the
/// program folder's "LOG"; a file that did not arrive stays for the next run. Delivered when every check of the
/// day was written, or the day has none.
ExportResult SendDataByOD(const RunContext& ctx, const QDate& day);

/// Checks that FTPHost, FTPUser, FTPPwd, StoreNo and ItemNo are set. Each missing one is reported: with
/// `showDialogs` in a confirmation dialog, otherwise in the program log (and then once in the log grid).
/// True when none is missing.
bool CheckODParam(bool showDialogs);
/// The same for the settings `s`, asking `dialogs` when given; `exeName` names the settings file in the reports.
bool CheckODParam(const Settings& s, const QString& exeName, Operator* dialogs);

} // namespace orl
