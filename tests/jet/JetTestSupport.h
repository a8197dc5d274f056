// Helpers of the Access engine tests: temporary copies, and the two independent readers (mdbtools, mdb-reader).
#pragma once
#include "jet/JetDatabase.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

namespace orl::test {

inline std::string u8(const QString& s) { return s.toUtf8().toStdString(); }

struct RunResult {
    int exitCode = -1;
    QByteArray out, err;
};

inline RunResult runProgram(const QString& program, const QStringList& args, int timeoutMs = 120000,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted(10000))
        return r;
    p.waitForFinished(timeoutMs);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline bool haveMdbTools() { return !QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty(); }

/// The sample Access files of the shared folder; empty when the folder is absent.
inline QString fixtureDir()
{
    const QString d = sharedDir() + QStringLiteral("/fixtures/mdb");
    return QDir(d).exists() ? d : QString();
}

/// In a test body: without the sample folder the test skips, or fails under CI (where a skip would hide it).
#define ORL_REQUIRE_SAMPLE_FILES()                                                                                  \
    do {                                                                                                           \
        if (::orl::test::fixtureDir().isEmpty())                                                                   \
            ORL_MISSING("shared sample folder " << ::orl::test::u8(::orl::test::sharedDir()) << "/fixtures/mdb is absent"); \
    } while (0)

/// Splits CSV text (quotes doubled inside quoted fields) into rows of fields.
inline std::vector<std::vector<QString>> parseCsvText(const QString& s)
{
    std::vector<std::vector<QString>> rows;
    std::vector<QString> row;
    QString f;
    bool inQ = false, any = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        any = true;
        if (inQ) {
            if (c == u'"') {
                if (i + 1 < s.size() && s[i + 1] == u'"') {
                    f += u'"';
                    ++i;
                } else {
                    inQ = false;
                }
            } else {
                f += c;
            }
        } else if (c == u'"') {
            inQ = true;
        } else if (c == u',') {
            row.push_back(f);
            f.clear();
        } else if (c == u'\n') {
            row.push_back(f);
            f.clear();
            rows.push_back(row);
            row.clear();
            any = false;
        } else if (c != u'\r') {
            f += c;
        }
    }
    if (any) {
        row.push_back(f);
        rows.push_back(row);
    }
    return rows;
}

constexpr const char* kNullMark = "<NULL>";

/// The table as mdb-export prints it (dates "YYYY-MM-DD hh:mm:ss", binary in hex, NULL as kNullMark); the first
/// row holds the column names.
inline std::vector<std::vector<QString>> mdbExport(const QString& file, const QString& table)
{
    const RunResult r = runProgram(QStringLiteral("mdb-export"),
                                   {QStringLiteral("-D"), QStringLiteral("%Y-%m-%d %H:%M:%S"), QStringLiteral("-T"),
                                    QStringLiteral("%Y-%m-%d %H:%M:%S"), QStringLiteral("-b"), QStringLiteral("hex"),
                                    QStringLiteral("-0"), QString::fromLatin1(kNullMark), file, table});
    if (r.exitCode != 0)
        return {};
    return parseCsvText(QString::fromUtf8(r.out));
}

/// Reads every row of a table with this engine.
inline std::vector<std::vector<jet::Value>> engineRows(jet::Database& db, const std::string& table)
{
    std::vector<std::vector<jet::Value>> rows;
    const jet::Table* t = db.table(table);
    if (!t)
        return rows;
    std::string err;
    db.readRows(*t, [&](const std::vector<jet::Value>& r) {
        rows.push_back(r);
        return true;
    }, &err);
    return rows;
}

/// True when the text mdb-export printed stands for the same value as the engine's.
inline bool sameAsMdbTools(const jet::Column& c, const jet::Value& v, const QString& text, QString* why)
{
    using K = jet::Value::Kind;
    auto fail = [&](const QString& w) {
        *why = QStringLiteral("column %1: engine %2, mdbtools %3 (%4)")
                   .arg(QString::fromStdString(c.name), QString::fromStdString(v.toString()), text, w);
        return false;
    };
    if (c.type == jet::ColType::Bool)
        return (v.b ? QStringLiteral("1") : QStringLiteral("0")) == text || fail(QStringLiteral("bool"));
    if (v.isNull())
        return text == QLatin1String(kNullMark) || fail(QStringLiteral("null"));
    // mdbtools prints an empty text or binary value as NULL, and cannot print dates before 1900 (mdb-reader checks both).
    if ((v.kind == K::Text || v.kind == K::Binary) && v.text.empty() && text == QLatin1String(kNullMark))
        return true;
    if (v.kind == K::DateTime && v.d < 2.0)
        return true;
    if (text == QLatin1String(kNullMark))
        return fail(QStringLiteral("null"));
    switch (v.kind) {
    case K::Text: return QString::fromStdString(v.text) == text || fail(QStringLiteral("text"));
    case K::DateTime: return QString::fromStdString(v.toString()) == text || fail(QStringLiteral("date"));
    case K::Binary: return QString::fromStdString(v.toString()).compare(text, Qt::CaseInsensitive) == 0
                           || fail(QStringLiteral("binary"));
    case K::Guid: { // with -b hex, mdb-export prints the GUID's text as hexadecimal bytes, and drops its last dash
        const auto digits = [](QString g) { return g.remove(u'-').toUpper(); };
        return digits(QString::fromStdString(v.text)) == digits(text)
               || digits(QString::fromStdString(v.text)) == digits(QString::fromLatin1(QByteArray::fromHex(text.toLatin1())))
               || fail(QStringLiteral("guid"));
    }
    default: {
        bool ok = false;
        const double theirs = text.toDouble(&ok);
        const double mine = v.toDouble();
        const double tol = (c.type == jet::ColType::Float ? 1e-6 : 1e-12) * std::max(1.0, std::fabs(mine));
        return (ok && std::fabs(theirs - mine) <= tol) || fail(QStringLiteral("number"));
    }
    }
}

/// Installs the npm package mdb-reader (version 3) under the build folder once; the folder, or empty with the
/// reason in `why` when npm or the network is not there.
inline QString mdbReaderDir(QString* why)
{
    const QString dir = QDir::cleanPath(binDir() + QStringLiteral("/../mdb-reader"));
    const QString script = dir + QStringLiteral("/dump.mjs");
    QDir().mkpath(dir);
    // Test programs run in parallel: one installs, the others wait for it.
    QLockFile lock(dir + QStringLiteral(".lock"));
    lock.setStaleLockTime(300000);
    if (!lock.tryLock(300000)) {
        *why = QStringLiteral("mdb-reader install lock not obtained: mdb-reader checks skipped");
        return {};
    }
    if (!QFile::exists(dir + QStringLiteral("/node_modules/mdb-reader/package.json"))) {
        if (QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
            *why = QStringLiteral("npm/node not installed: mdb-reader checks skipped");
            return {};
        }
        const RunResult r = runProgram(QStringLiteral("npm"),
                                       {QStringLiteral("install"), QStringLiteral("--prefix"), dir,
                                        QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                                        QStringLiteral("mdb-reader@3")},
                                       240000);
        if (r.exitCode != 0 || !QFile::exists(dir + QStringLiteral("/node_modules/mdb-reader/package.json"))) {
            *why = QStringLiteral("npm install mdb-reader failed (offline?): mdb-reader checks skipped: ")
                   + QString::fromUtf8(r.err.right(300));
            return {};
        }
    }
    // The script sits beside node_modules so that node finds the package; replaced atomically when it changed.
    QFile src(testRoot() + QStringLiteral("/jet/mdb_reader_dump.mjs"));
    QFile cur(script);
    if (!src.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read the mdb-reader script");
        return {};
    }
    const QByteArray want = src.readAll();
    if (!cur.open(QIODevice::ReadOnly) || cur.readAll() != want) {
        QSaveFile out(script);
        if (!out.open(QIODevice::WriteOnly) || out.write(want) != want.size() || !out.commit()) {
            *why = QStringLiteral("cannot write the mdb-reader script");
            return {};
        }
    }
    return dir;
}

/// The whole file as mdb-reader reads it: {table: {rowCount, columns: [{name, type, auto}], rows: [...]}}.
inline QJsonObject mdbReaderDump(const QString& dir, const QString& file, QString* why)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    const RunResult r = runProgram(QStringLiteral("node"), {dir + QStringLiteral("/dump.mjs"), file}, 120000, env);
    if (r.exitCode != 0) {
        *why = QStringLiteral("mdb-reader failed: ") + QString::fromUtf8(r.err.left(2000));
        return {};
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &pe);
    if (!doc.isObject()) {
        *why = QStringLiteral("mdb-reader output is no JSON object: ") + pe.errorString();
        return {};
    }
    return doc.object();
}

/// The engine's value in mdb-reader's JSON form (see mdb_reader_dump.mjs).
inline QJsonValue asMdbReaderJson(const jet::Column& c, const jet::Value& v)
{
    using K = jet::Value::Kind;
    if (c.type == jet::ColType::Bool)
        return v.b;
    switch (v.kind) {
    case K::Null: return QJsonValue::Null;
    case K::Text: return QString::fromStdString(v.text);
    case K::DateTime: {
        int y, mo, d, h, mi, s;
        jet::fromOleDate(v.d, y, mo, d, h, mi, s);
        return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    }
    case K::Binary: return QString::fromStdString(v.toString()).toLower();
    case K::Guid: { // mdb-reader prints a GUID in lower case without braces
        QString g = QString::fromStdString(v.text).toLower();
        return g.startsWith(u'{') ? g.mid(1, g.size() - 2) : g;
    }
    case K::Currency:
    case K::Decimal: return QString::fromStdString(v.toString());
    default: return v.toDouble();
    }
}

inline bool sameAsMdbReader(const jet::Column& c, const jet::Value& v, const QJsonValue& theirs, QString* why)
{
    const QJsonValue mine = asMdbReaderJson(c, v);
    bool same = mine == theirs;
    if (!same && mine.isDouble() && theirs.isDouble())
        same = std::fabs(mine.toDouble() - theirs.toDouble()) <= 1e-6 * std::max(1.0, std::fabs(mine.toDouble()));
    if (!same && (v.kind == jet::Value::Kind::Currency || v.kind == jet::Value::Kind::Decimal) && theirs.isString())
        same = std::fabs(theirs.toString().toDouble() - v.toDouble()) < 1e-9;
    if (!same)
        *why = QStringLiteral("column %1: engine %2, mdb-reader %3")
                   .arg(QString::fromStdString(c.name),
                        QString::fromUtf8(QJsonDocument(QJsonArray{mine}).toJson(QJsonDocument::Compact)),
                        QString::fromUtf8(QJsonDocument(QJsonArray{theirs}).toJson(QJsonDocument::Compact)));
    return same;
}

} // namespace orl::test
