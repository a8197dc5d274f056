/*
 * Answers the program's operator questions without a person. The constructor registers this object
 * through setOperator and the destructor clears it again. Each call appends a Question to asked
 * and then takes the front of its own queue. When that queue is empty, confirm returns -1 and the
 * other questions return an empty optional, so an unscripted question counts as cancelled. Tests
 * fill the queues before an action and read asked, lists and beeps after it.
 */
#pragma once
#include "core/Operator.h"

#include <deque>

namespace orl::test {

/// Answers operator questions from queues and records what was asked. An empty queue answers "cancel".
class ScriptedOperator : public orl::Operator {
public:
    struct Question {
        QString kind; // confirm, date, list, input, message, alert
        QString text;
        QString title;
        QStringList extra; // buttons, headers, or the default value
        bool numeric = false;
        int rows = 0;
    };

    // Button indexes in answer order; 0 is the first button passed to confirm.
    std::deque<int> confirms;
    std::deque<std::optional<QDate>> dates;
    std::deque<std::optional<int>> picks;
    std::deque<std::optional<QString>> inputs;
    QList<Question> asked;
    // The rows of each pickList call, kept in the same order as the list entries in asked.
    QList<QList<PickRow>> lists;
    int beeps = 0;

    ScriptedOperator() { setOperator(this); }
    ~ScriptedOperator() override { setOperator(nullptr); }

    int confirm(const QString& text, const QString& title, const QStringList& buttons) override
    {
        asked.append({QStringLiteral("confirm"), text, title, buttons});
        return pop(confirms, -1);
    }
    std::optional<QDate> pickDate(const QString& title, std::optional<QDate> preset) override
    {
        // Only the title is recorded; the preset date is ignored.
        asked.append({QStringLiteral("date"), QString(), title, {}});
        return pop(dates, std::optional<QDate>());
    }
    std::optional<int> pickList(const QString& title, const QStringList& headers, const QList<PickRow>& rows) override
    {
        Question q{QStringLiteral("list"), QString(), title, headers};
        q.rows = static_cast<int>(rows.size());
        asked.append(q);
        lists.append(rows);
        return pop(picks, std::optional<int>());
    }
    std::optional<QString> input(const QString& prompt, const QString& defaultValue, bool numeric) override
    {
        Question q{QStringLiteral("input"), prompt, QString(), {defaultValue}};
        q.numeric = numeric;
        asked.append(q);
        return pop(inputs, std::optional<QString>());
    }
    // The second argument is ignored, so only the text is recorded.
    void message(const QString& text, int) override { asked.append({QStringLiteral("message"), text, QString(), {}}); }
    void alert(const QString& title, const QString& text) override
    {
        asked.append({QStringLiteral("alert"), text, title, {}});
    }
    void beep() override { ++beeps; }

private:
    template <typename T>
    static T pop(std::deque<T>& q, T fallback)
    {
        // An empty queue gives the fallback the caller passed in, -1 or an empty optional.
        if (q.empty())
            return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
};

} // namespace orl::test
