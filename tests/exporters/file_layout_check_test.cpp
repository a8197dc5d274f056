// The layout self-check of fixed-width files: the expected day files of every mode pass, damaged copies fail with
// the line and the fault, and a failing file is kept back by the upload while the others of the round still go.
#include "exporters/FileLayoutCheck.h"
#include "exporters/RunContext.h"
#include "exporters/UploadAndMove.h"
#include "io/OutputFile.h"
#include "support/FtpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace orl;
using namespace orl::test;

namespace {

// Paths of the expected files under the test data root.
QString dataFile(const QString& relative)
{
    return testRoot() + QStringLiteral("/data/") + relative;
}

/// The lines of a CR LF file, each still ending in CR.
QList<QByteArray> linesOf(const QByteArray& bytes)
{
    // For "a\r\nb\r\n" the split yields "a\r", "b\r" and an empty tail after the final LF, which
    // removeLast drops.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    return lines;
}

QByteArray joined(const QList<QByteArray>& lines)
{
    // The inverse of linesOf: for a file that ends in LF, joined(linesOf(x)) equals x, so a
    // damaged list becomes a file with otherwise intact line ends.
    return lines.join('\n') + '\n';
}

} // namespace

TEST(FileLayoutCheck, ExpectedFilesOfEveryModePass)
{
    struct Case {
        const char* mode;
        const char* folder;
        const char* filter;
    };
    // CS day files carry no .txt extension (for example 00005101.31L), hence the "0*" filter for
    // its three folders.
    const Case cases[] = {
        {"EVA", "eva/day", "*.txt"}, {"UNV", "unv", "*.txt"},     {"DFE", "dfe", "*.txt"},   {"CS", "cs/day", "0*"},
        {"CS", "cs/close", "0*"},    {"CS", "cs/cycles", "0*"},   {"HUABO", "huabo", "*.txt"}, {"YST", "yst", "*.txt"},
        {"ZEZ", "zez", "*.txt"},
    };
    for (const Case& c : cases) {
        const QDir dir(dataFile(QString::fromLatin1(c.folder)));
        const QStringList files = dir.entryList({QString::fromLatin1(c.filter)}, QDir::Files, QDir::Name);
        // An empty folder means the fixtures are missing, not that nothing failed.
        if (files.isEmpty())
            ORL_MISSING("no expected files in " << c.folder);
        for (const QString& name : files) {
            // An empty optional means the file passed; a value holds the line and the fault.
            const auto reason = checkFileLayout(QString::fromLatin1(c.mode), dir.filePath(name));
            EXPECT_FALSE(reason.has_value()) << c.folder << "/" << name.toStdString() << ": "
                                             << reason.value_or(QString()).toStdString();
        }
    }
}

TEST(FileLayoutCheck, DamagedCopiesFailWithTheLineAndTheFault)
{
    const QByteArray unv = readAll(dataFile(QStringLiteral("unv/BS00120240131.txt")));
    const QByteArray yst = readAll(dataFile(QStringLiteral("yst/PAY20240131.txt")));
    const QByteArray cs = readAll(dataFile(QStringLiteral("cs/day/00005101.31L")));
    if (unv.isEmpty() || yst.isEmpty() || cs.isEmpty())
        ORL_MISSING("expected UNV/YST/CS files");
    const QList<QByteArray> unvLines = linesOf(unv);

    QList<QByteArray> shortLine = unvLines;
    // One byte removed from the third line, so its length comes out one below the record's 135.
    shortLine[2].remove(40, 1); // third line, a D record of 135 bytes
    QList<QByteArray> unknownKind = unvLines;
    // The first byte of a line is its record kind.
    unknownKind[3][0] = 'X';
    QList<QByteArray> wrongCount = unvLines;
    // Trailer bytes 7–12 hold the line count: 37 is written into a file of 38 lines.
    wrongCount.last().replace(7, 6, "    37");
    QList<QByteArray> wrongTransactions = unvLines;
    // Trailer bytes 1–6 hold the number of transactions: 7 is written where there are 6.
    wrongTransactions.last().replace(1, 6, "     7");
    QList<QByteArray> wrongTotal = unvLines;
    // Trailer bytes 13–25 hold the day total: 1651.00 is written where the records add up to
    // 1650.00.
    wrongTotal.last().replace(13, 13, "      1651.00");
    // Change given: a payment line above the check's amount leaves the day total as it is.
    QList<QByteArray> overpaid = unvLines;
    const auto firstPayment = std::find_if(overpaid.begin(), overpaid.end(), [](const QByteArray& l) {
        return l.startsWith('P');
    });
    ASSERT_NE(firstPayment, overpaid.end());
    // The payment amount sits right-justified in bytes 54–63; for example "500" becomes "550",
    // padded back to 10 bytes, so the line length stays the same.
    const QByteArray paid = firstPayment->mid(54, 10).trimmed();
    firstPayment->replace(54, 10, QByteArray::number(paid.toLongLong() + 50).rightJustified(10));
    QList<QByteArray> noTrailer = unvLines;
    noTrailer.removeLast();
    QList<QByteArray> noHeader = unvLines;
    noHeader.removeFirst();
    QList<QByteArray> twoHeaders = unvLines;
    twoHeaders.insert(1, unvLines.first());

    QByteArray ystLong = yst;
    // Three UTF-8 bytes inserted before the first CR LF count as two layout bytes, which takes the
    // 52-byte line to 54.
    ystLong.insert(yst.indexOf("\r\n"), "\xe5\x8f\xb0"); // one Chinese character: 2 more Big5 bytes
    QByteArray ystWideOk = yst;                          // a Chinese character in place of two blanks still fits
    // The first pair of blanks in the file; the following copies swap it for a single character of
    // two layout bytes, so the line length is unchanged.
    const qsizetype blanks = ystWideOk.indexOf("  ");
    ASSERT_GE(blanks, 0);
    ystWideOk.replace(blanks, 2, "\xe5\x8f\xb0");
    QByteArray ystOutsideBig5 = yst; // a character Big5 lacks is padded as two layout bytes all the same
    ystOutsideBig5.replace(blanks, 2, "\xe9\x93\xb6");
    QByteArray ystBeyondBmp = yst; // four bytes, still one character of two layout bytes
    ystBeyondBmp.replace(blanks, 2, "\xf0\xa0\x80\x8b");
    // Byte runs that look like UTF-8 but are none, in place of two blanks.
    const auto ystWith = [&](const char* bytes) {
        QByteArray b = yst;
        b.replace(blanks, 2, bytes);
        return b;
    };

    QByteArray csUnknownKind = cs;
    // In a CS file the record kind is the fifth byte of a line, here of the first line.
    csUnknownKind[4] = 'Q';
    QByteArray csNoStar = cs;
    // Byte 227 is the first record's closing star.
    csNoStar[227] = ' ';
    QList<QByteArray> csOpenBlock = linesOf(cs);
    csOpenBlock.removeLast(); // the last check's E record
    QList<QByteArray> csUnended = linesOf(cs);
    ASSERT_EQ(csUnended.at(3).at(4), 'E'); // the first check's block ends on line 4
    csUnended.removeAt(3);                 // so the next check's M follows an unfinished block

    struct Case {
        const char* what;
        const char* mode;
        const char* name;
        QByteArray bytes;
        const char* reason; ///< nullptr: passes
    };
    // A file name or mode without a layout passes whatever its bytes, as the last two rows show;
    // both line-end rows chop the final CR LF, the second adding back a bare LF.
    const Case cases[] = {
        {"untouched", "UNV", "B00120240131.txt", unv, nullptr},
        {"a check paid above its amount", "UNV", "B00120240131.txt", joined(overpaid), nullptr},
        {"a line one byte short", "UNV", "B00120240131.txt", joined(shortLine), "第3行長度 134，應為 135"},
        {"unknown record kind", "UNV", "B00120240131.txt", joined(unknownKind), "第4行記錄類別不明: X"},
        {"trailer line count", "UNV", "B00120240131.txt", joined(wrongCount), "第38行(尾筆)總行數 37，應為 38"},
        {"trailer transactions", "UNV", "B00120240131.txt", joined(wrongTransactions),
         "第38行(尾筆)交易筆數 7，應為 6"},
        {"trailer total", "UNV", "B00120240131.txt", joined(wrongTotal), "第38行(尾筆)總金額 1651.00，應為 1650.00"},
        {"no trailer", "UNV", "B00120240131.txt", joined(noTrailer), "第37行應為尾筆 T"},
        {"no header", "UNV", "B00120240131.txt", joined(noHeader), "第1行應為首筆 H"},
        {"second header", "UNV", "B00120240131.txt", joined(twoHeaders), "第2行首筆 H 只能在第1行"},
        {"torn last line", "UNV", "B00120240131.txt", unv.left(unv.size() - 2), "第38行沒有行尾(CR LF)，檔案不完整"},
        {"LF without CR", "UNV", "B00120240131.txt", unv.left(unv.size() - 2) + '\n', "第38行行尾不是 CR LF"},
        {"a wrong line end is told before a short line above it", "UNV", "B00120240131.txt",
         joined(shortLine).chopped(2) + '\n', "第38行行尾不是 CR LF"},
        {"empty file", "UNV", "B00120240131.txt", QByteArray(), "檔案是空的"},
        {"UTF-8 line counted in Big5 bytes", "YST", "PAY20240131.txt", ystLong, "第1行長度 54，應為 52"},
        {"Chinese in place of two blanks", "YST", "PAY20240131.txt", ystWideOk, nullptr},
        {"character outside Big5 in place of two blanks", "YST", "PAY20240131.txt", ystOutsideBig5, nullptr},
        {"not UTF-8", "YST", "PAY20240131.txt", "\xa5\x78" + yst.mid(2), "第1行不是 UTF-8"},
        {"character beyond the basic plane", "YST", "PAY20240131.txt", ystBeyondBmp, nullptr},
        {"overlong form", "YST", "PAY20240131.txt", ystWith("\xc0\xaf"), "第1行不是 UTF-8"},
        {"encoded surrogate half", "YST", "PAY20240131.txt", ystWith("\xed\xa0\x80"), "第1行不是 UTF-8"},
        {"sequence cut short", "YST", "PAY20240131.txt", ystWith("\xe5\x8f"), "第1行不是 UTF-8"},
        {"past U+10FFFF", "YST", "PAY20240131.txt", ystWith("\xf4\x90\x80\x80"), "第1行不是 UTF-8"},
        {"CS: unknown kind at its position", "CS", "00005101.31L", csUnknownKind, "第1行記錄類別不明: Q"},
        {"CS: record without its closing *", "CS", "00005101.31L", csNoStar, "第1行結尾不是 *"},
        {"CS: last block not ended", "CS", "00005101.31L", joined(csOpenBlock), "第41行應為尾筆 E"},
        {"CS: block not ended before the next", "CS", "00005101.31L", joined(csUnended), "第4行前一筆未以 E 結束"},
        {"no layout for that name", "UNV", "README.txt", "anything", nullptr},
        {"no layout for that mode", "TMALL", "PAY20240131.txt", "1,2\r\n", nullptr},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    for (const Case& c : cases) {
        // Each case is written under its own file name, together with its mode, because mode and
        // name choose the layout.
        const QString path = tmp.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeAll(path, c.bytes));
        const auto reason = checkFileLayout(QString::fromLatin1(c.mode), path);
        if (c.reason)
            EXPECT_EQ(reason.value_or(QStringLiteral("(passed)")), QString::fromUtf8(c.reason)) << c.what;
        else
            EXPECT_FALSE(reason.has_value()) << c.what << ": " << reason.value_or(QString()).toStdString();
        // Removing the file keeps one case's file from being seen by the next.
        QFile::remove(path);
    }

    // Files of several read blocks: lines cross the blocks' edges, and the last line is still known as the last.
    const int copies = int((1 << 20) / cs.size()) + 1;
    const QByteArray csBig = cs.repeated(copies);
    const int bigLines = int(linesOf(cs).size()) * copies;
    // Chopping this last line with its LF leaves the final block without its E, so the fault falls
    // on line bigLines − 1.
    const QByteArray lastLine = linesOf(cs).last() + '\n';
    const struct {
        const char* what;
        QByteArray bytes;
        QString reason; ///< empty: passes
    } big[] = {
        {"a large file that fits", csBig, QString()},
        {"a large file whose last block is not ended", csBig.chopped(lastLine.size()),
         QStringLiteral("第") + QString::number(bigLines - 1) + QStringLiteral("行應為尾筆 E")},
        {"a large file torn at its end", csBig.chopped(2),
         QStringLiteral("第") + QString::number(bigLines) + QStringLiteral("行沒有行尾(CR LF)，檔案不完整")},
    };
    for (const auto& c : big) {
        // The same CS name each time keeps the CS layout; every case overwrites the previous file.
        const QString path = tmp.filePath(QStringLiteral("00005101.31L"));
        ASSERT_TRUE(writeAll(path, c.bytes));
        EXPECT_EQ(checkFileLayout(QStringLiteral("CS"), path).value_or(QString()), c.reason) << c.what;
    }
}

TEST(FileLayoutCheck, UploadKeepsBackAFileThatFailsAndSendsTheOthers)
{
    FtpServer ftp;
    if (!ftp.start())
        ORL_MISSING("FTP server: " << ftp.error().toStdString());
    const QByteArray good = readAll(dataFile(QStringLiteral("unv/BS00120240131.txt")));
    if (good.isEmpty())
        ORL_MISSING("expected UNV file");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString goodName = QStringLiteral("BS00120240131.txt");
    const QString badName = QStringLiteral("BS00120240130.txt");
    ASSERT_TRUE(writeAll(dir.filePath(goodName), good));
    // Lacking the last CR LF, this copy fails the layout check while the good one passes.
    ASSERT_TRUE(writeAll(dir.filePath(badName), good.left(good.size() - 2))); // torn: no line end after the trailer

    RunContext ctx;
    ctx.settings.workMode = QStringLiteral("UNV");
    ctx.uploader = std::make_shared<FtpUploader>(ftp.host(), ftp.user(), ftp.password(), QString());
    // The bad file is listed first, so the good one must still go after the refusal.
    const UploadOutcome outcome = uploadAndMove(ctx, dir.path(), {badName, goodName});

    EXPECT_EQ(outcome.sent, QStringList{goodName});
    EXPECT_EQ(outcome.failed, QStringList{badName});
    // The refused file appears both as failed and as rejected.
    EXPECT_EQ(outcome.rejected, QStringList{badName});
    EXPECT_EQ(readAll(ftp.root() + u'/' + goodName), good);
    EXPECT_FALSE(QFile::exists(ftp.root() + u'/' + badName));
    // The refused file is never offered to the server at all: no STOR command for it reaches the
    // server.
    EXPECT_FALSE(ftp.commands().contains(QStringLiteral("STOR ") + badName));
    EXPECT_TRUE(QFile::exists(dir.filePath(badName))); // stays where it was, for the installer to see
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("LOG/") + badName)));
    // Only a sent file is moved into LOG below the folder.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("LOG/") + goodName)));
}

namespace {

// Files the mall collects from a folder take a run's records together: when one of them fails its layout, none is
// put in place, the earlier files stay as they were and the failing one is kept in REJECTED.
TEST(FileLayoutCheck, FilesPlacedTogetherGoInOnlyWhenEveryOnePasses)
{
    const QByteArray good = readAll(dataFile(QStringLiteral("yst/PAY20240131.txt")));
    if (good.isEmpty())
        ORL_MISSING("expected YST file");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pay = dir.filePath(QStringLiteral("PAY20240131.txt"));
    const QString inv = dir.filePath(QStringLiteral("INV20240131.txt"));
    // The files start with earlier contents, so a refused round can be told apart by those
    // contents staying in place.
    ASSERT_TRUE(writeAll(pay, "earlier pay\r\n"));
    ASSERT_TRUE(writeAll(inv, "earlier inv\r\n"));
    RunContext ctx;
    ctx.settings.workMode = QStringLiteral("YST");

    struct Case {
        const char* name;
        QByteArray invBytes;
        bool placed;
    };
    // The refused round runs first, so the passing round then shows that the same files can still
    // be replaced.
    const Case cases[] = {
        {"one file torn", QByteArray("short\r\n"), false},
        {"both whole", readAll(dataFile(QStringLiteral("yst/INV20240131.txt"))), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.invBytes.isEmpty());
        // Truncate mode does not empty the files in place: after a refusal the earlier contents
        // are still there.
        OutputFile payFile, invFile;
        ASSERT_TRUE(payFile.open(pay, OutputFile::Mode::Truncate));
        ASSERT_TRUE(invFile.open(inv, OutputFile::Mode::Truncate));
        ASSERT_TRUE(payFile.writeBytes(good));
        ASSERT_TRUE(invFile.writeBytes(c.invBytes));
        QString refusal;
        // Returns whether the files were put in place, and fills the refusal text when they were
        // not.
        EXPECT_EQ(closeTogetherChecked(ctx, {&payFile, &invFile}, refusal), c.placed);
        if (c.placed) {
            EXPECT_TRUE(refusal.isEmpty());
            EXPECT_EQ(readAll(pay), good);
            EXPECT_EQ(readAll(inv), c.invBytes);
        } else {
            // The refusal names the failing file and its first line.
            EXPECT_TRUE(refusal.startsWith(QStringLiteral("檔案格式檢查失敗，不放入資料夾:INV20240131.txt 第1行")))
                << refusal.toStdString();
            EXPECT_EQ(readAll(pay), QByteArray("earlier pay\r\n"));
            EXPECT_EQ(readAll(inv), QByteArray("earlier inv\r\n"));
            // The refused bytes are kept under REJECTED below the folder.
            EXPECT_EQ(readAll(dir.filePath(QStringLiteral("REJECTED/INV20240131.txt"))), c.invBytes);
        }
        // In either outcome no file whose name starts with ~ is left in the folder, hidden ones
        // included.
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("~*")}, QDir::Files | QDir::Hidden), QStringList());
    }
}

} // namespace
