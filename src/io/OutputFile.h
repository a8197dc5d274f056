#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

namespace orl {

/// A text file kept open for a whole export, with its encoding and line end fixed when it is made.
/// Nothing is reported here: the exporter decides what a failure means and logs it under its own label.
class OutputFile {
public:
    enum class Encoding { Big5, Utf8 };      ///< UTF-8 is written without a byte-order mark
    enum class LineEnd { CrLf, Lf, None };
    enum class Mode { Append, Truncate };     ///< append to an existing file, or start it anew

    explicit OutputFile(Encoding encoding = Encoding::Big5, LineEnd lineEnd = LineEnd::CrLf);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Opens (creates when missing) `path`. False when it cannot be opened.
    bool open(const QString& path, Mode mode = Mode::Append);
    bool isOpen() const { return m_file.isOpen(); }
    /// Writes the text in the file's encoding, without a line end.
    bool write(const QString& text);
    /// Writes the text and the line end.
    bool writeLine(const QString& text);
    /// Writes bytes unchanged (records already encoded, e.g. by padRightBig5).
    bool writeBytes(const QByteArray& bytes);
    /// Writes the bytes and the line end.
    bool writeBytesLine(const QByteArray& bytes);
    /// Closes the file; false when any write or the close failed since open().
    bool close();

    QString path() const { return m_file.fileName(); }
    QString errorString() const { return m_error; }
    Encoding encoding() const { return m_encoding; }
    LineEnd lineEnd() const { return m_lineEnd; }
    /// The bytes of one line end.
    QByteArray lineEndBytes() const;
    /// `text` in the file's encoding.
    QByteArray encode(const QString& text) const;

private:
    Encoding m_encoding;
    LineEnd m_lineEnd;
    QFile m_file;
    bool m_failed = false;
    QString m_error;
};

} // namespace orl
