/*
 * Exercises IniFile, which parses INI bytes, looks up keys by section, changes them, and writes
 * the text back in the encoding it was read in. It keeps every line it did not change. Text is
 * taken as Big5 or UTF-8, and anything that is neither is refused. A file read with load can be
 * written back with save. Tests build Big5 input with toBig5 and compare the whole output of
 * toBytes byte for byte. They also cover a missing file, a folder in place of a file, and the size
 * limit.
 */
#include "core/IniFile.h"
#include "core/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orl;

namespace {

QByteArray big5(const char16_t* text)
{
    // Test text is written as UTF-16 literals and turned into the Big5 bytes that a real file
    // would hold.
    return toBig5(QString::fromUtf16(text));
}

IniFile parsed(const QByteArray& bytes)
{
    IniFile ini;
    // A parse failure is reported with the parser's own message, and the IniFile is returned
    // anyway.
    EXPECT_TRUE(ini.parse(bytes)) << ini.errorString().toStdString();
    return ini;
}

} // namespace

TEST(IniFile, LooksUpLikeTheProfileFunctions)
{
    // The Stray line comes before any section, and the commented WorkMode line must not be read as
    // a key. Neither can be found below.
    const IniFile ini = parsed("Stray=before any section\r\n"
                               "; WorkMode=commented\r\n"
                               "[Param]\r\n"
                               "  WorkMode =  tmall  \r\n"
                               "Quoted=\" a \"\r\n"
                               "Single='b'\r\n"
                               "Half=\"c\r\n"
                               "Empty=\r\n"
                               "\tStoreNo\t=\t001\r\n"
                               "[Other]\n"
                               "WorkMode=other\n");
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"PARAM", "workmode", "tmall"}, // names ignore case, blanks around name and value go
        {"param", "QUOTED", " a "},     // one pair of matching quotes goes, blanks inside stay
        {"Param", "Single", "b"},
        {"Param", "Half", "\"c"}, // an unmatched quote stays
        {"Param", "Empty", ""},
        {"Param", "StoreNo", "001"},
        {"other", "WorkMode", "other"},
        {"Param", "Missing", ""},
        {"Nope", "WorkMode", ""},
        {"Param", "Stray", ""},
    };
    for (const auto& c : cases) {
        const QString value = ini.value(QString::fromLatin1(c.section), QString::fromLatin1(c.key));
        EXPECT_EQ(value, QString::fromLatin1(c.expected)) << c.section << "/" << c.key;
    }
    EXPECT_TRUE(ini.contains(QStringLiteral("PARAM"), QStringLiteral("empty")));
    // A commented-out line is not a key, even with its semicolon passed as part of the name.
    EXPECT_FALSE(ini.contains(QStringLiteral("Param"), QStringLiteral("; WorkMode")));
}

TEST(IniFile, WritingKeepsEveryOtherLineByteForByte)
{
    // The Big5 comment and its trailing blanks must come back unchanged.
    const QByteArray comment = QByteArray("; ") + big5(u"設定檔") + "   \r\n";
    IniFile ini = parsed(comment + "[Param]\r\n"
                                   "StoreNo = 001 \r\n"
                                   "CustName=" + big5(u"大寧店") + "\r\n"
                                   "\r\n"
                                   "[Other]\n"
                                   "X = 1");
    // A replaced line is written again as name=value without blanks, while the lines around it
    // keep their exact bytes.
    ini.setValue(QStringLiteral("PARAM"), QStringLiteral("storeno"), QStringLiteral("002")); // replaced in place
    // A new key goes after the section's last key and before the blank line that ends the section.
    ini.setValue(QStringLiteral("param"), QStringLiteral("OPDate"), QStringLiteral("2024/01/31")); // end of section
    ini.setValue(QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral("值")); // new section at the end
    // "X = 1" had no line break, so one is added before the new section. The LF endings of [Other]
    // are kept, and new lines use CRLF.
    EXPECT_EQ(ini.toBytes(), comment + "[Param]\r\n"
                                       "StoreNo=002\r\n"
                                       "CustName=" + big5(u"大寧店") + "\r\n"
                                       "OPDate=2024/01/31\r\n"
                                       "\r\n"
                                       "[Other]\n"
                                       "X = 1\r\n"
                                       "\r\n"
                                       "[New]\r\n"
                                       "Key=" + big5(u"值") + "\r\n");

    // remove reports true when it drops a key, false when the key is gone, and the Big5 name no
    // longer appears in the output.
    EXPECT_TRUE(ini.remove(QStringLiteral("param"), QStringLiteral("CUSTNAME")));
    EXPECT_FALSE(ini.remove(QStringLiteral("Param"), QStringLiteral("CustName")));
    EXPECT_FALSE(ini.toBytes().contains(big5(u"大寧店")));
}

TEST(IniFile, LineBreakInValueCannotAddKeys)
{
    IniFile ini;
    // The value tries to start a second line, which would add a WorkMode key.
    ini.setValue(QStringLiteral("Param"), QStringLiteral("StoreNo"), QStringLiteral("1\r\nWorkMode=POS"));
    EXPECT_EQ(ini.value(QStringLiteral("Param"), QStringLiteral("WorkMode")), QString());
    // CR and LF each become one blank, so the value stays on a single line and WorkMode is never
    // found.
    EXPECT_EQ(ini.toBytes(), QByteArray("[Param]\r\nStoreNo=1  WorkMode=POS\r\n"));
}

TEST(IniFile, ReadsBig5AndUtf8AndWritesBackInTheFileEncoding)
{
    const QString name = QStringLiteral("台茂店");
    struct Case {
        const char* what;
        QByteArray bytes;
        IniFile::Encoding encoding;
        QByteArray expectedAfterWrite;
    };
    // The UTF-8 byte order mark is read, counted as UTF-8, and written back in front of the text.
    const QByteArray bom("\xEF\xBB\xBF");
    const Case cases[] = {
        {"big5", "[Param]\r\nCustName=" + toBig5(name) + "\r\n", IniFile::Encoding::Big5,
         // Big5 cannot hold the emoji: "?" as the Windows profile functions write it.
         "[Param]\r\nCustName=" + toBig5(name) + "\r\nX=" + toBig5(QStringLiteral("店")) + "?\r\n"},
        {"utf8", "[Param]\r\nCustName=" + name.toUtf8() + "\r\n", IniFile::Encoding::Utf8,
         "[Param]\r\nCustName=" + name.toUtf8() + "\r\nX=" + QStringLiteral("店😀").toUtf8() + "\r\n"},
        {"utf8 bom", bom + "[Param]\r\nCustName=" + name.toUtf8() + "\r\n", IniFile::Encoding::Utf8,
         bom + "[Param]\r\nCustName=" + name.toUtf8() + "\r\nX=" + QStringLiteral("店😀").toUtf8() + "\r\n"},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ASSERT_TRUE(ini.parse(c.bytes)) << c.what;
        EXPECT_EQ(ini.encoding(), c.encoding) << c.what;
        EXPECT_EQ(ini.value(QStringLiteral("Param"), QStringLiteral("CustName")), name) << c.what;
        ini.setValue(QStringLiteral("Param"), QStringLiteral("X"), QStringLiteral("店😀"));
        EXPECT_EQ(ini.toBytes(), c.expectedAfterWrite) << c.what;
    }
    // ASCII-only text takes the encoding asked for new files.
    IniFile ascii(IniFile::Encoding::Utf8);
    ASSERT_TRUE(ascii.parse("[a]\r\nb=c\r\n"));
    EXPECT_EQ(ascii.encoding(), IniFile::Encoding::Utf8);
}

TEST(IniFile, RefusesTextThatIsNeitherBig5NorUtf8)
{
    // A Big5 lead byte before a blank; a BOM before Big5 text.
    const QByteArray broken[] = {QByteArray("[Param]\r\nX=\xA4 x\r\n"),
                                 QByteArray("\xEF\xBB\xBF[Param]\r\nX=\xA4\xA4")};
    for (const QByteArray& bytes : broken) {
        IniFile ini;
        // A refused parse leaves no keys behind, as the lookup on the next lines shows.
        EXPECT_FALSE(ini.parse(bytes));
        EXPECT_FALSE(ini.errorString().isEmpty());
        EXPECT_EQ(ini.value(QStringLiteral("Param"), QStringLiteral("X")), QString());
    }
}

TEST(IniFile, SaveReplacesTheFileWithoutLeavingATemporaryOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Orlune.INI"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Param]\r\nWorkMode=KORA\r\n");
    }
    // Permissions other than the default, so the test can tell whether save keeps them.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    ini.setValue(QStringLiteral("Param"), QStringLiteral("WorkMode"), QStringLiteral("TMALL"));
    ASSERT_TRUE(ini.save(path)) << ini.errorString().toStdString();

    // Only the INI file may remain, with no temporary file, even among hidden or system entries.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Orlune.INI")});
    IniFile again;
    ASSERT_TRUE(again.load(path));
    EXPECT_EQ(again.value(QStringLiteral("param"), QStringLiteral("workmode")), QStringLiteral("TMALL"));
    // The replaced file keeps the permissions the installer gave it.
    EXPECT_EQ(QFile::permissions(path) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);

    // A target folder that does not exist makes save fail and leaves a message.
    EXPECT_FALSE(ini.save(dir.filePath(QStringLiteral("missing/Orlune.INI"))));
    EXPECT_FALSE(ini.errorString().isEmpty());
}

TEST(IniFile, MissingFileIsEmptyUnreadableFileIsAnError)
{
    QTemporaryDir dir;
    IniFile ini;
    // A file that does not exist loads as empty and succeeds.
    EXPECT_TRUE(ini.load(dir.filePath(QStringLiteral("none.ini"))));
    EXPECT_EQ(ini.toBytes(), QByteArray());
    // A folder where the file should be cannot be read as one.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dir.ini")));
    EXPECT_FALSE(ini.load(dir.filePath(QStringLiteral("dir.ini"))));
    // The message names the path that could not be read.
    EXPECT_TRUE(ini.errorString().contains(QStringLiteral("dir.ini")));
}

TEST(IniFile, RefusesAFileOverOneMegabyte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Orlune.INI"));
    const auto write = [&](qint64 size) {
        // The trailing semicolon starts a comment line, and the padding of x letters fills it, so
        // the size changes but the keys do not.
        QByteArray bytes("[Param]\r\nWorkMode=TMALL\r\n;");
        bytes.append(QByteArray(size - bytes.size(), 'x'));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), size);
    };
    IniFile ini;
    // A file of exactly kMaxFileSize loads. One byte more is refused.
    write(IniFile::kMaxFileSize);
    EXPECT_TRUE(ini.load(path)) << ini.errorString().toStdString();
    EXPECT_EQ(ini.value(QStringLiteral("Param"), QStringLiteral("WorkMode")), QStringLiteral("TMALL"));
    write(IniFile::kMaxFileSize + 1);
    EXPECT_FALSE(ini.load(path));
    EXPECT_TRUE(ini.errorString().contains(QStringLiteral("過大"))) << ini.errorString().toStdString();
    // A refused load also drops the keys left over from the earlier load.
    EXPECT_EQ(ini.value(QStringLiteral("Param"), QStringLiteral("WorkMode")), QString());
}
