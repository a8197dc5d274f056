/*
 * SetUp points the program folder, INI, log and error paths into a fresh temporary folder and
 * creates its backup subfolder. It resets the global settings, the POS parameters and the log
 * model, and installs the fixture's clock and operator; TearDown removes the clock and operator
 * again. The POS connection is switched to the test database only when that database is reachable,
 * so tests that need no PostgreSQL still get a usable world.
 */
#pragma once
// What every service test stands on: a program folder with its settings and logs, a POS database in PostgreSQL,
// fake time and a headless operator that takes the preset answers.
#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "core/Settings.h"
#include "posdb/PosParams.h"
#include "support/PgTestDb.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orl::test {

class ServiceWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral(".config")).toLocal8Bit());
        globals().programDir = home.path();
        globals().iniPath = dir(QStringLiteral("Orlune.INI"));
        globals().logPath = dir(QStringLiteral("Orlune.LOG"));
        globals().errPath = dir(QStringLiteral("Orlune.ERR"));
        QDir(home.path()).mkpath(QStringLiteral("backup"));
        settings() = Settings{};
        settings().backupDir = dir(QStringLiteral("backup"));
        settings().dataSource = QStringLiteral("127.0.0.1");
        settings().dbName = db.name();
        // 2024/01/31 is one day behind the sample POS day 2024/02/01, so a day close is pending
        // unless a test changes it.
        settings().opDate = QStringLiteral("2024/01/31");
        posParams() = PosParams{};
        logModel().clear();
        setClock(&fakeClock);
        setOperator(&scripted);
        if (db.ok())
            db.usePosConnection();
    }
    void TearDown() override
    {
        setClock(nullptr);
        setOperator(nullptr);
    }
    // dir and backup only build paths under the temporary folder; they create nothing.
    QString dir(const QString& name) const { return QDir(home.path()).filePath(name); }
    QString backup(const QString& name) const { return dir(QStringLiteral("backup/") + name); }

    QTemporaryDir home;
    PgTestDb db;
    FakeClock fakeClock;
    ScriptedOperator scripted{ScriptedOperator::WhenEmpty::Default};
};

} // namespace orl::test
