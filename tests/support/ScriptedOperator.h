#pragma once
#include "core/Operator.h"

#include <QStringList>
#include <deque>

namespace orl::test {

/// Answers operator questions from queues and records every question. It becomes the process-wide operator
/// while it lives. When a queue runs dry it cancels (the window tests: nothing happens unless scripted) or, with
/// WhenEmpty::Default, answers like the headless operator (first button, preset day, first row, default value).
class ScriptedOperator : public orl::Operator {
public:
    enum class WhenEmpty { Cancel, Default };

    struct Question {
        QString kind; // confirm, date, list, input, message, alert
        QString text;
        QString title;
        QStringList extra; // buttons, headers, or the default value
        bool numeric = false;
        int rows = 0;
    };

    std::deque<int> confirms;
    std::deque<std::optional<QDate>> dates;
    std::deque<std::optional<int>> picks;
    std::deque<std::optional<QString>> inputs;
    QList<Question> asked;
    QList<QList<PickRow>> lists;
    int beeps = 0;

    explicit ScriptedOperator(WhenEmpty whenEmpty = WhenEmpty::Cancel)
        : m_whenEmpty(whenEmpty)
    {
        setOperator(this);
    }
    ~ScriptedOperator() override
    {
        if (&orl::op() == this)
            setOperator(nullptr);
    }

    /// The texts the operator was shown: confirmations, messages and alerts, in order.
    QStringList texts() const
    {
        QStringList out;
        for (const Question& q : asked) {
            if (q.kind == QLatin1String("confirm") || q.kind == QLatin1String("message") ||
                q.kind == QLatin1String("alert"))
                out << q.text;
        }
        return out;
    }

    int confirm(const QString& text, const QString& title, const QStringList& buttons) override
    {
        asked.append({QStringLiteral("confirm"), text, title, buttons});
        return pop(confirms, m_whenEmpty == WhenEmpty::Default && !buttons.isEmpty() ? 0 : -1);
    }
    std::optional<QDate> pickDate(const QString& title, std::optional<QDate> preset) override
    {
        asked.append({QStringLiteral("date"), QString(), title, {}});
        return pop(dates, m_whenEmpty == WhenEmpty::Default ? preset : std::optional<QDate>());
    }
    std::optional<int> pickList(const QString& title, const QStringList& headers, const QList<PickRow>& rows) override
    {
        Question q{QStringLiteral("list"), QString(), title, headers};
        q.rows = static_cast<int>(rows.size());
        asked.append(q);
        lists.append(rows);
        const bool first = m_whenEmpty == WhenEmpty::Default && !rows.isEmpty();
        return pop(picks, first ? std::optional<int>(0) : std::nullopt);
    }
    std::optional<QString> input(const QString& prompt, const QString& defaultValue, bool numeric) override
    {
        Question q{QStringLiteral("input"), prompt, QString(), {defaultValue}};
        q.numeric = numeric;
        asked.append(q);
        const bool useDefault = m_whenEmpty == WhenEmpty::Default && !defaultValue.isEmpty();
        return pop(inputs, useDefault ? std::optional<QString>(defaultValue) : std::nullopt);
    }
    void message(const QString& text, int) override { asked.append({QStringLiteral("message"), text, QString(), {}}); }
    void alert(const QString& title, const QString& text) override
    {
        asked.append({QStringLiteral("alert"), text, title, {}});
    }
    void beep() override { ++beeps; }

private:
// GCC 12 warns about copying a std::optional<QString> out of the queue once it inlines this (a known false
// positive of -Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    template <typename T>
    static T pop(std::deque<T>& q, T fallback)
    {
        if (q.empty())
            return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    WhenEmpty m_whenEmpty;
};

} // namespace orl::test
