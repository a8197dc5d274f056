#pragma once
#include "core/Clock.h"
#include "support/ScriptedOperator.h"

#include <QList>

namespace orl::test {

/// A clock whose sleeps return at once and are recorded; now() moves with them.
class FakeClock : public Clock {
public:
    QDateTime current = QDateTime(QDate(2024, 1, 31), QTime(13, 5, 7));
    QList<qint64> sleeps;
    QDateTime now() const override { return current; }
    void sleepMs(qint64 ms) override
    {
        sleeps << ms;
        current = current.addMSecs(ms);
    }
    void processEvents() override {}
};

} // namespace orl::test
