#include "exporters/FileLayoutCheck.h"

#include "core/DeliveryLedger.h"
#include "core/Log.h"
#include "core/Money.h"
#include "exporters/RunContext.h"
#include "io/OutputFile.h"
#include "io/Ftp.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QList>

#include <algorithm>

namespace orl {

namespace {

/// A width range of a record, in bytes; min == max for a fixed width.
struct Width {
    int min;
    int max;
};

/// One kind of record: the bytes it carries at the layout's kind position (empty: any) and its allowed widths.
struct RecordKind {
    QByteArray lead;
    QList<Width> widths;
};

enum class Encoding { Big5, Utf8LayoutWidth };

using TrailerCheck = std::optional<QString> (*)(const QList<QByteArray>& lines);

struct FileLayout {
    const char* mode = "";
    const char* pattern = ""; ///< file name, * and ?, not case-sensitive
    Encoding encoding = Encoding::Big5;
    QList<RecordKind> kinds;
    int kindAt = 0;        ///< byte position of the record kind in a line
    QByteArray first;      ///< kind the first line must be (empty: any)
    QByteArray last;       ///< kind the last line must be (empty: any)
    bool framed = false;   ///< `first` and `last` are a header and a trailer: each only once, at its end
    bool blocks = false;   ///< the file is blocks from a `first` to a `last` record, one after the other
    QByteArray endsWith;   ///< every record ends with these bytes before the line end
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
    // The day total is the sum of the sales' amounts (a check's amount plus its mall vouchers), less the voids of
    // earlier days; a same-day void and the sale written before it cancel out. It is not the sum of the payment
    // lines: a check paid more than its amount (change given) has payments above its amount.
    Money sales;
    for (int i = 0; i < n; ++i) {
        const QByteArray& l = lines.at(i);
        if (l.startsWith('M')) {
            ++masters;
            if (l.mid(37, 2) == "03")
                ++sameDayVoids;
            const auto amount = fieldMoney(l, 42, 13);
            if (!amount)
                return lineText(i + 1) + QStringLiteral("金額不是數字");
            sales += *amount;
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
        if (!total || *total != sales)
            return where + QStringLiteral("總金額 ") + QString::fromLatin1(t.mid(from, 13)).trimmed() +
                   QStringLiteral("，應為 ") + sales.fixed(2);
    }
    return std::nullopt;
}

RecordKind kind(const char* lead, std::initializer_list<int> widths)
{
    RecordKind k{QByteArray(lead), {}};
    for (const int w : widths)
        k.widths << Width{w, w};
    return k;
}

RecordKind ranged(const char* lead, int min, int max)
{
    return RecordKind{QByteArray(lead), {Width{min, max}}};
}

FileLayout layout(const char* mode, const char* pattern, Encoding encoding, QList<RecordKind> kinds)
{
    FileLayout l;
    l.mode = mode;
    l.pattern = pattern;
    l.encoding = encoding;
    l.kinds = std::move(kinds);
    return l;
}

FileLayout plain(const char* mode, const char* pattern, Encoding encoding, RecordKind record)
{
    return layout(mode, pattern, encoding, {std::move(record)});
}

/// The layouts, widths summed from the records' field tables.
const QList<FileLayout>& layouts()
{
    constexpr int kFree = 1 << 20;
    static const QList<FileLayout> all = [] {
        QList<FileLayout> l;
        // EVA records end in the register's number as it is stored: only their fixed part is known.
        l << plain("EVA", "PAY*.txt", Encoding::Big5, ranged("", 34, kFree))
          << plain("EVA", "ORD*.txt", Encoding::Big5, ranged("", 67, kFree))
          << plain("EVA", "INV*.txt", Encoding::Big5, ranged("", 151, kFree))
          << plain("EVA", "CHK*.txt", Encoding::Big5, ranged("", 120, kFree));

        // The M record is shorter by its invoice fields (18 bytes) when a sale has no invoice; a one-letter cash
        // code shortens the P record by one.
        FileLayout unv = layout("UNV", "B*.txt", Encoding::Big5,
                                {kind("H", {12}), kind("M", {186, 168}), kind("D", {135}), kind("P", {83, 82}),
                                 kind("T", {68})});
        unv.first = "H";
        unv.last = "T";
        unv.framed = true;
        unv.endsWith = "*";
        unv.totals = &unvTotals;
        l << unv;

        l << plain("DFE", "*.txt", Encoding::Big5, kind("", {525}));

        // Sales file: 227 bytes and "*"; the record kind is the fifth byte, and a check's block runs from its M
        // to its E record.
        FileLayout csSales = layout("CS", "*.??L", Encoding::Big5,
                                    {kind("M", {228}), kind("D", {228}), kind("P", {228}), kind("E", {228})});
        csSales.kindAt = 4;
        csSales.first = "M";
        csSales.last = "E";
        csSales.blocks = true;
        csSales.endsWith = "*";
        l << csSales;
        FileLayout csClose = plain("CS", "*.??E", Encoding::Big5, kind("", {43}));
        csClose.endsWith = "*";
        l << csClose;

        // Fields joined by "," at fixed widths.
        l << plain("HUABO", "IV*.txt", Encoding::Big5, kind("", {157}))
          << plain("HUABO", "IC*.txt", Encoding::Big5, kind("", {64}));

        // UTF-8 lines whose fields are measured in Big5 bytes. The CHK line carries the bill time as stored
        // (HH:MM or HH:MM:SS).
        l << plain("YST", "PAY*.txt", Encoding::Utf8LayoutWidth, kind("", {52}))
          << plain("YST", "DNC*.txt", Encoding::Utf8LayoutWidth, kind("", {99}))
          << plain("YST", "INV*.txt", Encoding::Utf8LayoutWidth, kind("", {72}))
          << plain("YST", "CHK*.txt", Encoding::Utf8LayoutWidth, kind("", {169, 172}))
          << plain("YST", "ORD*.txt", Encoding::Utf8LayoutWidth, kind("", {110}))
          << plain("YST", "TIM*.txt", Encoding::Utf8LayoutWidth, kind("", {53}))
          << plain("YST", "PCR*.txt", Encoding::Utf8LayoutWidth, kind("", {142}));

        // The check head is 30 bytes and up to 10 of the check number; the CHK record carries the bill time as
        // stored (up to 8), and a void payment line has its amount twice (7 more).
        l << plain("ZEZ", "PAY*.txt", Encoding::Big5, ranged("", 30 + 34, 40 + 41))
          << plain("ZEZ", "INV*.txt", Encoding::Big5, ranged("", 30 + 34, 40 + 34))
          << plain("ZEZ", "ORD*.txt", Encoding::Big5, ranged("", 30 + 85, 40 + 85))
          << plain("ZEZ", "CHK*.txt", Encoding::Big5, ranged("", 30 + 166, 40 + 174))
          << plain("ZEZ", "POS*.txt", Encoding::Big5, kind("", {40}));
        return l;
    }();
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
    QStringList parts;
    for (const Width& w : kind.widths) {
        if (w.min == w.max)
            parts << QString::number(w.min);
        else if (w.max >= (1 << 20))
            parts << QStringLiteral("至少 ") + QString::number(w.min);
        else
            parts << QString::number(w.min) + QStringLiteral("~") + QString::number(w.max);
    }
    return parts.join(QStringLiteral(" 或 "));
}

bool fits(const RecordKind& kind, int width)
{
    for (const Width& w : kind.widths) {
        if (width >= w.min && width <= w.max)
            return true;
    }
    return false;
}

QString kindText(const QByteArray& lead)
{
    return QString::fromLatin1(lead);
}

/// Layout bytes of a UTF-8 line as its fields were padded: ASCII 1, any other character 2 (also one Big5 lacks);
/// nullopt when the bytes are no UTF-8.
std::optional<int> utf8LayoutWidth(QByteArrayView line)
{
    // Counted on the bytes: run for every line of a day's file before it goes out.
    int width = 0;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            ++width;
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + len > n)
            return std::nullopt;
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(line[i + k]);
            if ((cc & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogate halves and values past U+10FFFF are no UTF-8 either.
        const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        width += 2;
        i += len;
    }
    return width;
}

/// Whether `line` is of the kind `lead`.
bool isKind(const FileLayout& layout, QByteArrayView line, const QByteArray& lead)
{
    return line.sliced(std::min<qsizetype>(layout.kindAt, line.size())).startsWith(lead);
}

/// The fault of record `line` (number `number`; `afterEnd`: the record before it ends a block), nullopt when it
/// fits.
std::optional<QString> checkRecord(const FileLayout& layout, QByteArrayView line, int number, bool isFirst,
                                   bool isLast, bool afterEnd)
{
    // The line's number becomes text only for a fault.
    const auto where = [number] { return lineText(number); };
    const QByteArrayView at = line.sliced(std::min<qsizetype>(layout.kindAt, line.size()));
    const RecordKind* kind = nullptr;
    for (const RecordKind& k : layout.kinds) {
        if (at.startsWith(k.lead)) {
            kind = &k;
            break;
        }
    }
    if (!kind)
        return where() + QStringLiteral("記錄類別不明: ") + QString::fromLatin1(at.first(std::min<qsizetype>(1, at.size())));
    if (isFirst && !layout.first.isEmpty() && kind->lead != layout.first)
        return where() + QStringLiteral("應為首筆 ") + kindText(layout.first);
    if (isLast && !layout.last.isEmpty() && kind->lead != layout.last)
        return where() + QStringLiteral("應為尾筆 ") + kindText(layout.last);
    if (layout.framed && !isFirst && kind->lead == layout.first)
        return where() + QStringLiteral("首筆 ") + kindText(layout.first) + QStringLiteral(" 只能在第1行");
    if (layout.framed && !isLast && kind->lead == layout.last)
        return where() + QStringLiteral("尾筆 ") + kindText(layout.last) + QStringLiteral(" 只能在最後一行");
    if (layout.blocks && !isFirst) {
        if (afterEnd && kind->lead != layout.first)
            return where() + QStringLiteral("應為 ") + kindText(layout.first) + QStringLiteral("(前一筆已結束)");
        if (!afterEnd && kind->lead == layout.first)
            return where() + QStringLiteral("前一筆未以 ") + kindText(layout.last) + QStringLiteral(" 結束");
    }

    int width = int(line.size());
    if (layout.encoding == Encoding::Utf8LayoutWidth) {
        const auto w = utf8LayoutWidth(line);
        if (!w)
            return where() + QStringLiteral("不是 UTF-8");
        width = *w;
    }
    if (!fits(*kind, width))
        return where() + QStringLiteral("長度 ") + QString::number(width) + QStringLiteral("，應為 ") +
               widthsText(*kind);
    if (!layout.endsWith.isEmpty() && !line.endsWith(layout.endsWith))
        return where() + QStringLiteral("結尾不是 ") + kindText(layout.endsWith);
    return std::nullopt;
}

} // namespace

std::optional<QString> checkFileLayout(const QString& mode, const QString& path)
{
    return checkFileLayout(mode, path, QFileInfo(path).fileName());
}

std::optional<QString> checkFileLayout(const QString& mode, const QString& path, const QString& fileName)
{
    const FileLayout* layout = layoutFor(mode, fileName);
    if (!layout)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("無法讀取檔案: ") + file.errorString();
    if (file.atEnd())
        return QStringLiteral("檔案是空的");

    // The file is read in blocks and cut into lines here (a day's file has hundreds of thousands of lines), so a
    // large file is never in memory whole; only a layout whose trailer is checked against the records keeps them.
    // A wrong line end anywhere is reported before any fault of a record's content, so the lines are read to the
    // end even after such a fault.
    constexpr qsizetype kBlock = qsizetype(1) << 18;
    const bool keepLines = layout->totals != nullptr;
    QList<QByteArray> kept;
    std::optional<QString> wrongContent;
    bool afterEnd = false; // the record before ends a block (only where a record depends on the one before it)
    QByteArray buf;
    qsizetype start = 0; // first byte of buf not yet taken as a line
    bool eof = false;
    const auto fill = [&] {
        const qsizetype had = buf.size();
        buf.resize(had + kBlock);
        const qint64 got = file.read(buf.data() + had, kBlock);
        buf.resize(had + std::max<qint64>(got, 0));
        eof = got == 0;
        return got >= 0;
    };
    int number = 0;
    while (true) {
        if (start >= kBlock) {
            buf.remove(0, start);
            start = 0;
        }
        qsizetype end = buf.indexOf('\n', start);
        while (end < 0 && !eof) {
            const qsizetype from = buf.size();
            if (!fill())
                return QStringLiteral("無法讀取檔案: ") + file.errorString();
            end = buf.indexOf('\n', from);
        }
        if (end < 0) {
            if (start < buf.size())
                return lineText(number + 1) + QStringLiteral("沒有行尾(CR LF)，檔案不完整");
            break;
        }
        // Whether more follows decides if this is the last record.
        while (end + 1 >= buf.size() && !eof) {
            if (!fill())
                return QStringLiteral("無法讀取檔案: ") + file.errorString();
        }
        const bool isLast = end + 1 >= buf.size();
        QByteArrayView line(buf.constData() + start, end + 1 - start);
        start = end + 1;
        ++number;
        if (line.size() < 2 || line.at(line.size() - 2) != '\r')
            return lineText(number) + QStringLiteral("行尾不是 CR LF");
        line.chop(2);
        if (wrongContent)
            continue;
        wrongContent = checkRecord(*layout, line, number, number == 1, isLast, afterEnd);
        if (keepLines)
            kept << line.toByteArray();
        if (layout->blocks)
            afterEnd = isKind(*layout, line, layout->last);
    }
    if (wrongContent)
        return wrongContent;
    if (layout->totals)
        return layout->totals(kept);
    return std::nullopt;
}

bool closeTogetherChecked(const RunContext& ctx, std::initializer_list<OutputFile*> files, QString& refusal)
{
    refusal.clear();
    if (!finishTogether(files))
        return false;
    for (OutputFile* f : files) {
        const QString name = QFileInfo(f->path()).fileName();
        const QString staged = OutputFile::stagingPath(f->path());
        // A file with no record yet (a window without checks) has nothing to be wrong in.
        if (QFileInfo(staged).size() == 0)
            continue;
        const auto wrong = checkFileLayout(ctx.settings.workMode, staged, name);
        if (!wrong)
            continue;
        // Kept for the installer to look at, beside the mall's folder under a name no mall collects.
        QDir folder = QFileInfo(f->path()).absoluteDir();
        const QString kept = folder.filePath(QStringLiteral("REJECTED/") + name);
        const bool keptIt = folder.mkpath(QStringLiteral("REJECTED")) &&
                            (!QFile::exists(kept) || QFile::remove(kept)) && QFile::rename(staged, kept);
        for (OutputFile* other : files)
            other->discard();
        refusal = QStringLiteral("檔案格式檢查失敗，不放入資料夾:") + name + QStringLiteral(" ") + *wrong;
        WriteLog(refusal);
        WriteFGLog(QStringLiteral("資料傳送"), refusal);
        if (ctx.ledger && keptIt)
            ctx.ledger->deliveryAttempt(ctx.ledgerRun, kept, QStringLiteral("self-check"), false, false, refusal);
        return false;
    }
    bool ok = true;
    for (OutputFile* f : files)
        ok = f->commit() && ok;
    return ok;
}

bool closeChecked(const RunContext& ctx, OutputFile& file, QString& refusal)
{
    return closeTogetherChecked(ctx, {&file}, refusal);
}

} // namespace orl
