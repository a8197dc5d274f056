#pragma once
#include "core/DeliveryLedger.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace orl {

struct WorkMode;

/// Modes whose day close delivers the closed day and which can re-send a chosen one; the others deliver per
/// cycle only, so a day of theirs is complete once its files arrived.
bool deliversWholeDays(const WorkMode& wm);

/// The business days of `mode` after its last complete day and before `before` that have no complete delivery,
/// oldest first (a month at most). None while the ledger knows no complete day of the mode: a new ledger cannot
/// tell a missed day from a day before the program was installed.
QList<QDate> missedDays(const DeliveryLedger& ledger, const QString& mode, const QDate& before);

/// What `orlune status` prints.
struct StatusReport {
    QStringList lines;        ///< a header, then one line per day and mode, oldest first
    bool allDelivered = true; ///< every listed day that is closed was delivered (or had nothing to send)
};

/// The last `days` calendar days up to `today`, every mode the ledger knows, plus the days of `mode` before
/// `openDay` (the business day still open, whose files are "open" until its day close) that have nothing on
/// record although an earlier day has ("missing").
StatusReport deliveryStatus(const DeliveryLedger& ledger, const QString& mode, int days, const QDate& today,
                            const QDate& openDay);

} // namespace orl
