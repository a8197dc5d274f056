#include "core/Log.h"

#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Operator.h"
#include "core/Platform.h"
#include "core/TextCodec.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <map>
#include <memory>

namespace orl {
namespace {

/// The files kept open by KeepLogOpen, per thread (a thread's lines never wait for another's).
struct HeldFiles {
    int depth = 0;
    std::map<QString, std::unique_ptr<QFile>> files;
};
thread_local HeldFiles t_held;

void closeHeld(const QString& path)
{
    t_held.files.erase(path);
}

/// Appends to `path`; `sizeAfter` gets the file's size after the write.
bool appendBytes(const QString& path, const QByteArray& bytes, qint64* sizeAfter = nullptr)
{
    if (path.isEmpty())
        return false;
    std::unique_ptr<QFile> opened;
    QFile* f = nullptr;
    if (t_held.depth > 0) {
        auto held = t_held.files.find(path);
        if (held != t_held.files.end())
            f = held->second.get();
    }
    if (!f) {
        opened = std::make_unique<QFile>(path);
        // One write of the whole record: Qt's write buffer would only add a copy.
        if (!opened->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        f = opened.get();
    }
    const bool ok = f->write(bytes) == bytes.size();
    if (sizeAfter)
        *sizeAfter = sizeAfterAppend(*f);
    if (!ok)
        closeHeld(path); // opened again for the next line
    else if (opened && t_held.depth > 0)
        t_held.files.emplace(path, std::move(opened));
    return ok;
}

/// "yyyy-MM-dd HH:mm:ss" of `now`, formatted once a second: an export may log a line per check.
const QString& logStamp(const QDateTime& now)
{
    thread_local qint64 day = -1;
    thread_local int second = -1;
    thread_local QString text;
    const qint64 d = now.date().toJulianDay();
    const int s = now.time().msecsSinceStartOfDay() / 1000;
    if (d != day || s != second) {
        text = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        day = d;
        second = s;
    }
    return text;
}

/// An error-log record starts with this line; a trimmed error log starts at a whole record.
QByteArray errRecordStart()
{
    return toBig5(QStringLiteral("**記錄時間 - "));
}

void writeErrRecord(const QString& label, const QString& description, int code)
{
    const QDateTime now = clock().now();
    QString record = QStringLiteral("**記錄時間 - ") + now.toString(QStringLiteral("yy/MM/dd, HH:mm:ss ")) +
                     QStringLiteral("\r\n") + errorRecordBody(label, description, code);
    qint64 size = 0;
    // A lost record is all an error writer may lose.
    if (appendBytes(globals().errPath, toBig5(record), &size) && size > kLogFileLimit)
        trimLogFile(globals().errPath, errRecordStart());
}

} // namespace

QString errorRecordBody(const QString& label, const QString& description, int code)
{
    const QString number = code < 0 ? QString::number(code) : QStringLiteral(" ") + QString::number(code);
    return QStringLiteral("處理程序: (") + label + QStringLiteral(")\r\n") + QStringLiteral("執行錯誤, 代碼: ") + number +
           QStringLiteral("\r\n") + QStringLiteral("訊息: \r\n") + QStringLiteral("     ") + description +
           QStringLiteral("\r\n\r\n");
}

void WriteLog(const QString& text, const QString& path)
{
    const QString target = path.isEmpty() ? globals().logPath : path;
    const QString line =
        logStamp(clock().now()) + QStringLiteral(" => ") + text + QStringLiteral("\r\n");
    qint64 size = 0;
    if (!appendBytes(target, toBig5(line), &size))
        WriteErrLogSilent(QStringLiteral("WriteLog"), QStringLiteral("無法寫入檔案: ") + target, 75);
    else if (size > kLogFileLimit && target == globals().logPath)
        trimLogFile(target);
}

void WriteErrLog(const QString& label, const QString& description, int code)
{
    op().beep();
    writeErrRecord(label, description, code);
    op().alert(programTitle(), errorRecordBody(label, description, code));
}

void WriteErrLogSilent(const QString& label, const QString& description, int code)
{
    writeErrRecord(label, description, code);
}

void WriteFGLog(const QString& type, const QString& message)
{
    logModel().add(type, message);
}

KeepLogOpen::KeepLogOpen()
{
    ++t_held.depth;
}

KeepLogOpen::~KeepLogOpen()
{
    if (--t_held.depth == 0)
        t_held.files.clear();
}

void trimLogFile(const QString& path, const QByteArray& recordStart)
{
    // The trimmed log replaces the file: a handle kept open would go on writing to the old one.
    closeHeld(path);
    QFile in(path);
    if (in.size() <= kLogFileLimit || !in.open(QIODevice::ReadOnly))
        return;
    // Keep the newest half, so a long-running program trims seldom; start at a whole line (and record) so no
    // Big5 character or error record is cut in two.
    const qint64 keep = kLogFileLimit / 2;
    if (!in.seek(in.size() - keep))
        return;
    const QByteArray tail = in.read(keep);
    in.close();
    qsizetype from = tail.indexOf("\r\n");
    from = from < 0 ? tail.size() : from + 2;
    if (!recordStart.isEmpty()) {
        while (from < tail.size() && !QByteArrayView(tail).sliced(from).startsWith(recordStart)) {
            const qsizetype next = tail.indexOf("\r\n", from);
            from = next < 0 ? tail.size() : next + 2;
        }
    }
    // Written aside and renamed over the log: a failure leaves the old log as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(tail.constData() + from, tail.size() - from);
    out.commit();
}

void trimLogFiles()
{
    trimLogFile(globals().logPath);
    trimLogFile(globals().errPath, errRecordStart());
}

LogModel::LogModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int LogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant LogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rowCount())
        return {};
    const Row& r = m_rows[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case 0:
        return r.time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    case 1:
        return r.type;
    case 2:
        return r.message;
    default:
        return {};
    }
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0:
        return QStringLiteral("時間");
    case 1:
        return QStringLiteral("類型");
    case 2:
        return QStringLiteral("訊息");
    default:
        return {};
    }
}

void LogModel::add(const QString& type, const QString& message)
{
    // At most m_limit entries: the oldest goes when a new one arrives.
    while (static_cast<int>(m_rows.size()) >= m_limit && !m_rows.empty()) {
        const int last = static_cast<int>(m_rows.size()) - 1;
        beginRemoveRows(QModelIndex(), last, last);
        m_rows.pop_back();
        endRemoveRows();
    }
    const Row row{clock().now(), type, message};
    beginInsertRows(QModelIndex(), 0, 0);
    m_rows.push_front(row);
    endInsertRows();
    // An export adds a row a check, many within one second: the time text is made once a second. The text
    // shows the date and the time of day only, so they are the key (asking for the instant would ask the C
    // library for the time zone again).
    thread_local QDate shownDay;
    thread_local int shownSecond = -1;
    thread_local QString shownTime;
    const QDate day = row.time.date();
    const int second = row.time.time().msecsSinceStartOfDay() / 1000;
    if (day != shownDay || second != shownSecond || shownTime.isEmpty()) {
        shownDay = day;
        shownSecond = second;
        shownTime = row.time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
    emit rowAdded(shownTime, type, message);
}

void LogModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void LogModel::setLimit(int rows)
{
    m_limit = rows > 0 ? rows : 1;
}

LogModel& logModel()
{
    static LogModel model;
    return model;
}

} // namespace orl
