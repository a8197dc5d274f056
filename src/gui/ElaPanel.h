#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;

namespace orl::gui {

/// The message panel: a caption over a flood bar; a click empties it.
class ElaPanel : public QWidget {
    Q_OBJECT
public:
    explicit ElaPanel(QWidget* parent = nullptr);
    QString caption() const;
    void setCaption(const QString& text);
    int flood() const;
    void setFlood(int percent);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    QLabel* m_caption = nullptr;
    QProgressBar* m_flood = nullptr;
};

} // namespace orl::gui
