#include "core/Log.h"

#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Operator.h"
#include "core/TextCodec.h"

#include <QFile>
#include <QFileInfo>

namespace orl {
namespace {

bool appendBytes(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool ok = f.write(bytes) == bytes.size();
    f.close();
    return ok;
}

void writeErrRecord(const QString& label, const QString& description, int code)
{
    const QDateTime now = clock().now();
    QString record = QStringLiteral("**記錄時間 - ") + now.toString(QStringLiteral("yy/MM/dd, HH:mm:ss ")) +
                     QStringLiteral("\r\n") + errorRecordBody(label, description, code);
    appendBytes(globals().errPath, toBig5(record)); // a lost record is all an error writer may lose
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
        clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" => ") + text + QStringLiteral("\r\n");
    if (!appendBytes(target, toBig5(line)))
        WriteErrLogSilent(QStringLiteral("WriteLog"), QStringLiteral("無法寫入檔案: ") + target, 75);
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

void trimLogFile(const QString& path)
{
    QFileInfo fi(path);
    if (fi.exists() && fi.size() > 1000 * 1024)
        QFile::remove(path);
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
    emit rowAdded(row.time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), type, message);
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
