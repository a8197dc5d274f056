#pragma once
#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <deque>

namespace orl {

/// Appends "YYYY-MM-DD HH:MM:SS => text" CR LF (Big5) to the program log, or to `path` when given.
void WriteLog(const QString& text, const QString& path = QString());
/// Beep, six-line record in the error log, then the operator's warning box with lines 2–6.
void WriteErrLog(const QString& label, const QString& description, int code = -1);
/// Error-log record only.
void WriteErrLogSilent(const QString& label, const QString& description, int code = -1);
/// One row in the log grid (newest first, 1000 rows at most).
void WriteFGLog(const QString& type, const QString& message);

/// The lines 2–6 of an error record, CR LF separated (shown in the alert box).
QString errorRecordBody(const QString& label, const QString& description, int code);

/// Size above which the program log and the error log are trimmed.
inline constexpr qint64 kLogFileLimit = 1000 * 1024;
/// When `path` is larger than kLogFileLimit, keeps its newest part (about half the limit), starting at a whole
/// line, or at a line that starts with `recordStart` when one is given. Nothing changes when the file cannot be
/// rewritten.
void trimLogFile(const QString& path, const QByteArray& recordStart = QByteArray());
/// Trims the program log and the error log (at start; writes trim them as they pass the limit).
void trimLogFiles();

/// While one lives, the log files a thread appends to stay open between lines (an export writes a line for
/// every check, and opening the file for each cost more than the rest of its work). Nests; the files close
/// when the outermost one ends.
class KeepLogOpen {
public:
    KeepLogOpen();
    ~KeepLogOpen();
    KeepLogOpen(const KeepLogOpen&) = delete;
    KeepLogOpen& operator=(const KeepLogOpen&) = delete;
};

/// The log grid's rows as a model a window can show: columns "時間", "類型", "訊息".
class LogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QDateTime time;
        QString type;
        QString message;
    };
    explicit LogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void add(const QString& type, const QString& message);
    /// "清除": leaves the header, removes every row.
    void clear();
    void setLimit(int rows);
    int limit() const { return m_limit; }
    const Row& row(int i) const { return m_rows[static_cast<size_t>(i)]; }

signals:
    /// Emitted for every added row (the headless front end prints them).
    void rowAdded(const QString& time, const QString& type, const QString& message);

private:
    std::deque<Row> m_rows;
    int m_limit = 1000;
};

LogModel& logModel();

} // namespace orl
