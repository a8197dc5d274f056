#include "core/DeliveryLedger.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "core/Settings.h"
#include "core/WorkModes.h"
#include "service/DeliveryStatus.h"
#include "service/Service.h"
#include "service/ServiceSupport.h"

#include <QStringList>

namespace orl {

namespace {

/// Answers every question of a catch-up re-send with its first button and keeps the texts in the logs: the
/// catch-up runs unattended, also in the window.
class CatchUpOperator : public HeadlessOperator {
public:
    int confirm(const QString& text, const QString&, const QStringList&) override
    {
        WriteLog(text);
        return 1;
    }
    void message(const QString& text, int) override { WriteLog(text); }
    void alert(const QString&, const QString& text) override { WriteLog(text); }
};

} // namespace

QList<QDate> Service::catchUpMissedDays()
{
    const QString mode = settings().workMode;
    const WorkMode& wm = currentWorkMode();
    if (!deliversWholeDays(wm))
        return {};
    // The program's business day is closed by the day close itself; only the days before it can be missed.
    QDate before = QDate::fromString(normalizeDay(settings().opDate), QStringLiteral("yyyy/MM/dd"));
    const QDate posDay = QDate::fromString(normalizeDay(sharedBusinessDay()), QStringLiteral("yyyy/MM/dd"));
    if (posDay.isValid() && (!before.isValid() || posDay < before))
        before = posDay;
    DeliveryLedger& ledger = deliveryLedger();
    QList<QDate> missed = missedDays(ledger, mode, before);
    if (missed.isEmpty())
        return missed;

    QStringList names;
    for (const QDate& d : missed)
        names << d.toString(QStringLiteral("yyyy/MM/dd"));
    const QString text = QStringLiteral("未傳送營業日: ") + names.join(QStringLiteral(", "));
    WriteFGLog(QStringLiteral("日結"), text);
    WriteLog(text);
    if (!settings().catchUp)
        return missed;

    Operator& previous = op();
    CatchUpOperator quiet;
    setOperator(&quiet);
    m_catchingUp = true;
    QList<QDate> still;
    for (const QDate& d : missed) {
        if (m_stopRequested)
            break;
        if (!cmdSendAgain(d))
            still.append(d);
    }
    m_catchingUp = false;
    setOperator(&previous);
    if (!still.isEmpty()) {
        QStringList left;
        for (const QDate& d : still)
            left << d.toString(QStringLiteral("yyyy/MM/dd"));
        WriteFGLog(QStringLiteral("日結"), QStringLiteral("補傳失敗營業日: ") + left.join(QStringLiteral(", ")));
    }
    return still;
}

} // namespace orl
