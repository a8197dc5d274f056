#pragma once
// Drives the real service for an exporter test: the day close through service().BillClose() and the re-send
// through service().cmdSendAgain(day), with fake time, a scripted operator and a settings file of its own.
#include "ExporterTestEnv.h"

#include "core/Clock.h"
#include "core/Operator.h"
#include "service/Service.h"
#include "exporters/ExporterRegistry.h"
#include "support/TestDoubles.h"

#include <QDir>

namespace orl::test {

class ServiceDriver {
public:
    /// Call after ExporterTest::setUpWorld: settings file and per-user store in `programDir`.
    explicit ServiceDriver(const QString& programDir)
    {
        m_savedXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QDir(programDir).filePath(QStringLiteral(".config")).toLocal8Bit());
        globals().iniPath = QDir(programDir).filePath(QStringLiteral("Orlune.INI"));
        setClock(&clock);
        setOperator(&op);
        registerAllExporters();
    }
    ~ServiceDriver()
    {
        setClock(nullptr);
        setOperator(nullptr);
        qputenv("XDG_CONFIG_HOME", m_savedXdg);
    }
    ServiceDriver(const ServiceDriver&) = delete;
    ServiceDriver& operator=(const ServiceDriver&) = delete;

    /// The POS has closed `closed` ("YYYY/MM/DD") and runs `next` now: its OPDATE parameter and the two
    /// application-log rows its day close writes.
    static bool posClosedDay(PgTestDb& db, const QString& closed, const QString& next)
    {
        return db.exec(QStringLiteral("DELETE FROM xxPARAM WHERE ParamID = 'OPDATE'")) &&
               db.exec(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('OPDATE', '") + next +
                       QStringLiteral("')")) &&
               db.exec(QStringLiteral("INSERT INTO xxAPLOG (ProgID, ActionID, LogMsg, FileDate) VALUES "
                                      "('RQ0209', '日結作業開始', '") +
                       closed + QStringLiteral("日結作業', now()), ('RQ0209', '日結作業完成', '營業日:") + closed +
                       QStringLiteral("', now())"));
    }

    FakeClock clock;
    ScriptedOperator op{ScriptedOperator::WhenEmpty::Default};

private:
    QByteArray m_savedXdg;
};

} // namespace orl::test
