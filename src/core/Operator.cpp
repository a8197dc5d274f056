/*
 * Routes every operator question to the Operator a front end installed with setOperator, or else
 * to a function-local HeadlessOperator. The headless answers never wait. Each one writes the
 * question and its automatic answer to the program log and to stderr through tell, then returns
 * the first choice, the preset day or the default.
 */
#include "core/Operator.h"

#include "core/Log.h"

#include <cstdio>

namespace orl {
namespace {
Operator* g_operator = nullptr;

void tell(const QString& text)
{
    WriteLog(text);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
} // namespace

Operator& op()
{
    static HeadlessOperator headless;
    // The installed pointer is read on every call, so setOperator(nullptr) sends later calls back
    // to the headless operator. The pointer is only stored here, never deleted.
    return g_operator ? *g_operator : headless;
}

void setOperator(Operator* o)
{
    g_operator = o;
}

int HeadlessOperator::confirm(const QString& text, const QString& title, const QStringList& buttons)
{
    const QString answer = buttons.isEmpty() ? QString() : buttons.first();
    tell(QStringLiteral("%1%2 -> %3").arg(title.isEmpty() ? QString() : title + QStringLiteral(": "), text, answer));
    // With no buttons there is nothing to choose, so the result is -1, the interface's answer for
    // a dialog closed without a choice.
    return buttons.isEmpty() ? -1 : 0;
}

std::optional<QDate> HeadlessOperator::pickDate(const QString& title, std::optional<QDate> preset)
{
    tell(QStringLiteral("%1 -> %2").arg(title, preset ? preset->toString(QStringLiteral("yyyy/MM/dd")) : QStringLiteral("(none)")));
    return preset;
}

std::optional<int> HeadlessOperator::pickList(const QString& title, const QStringList&, const QList<PickRow>& rows)
{
    tell(QStringLiteral("%1 -> %2").arg(title, rows.isEmpty() ? QStringLiteral("(none)") : rows.first().join(u' ')));
    if (rows.isEmpty())
        return std::nullopt;
    return 0;
}

std::optional<QString> HeadlessOperator::input(const QString& prompt, const QString& defaultValue, bool)
{
    tell(QStringLiteral("%1 -> %2").arg(prompt, defaultValue));
    // An empty default counts as a cancel, so callers get nullopt rather than an empty string.
    if (defaultValue.isEmpty())
        return std::nullopt;
    return defaultValue;
}

void HeadlessOperator::message(const QString& text, int)
{
    tell(text);
}

void HeadlessOperator::alert(const QString& title, const QString& text)
{
    tell(title.isEmpty() ? text : title + QStringLiteral(": ") + text);
}

} // namespace orl
