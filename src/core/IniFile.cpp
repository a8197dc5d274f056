/*
 * Keeps a profile file as a list of lines, each holding its original bytes, its line end and its
 * decoded text, so lines that are never changed are written back unchanged. load() reads the file
 * and hands the bytes to parse(), which picks the encoding and splits the lines. value(),
 * contains(), setValue() and remove() all find their line through findKey(), which searches only
 * the range sectionRange() gives for the first matching section. Edits re-encode just the changed
 * or added lines with encode(), and toBytes() joins the BOM, bytes and line ends for save().
 * m_error holds the reason for the last failed load, parse or save.
 */
#include "core/IniFile.h"

#include "core/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <utility>

namespace orl {
namespace {

// The blanks the profile functions strip around names and values.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

// Strips only isBlank characters from both ends, so "\t a b " gives "a b".
QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

/// Section name when `line` is a section header.
std::optional<QStringView> sectionName(QStringView line)
{
    const QStringView t = trimBlanks(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.lastIndexOf(u']');
    // A "[" with no later "]" is not a header, "[]" gives an empty name, and text after the last
    // "]" is ignored, so "[Main] ;x" names "Main".
    if (close < 1)
        return std::nullopt;
    return t.mid(1, close - 1);
}

/// Key name of a key line (a line without "=" is a key without value); empty for blank and comment lines.
QStringView keyName(QStringView line)
{
    const QStringView t = trimBlanks(line);
    // Blank lines and ";" lines return an empty name, as does a line such as "=5", so findKey
    // skips all three.
    if (t.isEmpty() || t.startsWith(u';'))
        return {};
    const qsizetype eq = t.indexOf(u'=');
    // "  Port = 80" gives "Port", while "Flag" with no "=" is itself the key name.
    return eq < 0 ? t : trimBlanks(t.left(eq));
}

QStringView rawValue(QStringView line)
{
    // Splits the untrimmed line at its first "=", so "a = 'x' " gives "'x'", and a key line
    // without "=" has an empty value.
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QStringView() : trimBlanks(line.mid(eq + 1));
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasNonAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

} // namespace

IniFile::IniFile(Encoding newFileEncoding)
    : m_encoding(newFileEncoding)
{
}

bool IniFile::load(const QString& path)
{
    // Cleared first, so a missing or unreadable file leaves an empty profile rather than the
    // previous one.
    m_lines.clear();
    m_bom = false;
    m_error.clear();
    QFile f(path);
    // A missing file counts as success with no lines; a later setValue() and save() then create
    // it.
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("無法讀取設定檔 %1: %2").arg(path, f.errorString());
        return false;
    }
    // A settings file is a few kilobytes; one this large is damaged or not a settings file, and reading it
    // every cycle would cost the service its memory.
    if (f.size() > kMaxFileSize) {
        m_error = QStringLiteral("設定檔 %1 過大(%2 bytes, 上限 1 MB), 請檢查檔案").arg(path).arg(f.size());
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("無法讀取設定檔 %1: %2").arg(path, f.errorString());
        return false;
    }
    // parse() leaves only the reason in m_error; the path is put in front of it here.
    if (!parse(bytes)) {
        m_error = QStringLiteral("設定檔 %1 %2").arg(path, m_error);
        return false;
    }
    return true;
}

bool IniFile::parse(const QByteArray& input)
{
    m_lines.clear();
    m_bom = false;
    m_error.clear();
    // A copy, because a BOM is cut off before the text is checked and decoded.
    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        bytes.remove(0, 3);
        if (!isValidUtf8(bytes)) {
            m_error = QStringLiteral("以 UTF-8 標記開頭, 內容卻不是有效的 UTF-8 文字");
            return false;
        }
        m_encoding = Encoding::Utf8;
    } else if (hasNonAscii(bytes)) {
        // A pure-ASCII file keeps the encoding m_encoding already holds, from the constructor or
        // an earlier parse(); UTF-8 is tried before Big5.
        if (isValidUtf8(bytes))
            m_encoding = Encoding::Utf8;
        else if (isValidBig5(bytes))
            m_encoding = Encoding::Big5;
        else {
            m_error = QStringLiteral("不是有效的 Big5 或 UTF-8 文字");
            return false;
        }
    }
    // Big5 trail bytes never fall on CR or LF, so lines can be split on bytes in both encodings.
    qsizetype pos = 0;
    const qsizetype n = bytes.size();
    // For "a\r\nb\rc\n" this gives "a" with "\r\n", "b" with "\r" and "c" with "\n"; input that
    // ends in a line break adds no empty last line, and empty input gives no lines.
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        Line line;
        line.raw = bytes.mid(pos, end - pos);
        qsizetype next = end;
        if (end < n) {
            // CR LF counts as one line end; a lone CR or a lone LF also ends a line.
            next = (bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') ? end + 2 : end + 1;
            line.eol = bytes.mid(end, next - end);
        }
        line.text = m_encoding == Encoding::Utf8 ? QString::fromUtf8(line.raw) : fromBig5(line.raw);
        m_lines.append(line);
        pos = next;
    }
    return true;
}

std::pair<int, int> IniFile::sectionRange(const QString& section) const
{
    int first = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(m_lines[i].text);
        if (!name)
            continue;
        // The first header after the match ends the range, whatever its name, so a later section
        // of the same name is never searched.
        if (first >= 0)
            return {first, i};
        // Lines before the first header belong to no section and are never found.
        if (sameName(*name, section))
            first = i + 1;
    }
    // A match in the last section runs to the end of the file; no match keeps first at -1.
    return {first, static_cast<int>(m_lines.size())};
}

int IniFile::findKey(const QString& section, const QString& key) const
{
    const auto [first, end] = sectionRange(section);
    if (first < 0)
        return -1;
    // Only the first key of that name counts.
    for (int i = first; i < end; ++i) {
        const QStringView name = keyName(m_lines[i].text);
        if (!name.isEmpty() && sameName(name, key))
            return i;
    }
    return -1;
}

QString IniFile::value(const QString& section, const QString& key) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return {};
    // A value of 'x' gives x, while mismatched quotes or a single quote character are kept.
    QStringView v = rawValue(m_lines[i].text);
    // The profile functions drop one pair of matching quotes around a value.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v.toString();
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    return findKey(section, key) >= 0;
}

QByteArray IniFile::encode(const QString& text) const
{
    // Big5 files take "?" for characters code page 950 cannot hold, as the Windows profile functions do;
    // a UTF-8 file stays UTF-8 so its other lines keep their bytes.
    return m_encoding == Encoding::Utf8 ? text.toUtf8() : toBig5(text);
}

QByteArray IniFile::defaultEol() const
{
    for (const Line& l : m_lines) {
        if (!l.eol.isEmpty())
            return l.eol;
    }
    return QByteArrayLiteral("\r\n");
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    QString v = value;
    // Each CR and each LF becomes one blank, so "a\r\nb" is stored as "a  b".
    v.replace(u'\r', u' ').replace(u'\n', u' ');

    const int existing = findKey(section, key);
    if (existing >= 0) {
        Line& l = m_lines[existing];
        // Keeps the key as spelled in the file but drops the blanks around "=" and the old value;
        // the other lines keep their bytes.
        l.text = keyName(l.text).toString() + u'=' + v;
        l.raw = encode(l.text);
        return;
    }
    // A new line ends the way the file's first ended line does, or with CR LF when no line has an
    // end.
    const QByteArray eol = defaultEol();
    Line keyLine{encode(key + u'=' + v), eol, key + u'=' + v};

    const auto [first, end] = sectionRange(section);
    if (first >= 0) {
        // After the section's last non-blank line, so a blank line before the next section stays there.
        int at = end;
        while (at > first && trimBlanks(m_lines[at - 1].text).isEmpty())
            --at;
        // Inserting after a last line without a line end would otherwise join the two lines on
        // save.
        if (at > 0 && m_lines[at - 1].eol.isEmpty())
            m_lines[at - 1].eol = eol;
        m_lines.insert(at, keyLine);
        return;
    }
    // A missing section goes at the end, after a blank line unless the last line is already blank;
    // in an empty profile only the header and the key are added.
    if (!m_lines.isEmpty()) {
        if (m_lines.last().eol.isEmpty())
            m_lines.last().eol = eol;
        if (!trimBlanks(m_lines.last().text).isEmpty())
            m_lines.append(Line{QByteArray(), eol, QString()});
    }
    const QString header = u'[' + section + u']';
    m_lines.append(Line{encode(header), eol, header});
    m_lines.append(keyLine);
}

bool IniFile::remove(const QString& section, const QString& key)
{
    const int i = findKey(section, key);
    if (i < 0)
        return false;
    // Only the first occurrence is removed, so a later duplicate of the key in that section
    // becomes the one value() sees.
    m_lines.removeAt(i);
    return true;
}

// The BOM is written back only when parse() found one.
QByteArray IniFile::toBytes() const
{
    QByteArray out;
    if (m_bom)
        out += "\xEF\xBB\xBF";
    for (const Line& l : m_lines)
        out += l.raw + l.eol;
    return out;
}

bool IniFile::save(const QString& path, QFileDevice::Permissions permissions)
{
    m_error.clear();
    // QSaveFile writes to a temporary file and replaces path only on commit(); returning without
    // commit() discards the temporary file.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("無法寫入設定檔 %1: %2").arg(path, f.errorString());
        return false;
    }
    if (permissions && !f.setPermissions(permissions)) {
        f.cancelWriting();
        m_error = QStringLiteral("無法設定檔案權限 %1").arg(path);
        return false;
    }
    const QByteArray bytes = toBytes();
    // A short write or a failed commit leaves the old file in place.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        m_error = QStringLiteral("無法寫入設定檔 %1: %2").arg(path, f.errorString());
        return false;
    }
    // Applied to the path again after the commit, with its result not checked.
    if (permissions)
        QFile::setPermissions(path, permissions);
    return true;
}

} // namespace orl
