#include "exporters/FileLayoutCheck.h"

#include "core/Money.h"
#include "core/TextCodec.h"
#include "io/Ftp.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringConverter>

namespace orl {

namespace {

/// One kind of record: the bytes it starts with (empty: any) and its allowed widths.
struct RecordKind {
    QByteArray lead;
    QList<int> widths; ///< exact widths
    int minWidth = 0;  ///< > 0 instead: any width from this up (records that end in a field of free width)
};

enum class Encoding { Big5, Utf8Big5Width };

using TrailerCheck = std::optional<QString> (*)(const QList<QByteArray>& lines);

struct FileLayout {
    const char* mode;
    const char* pattern; ///< file name, * and ?, not case-sensitive
    Encoding encoding = Encoding::Big5;
    QList<RecordKind> kinds;
    QByteArray header;  ///< lead of the record that must come first and only there (empty: none)
    QByteArray trailer; ///< lead of the record that must come last and only there (empty: none)
    TrailerCheck totals = nullptr;
};

QString lineText(int n)
{
    return QStringLiteral("第") + QString::number(n) + QStringLiteral("行");
}

/// Decimal text of a fixed field, e.g. "   1650.00"; nullopt when it is not a number.
std::optional<Money> fieldMoney(const QByteArray& line, int from, int width)
{
    bool ok = false;
    const Money m = Money::parse(QString::fromLatin1(line.mid(from, width)).trimmed(), &ok);
    return ok ? std::optional<Money>(m) : std::nullopt;
}

std::optional<int> fieldInt(const QByteArray& line, int from, int width)
{
    bool ok = false;
    const int v = QString::fromLatin1(line.mid(from, width)).trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

/// UNV trailer: transactions, lines including H and T, and the day total twice. A void of a sale of the same day
/// is written as a sale copy (M "01") followed by the void (M "03"); neither counts as a transaction of its own.
std::optional<QString> unvTotals(const QList<QByteArray>& lines)
{
    const QByteArray& t = lines.last();
    const int n = int(lines.size());
    int masters = 0;
    int sameDayVoids = 0;
    Money payments;
    for (int i = 0; i < n; ++i) {
        const QByteArray& l = lines.at(i);
        if (l.startsWith('M')) {
            ++masters;
            if (l.mid(37, 2) == "03")
                ++sameDayVoids;
        } else if (l.startsWith('P')) {
            const auto amount = fieldMoney(l, 54, 13);
            if (!amount)
                return lineText(i + 1) + QStringLiteral("金額不是數字");
            payments += *amount;
        }
    }
    const QString where = lineText(n) + QStringLiteral("(尾筆)");
    const auto transactions = fieldInt(t, 1, 6);
    const int wantTransactions = masters - 2 * sameDayVoids;
    if (!transactions || *transactions != wantTransactions)
        return where + QStringLiteral("交易筆數 ") + QString::fromLatin1(t.mid(1, 6)).trimmed() +
               QStringLiteral("，應為 ") + QString::number(wantTransactions);
    const auto count = fieldInt(t, 7, 6);
    if (!count || *count != n)
        return where + QStringLiteral("總行數 ") + QString::fromLatin1(t.mid(7, 6)).trimmed() +
               QStringLiteral("，應為 ") + QString::number(n);
    for (const int from : {13, 26}) {
        const auto total = fieldMoney(t, from, 13);
        if (!total || *total != payments)
            return where + QStringLiteral("總金額 ") + QString::fromLatin1(t.mid(from, 13)).trimmed() +
                   QStringLiteral("，應為 ") + payments.fixed(2);
    }
    return std::nullopt;
}

RecordKind fixed(const char* lead, std::initializer_list<int> widths)
{
    return RecordKind{QByteArray(lead), QList<int>(widths), 0};
}

RecordKind atLeast(int width)
{
    return RecordKind{QByteArray(), {}, width};
}

/// The layouts, widths summed from the records' field tables. EVA records end in the register's number, written
/// as it is stored, so only their fixed part is known.
const QList<FileLayout>& layouts()
{
    static const QList<FileLayout> all = {
        {"EVA", "PAY*.txt", Encoding::Big5, {atLeast(34)}, {}, {}, nullptr},
        {"EVA", "ORD*.txt", Encoding::Big5, {atLeast(67)}, {}, {}, nullptr},
        {"EVA", "INV*.txt", Encoding::Big5, {atLeast(151)}, {}, {}, nullptr},
        {"EVA", "CHK*.txt", Encoding::Big5, {atLeast(120)}, {}, {}, nullptr},
        // The M record is shorter by its invoice fields when a sale has no invoice; a one-letter cash code
        // shortens the P record by one.
        {"UNV",
         "B*.txt",
         Encoding::Big5,
         {fixed("H", {12}), fixed("M", {186, 168}), fixed("D", {135}), fixed("P", {83, 82}), fixed("T", {68})},
         "H",
         "T",
         &unvTotals},
        {"DFE", "*.txt", Encoding::Big5, {fixed("", {525})}, {}, {}, nullptr},
        {"CS", "*.??L", Encoding::Big5, {fixed("", {228})}, {}, {}, nullptr},
        {"CS", "*.??E", Encoding::Big5, {fixed("", {43})}, {}, {}, nullptr},
        {"HUABO", "IC*.txt", Encoding::Big5, {fixed("", {64})}, {}, {}, nullptr},
        {"HUABO", "IV*.txt", Encoding::Big5, {fixed("", {157})}, {}, {}, nullptr},
        {"YST", "PAY*.txt", Encoding::Utf8Big5Width, {fixed("", {52})}, {}, {}, nullptr},
        {"YST", "DNC*.txt", Encoding::Utf8Big5Width, {fixed("", {99})}, {}, {}, nullptr},
        {"YST", "INV*.txt", Encoding::Utf8Big5Width, {fixed("", {72})}, {}, {}, nullptr},
        {"YST", "CHK*.txt", Encoding::Utf8Big5Width, {fixed("", {169})}, {}, {}, nullptr},
        {"YST", "ORD*.txt", Encoding::Utf8Big5Width, {fixed("", {110})}, {}, {}, nullptr},
        {"YST", "TIM*.txt", Encoding::Utf8Big5Width, {fixed("", {53})}, {}, {}, nullptr},
        {"YST", "PCR*.txt", Encoding::Utf8Big5Width, {fixed("", {142})}, {}, {}, nullptr},
    };
    return all;
}

const FileLayout* layoutFor(const QString& mode, const QString& name)
{
    for (const FileLayout& l : layouts()) {
        if (mode.compare(QLatin1String(l.mode), Qt::CaseInsensitive) == 0 &&
            wildcardMatch(QString::fromLatin1(l.pattern), name))
            return &l;
    }
    return nullptr;
}

QString widthsText(const RecordKind& kind)
{
    if (kind.minWidth > 0)
        return QStringLiteral("至少 ") + QString::number(kind.minWidth);
    QStringList parts;
    for (const int w : kind.widths)
        parts << QString::number(w);
    return parts.join(QStringLiteral(" 或 "));
}

} // namespace

std::optional<QString> checkFileLayout(const QString& mode, const QString& path)
{
    const FileLayout* layout = layoutFor(mode, QFileInfo(path).fileName());
    if (!layout)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("無法讀取檔案: ") + file.errorString();
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return QStringLiteral("檔案是空的");

    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const int number = int(lines.size()) + 1;
        if (lf < 0)
            return lineText(number) + QStringLiteral("沒有行尾(CR LF)，檔案不完整");
        if (lf == start || bytes.at(lf - 1) != '\r')
            return lineText(number) + QStringLiteral("行尾不是 CR LF");
        lines << bytes.mid(start, lf - 1 - start);
        start = lf + 1;
    }

    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const QString where = lineText(i + 1);
        const RecordKind* kind = nullptr;
        for (const RecordKind& k : layout->kinds) {
            if (line.startsWith(k.lead)) {
                kind = &k;
                break;
            }
        }
        if (!kind)
            return where + QStringLiteral("記錄類別不明: ") + QString::fromLatin1(line.left(1));
        if (!layout->header.isEmpty() && (i == 0) != line.startsWith(layout->header))
            return i == 0 ? where + QStringLiteral("應為首筆 ") + QString::fromLatin1(layout->header)
                          : where + QStringLiteral("首筆 ") + QString::fromLatin1(layout->header) +
                                QStringLiteral(" 只能在第1行");
        const bool last = i == lines.size() - 1;
        if (!layout->trailer.isEmpty() && last != line.startsWith(layout->trailer))
            return last ? where + QStringLiteral("應為尾筆 ") + QString::fromLatin1(layout->trailer)
                        : where + QStringLiteral("尾筆 ") + QString::fromLatin1(layout->trailer) +
                              QStringLiteral(" 只能在最後一行");

        int width = int(line.size());
        if (layout->encoding == Encoding::Utf8Big5Width) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8.decode(line);
            if (utf8.hasError())
                return where + QStringLiteral("不是 UTF-8");
            width = int(toBig5(text).size());
        }
        const bool fits = kind->minWidth > 0 ? width >= kind->minWidth : kind->widths.contains(width);
        if (!fits)
            return where + QStringLiteral("長度 ") + QString::number(width) + QStringLiteral("，應為 ") +
                   widthsText(*kind);
    }
    if (layout->totals)
        return layout->totals(lines);
    return std::nullopt;
}

} // namespace orl
