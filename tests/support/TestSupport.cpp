/*
 * File helpers and log-grid queries for tests: a read that gives empty bytes on failure, a
 * whole-file write, and the log model's messages listed and searched by substring.
 */
#include "support/TestSupport.h"

#include "core/Log.h"

#include <QFile>

#include <algorithm>

namespace orl::test {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty one both give empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only if the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList gridMessages()
{
    QStringList out;
    // Walks the rows from last to first, reversing the model's row order.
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
