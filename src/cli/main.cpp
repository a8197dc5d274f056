/*
 * Entry point: parses the command line, builds a window or console application, runs startup on
 * the program folder, then dispatches to the window, the check command or a headless job on the
 * Service. status is handled before startup, so it takes no lock and runs beside a service; every
 * other path stops when startup reports a second copy or an error. Exit codes are the three of
 * ExitCode.
 */
#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "service/Service.h"
#include "core/Settings.h"
#include "core/Startup.h"
#include "cli/CheckCommand.h"
#include "cli/StatusCommand.h"
#include "cli/Signals.h"
#include "exporters/ExporterRegistry.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#if defined(ORLUNE_HAVE_GUI) && __has_include("gui/WindowMain.h")
// Set only when the GUI build option is on and its header is present; otherwise the window command
// is refused at run time.
#define ORLUNE_WINDOW 1
#include "gui/WindowMain.h"
#include <QApplication>
#endif

namespace {

// Usage also covers configuration errors, such as InitParam failing.
enum ExitCode { Ok = 0, JobFailed = 1, Usage = 2 };

struct Args {
    QString home;
    QString command; // empty: the window
    QDate day;
    int days = 7; // status
    orl::cli::CheckArgs check;
};

void printUsage()
{
    std::fputs("usage: orlune [--home DIR] [service | cycle | resend YYYY/MM/DD | resend-today]\n"
               "       orlune [--home DIR] [sync-menu | update-menu-rur | status [--days N]]\n"
               "       orlune [--home DIR] check barcodes | items | orders YYYY/MM/DD YYYY/MM/DD\n",
               stderr);
}

void printHelp()
{
    std::fputs("usage: orlune [--home DIR] [service | cycle | resend YYYY/MM/DD | resend-today]\n"
               "       orlune [--home DIR] [sync-menu | update-menu-rur | status [--days N]]\n"
               "       orlune --help | --version\n"
               "\n"
               "Reads the point-of-sale database and delivers the sales files of the work mode set in Orlune.INI.\n"
               "\n"
               "  (no command)         open the window\n"
               "  service              run the service headless until SIGTERM or SIGINT\n"
               "  cycle                start the service, run one cycle, exit\n"
               "  resend YYYY/MM/DD    re-send a chosen business day\n"
               "  resend-today         re-send the current business day\n"
               "  status [--days N]    what was delivered on the last N days (default 7); exit 1 when a\n"
               "                       closed day is not delivered\n"
               "  sync-menu            mode POS: load the mall host's menus and master data into the POS\n"
               "  update-menu-rur      apply the product files U*.MDB of BackupDir to the POS menu (mode RUR)\n"
               "  --home DIR           the program folder with Orlune.INI (default: the program's own folder)\n"
               "\n"
               "Exit status: 0 success (also when there was nothing to do), 1 the job failed, 2 usage or\n"
               "configuration error.\n",
               stdout);
}

/// Parses argv; nullopt (after a message) on a usage error.
std::optional<Args> parseArgs(int argc, char** argv)
{
    Args a;
    // Options may stand anywhere, but only one command is accepted: a second command word fails as
    // an unknown argument, because every command branch first checks that command is still empty.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--home")) {
            if (++i >= argc) {
                std::fputs("orlune: --home needs a folder\n", stderr);
                return std::nullopt;
            }
            a.home = QString::fromLocal8Bit(argv[i]);
        } else if (arg.startsWith(QLatin1String("--home="))) {
            // 7 is the length of "--home=".
            a.home = arg.mid(7);
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            printHelp();
            // Help and version end the process at once, before any application object exists.
            std::exit(Ok);
        } else if (arg == QLatin1String("--version")) {
            std::printf("orlune %d.%d.%d\n", ORLUNE_VERSION_MAJOR, ORLUNE_VERSION_MINOR, ORLUNE_VERSION_PATCH);
            std::exit(Ok);
        } else if (a.command.isEmpty() && arg == QLatin1String("check")) {
            QStringList rest;
            for (++i; i < argc; ++i)
                rest.append(QString::fromLocal8Bit(argv[i]));
            const auto check = orl::cli::parseCheckArgs(rest);
            if (!check)
                return std::nullopt;
            a.command = arg;
            a.check = *check;
        } else if (a.command.isEmpty() && arg == QLatin1String("status")) {
            a.command = arg;
            // --days is recognized only right after status; a missing value makes the number 0 and
            // the not-ok flag rejects it.
            if (i + 1 < argc && QString::fromLocal8Bit(argv[i + 1]) == QLatin1String("--days")) {
                i += 2;
                bool ok = false;
                a.days = i < argc ? QString::fromLocal8Bit(argv[i]).toInt(&ok) : 0;
                if (!ok || a.days < 1 || a.days > 3660) {
                    std::fputs("orlune: --days needs a number of days (1-3660)\n", stderr);
                    return std::nullopt;
                }
            }
        } else if (a.command.isEmpty() &&
                   (arg == QLatin1String("service") || arg == QLatin1String("cycle") ||
                    arg == QLatin1String("resend") || arg == QLatin1String("resend-today") ||
                    arg == QLatin1String("sync-menu") || arg == QLatin1String("update-menu-rur"))) {
            a.command = arg;
            if (arg == QLatin1String("resend")) {
                if (++i >= argc) {
                    std::fputs("orlune: resend needs a day YYYY/MM/DD\n", stderr);
                    return std::nullopt;
                }
                // The day has to match yyyy/MM/dd exactly, with two-digit month and day.
                a.day = QDate::fromString(QString::fromLocal8Bit(argv[i]), QStringLiteral("yyyy/MM/dd"));
                if (!a.day.isValid()) {
                    std::fprintf(stderr, "orlune: not a day (YYYY/MM/DD): %s\n", argv[i]);
                    return std::nullopt;
                }
            }
        } else {
            std::fprintf(stderr, "orlune: unknown argument: %s\n", argv[i]);
            return std::nullopt;
        }
    }
    return a;
}

/// Runs one of the headless jobs; returns the exit status.
int runHeadless(QCoreApplication& app, const Args& a)
{
    orl::Service& svc = orl::service();
    svc.setCheckInterval(orl::settings().minCheckTime);

    if (a.command == QLatin1String("service")) {
        // Shared by the retry timer and the stop handler; both lambdas capture by reference, which
        // holds because app.exec() runs inside this frame.
        bool quitting = false;
        // While the POS database cannot be reached the start is tried again every interval: an unattended
        // machine often starts before its database server does.
        QTimer retry;
        // At least 1 second: a minCheckTime of 0 or below would otherwise give a 0 ms timer.
        retry.setInterval(std::max(1, orl::settings().minCheckTime) * 1000);
        QObject::connect(&retry, &QTimer::timeout, &app, [&] {
            // A stop that has already begun ends the retries.
            if (quitting || orl::stopRequested())
                return;
            orl::WriteLog(QStringLiteral("重新嘗試啟動服務"));
            // The first successful start stops the retries.
            if (svc.cmdStart())
                retry.stop();
        });
        orl::installStopHandler([&] {
            // Several signals in a row run the stop steps only once.
            if (quitting)
                return;
            quitting = true;
            retry.stop();
            // When a cycle is running, stop and quit wait for its cycleFinished signal.
            if (svc.isBusy()) {
                // A cycle is running: let it end, then stop (never cut an export short).
                QObject::connect(&svc, &orl::Service::cycleFinished, &app, [&] {
                    svc.cmdStop();
                    app.quit();
                });
                return;
            }
            svc.cmdStop();
            app.quit();
        });
        // A failed first start is not an error: it is logged and the timer keeps trying.
        if (!svc.cmdStart()) {
            orl::WriteLog(QStringLiteral("服務無法啟動,") + QString::number(retry.interval() / 1000) +
                          QStringLiteral(" 秒後重試"));
            retry.start();
        }
        // The exit status comes from the event loop's return value.
        return app.exec() == 0 ? Ok : JobFailed;
    }

    if (a.command == QLatin1String("update-menu-rur")) {
        // The window starts the service afterwards; from the command line the update is the whole job.
        return svc.cmdUpdateRURMenu(false) == 0 ? Ok : JobFailed;
    }
    // Every remaining job needs a successful start first.
    if (!svc.cmdStart())
        return JobFailed;
    if (a.command == QLatin1String("cycle")) {
        // One cycle runs in this call; its outcome is read from lastJobOk before the service is
        // stopped.
        svc.ServiceWorking();
        const bool ok = svc.lastJobOk();
        svc.cmdStop();
        return ok ? Ok : JobFailed;
    }
    // sync-menu and the resends run after the service has been stopped again.
    svc.cmdStop();
    if (a.command == QLatin1String("sync-menu"))
        return svc.cmdUpdatePOSmenu() ? Ok : JobFailed;
    // Only resend and resend-today can reach this line.
    const bool ok = a.command == QLatin1String("resend") ? svc.cmdSendAgain(a.day) : svc.cmdSendAgainToday();
    return ok ? Ok : JobFailed;
}

} // namespace

int main(int argc, char** argv)
{
    // The time zone is pinned before anything reads a date.
    orl::pinLocalTimeZone();
    const auto args = parseArgs(argc, argv);
    if (!args) {
        printUsage();
        return Usage;
    }

    std::unique_ptr<QCoreApplication> app;
#ifdef ORLUNE_WINDOW
    // A QApplication is built only for the window; every command gets a QCoreApplication.
    if (args->command.isEmpty())
        app = std::make_unique<QApplication>(argc, argv);
#endif
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);

    // Without --home the folder holding the executable is used.
    const QString home = args->home.isEmpty() ? QCoreApplication::applicationDirPath() : args->home;
    // status runs before startup, so it takes no single-instance lock.
    if (args->command == QLatin1String("status"))
        return orl::cli::runStatusCommand(home, args->days);
    const orl::StartupResult start = orl::startup(home);
    if (start.status == orl::StartupResult::Status::AlreadyRunning) {
        // For the window and the service a second copy counts as success; for one-off jobs it is a
        // failure.
        if (args->command.isEmpty() || args->command == QLatin1String("service"))
            return Ok; // a second copy ends silently
        std::fputs("orlune: another copy is running in this program folder\n", stderr);
        return JobFailed;
    }
    if (!start.ok()) {
        std::fprintf(stderr, "orlune: %s\n", start.message.toLocal8Bit().constData());
        // Startup chooses the exit status of its own failures.
        return start.exitCode;
    }

    // The exporters are registered before every remaining path, the check command included.
    orl::registerAllExporters();

    if (args->command.isEmpty()) {
#ifdef ORLUNE_WINDOW
        return orl::gui::runWindow(static_cast<QApplication&>(*app));
#else
        std::fputs("orlune: this build has no window; use service, cycle or resend\n", stderr);
        return Usage;
#endif
    }

    // The checks print their own rows on stdout.
    if (args->command == QLatin1String("check"))
        return orl::InitParam() ? orl::cli::runCheckCommand(args->check) : Usage;

    // Headless: the log grid's rows go to stdout.
    QObject::connect(&orl::logModel(), &orl::LogModel::rowAdded, app.get(),
                     [](const QString& time, const QString& type, const QString& message) {
                         // In headless jobs each row of the log grid is copied to stdout as time,
                         // type and message separated by tabs, and flushed at once.
                         std::printf("%s\t%s\t%s\n", time.toLocal8Bit().constData(), type.toLocal8Bit().constData(),
                                     message.toLocal8Bit().constData());
                         std::fflush(stdout);
                     });
    // A failure to load the parameters counts as a configuration error and ends with Usage.
    if (!orl::InitParam())
        return Usage;
    return runHeadless(*app, *args);
}
