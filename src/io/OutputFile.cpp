#include "io/OutputFile.h"

#include "core/TextCodec.h"

namespace orl {

OutputFile::OutputFile(Encoding encoding, LineEnd lineEnd)
    : m_encoding(encoding)
    , m_lineEnd(lineEnd)
{
}

OutputFile::~OutputFile()
{
    if (m_file.isOpen())
        m_file.close();
}

bool OutputFile::open(const QString& path, Mode mode)
{
    if (m_file.isOpen())
        m_file.close();
    m_failed = false;
    m_error.clear();
    m_file.setFileName(path);
    const QIODevice::OpenMode how =
        QIODevice::WriteOnly | (mode == Mode::Append ? QIODevice::Append : QIODevice::Truncate);
    if (path.isEmpty() || !m_file.open(how)) {
        m_failed = true;
        m_error = path.isEmpty() ? QStringLiteral("no file name") : m_file.errorString();
        return false;
    }
    return true;
}

QByteArray OutputFile::lineEndBytes() const
{
    switch (m_lineEnd) {
    case LineEnd::CrLf:
        return QByteArrayLiteral("\r\n");
    case LineEnd::Lf:
        return QByteArrayLiteral("\n");
    case LineEnd::None:
        return {};
    }
    return {};
}

QByteArray OutputFile::encode(const QString& text) const
{
    return m_encoding == Encoding::Utf8 ? text.toUtf8() : toBig5(text);
}

bool OutputFile::writeBytes(const QByteArray& bytes)
{
    if (!m_file.isOpen()) {
        m_failed = true;
        if (m_error.isEmpty())
            m_error = QStringLiteral("file not open");
        return false;
    }
    if (m_file.write(bytes) != bytes.size()) {
        m_failed = true;
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

bool OutputFile::writeBytesLine(const QByteArray& bytes)
{
    return writeBytes(bytes + lineEndBytes());
}

bool OutputFile::write(const QString& text)
{
    return writeBytes(encode(text));
}

bool OutputFile::writeLine(const QString& text)
{
    return writeBytes(encode(text) + lineEndBytes());
}

bool OutputFile::close()
{
    if (m_file.isOpen()) {
        if (!m_file.flush()) {
            m_failed = true;
            m_error = m_file.errorString();
        }
        m_file.close();
        if (m_file.error() != QFileDevice::NoError && !m_failed) {
            m_failed = true;
            m_error = m_file.errorString();
        }
    }
    return !m_failed;
}

} // namespace orl
