/*
 * Holds the process-wide start-up settings and finds template files. InitGlobal builds a fresh
 * Globals, works out its folder and file paths, and stores it in the single static instance before
 * changing directory or logging. Anything that reads globals() from then on sees the new paths,
 * even when a later step returns false. It then reads the PARAM section of the settings file into
 * that same instance.
 */
#include "core/Globals.h"

#include "core/Log.h"
#include "core/Platform.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace orl {

// A function-local static, created on the first call.
Globals& globals()
{
    static Globals g;
    return g;
}

bool InitGlobal(const QString& iniName, const QString& folder)
{
    Globals g; // a second call starts from the defaults, as the first did
    // With no folder, this is the executable's folder, or the current directory when no
    // QCoreApplication exists. Example: a program in /opt/app/BIN gives /opt/app/DAT/JXPARAM.INI
    // and /opt/app/LOG/Orlune.LOG.
    g.programDir = QDir::cleanPath(QDir(folder.isEmpty() ? (QCoreApplication::instance()
                                                                ? QCoreApplication::applicationDirPath()
                                                                : QDir::currentPath())
                                                         : folder)
                                       .absolutePath());
    const QString name = iniName.isEmpty() ? QStringLiteral("JXPARAM.INI") : iniName;
    if (folder.isEmpty()) {
        // Without a folder the files sit in the DAT and LOG folders beside the program folder.
        g.iniPath = QDir::cleanPath(g.programDir + QStringLiteral("/../DAT/") + name);
        g.logPath = QDir::cleanPath(g.programDir + QStringLiteral("/../LOG/") + g.exeName + QStringLiteral(".LOG"));
        g.errPath = QDir::cleanPath(g.programDir + QStringLiteral("/../LOG/") + g.exeName + QStringLiteral(".ERR"));
    } else {
        g.iniPath = g.programDir + u'/' + name;
        g.logPath = g.programDir + u'/' + g.exeName + QStringLiteral(".LOG");
        g.errPath = g.programDir + u'/' + g.exeName + QStringLiteral(".ERR");
    }
    globals() = g;

    // On failure the new paths stay stored, but no settings are read.
    if (!QDir::setCurrent(g.programDir)) {
        WriteErrLog(QStringLiteral("InitGlobal"), QStringLiteral("無法進入程式目錄: ") + g.programDir, 76);
        return false;
    }
    trimLogFiles();

    // When the settings file has a problem, every field read below keeps its default.
    if (const QString problem = settingsFileError(); !problem.isEmpty()) {
        WriteErrLog(QStringLiteral("InitGlobal"), problem, 75);
        return false;
    }
    const QString section = QStringLiteral("PARAM");
    Globals& out = globals();
    out.custName = ReadIni(QStringLiteral("CustName"), section);
    out.corpName = ReadIni(QStringLiteral("CorpName"), section);
    // An empty value keeps the default here, while custName, corpName and the other plain reads
    // are overwritten even when empty.
    if (const QString v = ReadIni(QStringLiteral("Calendar"), section); !v.isEmpty())
        out.calendar = v;
    if (const QString v = ReadIni(QStringLiteral("DateSep"), section); !v.isEmpty())
        out.dateSep = v;
    out.logoFile = ReadIni(QStringLiteral("LogoFile"), section);
    out.userId = ReadIni(QStringLiteral("DefUserID"), section);
    if (out.userId.isEmpty())
        out.userId = loginUserName().left(20);
    out.workstation = computerName().left(255);
    // Always resolved under ../DAT beside the program folder, whatever folder was passed.
    if (const QString v = ReadIni(QStringLiteral("PrintCheckLogo"), section); !v.isEmpty())
        out.printCheckLogo = out.programDir + QStringLiteral("/../DAT/") + v;
    if (const QString v = ReadIni(QStringLiteral("AmtFmt"), section); !v.isEmpty())
        out.amtFmt = v;
    out.captionFile = ReadIni(QStringLiteral("CaptionFile"), section);
    return true;
}

// removeDuplicates keeps the first occurrence, so order is kept when the program folder is also
// the executable's folder.
QStringList templateFolders()
{
    QStringList dirs{globals().programDir};
    if (QCoreApplication::instance()) {
        // An installed program keeps them in its data folder, a build beside the executable.
        const QString exeDir = QCoreApplication::applicationDirPath();
        dirs << exeDir << QDir::cleanPath(exeDir + QStringLiteral("/../share/orlune"));
    }
#ifndef Q_OS_WIN
    dirs << QStringLiteral("/usr/share/orlune");
#endif
    dirs.removeDuplicates();
    return dirs;
}

// The fallback path may not exist; callers must check it.
QString templateFile(const QString& name, const QStringList& folders)
{
    for (const QString& dir : folders) {
        const QString path = QDir(dir).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return QDir(globals().programDir).filePath(name);
}

} // namespace orl
