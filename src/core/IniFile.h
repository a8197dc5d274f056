#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>

namespace orl {

/// A Windows profile file ("[Section]" / "Key=Value" lines) read and written the way
/// GetPrivateProfileString / WritePrivateProfileString do: section and key names ignore letter case,
/// names and values are trimmed of blanks, a value in matching quotes loses them, the first
/// occurrence of a section or key wins. Lines this class does not change are written back byte for byte.
///
/// Text is Big5 (installations edited with Windows tools) or UTF-8 (detected by a BOM, or by valid UTF-8
/// containing non-ASCII bytes). A file that is neither is refused: load() fails and save() is never
/// attempted by the callers, so nothing of it is lost.
class IniFile {
public:
    enum class Encoding { Big5, Utf8 };
    /// Larger files are refused rather than read.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    /// `newFileEncoding`: the encoding of a file that does not exist yet or holds only ASCII.
    explicit IniFile(Encoding newFileEncoding = Encoding::Big5);

    /// Reads `path`. A missing file is an empty profile (true). False when the file cannot be read or its text
    /// is neither valid UTF-8 nor valid Big5; errorString() says why and the profile stays empty.
    bool load(const QString& path);
    /// Parses bytes as load() does; false when they are neither UTF-8 nor Big5.
    bool parse(const QByteArray& bytes);
    QString errorString() const { return m_error; }

    /// Value of `key` in `section`, trimmed, without surrounding quotes; empty when missing.
    QString value(const QString& section, const QString& key) const;
    bool contains(const QString& section, const QString& key) const;
    /// Replaces the first `key` of `section` or appends it (and the section when missing).
    /// Line breaks inside `value` become blanks: they would otherwise start new lines of the file.
    void setValue(const QString& section, const QString& key, const QString& value);
    /// Removes the first `key` of `section`; false when it was not there.
    bool remove(const QString& section, const QString& key);

    /// The whole file as it would be saved.
    QByteArray toBytes() const;
    /// Writes through a temporary file in the same folder and a rename, so a crash leaves either the old or
    /// the new file. `permissions`, when given, are set on the new file before any content is written.
    bool save(const QString& path, QFileDevice::Permissions permissions = {});

    Encoding encoding() const { return m_encoding; }
    bool hasBom() const { return m_bom; }

private:
    struct Line {
        QByteArray raw;  ///< bytes without the line end, as read (or encoded when changed)
        QByteArray eol;  ///< "\r\n", "\n", "\r" or empty for a last line without one
        QString text;    ///< decoded raw
    };
    /// [first, end) line indexes of the first section named `section`; first = -1 when missing.
    std::pair<int, int> sectionRange(const QString& section) const;
    int findKey(const QString& section, const QString& key) const;
    QByteArray encode(const QString& text) const;
    QByteArray defaultEol() const;

    QList<Line> m_lines;
    Encoding m_encoding;
    bool m_bom = false;
    QString m_error;
};

} // namespace orl
