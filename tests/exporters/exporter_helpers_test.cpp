// Pay-media, card and sequence lookups shared by the mall exporters.
#include "ExporterTestEnv.h"

#include "exporters/ExporterHelpers.h"
#include "posdb/PosDb.h"

namespace orl::test {
namespace {

class HelpersTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QString());
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(db().exec(QStringLiteral(
            "INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES "
            "('PAYTYPE', '1', '現金', '01'), ('PAYTYPE', '2', '禮券', '11'), ('PayType', '3', '信用卡', '03'), "
            "('PAYTYPE', '4', '悠遊卡', '05'), ('PAYTYPE', '6', NULL, NULL), ('PAYTYPE', '8', '代用券', '0064'), "
            "('CARDTYPE', 'VISA', 'VISA', '0003'), ('CARDTYPE', 'Master', 'Master', '0004'), "
            "('EVENT', '9', '非付款別', '99')")))
            << db().lastError().toStdString();
        ASSERT_TRUE(db().exec(QStringLiteral(
            "INSERT INTO INVOICE (CheckNo, InvNo, InvAmt, DelMark, CardType, Remark) VALUES "
            "('C-VISA', 'AB00000001', 100, '', '', 'CARD4111111111111111'), "
            "('C-PREF', 'AB00000002', 100, 'X', 'Master', 'CARD5500000000000004'), "
            "('C-PREF', 'AB00000003', 100, '', 'VISA', 'CARD4111111111111111'), "
            "('C-SHORT', 'AB00000004', 100, '', '', 'CARD1234567'), "
            "('C-EMPTY', 'AB00000005', 100, '', '', '')")))
            << db().lastError().toStdString();
    }

    /// A run in work mode `mode` on the test database; nothing else of the process is read.
    static RunContext inMode(const char* mode)
    {
        RunContext ctx;
        ctx.settings.workMode = QString::fromLatin1(mode);
        ctx.pos = posConnection();
        return ctx;
    }
};

TEST_F(HelpersTest, GetPayMediaByModeAndPayType)
{
    struct Case {
        const char* mode;
        const char* payType;
        bool found;
        QString description;
        QString media;
    };
    const QString keep = QStringLiteral("keep");
    const Case cases[] = {
        {"TMALL", "2", true, QStringLiteral("禮券"), QStringLiteral("11")},
        {"TMALL", "3", true, QStringLiteral("信用卡"), QStringLiteral("03")}, // code type stored in mixed case
        {"TMALL", "9", false, keep, keep},                                 // only PAYTYPE rows count
        {"TMALL", "5", false, keep, keep},
        {"TMALL", "6", true, QString(), QString()},                        // NULL description and code
        {"TMALL", "8", true, QStringLiteral("代用券"), QStringLiteral("0064")},
        {"RUR", "8", true, QStringLiteral("代用券"), QStringLiteral("07")}, // RUR vouchers are always "07"
        {"RUR", "2", true, QStringLiteral("禮券"), QStringLiteral("11")},
    };
    for (const Case& c : cases) {
        QString description = keep;
        QString media = keep;
        EXPECT_EQ(GetPayMedia(inMode(c.mode), QString::fromLatin1(c.payType), description, media), c.found)
            << c.mode << " " << c.payType;
        EXPECT_EQ(description, c.description) << c.mode << " " << c.payType;
        EXPECT_EQ(media, c.media) << c.mode << " " << c.payType;
    }
}

TEST_F(HelpersTest, GetPayMediaWithoutConnectionFailsSilently)
{
    RunContext ctx = inMode("TMALL");
    ctx.pos = nullptr;
    QString description = QStringLiteral("keep");
    QString media = QStringLiteral("keep");
    EXPECT_FALSE(GetPayMedia(ctx, QStringLiteral("2"), description, media));
    EXPECT_EQ(description, QStringLiteral("keep"));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(GetPayMedia)")));
}

TEST_F(HelpersTest, GetPayMediaByCardType)
{
    struct Case {
        const char* mode;
        const char* checkNo;
        QString description;
        bool result;
        QString media;
        QString card;
    };
    const QString card = QStringLiteral("信用卡");
    const QString keep = QStringLiteral("keep");
    const Case cases[] = {
        // Brand from the card number when the invoice has none; the number comes back masked.
        {"TMALL", "C-VISA", card, true, QStringLiteral("0003"), QStringLiteral("4111********1111")},
        {"TMALL", "C-VISA", QStringLiteral("信用卡VISA"), true, QStringLiteral("0003"),
         QStringLiteral("4111********1111")},
        // Mode CS classifies into letters; "V" has no CARDTYPE row, so the mode's default applies.
        {"CS", "C-VISA", card, true, QStringLiteral("1"), QStringLiteral("4111********1111")},
        // A valid invoice is preferred over a voided one of the same check.
        {"TMALL", "C-PREF", card, true, QStringLiteral("0003"), QStringLiteral("4111********1111")},
        // Seven digits stay unmasked and match no brand: each mode's default media code.
        {"TMALL", "C-SHORT", card, true, QString(), QStringLiteral("1234567")},
        {"HUASHAN", "C-SHORT", card, true, QStringLiteral("0008"), QStringLiteral("1234567")},
        {"UNV", "C-SHORT", card, true, QStringLiteral("O"), QStringLiteral("1234567")},
        {"THY", "C-SHORT", card, true, QStringLiteral("30"), QStringLiteral("1234567")},
        {"TMALL", "C-EMPTY", card, true, QString(), QString()},
        {"TMALL", "C-NONE", card, false, keep, keep},                 // credit card without invoice
        {"TMALL", "C-VISA", QStringLiteral("現金"), false, keep, keep}, // not a card payment
        {"TMALL", "", card, false, keep, keep},
    };
    for (const Case& c : cases) {
        QString media = keep;
        QString cardNo = keep;
        EXPECT_EQ(GetPayMediaByCardType(inMode(c.mode), QString::fromLatin1(c.checkNo), c.description, media, cardNo),
                  c.result)
            << c.mode << " " << c.checkNo;
        EXPECT_EQ(media, c.media) << c.mode << " " << c.checkNo;
        EXPECT_EQ(cardNo, c.card) << c.mode << " " << c.checkNo;
    }
}

TEST_F(HelpersTest, InvoiceWithoutCardDataIsLogged)
{
    QString media;
    QString cardNo;
    EXPECT_TRUE(
        GetPayMediaByCardType(inMode("TMALL"), QStringLiteral("C-EMPTY"), QStringLiteral("信用卡"), media, cardNo));
    EXPECT_TRUE(programLog().contains(QStringLiteral("未取得卡別:C-EMPTY")));
    EXPECT_FALSE(programLog().contains(QStringLiteral("未取得卡別:C-VISA")));
}

TEST(CreditCardTypeTest, BrandByLengthAndLeadingDigits)
{
    struct Case {
        const char* number;
        const char* brand;
        const char* letter;
    };
    const Case cases[] = {
        {"", "", ""},                                    // nothing to classify, also no letter in CS
        {"4111111111111111", "VISA", "V"},
        {"4111********1111", "VISA", "V"},               // masked numbers classify the same
        {"411111111111111", "", "O"},                    // 15 digits starting 4
        {"5100000000000000", "Master", "M"},
        {"5500000000000004", "Master", "M"},
        {"5600000000000000", "", "O"},
        {"378282246310005", "AE", "A"},
        {"340000000000000", "AE", "A"},
        {"350000000000000", "AE", "A"},                  // 15 digits "35" fall in the AE range
        {"380000000000000", "", "O"},
        {"180000000000000", "JCB", "J"},
        {"213100000000000", "JCB", "J"},
        {"3530111333300000", "JCB", "J"},                // 16 digits "35"
        {"6200000000000000", "UC", "N"},
        {"1234567", "", "O"},
    };
    RunContext tmall;
    tmall.settings.workMode = QStringLiteral("TMALL");
    RunContext cs;
    cs.settings.workMode = QStringLiteral("CS");
    for (const Case& c : cases) {
        EXPECT_EQ(GetCreditCardType(tmall, QString::fromLatin1(c.number)), QString::fromLatin1(c.brand)) << c.number;
        EXPECT_EQ(GetCreditCardType(cs, QString::fromLatin1(c.number)), QString::fromLatin1(c.letter)) << c.number;
    }
}

TEST(CreditCardTypeTest, Masking)
{
    EXPECT_EQ(maskCardNumber(QString()), QString());
    EXPECT_EQ(maskCardNumber(QStringLiteral("1234567")), QStringLiteral("1234567"));
    EXPECT_EQ(maskCardNumber(QStringLiteral("12345678")), QStringLiteral("12345678"));
    EXPECT_EQ(maskCardNumber(QStringLiteral("123456789")), QStringLiteral("1234*6789"));
    EXPECT_EQ(maskCardNumber(QStringLiteral("4111111111111111")), QStringLiteral("4111********1111"));
}

TEST(CheckSerialTest, SerialFromSeventhCharacter)
{
    struct Case {
        const char* checkNo;
        qint64 serial;
    };
    const Case cases[] = {
        {"2401310012", 12}, {"240131A012", 12}, {"240131-001", 1}, {"24013100189", 189},
        {"240131AB12", 0},  // only one letter is dropped
        {"12345", 0},       {"", 0},           {"2401310012X", 12}, {"240131", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkSerial(QString::fromLatin1(c.checkNo)), c.serial) << c.checkNo;
}

TEST(TxnSeqTest, OwnSerialWhileFreeElseNextAboveHighest)
{
    TxnSeqTable t;
    EXPECT_EQ(t.next(QStringLiteral("2401310012")), QStringLiteral("012"));
    EXPECT_EQ(t.next(QStringLiteral("2401310012")), QStringLiteral("013")); // duplicate serial
    EXPECT_EQ(t.next(QStringLiteral("2401310013")), QStringLiteral("014")); // its own number was given away
    EXPECT_EQ(t.next(QStringLiteral("240131A007")), QStringLiteral("007"));
    EXPECT_EQ(t.next(QStringLiteral("2401311234")), QStringLiteral("1234"));
    EXPECT_EQ(t.next(QStringLiteral("12345")), QStringLiteral("000"));      // too short: serial 0
    EXPECT_EQ(t.next(QStringLiteral("123")), QStringLiteral("1235"));
    EXPECT_EQ(t.highest(), 1235);
    EXPECT_EQ(t.size(), 7);

    t.reset();
    EXPECT_EQ(t.size(), 0);
    EXPECT_EQ(t.highest(), 0);
    EXPECT_EQ(t.next(QStringLiteral("2401310012")), QStringLiteral("012"));
}

TEST(TxnSeqTest, GetTxnSeqNumbersInTheRunsOwnTable)
{
    TxnSeqTable run;
    EXPECT_EQ(GetTxnSeq(run, QStringLiteral("2401310005")), QStringLiteral("005"));
    EXPECT_EQ(GetTxnSeq(run, QStringLiteral("2401320005")), QStringLiteral("006"));
    TxnSeqTable next; // the next run starts empty
    EXPECT_EQ(GetTxnSeq(next, QStringLiteral("2401320005")), QStringLiteral("005"));
}

TEST_F(HelpersTest, MainPayTypes)
{
    QString d1 = QStringLiteral("old"), d2 = QStringLiteral("old"), d3 = QStringLiteral("old");
    QString d4 = QStringLiteral("old");
    ASSERT_TRUE(getMainPayType(inMode("GOLD_SD"), d1, d2, d3, &d4));
    EXPECT_EQ(d1, QStringLiteral("現金"));
    EXPECT_EQ(d2, QStringLiteral("禮券"));
    EXPECT_EQ(d3, QStringLiteral("信用卡"));
    EXPECT_EQ(d4, QStringLiteral("悠遊卡"));

    // A missing pay type leaves its description cleared; description 4 only when asked for.
    ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM xxCODE WHERE Code = '2'")));
    d1 = d2 = d3 = QStringLiteral("old");
    ASSERT_TRUE(getMainPayType(inMode("GOLD_SD"), d1, d2, d3));
    EXPECT_EQ(d1, QStringLiteral("現金"));
    EXPECT_EQ(d2, QString());
    EXPECT_EQ(d3, QStringLiteral("信用卡"));

    RunContext unconnected = inMode("GOLD_SD");
    unconnected.pos = nullptr;
    EXPECT_FALSE(getMainPayType(unconnected, d1, d2, d3));
    EXPECT_EQ(d1, QString());
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(getMainPayType)")));
}

} // namespace
} // namespace orl::test

namespace orl::test {
namespace {

// One void rule for every mode: the mark is exactly "X" (blanks around it ignored), as the statements'
// "delmark = 'X'" test it; a mode whose format upper-cases it first does so before asking.
TEST(VoidMarkTest, OnlyAnXVoids)
{
    const struct {
        const char* mark;
        bool voided;
    } cases[] = {{"X", true}, {" X ", true}, {"x", false}, {"", false}, {"D", false}, {"XX", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isVoided(QString::fromLatin1(c.mark)), c.voided) << c.mark;
}

} // namespace
} // namespace orl::test
