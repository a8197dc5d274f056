#include "core/Globals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orl;

// A shop's folder (the systemd instance's --home) has no templates: they come from the executable's folder or the
// installed data folder, the first that has them.
TEST(TemplateFile, FirstFolderHoldingTheTemplateWins)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString home = tmp.filePath(QStringLiteral("shop"));
    const QString exeDir = tmp.filePath(QStringLiteral("bin"));
    const QString share = tmp.filePath(QStringLiteral("share/orlune"));
    for (const QString& d : {home, exeDir, share})
        ASSERT_TRUE(QDir().mkpath(d));
    auto put = [](const QString& dir, const char* name) {
        QFile f(QDir(dir).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    put(share, "Entry.MDB");
    put(share, "RQ3Proto.MDB");
    put(exeDir, "RQ3Proto.MDB");
    const QString savedDir = globals().programDir;
    globals().programDir = home;
    const QStringList folders{home, exeDir, share};

    EXPECT_EQ(templateFile(QStringLiteral("Entry.MDB"), folders), QDir(share).filePath(QStringLiteral("Entry.MDB")));
    EXPECT_EQ(templateFile(QStringLiteral("RQ3Proto.MDB"), folders), QDir(exeDir).filePath(QStringLiteral("RQ3Proto.MDB")));
    put(home, "Entry.MDB"); // the program folder's own copy comes first
    EXPECT_EQ(templateFile(QStringLiteral("Entry.MDB"), folders), QDir(home).filePath(QStringLiteral("Entry.MDB")));
    // Nowhere: the program folder's path, so the copy fails with the usual message.
    EXPECT_EQ(templateFile(QStringLiteral("Missing.MDB"), folders), QDir(home).filePath(QStringLiteral("Missing.MDB")));

    const QStringList defaults = templateFolders();
    ASSERT_FALSE(defaults.isEmpty());
    EXPECT_EQ(defaults.first(), home);
#ifndef Q_OS_WIN
    EXPECT_EQ(defaults.last(), QStringLiteral("/usr/share/orlune"));
#endif
    globals().programDir = savedDir;
}
