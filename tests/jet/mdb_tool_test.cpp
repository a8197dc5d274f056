// The orlune-mdb command line: exit codes, messages, and an import/export round trip.
#include "JetTestSupport.h"

#include <gtest/gtest.h>

using namespace orl;
using namespace orl::test;

namespace {

// Runs the orlune-mdb program from the build's bin folder with args and returns its exit code and
// captured stdout and stderr.
RunResult tool(const QStringList& args) { return runProgram(binDir() + QStringLiteral("/orlune-mdb"), args); }

} // namespace

// Usage errors exit with 2: no arguments, a missing file, an unknown command or an unknown
// template name. A file that cannot be opened, is not an Access file or lacks the named table
// exits with 1. In each case stderr must contain the message.
TEST(MdbTool, UsageAndFailures)
{
    QTemporaryDir tmp;
    struct Case {
        QStringList args;
        int exit;
        const char* message;
    };
    const QString missing = tmp.filePath(QStringLiteral("missing.mdb"));
    const QString notMdb = tmp.filePath(QStringLiteral("note.txt"));
    {
        QFile f(notMdb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file exists but holds 9000 'x' bytes, so it opens but is not an Access file.
        f.write(QByteArray(9000, 'x'));
    }
    const std::vector<Case> cases = {
        {{}, 2, "usage"},
        {{QStringLiteral("tables")}, 2, "usage"},
        {{QStringLiteral("frobnicate"), missing}, 2, "usage"},
        {{QStringLiteral("create-template"), QStringLiteral("other"), missing}, 2, "usage"},
        {{QStringLiteral("tables"), missing}, 1, "cannot open"},
        {{QStringLiteral("tables"), notMdb}, 1, "not an Access"},
        {{QStringLiteral("export"), binDir() + QStringLiteral("/Entry.MDB"), QStringLiteral("NOPE")}, 1, "no table NOPE"},
    };
    for (const auto& c : cases) {
        const RunResult r = tool(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << u8(c.args.join(u' '));
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QString::fromUtf8(c.message)))
            << u8(c.args.join(u' ')) << ": " << r.err.constData();
    }
}

TEST(MdbTool, TemplateImportExportRoundTrip)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("Entry.MDB"));
    // create-template entry writes the four entry tables; tables lists them one per line in this
    // order.
    ASSERT_EQ(tool({QStringLiteral("create-template"), QStringLiteral("entry"), file}).exitCode, 0);
    const RunResult tables = tool({QStringLiteral("tables"), file});
    EXPECT_EQ(QString::fromUtf8(tables.out), QStringLiteral("SALE_MASTER\nPAY\nINV\nSALE_PROD\n"));
    // The table name is accepted in lowercase. columns prints each column's name and type
    // separated by a tab.
    const RunResult cols = tool({QStringLiteral("columns"), file, QStringLiteral("pay")});
    EXPECT_TRUE(QString::fromUtf8(cols.out).startsWith(QStringLiteral("MACH_NO\tText (3)\nSN\tLong Integer\n")))
        << cols.out.constData();

    const QString csv = tmp.filePath(QStringLiteral("pay.csv"));
    // The CSV covers empty fields, a quoted comma ("4111,1111"), doubled quotes around 會員 and a
    // money value with four decimals. Export must give back exactly these bytes.
    const QByteArray input = "MACH_NO,SN,SEQ_NO,MEDIA_MONEY,MEDIA_NO,CARD_NO,CARD_KIND,MEMBER_ID\n"
                             "W01,1,1,1050.0000,00,,,\n"
                             "W01,1,2,-0.5000,07,\"4111,1111\",Visa,\"\"\"會員\"\"\"\n";
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(input);
    }
    const RunResult imp = tool({QStringLiteral("import"), file, QStringLiteral("PAY"), csv});
    ASSERT_EQ(imp.exitCode, 0) << imp.err.constData();
    const RunResult exp = tool({QStringLiteral("export"), file, QStringLiteral("PAY")});
    ASSERT_EQ(exp.exitCode, 0);
    EXPECT_EQ(exp.out, input);

    // A bad line stops the import and leaves the file as it was.
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("MACH_NO,SN\nW02,1\nW02,notanumber\n");
    }
    const RunResult bad = tool({QStringLiteral("import"), file, QStringLiteral("PAY"), csv});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("line 3")) << bad.err.constData();
    // The export still equals the earlier input, so the failed import changed nothing in the file.
    EXPECT_EQ(tool({QStringLiteral("export"), file, QStringLiteral("PAY")}).out, input);
}
