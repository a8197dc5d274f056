#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace orl {

/// A text file kept open for a whole export, with its encoding and line end fixed when it is made.
/// Nothing is reported here: the exporter decides what a failure means and logs it under its own label.
///
/// The file is staged: everything is written to a copy under stagingName() beside it (for Append, a copy of the
/// file as it stood), which close() flushes to the disk and then puts in place in one step. A failed write, a
/// run that failed (DiscardingOutputs), an exception or a killed process leaves the file exactly as it was, so
/// a reader or the upload step never sees half a file and a re-run never appends twice.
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
    /// Closes the file and puts it in place; false when any write, the flush or the replacement failed since
    /// open(), and then the file is as it was before open(). Inside DiscardingOutputs the staged copy is
    /// thrown away instead (and the result is false).
    bool close();
    /// First half of close(): the staged copy is flushed to the disk and closed, not yet in place.
    bool finish();
    /// Second half of close(): a finished copy replaces the file.
    bool commit();
    /// Throws the staged copy away; the file stays as it was.
    void discard();

    /// The name a file is staged under while it is written: "~" + name + ".orltmp", which no waiting-file
    /// pattern of any mode matches ("*.txt", "*.csv", "B*", "*.*L" ...).
    static QString stagingName(const QString& fileName);
    /// The staging path of `path` (same folder, so the final rename stays on one file system).
    static QString stagingPath(const QString& path);

    QString path() const { return m_path; }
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
    QString m_path;
    bool m_failed = false;
    bool m_finished = false; ///< a staged copy waits for commit()
    QString m_error;
};

/// Closes files that belong together (one run's files of a day): all of them are put in place, or, when any
/// write, flush or close failed, none. False in that case; every file is then as it was.
bool closeTogether(std::initializer_list<OutputFile*> files);
/// The first half of closeTogether: every file written out under its staging name, not yet in place (for a look at
/// the bytes before they go in). When any failed, or the run discards its outputs, all are discarded and false.
bool finishTogether(std::initializer_list<OutputFile*> files);

/// While one lives, OutputFile::close() on this thread throws the staged copy away: a run that failed tidies
/// up its files without delivering half of them.
class DiscardingOutputs {
public:
    DiscardingOutputs();
    ~DiscardingOutputs();
    DiscardingOutputs(const DiscardingOutputs&) = delete;
    DiscardingOutputs& operator=(const DiscardingOutputs&) = delete;
    static bool active();
};

/// While one lives, every file this thread puts in place (OutputFile::close/commit, stagedCopy) is reported to
/// it by its path: the service keeps a record of what a run delivered.
class PlacedFiles {
public:
    PlacedFiles();
    ~PlacedFiles();
    PlacedFiles(const PlacedFiles&) = delete;
    PlacedFiles& operator=(const PlacedFiles&) = delete;
    const QStringList& paths() const { return m_paths; }
    /// Called where a file was put in place.
    static void note(const QString& path);

private:
    QStringList m_paths;
    PlacedFiles* m_outer = nullptr;
};

/// Copies `source` to `target` through the staging name and a rename, flushed to the disk, replacing `target`
/// only when the copy is complete. False, with `target` as it was and no staged copy left, on any failure.
bool stagedCopy(const QString& source, const QString& target, QString* error = nullptr);

} // namespace orl
