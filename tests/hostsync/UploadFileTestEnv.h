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
#include "exporters/ExporterTestEnv.h"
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

/// An exporter's world with an upload data file besides.
class UploadFileTest : public ExporterTest {
protected:
    void setUpWorld(const QString& fixture)
    {
        ExporterTest::setUpWorld(fixture);
        globals().iniPath = QDir(programDir()).filePath(QStringLiteral("Orlune.INI"));
    }

    void TearDown() override
    {
        m_upload.reset();
        ExporterTest::TearDown();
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

    QString uploadPath() const { return m_uploadPath; }
    Connection* upload() const { return m_upload.get(); }
    Rows rows(const QString& table, bool sort = true) const { return exportTable(m_uploadPath, table, sort); }

private:
    std::unique_ptr<Connection> m_upload;
    QString m_uploadPath;
};

} // namespace orl::test
