#pragma once
#include "core/Clock.h"
#include "core/Operator.h"

#include <QStringList>
#include <deque>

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

/// Answers operator questions from a script and records what was asked.
class ScriptedOperator : public Operator {
public:
    std::deque<int> confirmAnswers;              ///< button index; first button when empty
    std::deque<std::optional<QDate>> dateAnswers; ///< the preset when empty
    QStringList asked;                           ///< texts of confirmations, messages and alerts

    int confirm(const QString& text, const QString&, const QStringList& buttons) override
    {
        asked << text;
        if (confirmAnswers.empty())
            return buttons.isEmpty() ? -1 : 0;
        const int a = confirmAnswers.front();
        confirmAnswers.pop_front();
        return a;
    }
    std::optional<QDate> pickDate(const QString&, std::optional<QDate> preset) override
    {
        if (dateAnswers.empty())
            return preset;
        auto a = dateAnswers.front();
        dateAnswers.pop_front();
        return a;
    }
    std::optional<int> pickList(const QString&, const QStringList&, const QList<PickRow>& rows) override
    {
        return rows.isEmpty() ? std::nullopt : std::optional<int>(0);
    }
    std::optional<QString> input(const QString&, const QString& def, bool) override
    {
        return def.isEmpty() ? std::nullopt : std::optional<QString>(def);
    }
    void message(const QString& text, int) override { asked << text; }
    void alert(const QString&, const QString& text) override { asked << text; }
    void beep() override {}
};

} // namespace orl::test
