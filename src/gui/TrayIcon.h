#pragma once
#include <QObject>
#include <functional>

class QSystemTrayIcon;
class QWidget;

namespace orl::gui {

/// Tray mode (HideForm = Y): the window lives as an icon in the notification area; a left click brings it back.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QWidget* window);
    ~TrayIcon() override;

    /// Puts the icon up when the settings ask for tray mode and the desktop has a notification area (without
    /// one a log-grid row says so and the window stays normal). True when the window now runs in tray mode.
    bool setup();
    /// Takes the icon down (program end).
    void remove();
    bool active() const { return m_icon != nullptr; }
    QSystemTrayIcon* icon() const { return m_icon; }
    /// What a left click on the icon does: show and restore the window.
    void clicked();

    /// Replaces the notification-area check (tests on a desktop without one).
    static void setAvailability(std::function<bool()> available);

private:
    QWidget* m_window;
    QSystemTrayIcon* m_icon = nullptr;
};

} // namespace orl::gui
