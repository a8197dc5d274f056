#include "support/TestSupport.h"

#include "core/Log.h"

#include <algorithm>

namespace orl::test {

QStringList gridMessages()
{
    QStringList out;
    for (int i = logModel().rowCount() - 1; i >= 0; --i)
        out << logModel().row(i).message;
    return out;
}

bool gridHas(const QString& text)
{
    const QStringList messages = gridMessages();
    return std::any_of(messages.begin(), messages.end(), [&](const QString& m) { return m.contains(text); });
}

} // namespace orl::test
