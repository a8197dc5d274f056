/*
 * Writes text files and copies through a staged sibling file that is flushed to the disk and then
 * swapped in with replaceFile, so a target is either left as it was or fully replaced. An
 * OutputFile goes open, then writes, then finish (flush and close the staged copy), then commit
 * (put it in place); close() runs both halves. finishTogether and closeTogether use the split to
 * stage a set of files and place them only when every one was flushed. Two thread-local values are
 * shared: the DiscardingOutputs count makes close, commit and finishTogether throw staged copies
 * away, and a stack of PlacedFiles scopes receives every path placed by commit or stagedCopy.
 */
#include "io/OutputFile.h"

#include "core/TextCodec.h"
#include "io/FileSync.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace orl {
namespace {

// Per-thread nesting count of live DiscardingOutputs; active() stays true until the outermost one
// ends.
thread_local int t_discarding = 0;
// Innermost live PlacedFiles of this thread; each links to the one it hid through m_outer, forming
// a stack that the destructor pops.
thread_local orl::PlacedFiles* t_placed = nullptr;

/// Copies the bytes of `source` (when it exists) into the open `out`.
bool copyInto(const QString& source, QFile& out, QString& error)
{
    QFile in(source);
    // A missing source copies nothing and succeeds, so appending to a file not yet made starts
    // from empty.
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        // Reads go in 64 KiB chunks; an empty read counts as a failure only when the device
        // reports an error.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            error = in.errorString();
            return false;
        }
        if (out.write(chunk) != chunk.size()) {
            error = out.errorString();
            return false;
        }
    }
    return true;
}

} // namespace

QString OutputFile::stagingName(const QString& fileName)
{
    return QStringLiteral("~") + fileName + QStringLiteral(".orltmp");
}

QString OutputFile::stagingPath(const QString& path)
{
    const QFileInfo fi(path);
    return fi.dir().filePath(stagingName(fi.fileName()));
}

DiscardingOutputs::DiscardingOutputs()
{
    ++t_discarding;
}

DiscardingOutputs::~DiscardingOutputs()
{
    --t_discarding;
}

bool DiscardingOutputs::active()
{
    return t_discarding > 0;
}

bool stagedCopy(const QString& source, const QString& target, QString* error)
{
    QString why;
    QFile in(source);
    if (!in.exists()) {
        if (error)
            *error = QStringLiteral("no file ") + source;
        return false;
    }
    const QString staged = OutputFile::stagingPath(target);
    QFile::remove(staged); // left by a run that was killed
    QFile out(staged);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!ok)
        why = out.errorString();
    // The && skips the copy after a failed open, so `why` keeps the open error.
    ok = ok && copyInto(source, out, why);
    if (ok && !syncToDisk(out)) {
        ok = false;
        why = out.errorString();
    }
    if (out.isOpen())
        out.close();
    if (ok && out.error() != QFileDevice::NoError) {
        ok = false;
        why = out.errorString();
    }
    if (ok) {
        // The staged copy takes the source's permissions plus owner read and write before it
        // replaces the target.
        QFile::setPermissions(staged, QFile::permissions(source) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
        ok = replaceFile(staged, target);
        if (!ok)
            why = QStringLiteral("cannot replace ") + target;
        else
            PlacedFiles::note(target);
    }
    if (!ok) {
        // Any failure removes the staged copy, so neither a partial target nor a leftover staging
        // file stays.
        QFile::remove(staged);
        if (error)
            *error = why;
    }
    return ok;
}

OutputFile::OutputFile(Encoding encoding, LineEnd lineEnd)
    : m_encoding(encoding)
    , m_lineEnd(lineEnd)
{
}

OutputFile::~OutputFile()
{
    // A file left open is closed as close() would; one left by a failed run or an exception stays as it was.
    if ((m_file.isOpen() || m_finished) && std::uncaught_exceptions() == 0)
        (void)close();
    else
        discard();
}

bool OutputFile::open(const QString& path, Mode mode)
{
    // Drops a staged copy from an earlier open() of this object without placing it.
    discard();
    m_failed = false;
    m_error.clear();
    m_path = path;
    if (path.isEmpty()) {
        m_failed = true;
        m_error = QStringLiteral("no file name");
        return false;
    }
    const QString staged = stagingPath(path);
    QFile::remove(staged); // left by a run that was killed
    m_file.setFileName(staged);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_failed = true;
        m_error = m_file.errorString();
        return false;
    }
    // Appending extends a copy: the file itself keeps its old bytes until the copy is complete.
    if (mode == Mode::Append && !copyInto(path, m_file, m_error)) {
        m_failed = true;
        discard();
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
    QByteArray bytes = encode(text); // encoded with room to spare: the line end goes in without a new copy
    bytes += lineEndBytes();
    return writeBytes(bytes);
}

bool OutputFile::finish()
{
    if (m_file.isOpen()) {
        // No flush after a failed write, since the copy is discarded below; close errors are
        // checked afterwards because buffered bytes are written then.
        if (!m_failed && !syncToDisk(m_file)) {
            m_failed = true;
            m_error = m_file.errorString();
        }
        m_file.close();
        if (m_file.error() != QFileDevice::NoError && !m_failed) {
            m_failed = true;
            m_error = m_file.errorString();
        }
        // Set even on failure, but the discard below clears it, so commit() then finds nothing
        // finished.
        m_finished = true;
    }
    if (m_failed)
        discard();
    return !m_failed;
}

bool OutputFile::commit()
{
    // Nothing finished: e.g. after a failed finish() this is false, and a second commit() is true
    // without doing anything.
    if (!m_finished)
        return !m_failed;
    if (m_failed || DiscardingOutputs::active()) {
        discard();
        return false;
    }
    m_finished = false;
    const QString staged = m_file.fileName();
    // The name is cleared before the rename so a later discard() or the destructor cannot remove a
    // path that now belongs to the target.
    m_file.setFileName(QString());
    if (!replaceFile(staged, m_path)) {
        m_failed = true;
        m_error = QStringLiteral("cannot replace ") + m_path;
        QFile::remove(staged);
        return false;
    }
    PlacedFiles::note(m_path);
    return true;
}

PlacedFiles::PlacedFiles()
    : m_outer(t_placed)
{
    t_placed = this;
}

PlacedFiles::~PlacedFiles()
{
    t_placed = m_outer;
}

void PlacedFiles::note(const QString& path)
{
    // Every scope on the chain hears the path, not only the innermost; each records a path once.
    for (PlacedFiles* p = t_placed; p; p = p->m_outer) {
        if (!p->m_paths.contains(path))
            p->m_paths.append(path);
    }
}

void OutputFile::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_file.fileName().isEmpty())
        QFile::remove(m_file.fileName());
    m_finished = false;
    m_file.setFileName(QString());
}

bool OutputFile::close()
{
    if (DiscardingOutputs::active()) {
        // E.g. close() on a never-opened object returns true, while an open or finished one is
        // thrown away and returns false.
        const bool wasOpen = m_file.isOpen() || m_finished;
        discard();
        return !wasOpen && !m_failed;
    }
    const bool finished = finish();
    // commit() goes first so it runs even when finish() failed; it then returns false because
    // m_failed is set.
    return commit() && finished;
}

bool finishTogether(std::initializer_list<OutputFile*> files)
{
    bool ok = true;
    for (OutputFile* f : files)
        ok = f->finish() && ok;
    if (!ok || DiscardingOutputs::active()) {
        // Every file is discarded, including those that finished without error, so none of the set
        // is placed.
        for (OutputFile* f : files)
            f->discard();
        return false;
    }
    return true;
}

bool closeTogether(std::initializer_list<OutputFile*> files)
{
    if (!finishTogether(files))
        return false;
    bool ok = true;
    for (OutputFile* f : files)
        ok = f->commit() && ok;
    return ok;
}

} // namespace orl
