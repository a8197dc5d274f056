#pragma once
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextCodec.h"
#include "exporters/RunContext.h"
#include "io/Files.h"
#include "posdb/PosParams.h"
#include "service/RunContextFactory.h"
#include "support/PgTestDb.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orl::test {

/// An uploader that copies what it is given into `m_folder` and records the remote names, or refuses every
/// file with "無法登入FTP" while `refuse` is set.
class RecordingUploader : public Uploader {
public:
    explicit RecordingUploader(QString folder) : m_folder(std::move(folder)) {}
    bool put(const QString& localPath, const QString& remoteName, QString& message) override
    {
        if (refuse) {
            message = QStringLiteral("無法登入FTP");
            return false;
        }
        QDir().mkpath(m_folder);
        if (!copyReplacing(localPath, QDir(m_folder).filePath(remoteName))) {
            message = QStringLiteral("無法存取檔案");
            return false;
        }
        sent << remoteName;
        return true;
    }
    QString folder() const { return m_folder; }

    bool refuse = false;
    QStringList sent;

private:
    QString m_folder;
};

/// An exporter's world: a fresh POS database with the schema and the mode's fixture, a temporary folder as
/// program folder (logs included) with a BackupDir inside it, and the process-wide settings restored afterwards.
class ExporterTest : public ::testing::Test {
protected:
    /// `fixture`: SQL file under tests/data/ loaded on top of the empty schema ("" for none).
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
        globals().logPath = m_tmp.filePath(QStringLiteral("Orlune.LOG"));
        globals().errPath = m_tmp.filePath(QStringLiteral("Orlune.ERR"));
        ASSERT_TRUE(QDir(m_tmp.path()).mkpath(QStringLiteral("backup")));
        settings().backupDir = m_tmp.filePath(QStringLiteral("backup"));
        logModel().clear();
    }

    void TearDown() override
    {
        m_db.reset();
        settings() = m_savedSettings;
        globals() = m_savedGlobals;
        posParams() = m_savedParams;
    }

    /// The context the service would hand an exporter now: the test's settings, POS database and folders, and
    /// FTP delivery with the FTP settings.
    static RunContext context() { return makeRunContext(); }
    /// The same, delivering through `uploader` instead.
    static RunContext context(std::shared_ptr<Uploader> uploader)
    {
        RunContext ctx = makeRunContext();
        ctx.uploader = std::move(uploader);
        return ctx;
    }

    QString programDir() const { return m_tmp.path(); }
    QString backupDir() const { return m_tmp.filePath(QStringLiteral("backup")); }
    PgTestDb& db() { return *m_db; }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// The program log as text (it is written in Big5).
    QString programLog() const { return fromBig5(readFile(globals().logPath)); }
    QString errorLog() const { return fromBig5(readFile(globals().errPath)); }
    /// Every message of the log grid, oldest first.
    static QStringList gridMessages() { return orl::test::gridMessages(); }

private:
    QTemporaryDir m_tmp;
    std::unique_ptr<PgTestDb> m_db;
    Settings m_savedSettings;
    Globals m_savedGlobals;
    PosParams m_savedParams;
};

} // namespace orl::test
