#pragma once
// The world of the upload data file tests: a POS database with a fixture, a program folder with BackupDir inside
// it, a fresh copy of an upload data file template, and an outside reader (mdb-export) for what was written.
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextCodec.h"
#include "exporters/RunContext.h"
#include "posdb/MdbFactory.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"
#include "service/RunContextFactory.h"
#include "support/PgTestDb.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace orl::test {

/// Rows of one table as an outside reader sees them: every value as text, the header left out.
using Rows = QList<QStringList>;

/// mdb-export's view of `table` in `file` (sorted when `sort`; with the column names as first row when `header`);
/// fails the test when the reader is missing.
inline Rows exportTable(const QString& file, const QString& table, bool sort = true, bool header = false)
{
    Rows rows;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    if (tool.isEmpty()) {
        ADD_FAILURE() << "mdb-export (mdbtools) is not installed";
        return rows;
    }
    QProcess p;
    // No quotes, "|" between values (none of the values used here holds one), dates as the POS writes them.
    QStringList args{QStringLiteral("-Q"), QStringLiteral("-d"), QStringLiteral("|"), QStringLiteral("-D"),
                     QStringLiteral("%Y/%m/%d"), QStringLiteral("-T"), QStringLiteral("%Y/%m/%d %H:%M:%S"), file, table};
    if (!header)
        args.prepend(QStringLiteral("-H"));
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "mdb-export failed: " << p.readAllStandardError().toStdString();
        return rows;
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << line.split(QLatin1Char('|'));
    if (sort)
        std::sort(rows.begin() + (header && !rows.isEmpty() ? 1 : 0), rows.end());
    return rows;
}

inline std::string show(const Rows& rows)
{
    QString s;
    for (const QStringList& r : rows)
        s += r.join(QLatin1Char('|')) + QLatin1Char('\n');
    return s.toStdString();
}

class UploadFileTest : public ::testing::Test {
protected:
    void setUpWorld(const QString& fixture)
    {
        m_savedSettings = settings();
        m_savedGlobals = globals();
        m_savedParams = posParams();
        ASSERT_TRUE(m_tmp.isValid());
        m_db = std::make_unique<PgTestDb>(PgTestDb::Content::Schema);
        ORL_REQUIRE_PG(*m_db);
        if (!fixture.isEmpty()) {
            ASSERT_TRUE(m_db->loadSqlFile(testRoot() + QStringLiteral("/data/") + fixture))
                << m_db->lastError().toStdString();
        }
        m_db->usePosConnection();
        globals().programDir = m_tmp.path();
        globals().iniPath = m_tmp.filePath(QStringLiteral("Orlune.INI"));
        globals().logPath = m_tmp.filePath(QStringLiteral("Orlune.LOG"));
        globals().errPath = m_tmp.filePath(QStringLiteral("Orlune.ERR"));
        ASSERT_TRUE(QDir(m_tmp.path()).mkpath(QStringLiteral("backup")));
        settings().backupDir = backupDir();
        logModel().clear();
    }

    void TearDown() override
    {
        m_upload.reset();
        m_db.reset();
        settings() = m_savedSettings;
        globals() = m_savedGlobals;
        posParams() = m_savedParams;
    }

    /// Copies the built template `name` (Entry.MDB, RQ3Proto.MDB) to `target` in BackupDir and opens it as the
    /// upload data file.
    void openUploadFile(const QString& templateName, const QString& target)
    {
        const QString templ = QDir(binDir()).filePath(templateName);
        if (!QFile::exists(templ))
            ORL_MISSING((templateName + QStringLiteral(" was not built beside orlune")).toStdString());
        m_uploadPath = QDir(backupDir()).filePath(target);
        QFile::remove(m_uploadPath);
        ASSERT_TRUE(QFile::copy(templ, m_uploadPath));
        QFile::setPermissions(m_uploadPath, QFile::ReadOwner | QFile::WriteOwner);
        reopenUploadFile();
    }
    void reopenUploadFile()
    {
        m_upload.reset();
        QString error;
        m_upload = openMdb(m_uploadPath, &error);
        ASSERT_TRUE(m_upload) << error.toStdString();
    }

    /// The context the service would hand the run now, with the test's upload data file.
    RunContext context() const
    {
        RunContext ctx = makeRunContext();
        ctx.upload = m_upload.get();
        return ctx;
    }

    QString programDir() const { return m_tmp.path(); }
    QString backupDir() const { return m_tmp.filePath(QStringLiteral("backup")); }
    QString uploadPath() const { return m_uploadPath; }
    Connection* upload() const { return m_upload.get(); }
    PgTestDb& db() { return *m_db; }
    Rows rows(const QString& table, bool sort = true) const { return exportTable(m_uploadPath, table, sort); }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString programLog() const { return fromBig5(readFile(globals().logPath)); }
    QString errorLog() const { return fromBig5(readFile(globals().errPath)); }
    static QStringList gridMessages() { return orl::test::gridMessages(); }

private:
    QTemporaryDir m_tmp;
    std::unique_ptr<PgTestDb> m_db;
    std::unique_ptr<Connection> m_upload;
    QString m_uploadPath;
    Settings m_savedSettings;
    Globals m_savedGlobals;
    PosParams m_savedParams;
};

} // namespace orl::test
