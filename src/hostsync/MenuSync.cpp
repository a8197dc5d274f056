/*
 * Moves the menu tables between databases through a transfer file, and backs up the menu-rights
 * tables. GenDDMenu selects each table of kSections from the host. It writes a section for each: a
 * "TABLECSV_<table>" line, a header line and one comma-separated line per row, encoded as Big5,
 * with characters Big5 cannot hold written as "&#N;" references. LoadMenu reads that file back
 * section by section. It accepts only the known table names and reads the target's column kinds.
 * It empties the table and inserts every parsed row with bound values, in one transaction per
 * section. DailyJXMenuBackup writes each rights table to its own file in the same layout without
 * the section line. cmdUpdatePOSmenu runs the download, the load (keeping the POS's OPDATE and
 * StoreID) and the rights backup, in that order.
 */
#include "hostsync/MenuSync.h"

#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/TextCodec.h"
#include "io/Files.h"
#include "posdb/Connection.h"
#include "posdb/ConnectionStrings.h"
#include "posdb/PosDb.h"

#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace orl {

namespace {

// Label for the foreground log lines of the menu update.
const QString kMenu = QStringLiteral("更新Menu");
// Eight characters long; LoadMenu's `mid(9)` skips it together with the following underscore.
const QString kSectionPrefix = QStringLiteral("TABLECSV");

// One table to copy: its name, the select list (aliases allowed) and the Order by list, all given
// as C strings.
struct Section {
    const char* table;
    const char* columns;
    const char* order;
};

// The sections of the transfer file, in file order. MENUITEM's newer columns are asked for first.
const Section kSections[] = {
    {"TBLAREA", "AreaNo, AreaName, Remark", "AreaNo"},
    {"TBLINFO",
     "AreaNo, TblNo, TblName, TblType, TblSeat, 0 AS SeqCount, DispRur, DispLeft, DispWidth, DispHeight, Remark",
     "AreaNo, TblNo"},
    {"MENUTYPE", "TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark", "TypeNo"},
    {"MENUITEM",
     "TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ImgFile, Remark, "
     "CtrlFlag, AvailTime",
     "TypeNo, ItemNo"},
    {"MENUNOTE", "TypeNo, ListNo, ItemNote, Remark", "TypeNo, ListNo"},
    {"MATLIST", "MatNo, MatType, MatName, MatUnit, MatPrice, Remark", "MatNo, MatName"},
    {"MATUSAGE", "MatName, ItemName, UQty1, UQty2, UQty3, Remark", "MatName, ItemName"},
    {"KPORT", "KPort, KPortType, KPortName, PrintList, PrintItem, Remark", "KPort"},
    {"SHIFT", "ShiftID, ShiftName, TimeB, TimeE, Remark", "ShiftID"},
    {"RPTTIMESET", "ListNo, RptTimeName, TimeB, TimeE, Remark", "ListNo"},
    {"xxCODETYPE", "CodeType, CodeDscp, SysFlag, CodeLen", "CodeType"},
    {"xxCODE", "CodeType, Code, Dscp, Remark", "CodeType, Code"},
    {"xxPARAM", "ParamID, ParamName, ParamValue, Remark", "RNo"},
};
// The MENUITEM list without CtrlFlag and AvailTime, tried when the full list fails.
const char* const kOlderMenuItemColumns =
    "TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ImgFile, Remark";

// The menu-rights tables; the password columns are selected as empty text.
const Section kRightsTables[] = {
    {"JX_APSYS",
     "APID, APName, ServerPath, ClientPath, ClientEXEPath, ADOCntStr, '' AS DBPWD, DBServer, DBName, Remark", "APID"},
    {"JX_MENU", "APID, MenuNo, Caption, Remark", "APID, MenuNo"},
    {"JX_MENUITEM", "APID, MenuNo, ItemNo, ProgID, Remark", "APID, MenuNo, ItemNo"},
    {"JX_PROG", "APID, ProgID, ProgName, ProgType, Remark", "APID, ProgID"},
    {"xxCODETYPE", "CodeType, CodeDscp, SysFlag, CodeLen", "CodeType"},
    {"xxCODE", "CodeType, Code, Dscp, Remark", "CodeType, Code"},
    {"xxPARAM", "ParamID, ParamName, ParamValue, Remark", "ParamID"},
    {"JX_GRP", "GrpID, GrpName, Remark", "GrpID"},
    {"JX_USER", "GrpID, UserID, UserName, '' AS UserPwd, LoginWS, PwdUpdDate, FreezeDate, Remark", "GrpID, UserID"},
    {"JX_RIGHT", "GrpID, APID, ProgID, RFlag, AFlag, DFlag, UFlag, QFlag, PFlag, CFlag, Remark", "GrpID, APID, ProgID"},
};

// `columns` overrides the section's own list; GenDDMenu uses it for the MENUITEM fallback.
QString selectOf(const Section& s, const char* columns = nullptr)
{
    return QStringLiteral("Select ") + QLatin1String(columns ? columns : s.columns) + QStringLiteral(" from ") +
           QLatin1String(s.table) + QStringLiteral(" Order by ") + QLatin1String(s.order);
}

/// `text` with every character Big5 cannot hold as "&#N;" and the text's own "&#" as "&#38;#".
QString escapeForBig5(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // "&#" in the text becomes "&#38;#", so unescapeBig5 restores it: "A&#B" is written as
        // "A&#38;#B" and read back as "A&#B".
        if (c == u'&' && i + 1 < text.size() && text.at(i + 1) == u'#') {
            out += QStringLiteral("&#38;");
            continue;
        }
        // CR is written as "&#13;" and LF as "&#10;", since the reader splits lines on CR LF.
        if (c == u'\r' || c == u'\n') {
            // A line break inside a value would split its row.
            out += QStringLiteral("&#%1;").arg(c.unicode());
            continue;
        }
        // ASCII is always kept as it is.
        if (c.unicode() < 0x80) {
            out += c;
            continue;
        }
        // A surrogate pair is never kept as it is: it is written as one reference for the whole
        // code point, e.g. U+20000 as "&#131072;".
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString one = pair ? text.mid(i, 2) : QString(c);
        // A character is kept only when converting it to Big5 and back gives the same character.
        if (!pair && fromBig5(toBig5(one)) == one) {
            out += one;
        } else {
            const char32_t code = pair ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode();
            out += QStringLiteral("&#%1;").arg(static_cast<uint>(code));
        }
        if (pair)
            ++i;
    }
    return out;
}

// Turns "&#N;" references of 1 to 7 digits back into characters. A reference to 0, to a surrogate
// value or to anything above 0x10FFFF stays as written.
QString unescapeBig5(const QString& text)
{
    // Text without "&#" is returned unchanged without running the pattern.
    if (!text.contains(QStringLiteral("&#")))
        return text;
    static const QRegularExpression ref(QStringLiteral("&#(\\d{1,7});"));
    QString out;
    qsizetype last = 0;
    auto it = ref.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const uint code = m.captured(1).toUInt();
        // `last` does not move past a skipped match, so its text is copied with the next slice.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            continue;
        out += text.mid(last, m.capturedStart() - last);
        const char32_t cp = code;
        out += QString::fromUcs4(&cp, 1);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

/// The column names of a select list as the file names them (the alias where one is given), spelled as listed
/// whatever the database reports (PostgreSQL folds them to lower case).
QStringList headerOf(const char* columns)
{
    QStringList out;
    for (const QString& part : QString::fromLatin1(columns).split(u',')) {
        const QString p = part.trimmed();
        // The last " AS " splits off the alias: "'' AS DBPWD" gives "DBPWD", and "0 AS SeqCount"
        // gives "SeqCount".
        const qsizetype as = p.lastIndexOf(QStringLiteral(" AS "), -1, Qt::CaseInsensitive);
        out << (as < 0 ? p : p.mid(as + 4).trimmed());
    }
    return out;
}

/// Appends one section (section line, column line, value lines) to `out`; false when the result has no row.
bool appendSection(const QString& table, const char* columns, Recordset& rs, QByteArray& out)
{
    // An empty result adds no section at all. LoadMenu then never sees the table and leaves it as
    // it is.
    if (!rs.next())
        return false;
    QStringList lines{kSectionPrefix + u'_' + table};
    // The value count comes from the result and the header from the select list; both describe the
    // same list.
    const int n = rs.columnCount();
    lines << headerOf(columns).join(u',');
    do {
        QStringList values;
        for (int i = 0; i < n; ++i)
            values << csvValue(rs, i);
        // The whole line is escaped after the values are joined, so commas and quoting from
        // csvValue pass through unchanged.
        lines << escapeForBig5(values.join(u','));
    } while (rs.next());
    for (const QString& l : lines)
        out += toBig5(l) + QByteArrayLiteral("\r\n");
    return true;
}

/// Writes `bytes` to `path` under a temporary name first, so the file appears only when complete.
bool writeWhole(const QString& path, const QByteArray& bytes, QString& why, bool ownerOnly = false)
{
    // The temporary file sits beside the target, so the existing file stays untouched until the
    // new one is complete.
    const QString temp = path + QStringLiteral(".orlune-new");
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        why = f.errorString() + QStringLiteral(": ") + temp;
        return false;
    }
    // Permissions are set right after the file is created, before any data is written.
    if (ownerOnly)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write or a failed flush removes the temporary file and keeps the previous file.
    const bool written = f.write(bytes) == bytes.size() && f.flush();
    f.close();
    if (!written) {
        why = f.errorString() + QStringLiteral(": ") + temp;
        QFile::remove(temp);
        return false;
    }
    // QFile::rename does not replace an existing file, so the old one is removed first. Between
    // the two calls the path does not exist.
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        why = QStringLiteral("無法更名: ") + temp;
        QFile::remove(temp);
        return false;
    }
    return true;
}

// ---- Reading the transfer file ------------------------------------------------------------------------------

/// One value of a row line.
struct Token {
    // How a value was written in the row line; boundValue combines it with the target column's
    // kind.
    enum Kind { Null, Text, Number, Date } kind = Null;
    QString text;
};

const QRegularExpression& numberPattern()
{
    // Matches "12", "12.", ".5" and "-3.25"; rejects an exponent such as "1e5" and the empty
    // string.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    return re;
}

bool isIdentifier(const QString& s)
{
    // Column names from the file go into the SQL text, so only plain identifiers pass.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

/// Splits a row line into values: 'text' (apostrophes doubled inside, commas allowed), NULL, a number, #date#
/// (the Access form) or nothing (NULL). False with the reason when the line is not of that form.
bool parseRow(const QString& line, QList<Token>& out, QString& why)
{
    out.clear();
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        while (i < n && line.at(i) == u' ')
            ++i;
        Token t;
        // A quoted value may hold commas; a doubled apostrophe stands for one, so 'O''Neil' reads
        // as O'Neil.
        if (i < n && line.at(i) == u'\'') {
            QString text;
            ++i;
            bool closed = false;
            while (i < n) {
                if (line.at(i) == u'\'') {
                    if (i + 1 < n && line.at(i + 1) == u'\'') {
                        text += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                text += line.at(i++);
            }
            if (!closed) {
                why = QStringLiteral("文字缺少結尾的單引號");
                return false;
            }
            t.kind = Token::Text;
            // References are resolved only inside quoted text; unquoted values are taken as they
            // stand.
            t.text = unescapeBig5(text);
        } else {
            // An unquoted value runs to the next comma; in "1,,2" the middle value is empty and
            // becomes NULL.
            const qsizetype end = line.indexOf(u',', i);
            const QString raw = line.mid(i, (end < 0 ? n : end) - i).trimmed();
            i = end < 0 ? n : end;
            if (raw.isEmpty() || raw.compare(QStringLiteral("NULL"), Qt::CaseInsensitive) == 0) {
                t.kind = Token::Null;
            } else if (numberPattern().match(raw).hasMatch()) {
                t.kind = Token::Number;
                t.text = plainDecimalText(raw);
            } else if (raw.size() > 2 && raw.startsWith(u'#') && raw.endsWith(u'#')) {
                t.kind = Token::Date;
                t.text = raw.mid(1, raw.size() - 2);
            } else {
                why = QStringLiteral("無法辨識的值: ") + raw.left(40);
                return false;
            }
        }
        out << t;
        while (i < n && line.at(i) == u' ')
            ++i;
        // A trailing comma adds one more value: "1," yields a number and then a NULL, read from
        // the empty rest of the line.
        if (i >= n)
            return true;
        if (line.at(i) != u',') {
            why = QStringLiteral("值之後應為逗號");
            return false;
        }
        ++i;
    }
}

/// The value bound for a token into a column of `kind`.
bool boundValue(const Token& t, ColumnKind kind, QVariant& out, QString& why)
{
    switch (t.kind) {
    case Token::Null:
        out = QVariant();
        return true;
    case Token::Number:
        // A whole number bound to an Integer column becomes a 64-bit integer. Anything else, such
        // as "3.5" in an Integer column, is bound as its decimal text.
        if (kind == ColumnKind::Integer) {
            bool ok = false;
            const qlonglong v = t.text.toLongLong(&ok);
            if (ok) {
                out = v;
                return true;
            }
        }
        out = t.text;
        return true;
    case Token::Date:
    case Token::Text:
        // Quoted or #date# text bound to a date column is parsed; blank text becomes NULL and
        // unparseable text fails the row.
        if (kind == ColumnKind::Date || kind == ColumnKind::DateTime) {
            if (t.text.trimmed().isEmpty()) {
                out = QVariant();
                return true;
            }
            bool ok = false;
            const QDateTime dt = parseDateValue(t.text, &ok);
            if (!ok) {
                why = QStringLiteral("不是日期: ") + t.text.left(40);
                return false;
            }
            out = dt;
            return true;
        }
        if (kind == ColumnKind::Integer || kind == ColumnKind::Decimal || kind == ColumnKind::Float) {
            // An empty text in a number column stores 0, as the POS programs write it.
            const QString s = t.text.trimmed();
            if (!s.isEmpty() && !numberPattern().match(s).hasMatch()) {
                why = QStringLiteral("不是數字: ") + s.left(40);
                return false;
            }
            // Blank text becomes "0". In an Integer column ' 12 ' binds as 12, while '1.50' in a
            // Decimal column binds as decimal text.
            const QString plain = s.isEmpty() ? QStringLiteral("0") : plainDecimalText(s);
            bool whole = false;
            const qlonglong v = plain.toLongLong(&whole);
            out = kind == ColumnKind::Integer && whole ? QVariant(v) : QVariant(plain);
            return true;
        }
        // Any other column kind takes the text as it stands; a #date# token bound to a text column
        // keeps its text without the # marks.
        out = t.text;
        return true;
    }
    return false;
}

/// One section being loaded: its table, columns and their kinds on the target.
struct LoadState {
    // The table name as spelled in menuSectionTables, not as written in the file.
    QString table;
    QStringList columns;
    QList<ColumnKind> kinds;
    QString insertSql;
    bool numbersAsText = false;
};

bool startSection(Connection& target, const QString& table, const QString& columnLine, LoadState& st, QString& why)
{
    // Cleared first, so nothing from the previous section carries over.
    st = LoadState();
    st.table = table;
    for (const QString& c : columnLine.split(u',')) {
        const QString name = c.trimmed();
        if (!isIdentifier(name)) {
            why = QStringLiteral("欄位名稱不正確: ") + name.left(40);
            return false;
        }
        st.columns << name;
    }
    // The target's own column kinds decide how each value is bound.
    auto rs = target.query(QStringLiteral("Select ") + st.columns.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
                           table + QStringLiteral(" Where 1 = 0"));
    if (!rs) {
        why = target.lastError();
        return false;
    }
    for (int i = 0; i < st.columns.size(); ++i)
        st.kinds << rs->columnKind(i);
    QStringList marks;
    for (int i = 0; i < st.columns.size(); ++i)
        marks << QStringLiteral("?");
    // One placeholder per column; insertRow binds the values in the same order.
    st.insertSql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" ( ") + st.columns.join(u',') +
                   QStringLiteral(" )  Values ( ") + marks.join(u',') + QStringLiteral(" ) ");
    return true;
}

bool insertRow(Connection& target, const LoadState& st, const QString& line, QString& why)
{
    QList<Token> tokens;
    if (!parseRow(line, tokens, why))
        return false;
    // Each row must hold exactly one value per header column.
    if (tokens.size() != st.columns.size()) {
        why = QStringLiteral("值的數目 %1 與欄位數 %2 不符").arg(tokens.size()).arg(st.columns.size());
        return false;
    }
    SqlParams params;
    for (int i = 0; i < tokens.size(); ++i) {
        QVariant v;
        if (!boundValue(tokens[i], st.kinds[i], v, why)) {
            // The column name goes in front of the reason, so the message shows which value
            // failed.
            why = st.columns[i] + QStringLiteral(": ") + why;
            return false;
        }
        params << v;
    }
    if (!target.executeBound(st.insertSql, params)) {
        why = target.lastError();
        return false;
    }
    return true;
}

} // namespace

// kSections in file order. LoadMenu accepts only these names, so the rights tables cannot be
// loaded through it.
QStringList menuSectionTables()
{
    QStringList out;
    for (const Section& s : kSections)
        out << QString::fromLatin1(s.table);
    return out;
}

bool GenDDMenu(const QString& path, Connection& host)
{
    const QString label = QStringLiteral("fdRQ3_GenDDMenu");
    if (!host.isOpen()) {
        WriteErrLog(label, QStringLiteral("SC主機資料庫未連線"));
        return false;
    }
    QByteArray bytes;
    for (const Section& s : kSections) {
        const QString table = QString::fromLatin1(s.table);
        // Every table is queried first; what a failure means depends on the table.
        std::unique_ptr<Recordset> rs = host.query(selectOf(s));
        if (table == QLatin1String("MENUITEM")) {
            // Hosts without the newer columns: the older list; a failure here only leaves the section out.
            const char* columns = s.columns;
            // When the full MENUITEM list fails, the older list is tried. If that fails too, the
            // section is left out and no error is logged.
            if (!rs) {
                columns = kOlderMenuItemColumns;
                rs = host.query(selectOf(s, columns));
            }
            if (rs)
                appendSection(table, columns, *rs, bytes);
            continue;
        }
        // Any other failing table stops the export before anything is written, so the previous
        // file stays in place.
        if (!rs) {
            WriteErrLog(label, table + QStringLiteral(": ") + host.lastError());
            return false;
        }
        // A table without rows adds no section.
        appendSection(table, s.columns, *rs, bytes);
    }
    QString why;
    if (!writeWhole(path, bytes, why)) {
        WriteErrLog(label, why);
        return false;
    }
    return true;
}

bool LoadMenu(const QString& path, Connection& target, QString* error)
{
    // The reason goes to the caller when `error` is given; otherwise it goes to the error log.
    const auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        else
            WriteErrLog(QStringLiteral("LoadMenu"), why);
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return failed(f.errorString() + QStringLiteral(": ") + path);
    // The whole file is decoded from Big5 before it is split on CR LF.
    const QString text = fromBig5(f.readAll());
    f.close();
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line end of the last line
    const QStringList known = menuSectionTables();

    qsizetype i = 0;
    while (i < lines.size()) {
        // The section line's 1-based number, used in the messages.
        const qsizetype sectionLine = i + 1;
        const QString head = lines.at(i++);
        if (!head.startsWith(kSectionPrefix))
            return failed(QStringLiteral("%1 第 %2 行: 應為 TABLECSV_ 區段").arg(path).arg(sectionLine));
        // Only the known tables, under their own spelling: the file's text never becomes part of a statement.
        const QString named = head.mid(9).trimmed();
        const auto k = std::find_if(known.begin(), known.end(),
                                    [&](const QString& t) { return t.compare(named, Qt::CaseInsensitive) == 0; });
        if (k == known.end())
            return failed(QStringLiteral("%1 第 %2 行: 不是可轉入的資料表 %3").arg(path).arg(sectionLine).arg(named.left(40)));
        // The statements use this spelling from the known list, whatever case the file used.
        const QString table = *k;
        // A missing or empty column line ends the load with success. Sections already committed
        // stay loaded.
        if (i >= lines.size() || lines.at(i).isEmpty())
            return true; // an empty column line ends the file
        QString why;
        LoadState st;
        // Each section has its own transaction, so a failure in a later section leaves the earlier
        // sections loaded.
        Transaction txn(target);
        if (!txn.ok())
            return failed(table + QStringLiteral(": 無法開始交易 ") + target.lastError());
        if (!startSection(target, table, lines.at(i), st, why))
            return failed(QStringLiteral("%1 第 %2 行: %3").arg(path).arg(i + 1).arg(why));
        ++i;
        // The table is emptied inside the section's transaction before its rows are inserted.
        if (!target.execute(QStringLiteral("Delete from ") + table))
            return failed(table + QStringLiteral(": ") + target.lastError());
        // The section's rows run to the next section line; the first row is never taken for one.
        bool first = true;
        // Even a first row that starts with the prefix is read as a row, so every section takes at
        // least one row line when one follows.
        while (i < lines.size() && (first || !lines.at(i).startsWith(kSectionPrefix))) {
            first = false;
            if (!insertRow(target, st, lines.at(i), why))
                return failed(QStringLiteral("%1 第 %2 行: %3").arg(path).arg(i + 1).arg(why));
            ++i;
        }
        if (!txn.commit())
            return failed(table + QStringLiteral(": ") + target.lastError());
    }
    return true;
}

// A failed query makes the result false, but the remaining tables are still tried.
bool DailyJXMenuBackup(const QString& folder, const QString& connectionString)
{
    const QString label = QStringLiteral("fdRQ3_DailyJXMenuBackup");
    // The folder is created when it is missing; anything that is not a directory afterwards ends
    // the run.
    QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir())
        return false;
    std::unique_ptr<Connection> rights;
    // An empty connection string or a failed connect (60 as the limit) is recorded in the
    // application log when a POS connection exists.
    if (connectionString.isEmpty() || !ConnectADO(connectionString, rights, 60)) {
        if (Connection* pos = posConnection())
            WriteAPLog(*pos, globals().exeName, QStringLiteral("DailyJXMenuBackup"),
                       QStringLiteral("Connect_JXMENU_Fail"));
        return false;
    }
    SetDBType(*rights);
    bool all = true;
    for (const Section& s : kRightsTables) {
        auto rs = rights->query(selectOf(s));
        if (!rs) {
            WriteErrLogSilent(label, QLatin1String(s.table) + QStringLiteral(": ") + rights->lastError());
            all = false;
            continue;
        }
        QByteArray bytes;
        // A table without rows writes nothing, so its earlier file stays.
        if (!appendSection(QString::fromLatin1(s.table), s.columns, *rs, bytes))
            continue; // no rows: the earlier file stays
        // The file has the layout of SaveRST2CSV: no section line.
        bytes = bytes.mid(bytes.indexOf("\r\n") + 2);
        QString why;
        const QString file = QDir(folder).filePath(QLatin1String(s.table) + QStringLiteral(".TXT"));
        // The rights files are written readable and writable by the owner only. A write failure is
        // logged but does not change the result.
        if (!writeWhole(file, bytes, why, true))
            WriteErrLog(QStringLiteral("SaveRST2CSV"), why);
    }
    return all;
}

ExportResult cmdUpdatePOSmenu(const RunContext& ctx, std::optional<QDate>)
{
    // The transfer file lives in the program folder under a fixed name and is replaced on each
    // run.
    const QString path = QDir(ctx.programDir()).filePath(QStringLiteral("DDMenu_SC.TXT"));
    if (!ctx.upload || !GenDDMenu(path, *ctx.upload)) {
        if (!ctx.upload)
            WriteErrLog(QStringLiteral("fdRQ3_GenDDMenu"), QStringLiteral("SC主機資料庫未連線"));
        WriteFGLog(kMenu, QStringLiteral("下載SC主機基本資料發生錯誤!!"));
        return ExportResult::Failed;
    }
    WriteFGLog(kMenu, QStringLiteral("下載SC主機基本資料OK:") + path);
    if (!ctx.pos) {
        WriteFGLog(kMenu, QStringLiteral("轉入SC主機基本資料失敗: ") + path);
        return ExportResult::Failed;
    }
    Connection& pos = *ctx.pos;

    // The loaded xxPARAM replaces the POS's own business day and store id: keep them. Written back under the
    // POS's own spelling, which a PostgreSQL POS compares with letter case.
    QString opDate, storeId;
    // Without an OPDATE parameter, today's date from the run's clock (or the system clock) is kept
    // instead.
    if (!getParamValue(pos, QStringLiteral("OPDATE"), opDate))
        opDate = (ctx.clock ? ctx.clock->now() : QDateTime::currentDateTime()).toString(QStringLiteral("yyyy/MM/dd"));
    if (!getParamValue(pos, QStringLiteral("StoreID"), storeId))
        storeId = QStringLiteral("??StoreID??");

    // No error pointer is passed, so LoadMenu logs its own failure reason.
    const bool loaded = LoadMenu(path, pos);
    WriteFGLog(kMenu, loaded ? QStringLiteral("轉入SC主機基本資料OK") : QStringLiteral("轉入SC主機基本資料失敗: ") + path);
    // Both values are written back even when the load failed.
    if (!SetParamValue(pos, QStringLiteral("OPDATE"), opDate))
        WriteFGLog(kMenu, QStringLiteral("設定參數(OPDate)失敗:") + opDate);
    if (!SetParamValue(pos, QStringLiteral("StoreID"), storeId))
        WriteFGLog(kMenu, QStringLiteral("設定參數(StoreID)失敗:") + storeId);

    // The rights backup only adds log lines; the result of the command depends on the load alone.
    const QString rights = hostRightsConnectionString(ctx.settings);
    if (rights.isEmpty()) {
        WriteFGLog(kMenu, QStringLiteral("無法連線SC主機權限資料庫:"));
    } else if (!DailyJXMenuBackup(QDir(ctx.programDir()).filePath(QStringLiteral("JX_MENU")), rights)) {
        WriteFGLog(kMenu, QStringLiteral("下載SC主機選單權限資料發生錯誤!!"));
    }
    return loaded ? ExportResult::Delivered : ExportResult::Failed;
}

} // namespace orl
