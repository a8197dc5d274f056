/*
 * Keeps the main window as an icon in the notification area while tray mode is on. setup() checks
 * the settings and the availability test, picks an icon and shows it. A left click on the icon
 * runs clicked() to bring the window back, and remove() takes the icon down. The availability test
 * is one process-wide function shared by every instance.
 */
#include "gui/TrayIcon.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

namespace orl::gui {
namespace {

std::function<bool()>& availability()
{
    // Empty until setAvailability is called; while it is empty, setup falls back to Qt's own
    // check.
    static std::function<bool()> f;
    return f;
}

} // namespace

TrayIcon::TrayIcon(QWidget* window)
    : QObject(window)
    , m_window(window)
{
}

TrayIcon::~TrayIcon()
{
    if (m_icon)
        m_icon->hide();
}

void TrayIcon::setAvailability(std::function<bool()> available)
{
    availability() = std::move(available);
}

bool TrayIcon::setup()
{
    // Taking any earlier icon down first keeps repeated setup calls from leaving two icons.
    remove();
    if (!settings().hideForm)
        return false;
    const bool available = availability() ? availability()() : QSystemTrayIcon::isSystemTrayAvailable();
    if (!available) {
        // Without a notification area a hidden window could never be brought back.
        WriteFGLog(QStringLiteral("系統錯誤"), QStringLiteral("桌面沒有系統列, 視窗以一般方式顯示"));
        return false;
    }
    const QString ico = QDir(globals().programDir).filePath(globals().exeName + QStringLiteral(".ico"));
    if (QFileInfo::exists(ico)) {
        const QIcon icon(ico);
        if (!icon.isNull())
            m_window->setWindowIcon(icon);
    }
    // Falls back to the application icon and then to a style icon, so the tray icon is never built
    // from a null icon.
    QIcon trayIcon = m_window->windowIcon();
    if (trayIcon.isNull())
        trayIcon = QApplication::windowIcon();
    if (trayIcon.isNull())
        trayIcon = m_window->style()->standardIcon(QStyle::SP_ComputerIcon);
    m_icon = new QSystemTrayIcon(trayIcon, this);
    m_icon->setToolTip(programTitle());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            clicked();
    });
    m_icon->show();
    return true;
}

void TrayIcon::remove()
{
    if (!m_icon)
        return;
    m_icon->hide();
    // m_icon is cleared at once, so active() answers false straight away even though the object
    // goes later.
    m_icon->deleteLater();
    m_icon = nullptr;
}

void TrayIcon::clicked()
{
    QCoreApplication::processEvents();
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    // Override cursors stack, so they are popped one by one until none is left.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace orl::gui
