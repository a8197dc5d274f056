#pragma once
#include "gui/DialogHooks.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <functional>

namespace orl::test {

/// Queues a driver for the next dialog that is cast to `T` (nullptr when the dialog is another kind).
template <typename T>
void answerNext(std::function<void(T*)> drive)
{
    orl::gui::queueDialogDriver([drive](QDialog* d) { drive(qobject_cast<T*>(d)); });
}

inline void click(QPushButton* b)
{
    QTest::mouseClick(b, Qt::LeftButton);
}

/// A program folder and a per-user config folder of its own for one test.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldXdg;
};

} // namespace orl::test
