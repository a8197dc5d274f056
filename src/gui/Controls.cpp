/*
 * Factory functions that each create one widget under `parent`, name it from the Latin-1 `name`
 * and apply fixed sizing; the parent owns the result.
 */
#include "gui/Controls.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace orl::gui {

QPushButton* commandButton(const QString& caption, QWidget* parent, const char* name)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // At least 40 pixels high and 150 wide, whatever the caption.
    b->setMinimumHeight(40);
    b->setMinimumWidth(150);
    return b;
}

QLineEdit* box(QWidget* parent, const char* name, bool readOnly)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    e->setMinimumHeight(32);
    return e;
}

QCheckBox* check(const QString& caption, QWidget* parent, const char* name)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QLabel* lamp(const QString& colour, QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFixedSize(20, 20);
    // A radius of half the fixed 20-pixel size turns the square label into a circle; `colour` goes
    // straight into the style sheet.
    l->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 10px;").arg(colour));
    return l;
}

QTableWidget* checkGrid(const QStringList& headers, QWidget* parent, const char* name)
{
    // Starts with zero rows and one column per header.
    auto* g = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setHorizontalHeaderLabels(headers);
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    g->verticalHeader()->hide();
    // Read-only by default; a caller that wants editing sets its own triggers, as the order grid
    // does.
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->resizeColumnsToContents();
    return g;
}

} // namespace orl::gui
